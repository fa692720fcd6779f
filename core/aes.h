// AES-128 (ECB) over PKCS#7-padded text, carried as standard Base64: the
// protection of every value the program exchanges with its services and of
// the values it leaves for the WinPE side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The AES-128 block cipher with one key, block by block (ECB, no IV).
class AES {
 public:
  // Builds the S-boxes and expands the 16 bytes at `key`.
  explicit AES(const unsigned char* key);
  virtual ~AES();

  // Encrypt or decrypt `length` bytes in place, each 16-byte block on its
  // own. A `length` of 0 means a NUL-terminated text of its own length. Only
  // whole blocks are touched: a trailing partial block is left as it is.
  void Encrypt(unsigned char* data, int32_t length) const;
  void Decrypt(unsigned char* data, int32_t length) const;

 private:
  void EncryptBlock(unsigned char* block) const;
  void DecryptBlock(unsigned char* block) const;

  unsigned char m_sbox[256];
  unsigned char m_invSbox[256];
  unsigned char m_roundKeys[11][16];
};

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string Base64Encode(const unsigned char* data, std::size_t count);
// Decodes `text` into `output`, which must hold at least text.size() bytes,
// and stores the byte count in `outputCount`. Decoding stops at the first
// "=" or at the first character outside the alphabet; what follows is
// ignored.
void Base64Decode(const std::string& text, unsigned char* output, std::size_t* outputCount);

// Base64 of the AES-128 cipher text of `plain` with PKCS#7 padding. `key` is
// at most 16 bytes (a shorter key is padded with zero bytes); a longer key
// gives the empty text.
std::string EncryptAesText(const std::string& plain, const std::string& key);
// The plain text of what EncryptAesText made, embedded zero bytes included.
// Empty when the key is longer than 16 bytes, when the text's length is not a
// multiple of 4, or when it does not decode to a whole number of blocks (at
// least one). A padding byte above 16 or above the length is not removed.
std::string DecryptAesText(const std::string& cipher, const std::string& key);
