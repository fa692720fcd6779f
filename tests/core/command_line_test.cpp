// Command lines built from templates are split by the program that receives
// them exactly as the template says, whatever the values hold.
//
// Under Wine the split is Windows' own (CommandLineToArgvW). The same source
// builds natively with the sanitizers (scripts/native-tests.sh), where a
// splitter that follows the documented rules of the Microsoft C runtime
// stands in for it.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

using Args = std::vector<std::wstring>;

#ifdef _WIN32
Args Split(const std::wstring& line) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  Args args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(argv[i]);
  LocalFree(argv);
  return args;
}
#else
// 2n backslashes before a quote give n and the quote toggles quoting; 2n+1
// give n and a literal quote; other backslashes are literal; blanks outside
// quotes separate. The first argument (the program) is taken up to the next
// blank, quotes removed.
Args Split(const std::wstring& line) {
  Args args;
  std::size_t i = 0;
  std::wstring program;
  bool quoted = false;
  for (; i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t')); ++i) {
    if (line[i] == L'"') quoted = !quoted;
    else program += line[i];
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    std::wstring arg;
    quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == L'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        arg.append(slashes / 2, L'\\');
        if (slashes % 2) arg += L'"';
        else quoted = !quoted;
        ++i;
      } else {
        arg.append(slashes, L'\\');
        if (slashes == 0) arg += line[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}
#endif

// A template and what it means: the arguments a receiving program must see
// for two values a and b.
struct Shape {
  const wchar_t* format;
  Args (*expected)(const std::wstring& a, const std::wstring& b);
};

const Shape kShapes[] = {
    {L"\"%s%s\"", [](const std::wstring& a, const std::wstring& b) { return Args{a + b}; }},
    {L"\"%s\" \"%s\"", [](const std::wstring& a, const std::wstring& b) { return Args{a, b}; }},
    {L"-o\"%s\\PE\" \"%s\"", [](const std::wstring& a, const std::wstring& b) { return Args{L"-o" + a + L"\\PE", b}; }},
    {L"\"%s\\%s\"", [](const std::wstring& a, const std::wstring& b) { return Args{a + L"\\" + b}; }},
    {L"x\"%s\"%s", [](const std::wstring& a, const std::wstring& b) { return Args{L"x" + a + b}; }},
    {L"%s\"%s\"", [](const std::wstring& a, const std::wstring& b) { return Args{a + b}; }},
    {L"%s \"%s\" end", [](const std::wstring& a, const std::wstring& b) { return Args{a, b, L"end"}; }},
};

// Random texts from characters that matter to a splitter (backslashes and
// blanks above all), with the ones the rule refuses mixed in now and then.
std::wstring RandomText(std::mt19937& random) {
  static const wchar_t kChars[] = L"\\\\\\\\  ab.:\\\\&^\"%\x4E2D";
  const std::size_t length = random() % 7;
  std::wstring text;
  for (std::size_t i = 0; i < length; ++i) text += kChars[random() % (sizeof kChars / sizeof(wchar_t) - 1)];
  return text;
}

TEST(CommandLineSplit, EveryAcceptedValueReachesTheProgramAsTheTemplateSays) {
  std::mt19937 random(20261212);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(shape.format)));
    int accepted = 0, wrong = 0;
    for (int round = 0; round < 4000; ++round) {
      const std::wstring a = RandomText(random), b = RandomText(random);
      std::wstring line;
      if (!FormatCommandLine(line, shape.format, {a, b})) continue;
      ++accepted;
      Args args = Split(L"tool.exe " + line);
      args.erase(args.begin());
      if (args != shape.expected(a, b) && ++wrong <= 3)
        ADD_FAILURE() << "values " << testing::PrintToString(a) << " and " << testing::PrintToString(b)
                      << " gave the line " << testing::PrintToString(line);
    }
    EXPECT_EQ(wrong, 0) << "of " << accepted;
    EXPECT_GT(accepted, 100);
  }
}

// Templates and values of any shape, well formed or not: the rule answers
// without reading or writing outside what it was given (the native build
// checks this with the sanitizers).
TEST(CommandLineSplit, AnyTemplateIsHandledSafely) {
  std::mt19937 random(7);
  static const wchar_t kChars[] = L"%%%scd\"\"\\ /cCk";
  for (int round = 0; round < 20000; ++round) {
    std::wstring format;
    const std::size_t length = random() % 12;
    for (std::size_t i = 0; i < length; ++i) format += kChars[random() % (sizeof kChars / sizeof(wchar_t) - 1)];
    std::vector<CmdValue> values;
    for (int n = random() % 3; n > 0; --n) {
      switch (random() % 3) {
        case 0: values.emplace_back(RandomText(random)); break;
        case 1: values.emplace_back(static_cast<wchar_t>(L'A' + random() % 30)); break;
        default: values.emplace_back(static_cast<int>(random())); break;
      }
    }
    std::wstring out = L"x";
    if (!FormatCommandLine(out, format.c_str(), values)) { EXPECT_EQ(out, L""); }
  }
}

}  // namespace
