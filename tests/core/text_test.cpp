/*
 * Tests for the text helpers: conversion between UTF-16, code page 936 and UTF-8; the fixed-buffer
 * variants; decimal printing and parsing; ASCII-only case-insensitive search; space trimming; and
 * line splitting. The conversions are expected to produce or accept code page 936 bytes. Text that
 * cannot be represented, or bytes that are invalid, give an empty result instead of a partly
 * converted one. The fixed-buffer functions report failure rather than truncating. One test runs
 * the conversions from eight threads at once to check that concurrent calls share no state that
 * corrupts results.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Byte constants shared by several tests; the round trip through UTF-8 below relies on kGbkXiTong
// as well.
const std::string kGbkXiTong = "\xCF\xB5\xCD\xB3";  // 系统 in code page 936
const std::string kGbkZhong = "\xD6\xD0";           // 中
const std::string kUtf8Zhong = "\xE4\xB8\xAD";

TEST(TextConversion, WideAndAnsiRoundTrip) {
  EXPECT_EQ(WideToAnsi(L"系统"), kGbkXiTong);
  EXPECT_EQ(AnsiToWide(kGbkXiTong), L"系统");
  // ASCII bytes pass through unchanged, and only the Chinese part becomes two-byte pairs.
  EXPECT_EQ(WideToAnsi(L"C:\\gho-relm\\Win10 专业版.iso"), "C:\\gho-relm\\Win10 \xD7\xA8\xD2\xB5\xB0\xE6.iso");
  EXPECT_EQ(WideToAnsi(L""), "");
  EXPECT_EQ(AnsiToWide(""), L"");
}

TEST(TextConversion, UnrepresentableTextGivesEmpty) {
  // Thai and Hangul have no place in code page 936; the whole text is dropped,
  // not just the one character (no '?' sneaking into a path).
  EXPECT_EQ(WideToAnsi(L"abc\x0E01"), "");
  EXPECT_EQ(WideToAnsi(L"\xAC00 系统"), "");
  // A lead byte without its trail byte, and a lead byte with an invalid trail.
  EXPECT_EQ(AnsiToWide("abc\xD6"), L"");
  EXPECT_EQ(AnsiToWide("\x81\x20x"), L"");
}

TEST(TextConversion, EmbeddedNulCutsTheText) {
  // The five-unit input includes the NUL, and conversion stops at it as it would for a C string.
  EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
  // Four bytes: the two 936 bytes of the constant, a NUL and 'x'; only the part before the NUL is
  // converted.
  EXPECT_EQ(AnsiToUtf8(std::string("\xD6\xD0\0x", 4)), kUtf8Zhong);
}

TEST(TextConversion, AnsiAndUtf8) {
  EXPECT_EQ(AnsiToUtf8(kGbkZhong), kUtf8Zhong);
  EXPECT_EQ(Utf8ToAnsi(kUtf8Zhong), kGbkZhong);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(kGbkXiTong)), kGbkXiTong);
  // A character that 936 lacks becomes the default character.
  EXPECT_EQ(Utf8ToAnsi("a\xE0\xB8\x81" "b"), "a?b");
  EXPECT_EQ(AnsiToUtf8(""), "");
}

TEST(TextConversion, FixedBuffersNeverOverflow) {
  char narrow[5];
  std::memset(narrow, 'x', sizeof narrow);
  // The array overload takes its capacity, 5, from the array type.
  EXPECT_TRUE(WideToAnsiBuf(L"系统", narrow));  // four bytes and the terminator: exactly full
  EXPECT_EQ(std::string(narrow), kGbkXiTong);

  char guarded[8];
  std::memset(guarded, 'x', sizeof guarded);
  // The explicit size 5 limits writing to guarded[0..4]. The text needs 4 + 1 + 1 = 6 bytes, so
  // the call fails and leaves only an empty string.
  EXPECT_FALSE(WideToAnsiBuf(L"系统a", guarded, 5));
  EXPECT_EQ(guarded[0], '\0');
  EXPECT_EQ(guarded[5], 'x');  // nothing written past the given size

  wchar_t wide[3];
  // wide[3] holds the two characters plus the terminator.
  EXPECT_TRUE(AnsiToWideBuf(kGbkXiTong.c_str(), wide));
  EXPECT_EQ(std::wstring(wide), L"系统");
  wchar_t small[2] = {L'q', L'q'};
  // Two characters plus the terminator need three slots, so this fails and the first slot is set
  // to NUL.
  EXPECT_FALSE(AnsiToWideBuf(kGbkXiTong.c_str(), small));
  EXPECT_EQ(small[0], L'\0');

  wchar_t untouched[4] = L"old";
  // A null source leaves the buffer as it was, whereas a buffer that is too small is emptied.
  EXPECT_FALSE(AnsiToWideBuf(nullptr, untouched));
  EXPECT_EQ(std::wstring(untouched), L"old");
  char untouchedA[4] = "old";
  EXPECT_FALSE(WideToAnsiBuf(nullptr, untouchedA));
  EXPECT_EQ(std::string(untouchedA), "old");
}

// The conversions are called from the UI thread and from workers at once.
TEST(TextConversion, ManyThreadsConvertAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // 8 threads × 2000 iterations × 3 conversions give 48000 checks, and any mismatch bumps the
  // atomic counter.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 2000; ++i) {
        if (WideToAnsi(L"系统") != kGbkXiTong) ++wrong;
        if (AnsiToWide(kGbkZhong) != L"中") ++wrong;
        if (AnsiToUtf8(kGbkZhong) != kUtf8Zhong) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TextNumbers, DecimalTexts) {
  EXPECT_EQ(IntToString(-42), "-42");
  EXPECT_EQ(IntToWString(7), L"7");
  // 3221225472 exceeds INT32_MAX, so only the 64-bit printer can be used for it.
  EXPECT_EQ(Int64ToString(3221225472LL), "3221225472");
  EXPECT_EQ(Int64ToString(-1), "-1");

  struct Case { const char* text; int64_t value; };
  // Leading spaces are skipped and a sign is accepted; parsing stops at the first non-digit, text
  // without digits yields 0, and INT64_MAX parses exactly.
  const Case cases[] = {
      {"3221225472", 3221225472LL}, {"  42", 42}, {"-7", -7}, {"+9", 9},
      {"12abc", 12}, {"abc", 0}, {"", 0}, {"9223372036854775807", INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(StringToInt64(c.text), c.value) << c.text;
}

TEST(TextSearch, ContainsIgnoringAsciiCase) {
  struct Case { const char* hay; const char* needle; bool found; };
  // An empty needle matches any haystack, including an empty one. The last case shows that
  // multibyte text is compared byte by byte.
  const Case cases[] = {
      {"Windows XP Professional", "xp", true}, {"AMD64", "amd", true}, {"azAZ", "AZaz", true},
      {"anything", "", true},                  {"", "", true},         {"Win7", "win8", false},
      {"\xCF\xB5\xCD\xB3", "\xCD\xB3", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ContainsNoCase(c.hay, c.needle), c.found) << c.hay << " / " << c.needle;

  EXPECT_TRUE(ContainsNoCaseW(L"AMD64", L"amd"));
  EXPECT_TRUE(ContainsNoCaseW(L"Boot: uefi", L"UEFI"));
  EXPECT_FALSE(ContainsNoCaseW(L"ÄB", L"äb"));  // only A..Z fold
}

TEST(TextSearch, TrimSpaces) {
  struct Case { std::wstring in; std::wstring out; bool result; };
  // Only spaces are trimmed and tabs survive. The result is false only for empty input, while an
  // all-space string becomes empty and still returns true.
  const Case cases[] = {
      {L"  C:  ", L"C:", true}, {L"", L"", false},      {L"   ", L"", true},
      {L"\tC:\t", L"\tC:\t", true}, {L"a b", L"a b", true},
  };
  for (Case c : cases) {
    std::wstring s = c.in;
    EXPECT_EQ(TrimSpaces(s), c.result);
    EXPECT_EQ(s, c.out);
  }
}

TEST(TextSearch, SplitLinesTakesOneCarriageReturnOffEachLine) {
  struct Case { std::string in; std::vector<std::string> out; };
  // Only the CR right before each line end is removed, so "a\r\r\n" keeps one CR. A final line
  // without '\n' loses its trailing CR too, and a trailing '\n' adds no empty line.
  const Case cases[] = {
      {"", {}}, {"a", {"a"}}, {"a\r\nb\n", {"a", "b"}}, {"\n\n", {"", ""}}, {"a\r\r\n b \r", {"a\r", " b "}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.in), c.out) << c.in;
}

}  // namespace
