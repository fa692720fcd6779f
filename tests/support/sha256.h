// SHA-256 of a file, as lower-case hex, through Windows's own hashing.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <vector>

// Hashes the file through a CNG SHA-256 object in 1 MiB reads; the result is 64 lower-case hex
// digits, or empty when the file cannot be opened, the hash cannot be set up or a read fails.
inline std::string FileSha256(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string hex;
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
      BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
    std::vector<unsigned char> buf(1 << 20);
    DWORD got = 0;
    bool ok = true;
    // The loop ends at end of file, a successful read of zero bytes, or at a failed read; `ok`
    // tells which, and after a failed read no digest is taken.
    while ((ok = ReadFile(f, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) != FALSE) && got > 0) {
      BCryptHashData(hash, buf.data(), got, 0);
    }
    unsigned char digest[32];
    if (ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
      static const char kHex[] = "0123456789abcdef";
      for (unsigned char b : digest) {
        // High nibble first, so byte 0x3f gives "3f".
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
      }
    }
  }
  if (hash) BCryptDestroyHash(hash);
  if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  CloseHandle(f);
  return hex;
}
