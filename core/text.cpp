/*
 * Converts text between the ANSI code page named by kAnsiCodePage, UTF-16 and UTF-8, and supplies
 * small string helpers. WideToAnsi and AnsiToWide are strict and give an empty result when any
 * character cannot be converted. The UTF-8 and buffer functions use the lenient conversions. Every
 * conversion measures text up to its first NUL, as C APIs would.
 */
#include "core/text.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <sstream>
#include <vector>

namespace {

// Length up to the first NUL, as the C string APIs see the text.
template <class Str>
int CLength(const Str& s) {
  using Ch = typename Str::value_type;
  const Ch* p = s.c_str();
  std::size_t n = 0;
  while (n < s.size() && p[n] != Ch(0)) ++n;
  return static_cast<int>(n);
}

// Strict conversions: any unrepresentable character or invalid byte fails.
bool StrictToWide(const char* src, int len, std::wstring& out) {
  out.clear();
  if (len == 0) return true;
  // Two passes: the first only measures, and MB_ERR_INVALID_CHARS makes an invalid byte return 0
  // instead of a replacement.
  int n = MultiByteToWideChar(kAnsiCodePage, MB_ERR_INVALID_CHARS, src, len, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(kAnsiCodePage, MB_ERR_INVALID_CHARS, src, len, &out[0], n) == n;
}

bool StrictToAnsi(const wchar_t* src, int len, std::string& out) {
  out.clear();
  if (len == 0) return true;
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(kAnsiCodePage, WC_NO_BEST_FIT_CHARS, src, len, nullptr, 0, nullptr, &usedDefault);
  // usedDefault reports a character with no mapping. WC_NO_BEST_FIT_CHARS keeps look-alike
  // substitutes from passing as exact.
  if (n <= 0 || usedDefault) return false;
  out.resize(static_cast<std::size_t>(n));
  usedDefault = FALSE;
  n = WideCharToMultiByte(kAnsiCodePage, WC_NO_BEST_FIT_CHARS, src, len, &out[0], n, nullptr, &usedDefault);
  return n == static_cast<int>(out.size()) && !usedDefault;
}

// Lenient conversions, Windows's defaults for bad input.
std::wstring ToWide(unsigned int cp, const std::string& s) {
  const int len = CLength(s);
  if (len == 0) return {};
  int n = MultiByteToWideChar(cp, 0, s.c_str(), len, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, s.c_str(), len, &w[0], n);
  return w;
}

std::string FromWide(unsigned int cp, const std::wstring& w) {
  const int len = CLength(w);
  if (len == 0) return {};
  int n = WideCharToMultiByte(cp, 0, w.c_str(), len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, w.c_str(), len, &s[0], n, nullptr, nullptr);
  return s;
}

template <class Ch>
void FoldAsciiUpper(std::basic_string<Ch>& s) {
  for (Ch& c : s)
    if (c >= Ch('A') && c <= Ch('Z')) c = static_cast<Ch>(c + 0x20);
}

}  // namespace

std::string WideToAnsi(const std::wstring& text) {
  std::string out;
  // A single unconvertible character yields an empty string, never part of the text.
  return StrictToAnsi(text.c_str(), CLength(text), out) ? out : std::string();
}

std::wstring AnsiToWide(const std::string& text) {
  std::wstring out;
  return StrictToWide(text.c_str(), CLength(text), out) ? out : std::wstring();
}

// Passes through UTF-16, so bytes invalid in the source page become Windows's replacement
// characters instead of failing.
std::string AnsiToUtf8(const std::string& text) { return FromWide(CP_UTF8, ToWide(kAnsiCodePage, text)); }

std::string Utf8ToAnsi(const std::string& text) { return FromWide(kAnsiCodePage, ToWide(CP_UTF8, text)); }

bool WideToAnsiBuf(const wchar_t* source, char* dest, std::size_t capacity) {
  if (!source) return false;
  const std::string s = FromWide(kAnsiCodePage, source);
  // A destination too small for the text and its terminator is emptied when it has any room.
  if (s.size() + 1 > capacity) {
    if (dest && capacity > 0) dest[0] = '\0';
    return false;
  }
  std::memcpy(dest, s.c_str(), s.size() + 1);
  return true;
}

bool AnsiToWideBuf(const char* source, wchar_t* dest, std::size_t capacity) {
  if (!source) return false;
  const std::wstring w = ToWide(kAnsiCodePage, source);
  if (w.size() + 1 > capacity) {
    if (dest && capacity > 0) dest[0] = L'\0';
    return false;
  }
  std::wmemcpy(dest, w.c_str(), w.size() + 1);
  return true;
}

std::string IntToString(int32_t value) { return std::to_string(value); }

std::wstring IntToWString(int32_t value) { return std::to_wstring(value); }

std::string Int64ToString(int64_t value) { return std::to_string(value); }

int64_t StringToInt64(const std::string& text) {
  std::istringstream in(text);
  int64_t value = 0;
  // Leading blanks are skipped and trailing text ignored: "42abc" gives 42. Non-numeric or
  // out-of-range text gives 0, like "0".
  if (!(in >> value)) return 0;
  return value;
}

bool ContainsNoCase(std::string haystack, std::string needle) {
  // Only ASCII A–Z are folded. An empty needle is always found.
  FoldAsciiUpper(haystack);
  FoldAsciiUpper(needle);
  return haystack.find(needle) != std::string::npos;
}

bool ContainsNoCaseW(std::wstring haystack, std::wstring needle) {
  FoldAsciiUpper(haystack);
  FoldAsciiUpper(needle);
  return haystack.find(needle) != std::wstring::npos;
}

bool TrimSpaces(std::wstring& text) {
  // False only for empty input. All-space text becomes empty and returns true. Tabs and other
  // blanks are kept.
  if (text.empty()) return false;
  const std::size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) {
    text.clear();
    return true;
  }
  text.erase(0, first);
  text.erase(text.find_last_not_of(L' ') + 1);
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // One '\r' before each '\n' is dropped, and a final newline adds no empty line: "a\r\nb\n"
    // gives {"a", "b"}, and empty text gives none.
    const std::size_t length = end > start && text[end - 1] == '\r' ? end - start - 1 : end - start;
    lines.push_back(text.substr(start, length));
    start = end + 1;
  }
  return lines;
}
