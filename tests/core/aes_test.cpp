/*
 * Checks the AES block routines, base64 and the AES text helpers of core/aes.h against
 * known-answer vectors and against OpenSSL, used as an independent reference. OpenSSL's
 * AES-128-ECB and EVP_EncodeBlock rebuild what EncryptAesText should give for random texts and
 * keys. The other tests pin down edge behaviour: only whole blocks are touched, length 0 means a
 * NUL-terminated text, decoding stops at the first foreign character, keys longer than 16 bytes
 * give nothing, malformed cipher text gives nothing, and a last byte outside 1..16 is not taken as
 * padding.
 */
#include "core/aes.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/global_param.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes FromHex(const std::string& hex) {
  // Reads two hex digits per byte; the loop needs i + 1 < size, so a trailing odd digit is dropped
  // ("abc" gives the single byte 0xab).
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The same operations done by OpenSSL, as the independent reference.
Bytes OpenSslEcb(const Bytes& key16, const Bytes& in, bool encrypt, bool pad) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The output has 32 spare bytes because padding can add a whole 16-byte block; for example, 20
  // input bytes come out as 32.
  Bytes out(in.size() + 32);
  int n1 = 0, n2 = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key16.data(), nullptr, encrypt ? 1 : 0), 1);
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(ctx);
  // The real length is what Update wrote plus what Final wrote, for example 16 + 16 for a padded
  // 20-byte input.
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

std::string OpenSslBase64(const Bytes& in) {
  // Every 3 bytes become 4 characters, rounded up, plus one byte for the NUL that EVP_EncodeBlock
  // writes; 256 bytes need 4 * 86 + 1 = 345.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), in.data(), static_cast<int>(in.size()));
  // The count returned by EVP_EncodeBlock excludes the NUL, so the resize drops it.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Bytes KeyBytes(const std::string& key) {
  // Zero-fills the key to 16 bytes, the same treatment the text helpers give a short key (see
  // KeyOfAtMostSixteenBytes); callers here pass at most 16 bytes.
  Bytes k(16, 0);
  std::copy(key.begin(), key.end(), k.begin());
  return k;
}

TEST(Aes, MeetsTheKnownAnswerVectors) {
  struct Case {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"FIPS-197 appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"FIPS-197 appendix C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"SP 800-38A ECB, four blocks", "2b7e151628aed2a6abf7158809cf4f3c",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
       "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key pointer must reach 16 bytes; Encrypt and Decrypt work in place, so data is compared
    // after each step.
    const AES aes(FromHex(c.key).data());
    Bytes data = FromHex(c.plain);
    aes.Encrypt(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(data, FromHex(c.cipher));
    aes.Decrypt(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(data, FromHex(c.plain));
  }
}

TEST(Aes, TouchesWholeBlocksOnly) {
  const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
  const AES aes(key.data());
  const Bytes block = FromHex("00112233445566778899aabbccddeeff");
  const Bytes cipher = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");

  // Two equal blocks give two equal cipher blocks (no chaining); the five
  // bytes after them stay as they are.
  Bytes data = block;
  data.insert(data.end(), block.begin(), block.end());
  data.insert(data.end(), {1, 2, 3, 4, 5});
  aes.Encrypt(data.data(), static_cast<int32_t>(data.size()));
  Bytes expected = cipher;
  expected.insert(expected.end(), cipher.begin(), cipher.end());
  expected.insert(expected.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(data, expected);

  // Length 0: a NUL-terminated text of 20 characters, of which one block is
  // whole; nothing at or after the terminator is touched.
  char text[32] = "0123456789abcdefWXYZ";
  // Fills the bytes after the terminator with 0x7F so that any write past the text would show in
  // the comparison.
  std::memset(text + 21, 0x7F, sizeof text - 21);
  const std::string before(text, sizeof text);
  // With length 0 the routine takes strlen, which is 20 here: one whole block is encrypted and the
  // 4 remaining characters stay plain.
  aes.Encrypt(reinterpret_cast<unsigned char*>(text), 0);
  EXPECT_NE(std::string(text, 16), before.substr(0, 16));
  EXPECT_EQ(std::string(text + 16, sizeof text - 16), before.substr(16));
  Bytes first(text, text + 16);
  aes.Decrypt(first.data(), 16);
  EXPECT_EQ(Str(first), before.substr(0, 16));
}

TEST(Base64, EncodesAndDecodesTheStandardAlphabet) {
  const std::pair<std::string, std::string> rfc4648[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& v : rfc4648) {
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(v.first.data()), v.first.size()), v.second);
    Bytes out(v.second.size() + 1);
    // n starts at 99 so that a decode which leaves the count unset cannot pass by chance.
    std::size_t n = 99;
    Base64Decode(v.second, out.data(), &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), v.first) << v.second;
  }

  // 256 = 85 * 3 + 1, so the encoding of all byte values ends with "==" and exercises the
  // last-group path; the result must equal OpenSSL's.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  const std::string text = Base64Encode(all.data(), all.size());
  EXPECT_EQ(text, OpenSslBase64(all));
  Bytes back(text.size());
  std::size_t n = 0;
  Base64Decode(text, back.data(), &n);
  back.resize(n);
  EXPECT_EQ(back, all);
}

TEST(Base64, DecodingStopsAtTheFirstForeignCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v!Zm9v", "foo"},  {"Zm9v=Zm9v", "foo"}, {"Zm9vY\r\nmFy", "foo"},
      {"Zm 9v", "f"},         {"!", ""},            {"Zm9vYmFyZ", "foobar"},  // a lone sixth bit group gives nothing
  };
  for (const auto& c : cases) {
    // "Zm 9v" decodes only "Zm", whose 12 bits give the one byte 'f'; in "Zm9vYmFyZ" the trailing
    // 'Z' carries 6 bits, too few for a byte.
    Bytes out(c.first.size());
    std::size_t n = 99;
    Base64Decode(c.first, out.data(), &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), c.second) << c.first;
  }
}

