// Conversions between UTF-16, the Chinese ANSI code page (936) and UTF-8,
// and the small string helpers shared across the program.
//
// "ANSI" in this program always means code page 936, named explicitly, so
// that the program behaves the same whatever the machine's own ANSI code page
// is. None of these functions touches process-wide state; all are safe to call
// from any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned int kAnsiCodePage = 936;

// UTF-16 -> code page 936. A character that 936 cannot represent makes the
// whole result empty. Conversion stops at an embedded NUL.
std::string WideToAnsi(const std::wstring& text);
// Code page 936 -> UTF-16. A byte sequence invalid in 936 makes the whole
// result empty. Conversion stops at an embedded NUL.
std::wstring AnsiToWide(const std::string& text);
// 936 <-> UTF-8 through UTF-16. Characters the target lacks become its default
// character ('?'); invalid input is converted as Windows does by default.
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);

// Fixed-buffer conversions. False for a null source (destination untouched)
// and when the converted text with its terminator does not fit in `capacity`
// elements (destination set to the empty text when it has room for one).
bool WideToAnsiBuf(const wchar_t* source, char* dest, std::size_t capacity);
bool AnsiToWideBuf(const char* source, wchar_t* dest, std::size_t capacity);
template <std::size_t N>
bool WideToAnsiBuf(const wchar_t* source, char (&dest)[N]) { return WideToAnsiBuf(source, dest, N); }
template <std::size_t N>
bool AnsiToWideBuf(const char* source, wchar_t (&dest)[N]) { return AnsiToWideBuf(source, dest, N); }

std::string IntToString(int32_t value);
std::wstring IntToWString(int32_t value);
std::string Int64ToString(int64_t value);
// Leading blanks, an optional sign and decimal digits; 0 when the text does
// not begin with a number.
int64_t StringToInt64(const std::string& text);

// Substring test with only 'A'..'Z' folded to lower case. An empty needle is
// always found.
bool ContainsNoCase(std::string haystack, std::string needle);
bool ContainsNoCaseW(std::wstring haystack, std::wstring needle);

// Removes leading and trailing U+0020 (nothing else). False when the text was
// empty to begin with.
bool TrimSpaces(std::wstring& text);

// The lines of a text, split at each '\n' (LF or CR LF): one trailing '\r'
// is taken off each line. No line follows a final '\n'.
std::vector<std::string> SplitLines(const std::string& text);
