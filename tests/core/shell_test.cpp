/*
 * Tests for the shell helpers. SetShellOpenFunction swaps in a recording function, so nothing
 * really opens and each request's file, parameters and show flag can be compared. ShellRecorder
 * installs that function when it is built and clears it when it is destroyed, so each test's
 * recorder sees only the calls made while it lives. The tests show that web pages open only for
 * http and https addresses with a host, that Explorer is given quoted paths, and that the helper
 * returns whatever the shell function answers.
 */
#include "core/shell.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Records what would have been opened and how its window is shown, and answers as told.
class ShellRecorder {
 public:
  explicit ShellRecorder(bool answer = true) {
    // The lambda captures `this`, so it is valid only while this recorder lives; the destructor
    // clears the hook before the object goes away.
    SetShellOpenFunction([this, answer](const std::wstring& file, const std::wstring& params, int show) {
      calls.emplace_back(file, params, show);
      return answer;
    });
  }
  ~ShellRecorder() { SetShellOpenFunction(nullptr); }
  std::vector<std::tuple<std::wstring, std::wstring, int>> calls;
};

// Web pages (the service page, the unlock tutorial) open maximised.
TEST(ShellTest, WebPagesOpenOnlyForHttpAndHttps) {
  const struct {
    const wchar_t* url;
    bool opened;
  } cases[] = {
      {L"http://127.0.0.1:8080/page", true},
      {L"HTTPS://kefu.example.com/", true},
      {L"http://", false},
      {L"file:///C:/Windows/notepad.exe", false},
      {L"C:\\Windows\\notepad.exe", false},
      {L"javascript:alert(1)", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    // A fresh recorder per case, so the call count reflects only this URL, and the hook is reset
    // before the next case.
    ShellRecorder shell;
    EXPECT_EQ(OpenWebPage(c.url), c.opened) << c.url;
    ASSERT_EQ(shell.calls.size(), c.opened ? 1u : 0u) << c.url;
    // The URL is passed on unchanged (an upper-case scheme is kept as written), with empty
    // parameters and a maximised window.
    if (c.opened) { EXPECT_EQ(shell.calls[0], std::make_tuple(std::wstring(c.url), std::wstring(), SW_SHOWMAXIMIZED)) << c.url; }
  }
}

// Explorer opens in the window it chooses itself.
TEST(ShellTest, ExplorerGetsQuotedPaths) {
  ShellRecorder shell;
  // The trailing backslash is dropped and the folder is quoted, as the first expected entry shows.
  EXPECT_TRUE(OpenFolderInExplorer(L"D:\\Ko_Relm\\"));
  // A bare drive root keeps its backslash and is passed unquoted.
  EXPECT_TRUE(OpenFolderInExplorer(L"E:\\"));
  EXPECT_TRUE(SelectFileInExplorer(L"D:\\a,b\\win10.gho"));
  // A path containing a double quote is refused before any call, so only three calls appear in
  // `expected`.
  EXPECT_FALSE(OpenFolderInExplorer(L"D:\\x\" /e,C:\\"));
  EXPECT_FALSE(SelectFileInExplorer(L""));
  const std::vector<std::tuple<std::wstring, std::wstring, int>> expected = {
      {L"explorer.exe", L"\"D:\\Ko_Relm\"", SW_SHOWDEFAULT},
      {L"explorer.exe", L"E:\\", SW_SHOWDEFAULT},
      {L"explorer.exe", L"/select,\"D:\\a,b\\win10.gho\"", SW_SHOWDEFAULT},
  };
  EXPECT_EQ(shell.calls, expected);
}

TEST(ShellTest, TheShellsAnswerComesBack) {
  // With the recorder answering false, OpenWebPage still makes exactly one call and returns that
  // answer.
  ShellRecorder shell(false);
  EXPECT_FALSE(OpenWebPage(L"http://127.0.0.1/"));
  EXPECT_EQ(shell.calls.size(), 1u);
}

}  // namespace
