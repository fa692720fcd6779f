/*
 * Checks Md5Hex and the incremental Md5 against the RFC 1321 vectors, input split across block and
 * padding boundaries, and a million bytes, then Md5OfFile's chunked reading and give-up callback,
 * and IsMd5Hex.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace {

TEST(Md5Test, TheTestSuiteOfRfc1321) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.text), c.digest) << '"' << c.text << '"';
}

// Lengths around the padding limits (55, 56, 63, 64 bytes) and pieces that
// cut blocks anywhere must give the digest of the whole text.
TEST(Md5Test, PiecesGiveTheDigestOfTheWhole) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 7 + 1);
  // 55 bytes still fit padding and length into the last block; 56 and 63 need an extra block; 64
  // and 65 sit on and past one full block.
  for (const std::size_t length : {55u, 56u, 63u, 64u, 65u, 300u}) {
    const std::string whole = Md5Hex(text.substr(0, length));
    for (const std::size_t piece : {1u, 3u, 63u, 64u, 100u}) {
      Md5 md5;
      for (std::size_t at = 0; at < length; at += piece)
        md5.Update(text.data() + at, std::min(piece, length - at));
      EXPECT_EQ(md5.FinalHex(), whole) << length << " in pieces of " << piece;
    }
  }
  EXPECT_EQ(Md5Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5Test, FilesAreReadInChunksAndTheHashCanBeGivenUp) {
  TempFolder folder;
  // Larger than one read chunk, not a multiple of it.
  std::string bytes((1 << 20) * 2 + 12345, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  folder.Write(L"image.gho", bytes);

  std::string hex;
  ASSERT_TRUE(Md5OfFile(folder / L"image.gho", hex));
  EXPECT_EQ(hex, Md5Hex(bytes));

  int asked = 0;
  hex.clear();
  // The check answers true on its second call, so hashing stops there, fails and leaves hex empty.
  EXPECT_FALSE(Md5OfFile(folder / L"image.gho", hex, [&] { return ++asked == 2; }));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(hex.empty());
  EXPECT_FALSE(Md5OfFile(folder / L"missing.gho", hex));

  EXPECT_TRUE(IsMd5Hex("0123456789abcdefABCDEF0123456789"));
  // Empty, 31 characters, a non-hex 'g', and 33 characters.
  for (const char* bad : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdeg",
                          "0123456789abcdef0123456789abcdef0"})
    EXPECT_FALSE(IsMd5Hex(bad)) << bad;
}

}  // namespace
