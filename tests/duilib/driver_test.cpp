// The state probe and the driver program that reads it and clicks by name.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "duilib/UIProbe.h"
#include "duilib/UIlib.h"
#include "tests/duilib/test_window.h"

using namespace DuiLib;

namespace {

const wchar_t kSkin[] = LR"(<Window size="300,200">
  <VerticalLayout>
    <Label name="labInfo" text="" height="30" />
    <Option name="optAuto" selected="true" height="20" />
    <Progress name="pgs" value="42" height="10" />
    <Button name="btnOk" text="确定" height="30" />
    <Button name="btnHidden" visible="false" height="30" />
  </VerticalLayout>
</Window>)";

struct RunResult {
  DWORD exitCode = 999;
  std::string out;
};

// Runs the driver while this thread keeps handling its windows' messages.
RunResult RunDriver(const std::wstring& args) {
  RunResult result;
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  CreatePipe(&read, &write, &sa, 0);
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = L"\"" + std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"uidriver.exe\" " + args;
  STARTUPINFOW si = {sizeof(si)};
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = write;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    CloseHandle(read);
    CloseHandle(write);
    return result;
  }
  CloseHandle(write);
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0) result.out.append(buffer, got);
  });
  PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
  GetExitCodeProcess(pi.hProcess, &result.exitCode);
  reader.join();
  CloseHandle(read);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return result;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::EnableProbe(true);
    win.onInit = [](TestWindow& w) { w.Find(L"labInfo")->SetText(L"正在下载\t中"); };
    ASSERT_NE(win.Open(), nullptr);
  }
  void TearDown() override { CPaintManagerUI::EnableProbe(false); }
  TestWindow win{kSkin};
};

TEST_F(DriverTest, StateListsEveryControlWithItsState) {
  const RunResult r = RunDriver(L"state DuiTestWnd " + TestWindow::Title());
  ASSERT_EQ(r.exitCode, 0u) << r.out;
  EXPECT_EQ(r.out.find("window\tDuiTestWnd\t测试窗口-"), 0u) << r.out;
  EXPECT_NE(r.out.find("\t300,200\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("labInfo\tLabelUI\t正在下载\\t中\t1\t1\t0\t0,0,300,30\t\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("optAuto\tOptionUI\t\t1\t1\t1\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pgs\tProgressUI\t\t1\t1\t0\t0,50,300,60\t42\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("btnHidden\tButtonUI\t\t0\t"), std::string::npos) << r.out;
}

TEST_F(DriverTest, ClickByNameReachesTheControlAsMouseInput) {
  const RunResult r = RunDriver(L"click DuiTestWnd " + TestWindow::Title() + L" btnOk");
  EXPECT_EQ(r.exitCode, 0u) << r.out;
  EXPECT_TRUE(PumpUntil([&] { return !win.notes.empty(); }));
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:btnOk"}));
  // A hidden control cannot be clicked; a missing window is told apart.
  EXPECT_EQ(RunDriver(L"click DuiTestWnd " + TestWindow::Title() + L" btnHidden").exitCode, 4u);
  EXPECT_EQ(RunDriver(L"state NoSuchClass -").exitCode, 2u);
}

TEST_F(DriverTest, WithoutTheProbeTheWindowDoesNotAnswer) {
  CPaintManagerUI::EnableProbe(false);
  EXPECT_EQ(RunDriver(L"state DuiTestWnd " + TestWindow::Title()).exitCode, 3u);
}

}  // namespace
