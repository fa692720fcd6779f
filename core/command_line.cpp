#include "core/command_line.h"

#include <cwchar>

namespace {

bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F; }

bool AllowedInQuotes(const std::wstring& text) {
  for (wchar_t c : text)
    if (c == L'"' || c == L'%' || IsControl(c)) return false;
  return true;
}

bool AllowedAsWord(const std::wstring& text) {
  if (text.empty() || !AllowedInQuotes(text)) return false;
  for (wchar_t c : text)
    if (c == L' ' || wcschr(L"&|<>^(),;=", c)) return false;
  return true;
}

// cmd.exe /c (or /k) takes away the first and the last double quote of a
// command that begins with one (unless they are the only two, around a
// program's name), which turns every quoted stretch between them inside out.
bool CmdWouldUnquote(const wchar_t* format) {
  const wchar_t* quote = wcschr(format, L'"');
  if (!quote) return false;
  const wchar_t* p = quote;
  while (p > format && (p[-1] == L' ' || p[-1] == L'\t')) --p;
  if (p - format < 2 || p[-2] != L'/' || !wcschr(L"cCkK", p[-1])) return false;
  return p - format == 2 || p[-3] == L' ' || p[-3] == L'\t';
}

}  // namespace

bool FormatCommandLine(std::wstring& out, const wchar_t* format, const std::vector<CmdValue>& values) {
  out.clear();
  if (!format || CmdWouldUnquote(format)) return false;
  std::wstring result;
  auto next = values.begin();
  bool inQuotes = false;
  for (const wchar_t* p = format; *p; ++p) {
    if (*p == L'"') {
      // Backslashes right before a quote would escape it for the program's
      // argument parser: doubled, they stand for themselves and the quote
      // stays a quote. Decided here, when the quote is written, since the
      // run may come from several values (or none of them: "%s%s" with an
      // empty second value).
      std::size_t run = 0;
      while (run < result.size() && result[result.size() - 1 - run] == L'\\') ++run;
      result.append(run, L'\\');
      inQuotes = !inQuotes;
      result += *p;
      continue;
    }
    if (*p != L'%') {
      result += *p;
      continue;
    }
    const wchar_t spec = *++p;
    if (spec == L'%') {
      result += L'%';
      continue;
    }
    if (next == values.end()) return false;
    const CmdValue& value = *next++;
    switch (spec) {
      case L's': {
        if (value.kind() != CmdValue::kText) return false;
        const std::wstring& text = value.text();
        if (inQuotes) {
          if (!AllowedInQuotes(text)) return false;
          result += text;
        } else {
          if (!AllowedAsWord(text)) return false;
          result += text;
        }
        break;
      }
      case L'c': {
        const wchar_t c = value.letter();
        if (value.kind() != CmdValue::kLetter || !((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')))
          return false;
        result += c;
        break;
      }
      case L'd':
        if (value.kind() != CmdValue::kNumber) return false;
        result += std::to_wstring(value.number());
        break;
      default:
        return false;
    }
  }
  if (next != values.end()) return false;
  out = result;
  return true;
}
