// MD5 message digests (RFC 1321), of texts and of whole files read in chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class Md5 {
 public:
  Md5();
  void Update(const void* data, std::size_t size);
  // The digest as 32 lower-case hex digits; the object then starts afresh.
  std::string FinalHex();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes
  uint8_t buffer_[64];
  std::size_t buffered_ = 0;
};

// The MD5 of a text, as 32 lower-case hex digits.
std::string Md5Hex(const std::string& text);

// True for 32 hex digits (either case).
bool IsMd5Hex(const std::string& text);

// Reads the file at `path` in chunks and gives its MD5 in `hex`. `stop` is
// asked between chunks; when it answers true the hash is given up. False when
// the file cannot be read or the hash was given up.
bool Md5OfFile(const std::wstring& path, std::string& hex, const std::function<bool()>& stop = nullptr);
