/*
 * Tests FormatCommandLine, which fills printf-like templates from typed CmdValue values and
 * refuses any value cmd.exe could read as syntax, and RunProcess, which starts a program hidden,
 * optionally waits up to a limit, ends it at that limit together with a tool started through cmd,
 * and can report the exit code. The fixture installs FakeTools into a temporary folder; each fake
 * tool acts out a scenario text and records its calls, so tests check arguments, window state,
 * working folder and process ids. Formatted lines are also run through cmd.exe to show quoted
 * operators stay text.
 */
#include "core/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>

#include "tests/support/fake_tool.h"
#include "tests/support/temp_folder.h"

namespace {

// Binary, so \r\n stays as written.
std::string ReadAll(const std::wstring& path) {
  std::ifstream in(boost::filesystem::path(path).string(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Polls up to 200 times every 50 ms, about ten seconds, and returns what is there if the count is
// never reached.
std::vector<FakeToolCall> WaitForCalls(const FakeTools& tools, size_t count) {
  for (int i = 0; i < 200; ++i) {
    std::vector<FakeToolCall> calls = tools.Calls();
    if (calls.size() >= count) return calls;
    Sleep(50);
  }
  return tools.Calls();
}

TEST(CommandLineTest, TemplatesKeepTheirShapeForWellFormedValues) {
  struct Case {
    const wchar_t* format;
    std::vector<CmdValue> values;
    const wchar_t* expected;
  };
  // %s takes text, %d a number, %c a drive letter and %% a literal percent; a backslash just
  // before a closing quote is doubled so the quote still closes.
  const Case cases[] = {
      {L"/c copy /y \"%s\" \"%s\"", {L"D:\\Vardelo\\PE\\Divez.SDI", L"C:\\Divez.SDI"},
       L"/c copy /y \"D:\\Vardelo\\PE\\Divez.SDI\" \"C:\\Divez.SDI\""},
      {L"e \"%s\" -o\"%s\\PE\" \"%s\"", {L"D:\\下载\\pe 64.iso", L"D:\\Vardelo", L"sources\\boot.wim"},
       L"e \"D:\\下载\\pe 64.iso\" -o\"D:\\Vardelo\\PE\" \"sources\\boot.wim\""},
      {L"/c Gdisk.exe %d  /cre /pri /end /sz:%d /q /for /v:efi >>diskA.log", {3, 35},
       L"/c Gdisk.exe 3  /cre /pri /end /sz:35 /q /for /v:efi >>diskA.log"},
      {L"/c rd /s /q %c:\n", {L'E'}, L"/c rd /s /q E:\n"},
      {L"/c label %c: %s", {L'E', L"Vardelo"}, L"/c label E: Vardelo"},
      {L"/c copy /y \"%s\\PE\\koldr.mbr\" %s", {L"D:\\Vardelo", L"C:\\koldr.mbr"},
       L"/c copy /y \"D:\\Vardelo\\PE\\koldr.mbr\" C:\\koldr.mbr"},
      {L"-L . -m 512 -boot c -hda //./PhysicalDrive%d -std-vga -snapshot", {2u},
       L"-L . -m 512 -boot c -hda //./PhysicalDrive2 -std-vga -snapshot"},
      // Shell operators are plain text inside quotes.
      {L"/c del /q \"%s\"", {L"D:\\Tom & Jerry (1) ^_^.gho"}, L"/c del /q \"D:\\Tom & Jerry (1) ^_^.gho\""},
      // A backslash before a closing quote would escape it for the program.
      {L"/c copy /y \"%s\" \"%s\"", {L"D:\\a.iso", L"E:\\"}, L"/c copy /y \"D:\\a.iso\" \"E:\\\\\""},
      {L"100%% %d", {7}, L"100% 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.format)));
    std::wstring out;
    EXPECT_TRUE(FormatCommandLine(out, c.format, c.values));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(CommandLineTest, ValuesThatCmdWouldReadAsSyntaxAreRefused) {
  struct Case {
    const wchar_t* format;
    std::vector<CmdValue> values;
  };
  // Refused are quotes, percent signs, line breaks and tabs in values; spaces, operators,
  // parentheses and empty values outside quotes; a %c that is no letter or is given as text; text
  // for %d; a wrong number of values; an unknown specifier; and a command that starts with a quote
  // after /c or /K.
  const Case cases[] = {
      {L"/c del /q \"%s\"", {L"x\" & format C: /y & \"x"}},   // leaves the quotes
      {L"/c del /q \"%s\"", {L"%COMSPEC%"}},                   // expanded before parsing
      {L"/c del /q \"%s\"", {L"a.gho\r\nformat C:"}},          // a second line
      {L"/c del /q \"%s\"", {L"a\tb"}},
      {L"/c label %c: %s", {L'E', L"a&calc"}},                  // outside quotes
      {L"/c label %c: %s", {L'E', L"two words"}},
      {L"/c label %c: %s", {L'E', L"a|b"}},
      {L"/c label %c: %s", {L'E', L"a>b"}},
      {L"/c label %c: %s", {L'E', L"(a)"}},
      {L"/c label %c: %s", {L'E', L""}},
      {L"/c rd /s /q %c:", {L'&'}},                             // no drive letter
      {L"/c rd /s /q %c:", {L'1'}},
      {L"/c rd /s /q %c:", {L"E"}},                             // text for a letter
      {L"/c Gdisk.exe %d", {L"1 & calc"}},                      // text for a number
      {L"/c copy \"%s\" \"%s\"", {L"a"}},                       // too few values
      {L"/c del \"%s\"", {L"a", L"b"}},                         // too many
      {L"/c del %x", {L"a"}},
      {L"/c \"%s\" x Udata.bak", {L"D:\\Vardelo\\tool\\7z.exe"}},  // cmd.exe would unquote it
      {L"/S /K   \"%s\"", {L"D:\\a.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.format)));
    // Preset so the test shows a refusal clears the output instead of leaving old or partial text.
    std::wstring out = L"left over";
    EXPECT_FALSE(FormatCommandLine(out, c.format, c.values));
    EXPECT_EQ(out, L"");
  }
}

class RunProcessTest : public testing::Test {
 protected:
  // folder_ is declared before tools_, so it is built first and its path is ready.
  RunProcessTest() : tools_(folder_.path()) {}
  TempFolder folder_;
  FakeTools tools_;
};

TEST_F(RunProcessTest, StartsHiddenInTheFolderAndWaitsForTheEnd) {
  ASSERT_TRUE(tools_.Install(L"Gdisk.exe"));
  // The tool pauses 300 ms before writing done.txt, so the file being there on return shows
  // RunProcess waited.
  tools_.SetScenario("[Gdisk.exe]\nsleep=300\nwrite=done.txt\ntext=ok\n");
  const std::wstring tool = folder_ / L"Gdisk.exe";
  EXPECT_EQ(RunProcess(tool.c_str(), L"2 /del /all", folder_.path().c_str(), true), 0);
  EXPECT_TRUE(Exists(folder_ / L"done.txt"));  // written after the pause
  const std::vector<FakeToolCall> calls = tools_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, L"Gdisk.exe");
  EXPECT_EQ(calls[0].args, L"2 /del /all");
  EXPECT_EQ(calls[0].show, SW_HIDE);
  // Compared without regard to case.
  EXPECT_EQ(_wcsicmp(calls[0].folder.c_str(), folder_.path().c_str()), 0);
}

TEST_F(RunProcessTest, ThroughCmdWithRedirection) {
  ASSERT_TRUE(tools_.Install(L"Gdisk.exe"));
  tools_.SetScenario("[Gdisk.exe]\nstdout=Model: USB DISK 2.0 14.6 GB\\r\\n\n");
  std::wstring params;
  // The tool's stdout reaches disk.log through cmd's redirection; the escaped \r\n in the scenario
  // becomes a real CR LF.
  ASSERT_TRUE(FormatCommandLine(params, L"/c Gdisk.exe %d >disk.log", {2}));
  EXPECT_EQ(RunProcess(L"cmd.exe", params.c_str(), folder_.path().c_str(), true), 0);
  EXPECT_EQ(ReadAll(folder_ / L"disk.log"), "Model: USB DISK 2.0 14.6 GB\r\n");
  ASSERT_EQ(tools_.Calls().size(), 1u);
  // cmd hands the tool the text before the redirection, trailing space included.
  EXPECT_EQ(tools_.Calls()[0].args, L"2 ");
}

TEST_F(RunProcessTest, QuotedOperatorsInAPathRunNothingElse) {
  ASSERT_TRUE(tools_.Install(L"evil.exe"));
  const std::wstring source = folder_ / L"a & evil.exe & b.gho";
  folder_.Write(L"a & evil.exe & b.gho", "image");
  std::wstring params;
  // A file name holding & and another tool's name is copied while quoted; the tool recording no
  // call shows cmd ran nothing else.
  ASSERT_TRUE(FormatCommandLine(params, L"/c copy /y \"%s\" \"%s\"", {source, folder_ / L"copy.gho"}));
  EXPECT_EQ(RunProcess(L"cmd.exe", params.c_str(), folder_.path().c_str(), true), 0);
  EXPECT_EQ(ReadAll(folder_ / L"copy.gho"), "image");
  EXPECT_TRUE(tools_.Calls().empty());
}

// cmd.exe /c takes the first and the last quote away from a command that
// begins with one, so what stood inside quotes would stand outside.
TEST_F(RunProcessTest, ACommandThatCmdWouldUnquoteIsNotMade) {
  ASSERT_TRUE(tools_.Install(L"evil.exe"));
  const std::wstring source = folder_ / L"a & evil.exe & b.gho";
  folder_.Write(L"a & evil.exe & b.gho", "image");
  std::wstring params;
  // The command begins with a quote, so it is refused; it runs only if made, to show what the
  // refusal prevents.
  const bool made = FormatCommandLine(params, L"/c \"copy\" /y \"%s\" \"%s\"", {source, folder_ / L"copy.gho"});
  if (made) RunProcess(L"cmd.exe", params.c_str(), folder_.path().c_str(), true);
  EXPECT_FALSE(made);
  EXPECT_TRUE(tools_.Calls().empty());
}

TEST_F(RunProcessTest, TheExitCodeComesBackOnlyFromAProgramThatEnded) {
  ASSERT_TRUE(tools_.Install(L"7z.exe"));
  // Sections are tried in order: arguments containing hang make the tool hang, any other call
  // exits with 2.
  tools_.SetScenario("[7z.exe ?hang]\nhang\n[7z.exe]\nexit=2\n");
  const std::wstring tool = folder_ / L"7z.exe";
  DWORD code = 77;
  // The last argument receives the exit code; 0 is the result of a program that ended.
  EXPECT_EQ(RunProcess(tool.c_str(), L"e x.iso", folder_.path().c_str(), true, kRunProcessDefaultLimitMs, {}, &code),
            0);
  EXPECT_EQ(code, 2u);
  // Through cmd, cmd's own is the tool's.
  code = 77;
  EXPECT_EQ(RunProcess(L"cmd.exe", L"/c 7z.exe e x.iso >out.txt", folder_.path().c_str(), true,
                       kRunProcessDefaultLimitMs, {}, &code),
            0);
  EXPECT_EQ(code, 2u);
  // A program ended at its limit has none.
  code = 77;
  EXPECT_EQ(RunProcess(tool.c_str(), L"hang", folder_.path().c_str(), true, 2000, {}, &code),
            static_cast<int>(WAIT_TIMEOUT));
  // A program ended at its limit has no exit code, so the sentinel 77 stays.
  EXPECT_EQ(code, 77u);
}

TEST_F(RunProcessTest, AMissingProgramIsNotStarted) {
  const std::wstring missing = folder_ / L"missing.exe";
  EXPECT_EQ(RunProcess(missing.c_str(), L"", nullptr, true), static_cast<int>(WAIT_FAILED));
  // Without waiting, the result is nonzero only when the program started, so 0 means nothing ran.
  EXPECT_EQ(RunProcess(missing.c_str(), L"", nullptr, false), 0);
}

TEST_F(RunProcessTest, WithoutWaitingItReturnsAtOnce) {
  ASSERT_TRUE(tools_.Install(L"qemu.exe"));
  tools_.SetScenario("[qemu.exe]\nsleep=1000\n");
  const std::wstring tool = folder_ / L"qemu.exe";
  // Returns while the tool's one-second pause still runs; the tool's own record then gives its
  // process id, which must end by itself.
  EXPECT_NE(RunProcess(tool.c_str(), L"-L . -m 512", folder_.path().c_str(), false), 0);
  const std::vector<FakeToolCall> calls = WaitForCalls(tools_, 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, L"-L . -m 512");
  EXPECT_TRUE(ProcessGone(calls[0].processId, 10000));
}

TEST_F(RunProcessTest, AHangingToolIsEndedAtTheLimit) {
  ASSERT_TRUE(tools_.Install(L"bootice.exe"));
  tools_.SetScenario("[bootice.exe]\nhang\n");
  const std::wstring tool = folder_ / L"bootice.exe";
  EXPECT_EQ(RunProcess(tool.c_str(), L"/edit_bcd", folder_.path().c_str(), true, 2000),
            static_cast<int>(WAIT_TIMEOUT));
  std::vector<FakeToolCall> calls = tools_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(ProcessGone(calls[0].processId, 5000));

  // Started through cmd, the tool is ended together with cmd.
  EXPECT_EQ(RunProcess(L"cmd.exe", L"/c bootice.exe /edit_bcd", folder_.path().c_str(), true, 2000),
            static_cast<int>(WAIT_TIMEOUT));
  calls = tools_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The recorded process is the tool, not cmd, so its being gone shows the tool was ended with
  // cmd.
  EXPECT_TRUE(ProcessGone(calls[1].processId, 5000));
}

TEST_F(RunProcessTest, FakeToolActsOutItsScenario) {
  ASSERT_TRUE(tools_.Install(L"7z.exe"));
  ASSERT_TRUE(tools_.Install(L"bcdedit.dll"));
  folder_.Write(L"listing.txt", "Sectors\r\n");
  folder_.Write(L"old.txt", "x");
  // Sections match by name regardless of case, by call number (#2) or by an argument fragment
  // (?-o), and the first match wins: the first call takes the ?-o section and exits 5, the second
  // the #2 section and exits 2, the third, without -o, exits 9.
  tools_.SetScenario(
      "; the second call fails\n"
      "[7z.exe #2]\nexit=2\n"
      "[7z.exe ?-o]\nwrite=out\\a.log\ntext=第一行\\n\nappend=out\\a.log\ntext=two\ncopy=listing.txt|out\\b.txt\n"
      "delete=old.txt\nexit=5\n"
      "[7z.exe]\nexit=9\n"
      "[BCDEDIT.DLL]\nstdout=ok\n");
  CreateDirectoryW((folder_ / L"out").c_str(), nullptr);
  auto run = [&](const std::wstring& name, const std::wstring& args) -> DWORD {
    std::wstring line = L"\"" + (folder_ / name) + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // 0xFFFFFFFF marks a failed start, apart from the scripted exit codes.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.path().c_str(), &si, &pi))
      return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
  };
  EXPECT_EQ(run(L"7z.exe", L"e x.iso -o\"C:\\a b\""), 5u);
  EXPECT_EQ(ReadAll(folder_ / L"out\\a.log"), "\xB5\xDA\xD2\xBB\xD0\xD0\ntwo");  // code page 936
  EXPECT_EQ(ReadAll(folder_ / L"out\\b.txt"), "Sectors\r\n");
  EXPECT_FALSE(Exists(folder_ / L"old.txt"));
  EXPECT_EQ(run(L"7z.exe", L"e x.iso -o\"C:\\a b\""), 2u);
  EXPECT_EQ(run(L"7z.exe", L"l x.iso"), 9u);
  EXPECT_EQ(run(L"bcdedit.dll", L"/enum"), 0u);
  const std::vector<FakeToolCall> calls = tools_.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].args, L"e x.iso -o\"C:\\a b\"");
  EXPECT_EQ(calls[3].name, L"bcdedit.dll");
  EXPECT_EQ(calls[3].args, L"/enum");
  // Started without startup flags, so no window state was given and the tool records -1.
  EXPECT_EQ(calls[3].show, -1);
}

}  // namespace
