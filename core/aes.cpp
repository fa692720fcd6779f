/*
 * Implements AES-128 block encryption and decryption, a Base64 codec, and two text helpers that
 * chain them. EncryptAesText zero-fills the key to 16 bytes, adds PKCS#7 padding, encrypts each
 * 16-byte block on its own with a temporary AES object, and Base64-encodes the result.
 * DecryptAesText runs the same steps backwards and strips the padding. An AES object computes its
 * S-boxes and all eleven round keys in its constructor, so objects share nothing and need no call
 * order beyond construction.
 */
#include "core/aes.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Multiplies by 2 in GF(2^8): when the top bit is shifted out, the polynomial's low byte 0x1B is
// folded back in, so 0x80 gives 0x1B and 0x57 gives 0xAE.
unsigned char XTime(unsigned char x) {
  return static_cast<unsigned char>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// Product in GF(2^8) with the AES polynomial.
unsigned char Multiply(unsigned char a, unsigned char b) {
  // Shift and add: for each set bit of b, the current multiple of a is XORed in, and a is doubled
  // between bits; 0x57 times 0x13 is 0x07 ^ 0xAE ^ 0x57 = 0xFE.
  unsigned char r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

unsigned char RotateLeft(unsigned char x, int n) {
  return static_cast<unsigned char>((x << n) | (x >> (8 - n)));
}

// Index of a Base64 character, -1 for anything else ("=" included).
int Base64Index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The 16-byte cipher key from a key text of at most 16 bytes.
bool PrepareKey(const std::string& key, unsigned char (&out)[16]) {
  // A shorter key is zero-filled after its bytes: "abc" gives those three bytes followed by
  // thirteen zeros.
  if (key.size() > sizeof out) return false;
  std::memset(out, 0, sizeof out);
  std::memcpy(out, key.data(), key.size());
  return true;
}

}  // namespace

AES::AES(const unsigned char* key) {
  // S-box of FIPS-197: the multiplicative inverse followed by the affine map.
  // p walks the field's non-zero elements as powers of 3 while q walks
  // their inverses.
  unsigned char p = 1, q = 1;
  do {
    // Multiplies p by 3 (p ^ 2p). 3 generates all 255 non-zero elements, so the loop visits each
    // one once before p is 1 again.
    p = static_cast<unsigned char>(p ^ XTime(p));
    // These three steps and the 0x09 correction together multiply q by the inverse of 3, which
    // keeps q the inverse of p at every step.
    q = static_cast<unsigned char>(q ^ (q << 1));
    q = static_cast<unsigned char>(q ^ (q << 2));
    q = static_cast<unsigned char>(q ^ (q << 4));
    if (q & 0x80) q ^= 0x09;
    const unsigned char s = static_cast<unsigned char>(q ^ RotateLeft(q, 1) ^ RotateLeft(q, 2) ^ RotateLeft(q, 3) ^
                                                       RotateLeft(q, 4) ^ 0x63);
    m_sbox[p] = s;
  } while (p != 1);
  // Zero has no inverse and the loop never reaches it; its entry is the affine map of 0 alone.
  m_sbox[0] = 0x63;
  for (int i = 0; i < 256; ++i) m_invSbox[m_sbox[i]] = static_cast<unsigned char>(i);

  // Key expansion of AES-128: 11 round keys of 4 words.
  std::memcpy(m_roundKeys[0], key, 16);
  // The round constants run 1, 2, 4 up to 0x80; XTime then gives 0x1B and 0x36 for rounds 9 and
  // 10.
  unsigned char rcon = 1;
  for (int round = 1; round <= 10; ++round) {
    const unsigned char* prev = m_roundKeys[round - 1];
    unsigned char* next = m_roundKeys[round];
    // RotWord and SubWord of the previous key's last word (bytes 12..15), rotated so that byte 13
    // comes first.
    unsigned char t[4] = {m_sbox[prev[13]], m_sbox[prev[14]], m_sbox[prev[15]], m_sbox[prev[12]]};
    t[0] ^= rcon;
    rcon = XTime(rcon);
    for (int i = 0; i < 4; ++i) next[i] = prev[i] ^ t[i];
    for (int i = 4; i < 16; ++i) next[i] = prev[i] ^ next[i - 4];
  }
}

AES::~AES() = default;

void AES::EncryptBlock(unsigned char* s) const {
  for (int i = 0; i < 16; ++i) s[i] ^= m_roundKeys[0][i];
  for (int round = 1; round <= 10; ++round) {
    // SubBytes and ShiftRows (the state is column after column).
    unsigned char t[16];
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) t[r + 4 * c] = m_sbox[s[r + 4 * ((c + r) % 4)]];
    if (round != 10) {
      for (int c = 0; c < 4; ++c) {
        unsigned char* col = t + 4 * c;
        const unsigned char all = col[0] ^ col[1] ^ col[2] ^ col[3];
        const unsigned char first = col[0];
        // b ^ all ^ 2(b ^ next) equals 2b + 3next + the other two, which is the MixColumns row.
        // first keeps col[0] because col[0] is overwritten before col[3] needs it.
        col[0] ^= all ^ XTime(col[0] ^ col[1]);
        col[1] ^= all ^ XTime(col[1] ^ col[2]);
        col[2] ^= all ^ XTime(col[2] ^ col[3]);
        col[3] ^= all ^ XTime(col[3] ^ first);
      }
    }
    for (int i = 0; i < 16; ++i) s[i] = t[i] ^ m_roundKeys[round][i];
  }
}