TEST(AesText, AgreesWithOpenSsl) {
  std::mt19937 random(20261212);
  for (int i = 0; i < 200; ++i) {
    // The first 50 cases use lengths 0 to 49 in order, which crosses the 16- and 32-byte block
    // boundaries; the rest use random lengths below 3000.
    const std::size_t length = i < 50 ? static_cast<std::size_t>(i) : random() % 3000;
    std::string plain(length, '\0');
    for (char& c : plain) c = static_cast<char>(random() % 256);
    // Key lengths run from 0 to 16 bytes, the range the helpers accept.
    std::string key(random() % 17, '\0');
    for (char& c : key) c = static_cast<char>(random() % 256);
    SCOPED_TRACE("case " + std::to_string(i));

    const Bytes reference = OpenSslEcb(KeyBytes(key), Bytes(plain.begin(), plain.end()), true, true);
    const std::string cipher = EncryptAesText(plain, key);
    EXPECT_EQ(cipher, OpenSslBase64(reference));
    EXPECT_EQ(DecryptAesText(cipher, key), plain);
  }
}

TEST(AesText, SizesAndStability) {
  const std::string key = kDefaultReportKey;
  // The padded size is 16 * (n / 16 + 1) bytes, encoded as 4 * ceil(bytes / 3) characters; for
  // example, 16 bytes pad to 32 and encode as 44 characters.
  const std::pair<std::size_t, std::size_t> sizes[] = {{0, 24}, {1, 24}, {15, 24}, {16, 44}, {17, 44}, {31, 44}, {32, 64}};
  for (const auto& s : sizes) {
    const std::string plain(s.first, 'a');
    const std::string cipher = EncryptAesText(plain, key);
    EXPECT_EQ(cipher.size(), s.second) << s.first;
    EXPECT_EQ(cipher, EncryptAesText(plain, key));  // no IV: always the same
    EXPECT_EQ(DecryptAesText(cipher, key), plain);
  }
  // The empty text is one block of sixteen 0x10 bytes.
  const Bytes padding(16, 0x10);
  EXPECT_EQ(EncryptAesText("", key), OpenSslBase64(OpenSslEcb(KeyBytes(key), padding, true, false)));

  // Zero bytes inside the text survive both ways.
  const std::string withZeros("a\0b\0", 4);
  EXPECT_EQ(DecryptAesText(EncryptAesText(withZeros, key), key), withZeros);
}

TEST(AesText, KeyOfAtMostSixteenBytes) {
  const std::string plain = "channel=B4";
  // A 17-byte key gives an empty result for encryption and for decryption alike.
  EXPECT_EQ(EncryptAesText(plain, "quebarilto9081723"), "");
  EXPECT_EQ(DecryptAesText(EncryptAesText(plain, "quebarilto908172"), "quebarilto9081723"), "");

  // A shorter key is the same key padded with zero bytes; the empty key is
  // the all-zero key.
  EXPECT_EQ(EncryptAesText(plain, "abc"), EncryptAesText(plain, std::string("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)));
  EXPECT_EQ(EncryptAesText(plain, ""), EncryptAesText(plain, std::string(16, '\0')));
  EXPECT_NE(EncryptAesText(plain, "abc"), EncryptAesText(plain, "abd"));
}

TEST(AesText, TextsThatAreNoCipherTextGiveNothing) {
  const std::string key = kDefaultReportKey;
  // 20 bytes pad to 32, which encode as 44 characters ending in one '='.
  const std::string good = EncryptAesText("0123456789abcdef0123", key);  // 32 bytes, 44 characters
  ASSERT_EQ(good.size(), 44u);
  // Each case decodes to a byte count that is no multiple of 16, or to nothing at all: "null"
  // gives 3 bytes, 28 'A's give 21, and the first 24 characters of good give 18.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"a server's null", "null"},  // 3 bytes
      {"nothing decodes", "!!!!"},
      {"five characters", "Zm9vY"},
      {"not a multiple of 4", good.substr(0, 43)},
      {"21 bytes", std::string(28, 'A')},
      {"18 bytes", good.substr(0, 24)},
      {"foreign character inside", good.substr(0, 20) + "!" + good.substr(21)},
  };
  for (const auto& c : cases) EXPECT_EQ(DecryptAesText(c.second, key), "") << c.first;

  // Decoding stops at the padding: what follows it does not matter.
  EXPECT_EQ(DecryptAesText(good + "####", key), "0123456789abcdef0123");
}

TEST(AesText, PaddingOutsideOneToSixteenStays) {
  const std::string key = kDefaultReportKey;
  // 0x00 and any value above 0x10 cannot be a padding count, so the whole 16-byte block comes
  // back.
  for (unsigned char last : {0x00, 0x11, 0x20, 0xFF}) {
    Bytes block(16, 'x');
    block[15] = last;
    const std::string cipher = OpenSslBase64(OpenSslEcb(KeyBytes(key), block, true, false));
    EXPECT_EQ(DecryptAesText(cipher, key), Str(block)) << int(last);
  }
  // A valid padding byte is removed without the other padding bytes being
  // compared.
  Bytes block(16, 'y');
  // A last byte of 3 removes three bytes, leaving 13 'y's; the two bytes before it are not checked
  // to be 3.
  block[15] = 3;
  EXPECT_EQ(DecryptAesText(OpenSslBase64(OpenSslEcb(KeyBytes(key), block, true, false)), key), std::string(13, 'y'));
}

}  // namespace
