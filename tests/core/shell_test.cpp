#include "core/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Records what would have been opened, and answers as told.
class ShellRecorder {
 public:
  explicit ShellRecorder(bool answer = true) {
    SetShellOpenFunction([this, answer](const std::wstring& file, const std::wstring& params) {
      calls.emplace_back(file, params);
      return answer;
    });
  }
  ~ShellRecorder() { SetShellOpenFunction(nullptr); }
  std::vector<std::pair<std::wstring, std::wstring>> calls;
};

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
    ShellRecorder shell;
    EXPECT_EQ(OpenWebPage(c.url), c.opened) << c.url;
    ASSERT_EQ(shell.calls.size(), c.opened ? 1u : 0u) << c.url;
    if (c.opened) EXPECT_EQ(shell.calls[0], std::make_pair(std::wstring(c.url), std::wstring())) << c.url;
  }
}

TEST(ShellTest, ExplorerGetsQuotedPaths) {
  ShellRecorder shell;
  EXPECT_TRUE(OpenFolderInExplorer(L"D:\\Ko_Relm\\"));
  EXPECT_TRUE(OpenFolderInExplorer(L"E:\\"));
  EXPECT_TRUE(SelectFileInExplorer(L"D:\\a,b\\win10.gho"));
  EXPECT_FALSE(OpenFolderInExplorer(L"D:\\x\" /e,C:\\"));
  EXPECT_FALSE(SelectFileInExplorer(L""));
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"explorer.exe", L"\"D:\\Ko_Relm\""},
      {L"explorer.exe", L"E:\\"},
      {L"explorer.exe", L"/select,\"D:\\a,b\\win10.gho\""},
  };
  EXPECT_EQ(shell.calls, expected);
}

TEST(ShellTest, TheShellsAnswerComesBack) {
  ShellRecorder shell(false);
  EXPECT_FALSE(OpenWebPage(L"http://127.0.0.1/"));
  EXPECT_EQ(shell.calls.size(), 1u);
}

}  // namespace