void AES::DecryptBlock(unsigned char* s) const {
  // Starts from round key 10. Each round undoes ShiftRows and SubBytes, adds the round key, then
  // undoes MixColumns, so the round keys are used just as they were expanded.
  for (int i = 0; i < 16; ++i) s[i] ^= m_roundKeys[10][i];
  for (int round = 9; round >= 0; --round) {
    // InvShiftRows and InvSubBytes, then AddRoundKey and InvMixColumns.
    unsigned char t[16];
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) t[r + 4 * ((c + r) % 4)] = m_invSbox[s[r + 4 * c]];
    for (int i = 0; i < 16; ++i) t[i] ^= m_roundKeys[round][i];
    if (round != 0) {
      for (int c = 0; c < 4; ++c) {
        const unsigned char* col = t + 4 * c;
        unsigned char* out = s + 4 * c;
        for (int r = 0; r < 4; ++r)
          out[r] = Multiply(col[r], 0x0E) ^ Multiply(col[(r + 1) % 4], 0x0B) ^ Multiply(col[(r + 2) % 4], 0x0D) ^
                   Multiply(col[(r + 3) % 4], 0x09);
      }
    } else {
      std::memcpy(s, t, 16);
    }
  }
}

void AES::Encrypt(unsigned char* data, int32_t length) const {
  if (!data) return;
  // A length of 0 reads up to the first zero byte of the data. A negative length touches nothing.
  if (length == 0) length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(data)));
  // Only whole blocks are processed: a length of 40 encrypts offsets 0 and 16 and leaves the last
  // 8 bytes as they are.
  for (int32_t offset = 0; length - offset >= 16; offset += 16) EncryptBlock(data + offset);
}

void AES::Decrypt(unsigned char* data, int32_t length) const {
  if (!data) return;
  if (length == 0) length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(data)));
  for (int32_t offset = 0; length - offset >= 16; offset += 16) DecryptBlock(data + offset);
}

std::string Base64Encode(const unsigned char* data, std::size_t count) {
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  // One leftover byte gives two characters and "==": "M" (0x4D) becomes "TQ==".
  if (count - i == 1) {
    const unsigned v = data[i] << 16;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (count - i == 2) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

void Base64Decode(const std::string& text, unsigned char* output, std::size_t* outputCount) {
  std::size_t n = 0;
  unsigned group = 0;
  int collected = 0;
  for (char c : text) {
    const int index = Base64Index(c);
    // "=" or any other character outside the alphabet ends decoding; everything after it is
    // ignored.
    if (index < 0) break;
    group = (group << 6) | static_cast<unsigned>(index);
    if (++collected == 4) {
      output[n++] = static_cast<unsigned char>(group >> 16);
      output[n++] = static_cast<unsigned char>(group >> 8);
      output[n++] = static_cast<unsigned char>(group);
      group = 0;
      collected = 0;
    }
  }
  // Two leftover characters hold 12 bits, whose top 8 are one byte; three hold 18 bits, whose top
  // 16 are two bytes.
  if (collected == 2) {
    output[n++] = static_cast<unsigned char>(group >> 4);
  } else if (collected == 3) {
    output[n++] = static_cast<unsigned char>(group >> 10);
    output[n++] = static_cast<unsigned char>(group >> 2);
  }
  if (outputCount) *outputCount = n;
}

std::string EncryptAesText(const std::string& plain, const std::string& key) {
  unsigned char keyBytes[16];
  if (!PrepareKey(key, keyBytes)) return {};
  try {
    const std::size_t n = plain.size();
    // The padding length is always 1 to 16: 5 bytes get eleven bytes of value 11, and 16 bytes get
    // a whole extra block of 16s.
    const std::size_t pad = 16 - n % 16;
    std::vector<unsigned char> buffer(n + pad, static_cast<unsigned char>(pad));
    std::memcpy(buffer.data(), plain.data(), n);
    AES(keyBytes).Encrypt(buffer.data(), static_cast<int32_t>(buffer.size()));
    return Base64Encode(buffer.data(), buffer.size());
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::string DecryptAesText(const std::string& cipher, const std::string& key) {
  unsigned char keyBytes[16];
  if (!PrepareKey(key, keyBytes)) return {};
  if (cipher.size() % 4 != 0) return {};
  try {
    // Decoding writes at most three bytes per four characters, so the text's size is enough room.
    std::vector<unsigned char> buffer(cipher.size());
    std::size_t m = 0;
    Base64Decode(cipher, buffer.data(), &m);
    // Only whole blocks are cipher text; anything else (an error text such
    // as "null", or nothing at all) is no answer.
    if (m == 0 || m % 16 != 0) return {};
    AES(keyBytes).Decrypt(buffer.data(), static_cast<int32_t>(m));
    // Only the last byte is read to learn the padding length. When it is out of range, all m bytes
    // are returned.
    const std::size_t pad = buffer[m - 1];
    if (pad >= 1 && pad <= 16 && pad <= m) m -= pad;
    return std::string(reinterpret_cast<const char*>(buffer.data()), m);
  } catch (const std::bad_alloc&) {
    return {};
  }
}
