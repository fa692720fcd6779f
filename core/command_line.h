// Command lines for outside programs, built from a template and values so
// that no value can change what the command does. Plain C++: nothing here
// calls Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One value for a command-line template: text for %s, a drive letter for %c,
// a number for %d.
class CmdValue {
 public:
  enum Kind { kText, kLetter, kNumber };
  CmdValue(const std::wstring& text) : kind_(kText), text_(text) {}
  CmdValue(const wchar_t* text) : kind_(kText), text_(text ? text : L"") {}
  CmdValue(wchar_t letter) : kind_(kLetter), letter_(letter) {}
  CmdValue(int number) : kind_(kNumber), number_(number) {}
  CmdValue(unsigned int number) : kind_(kNumber), number_(number) {}
  CmdValue(int64_t number) : kind_(kNumber), number_(number) {}

  Kind kind() const { return kind_; }
  const std::wstring& text() const { return text_; }
  wchar_t letter() const { return letter_; }
  int64_t number() const { return number_; }

 private:
  Kind kind_;
  std::wstring text_;
  wchar_t letter_ = 0;
  int64_t number_ = 0;
};

// Fills a command-line template: %s takes a text, %c a drive letter (A..Z),
// %d a number, %% stands for one percent sign. The result is meant for
// RunProcess, directly or through "cmd.exe /c", and no value can change what
// the command does:
// - a text inside a quoted stretch of the template ("%s") may hold anything
//   but a double quote, a percent sign or a control character (line breaks
//   included);
// - backslashes that stand right before a quote of the template (what a value
//   ends with, or the template's own) are doubled, so that the quote stays a
//   quote for the program's own argument parser, which then reads each pair
//   as one backslash;
// - a text outside quotes must be one plain word: none of those, and no blank
//   or cmd.exe operator (& | < > ^ ( ) , ; =) either;
// - a letter must be A..Z or a..z;
// - a command for cmd.exe must not begin with a double quote ("/c \"..."):
//   cmd.exe would take away its first and last quote.
// False (and `out` empty) when the template or a value is refused, a value
// does not match its placeholder, or the counts differ.
bool FormatCommandLine(std::wstring& out, const wchar_t* format, const std::vector<CmdValue>& values);
