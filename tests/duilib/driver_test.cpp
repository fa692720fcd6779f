// The state probe and the driver program that reads it and clicks by name.
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <string>
#include <thread>
#include <vector>

#include "duilib/UIProbe.h"
#include "duilib/UIlib.h"
#include "tests/duilib/test_window.h"
#include "tests/support/ui_driver.h"

using namespace DuiLib;

namespace {

const wchar_t kSkin[] = LR"(<Window size="300,200">
  <VerticalLayout>
    <Label name="labInfo" text="" height="30" textcolor="#FF17AD65" bkimage="skin\u\bg.png" />
    <Option name="optAuto" selected="true" height="20" />
    <Progress name="pgs" value="42" height="10" />
    <Button name="btnOk" text="确定" height="30" />
    <Button name="btnHidden" visible="false" height="30" />
  </VerticalLayout>
</Window>)";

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
  const DriverRun r = RunDriver(L"state DuiTestWnd " + TestWindow::Title());
  ASSERT_EQ(r.exitCode, 0u) << r.out;
  EXPECT_EQ(r.out.find("window\tDuiTestWnd\t测试窗口-"), 0u) << r.out;
  EXPECT_NE(r.out.find("\t300,200\n"), std::string::npos) << r.out;
  // The last two fields: the background image and the text colour (none for a plain layout).
  EXPECT_NE(r.out.find("labInfo\tLabelUI\t正在下载\\t中\t1\t1\t0\t0,0,300,30\t\tskin\\\\u\\\\bg.png\tFF17AD65\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\tVerticalLayoutUI\t\t1\t1\t0\t0,0,300,200\t\t\t\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("optAuto\tOptionUI\t\t1\t1\t1\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pgs\tProgressUI\t\t1\t1\t0\t0,50,300,60\t42\t\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("btnHidden\tButtonUI\t\t0\t"), std::string::npos) << r.out;
}

TEST_F(DriverTest, ClickByNameReachesTheControlAsMouseInput) {
  const DriverRun r = RunDriver(L"click DuiTestWnd " + TestWindow::Title() + L" btnOk");
  EXPECT_EQ(r.exitCode, 0u) << r.out;
  EXPECT_TRUE(PumpUntil([&] { return !win.notes.empty(); }));
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:btnOk"}));
  // A hidden control cannot be clicked; a missing window is told apart.
  EXPECT_EQ(RunDriver(L"click DuiTestWnd " + TestWindow::Title() + L" btnHidden").exitCode, 4u);
  EXPECT_EQ(RunDriver(L"state NoSuchClass -").exitCode, 2u);
}

// A click at a point reaches the window as one unit: once the driver has ended, one message waits
// in the window's queue, and handling it alone clicks, so nothing the window meets between two
// messages (another program's window taking the focus cancels a press) comes between the press
// and its release.
TEST_F(DriverTest, ClickAtAPointQueuesThePressAndItsReleaseTogether) {
  const POINT centre = CenterOf(win.Find(L"btnOk")->GetPos());
  const std::wstring window = L"DuiTestWnd " + TestWindow::Title() + L" ";
  DriverRun r;
  // The driver runs from another thread: this one, the window's, handles nothing meanwhile.
  std::thread([&] { r = RunDriver(L"clickat " + window + std::to_wstring(centre.x) + L" " + std::to_wstring(centre.y)); })
      .join();
  EXPECT_EQ(r.exitCode, 0u) << r.out;
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, win.GetHWND(), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, DuiLib::kProbeClickMessage);
  DispatchMessageW(&msg);
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:btnOk"}));
  // A point it cannot read, and a window that is not there.
  EXPECT_EQ(RunDriver(L"clickat " + window + L"10").exitCode, 1u);
  EXPECT_EQ(RunDriver(L"clickat " + window + L"10 y").exitCode, 1u);
  EXPECT_EQ(RunDriver(L"clickat NoSuchClass - 10 10").exitCode, 2u);
}

// Boxes share their title: a message over the box that opened it, which waits disabled below.
// The click goes to the topmost window that is shown, takes input and has the control.
TEST_F(DriverTest, AClickGoesToTheTopmostWindowThatTakesInputAndShowsTheControl) {
  const std::wstring click = L"click DuiTestWnd " + TestWindow::Title() + L" ";
  TestWindow disabled{kSkin}, hidden{kSkin}, message{LR"(<Window size="300,100">
  <VerticalLayout><Button name="btn1" text="确定" height="30" /></VerticalLayout>
</Window>)"};
  struct Closer {
    std::vector<TestWindow*> windows;
    ~Closer() {
      for (TestWindow* w : windows)
        if (IsWindow(w->GetHWND())) DestroyWindow(w->GetHWND());
    }
  } closer{{&disabled, &hidden, &message}};
  // Above the fixture's window, each over the one before, and never activated: Wine raises a
  // window that was given the focus once the X server answers, which may come late on a loaded
  // machine. The fixture's window, given it first, can then rise only among windows not on top.
  const auto openOnTop = [](TestWindow& w, bool show) {
    if (!w.Create(nullptr, TestWindow::Title().c_str(), WS_POPUP, WS_EX_TOPMOST, 50, 50, 400, 300)) return false;
    w.GetPaintManager().UpdateLayout();
    if (show) ShowWindow(w.GetHWND(), SW_SHOWNA);
    return true;
  };
  ASSERT_TRUE(openOnTop(disabled, true));
  EnableWindow(disabled.GetHWND(), FALSE);
  ASSERT_TRUE(openOnTop(hidden, false));
  ASSERT_TRUE(openOnTop(message, true));
  PumpPending();

  EXPECT_EQ(RunDriver(click + L"btn1").exitCode, 0u);
  ASSERT_TRUE(PumpUntil([&] { return message.notes.size() == 1; }));
  // The state is the topmost shown window's. Read before the click below, whose window may be
  // raised by it (Wine raises a window that takes the focus once the X server answers).
  const DriverRun state = RunDriver(L"state DuiTestWnd " + TestWindow::Title());
  EXPECT_NE(state.out.find("btn1\tButtonUI"), std::string::npos) << state.out;
  EXPECT_EQ(RunDriver(click + L"btnOk").exitCode, 0u);  // past the message, the disabled and the hidden window
  ASSERT_TRUE(PumpUntil([&] { return message.notes.size() == 1 && win.notes.size() == 1; }));
  EXPECT_EQ(message.notes, std::vector<std::wstring>({L"click:btn1"}));
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:btnOk"}));
  PumpPending();
  EXPECT_TRUE(disabled.notes.empty());
  EXPECT_TRUE(hidden.notes.empty());
}

TEST_F(DriverTest, PostDeliversAMessageWithItsParameters) {
  std::vector<std::vector<uintptr_t>> got;
  DWORD deviceType = 0;
  win.onMessage = [&](TestWindow&, UINT msg, WPARAM w, LPARAM l, BOOL& handled) -> LRESULT {
    if (msg >= WM_USER) got.push_back({msg, w, static_cast<uintptr_t>(l)});
    if (msg == WM_DEVICECHANGE && w == DBT_DEVICEARRIVAL && l)
      deviceType = reinterpret_cast<const DEV_BROADCAST_HDR*>(l)->dbch_devicetype;
    handled = FALSE;
    return 0;
  };
  const std::wstring window = L"DuiTestWnd " + TestWindow::Title();
  EXPECT_EQ(RunDriver(L"post " + window + L" 0x0BD4 7 -1").exitCode, 0u);
  EXPECT_EQ(RunDriver(L"post " + window + L" 3024 0x8000 0").exitCode, 0u);
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0], std::vector<uintptr_t>({0x0BD4, 7, static_cast<uintptr_t>(-1)}));
  EXPECT_EQ(got[1], std::vector<uintptr_t>({3024, 0x8000, 0}));
  // A device notification cannot be posted: it arrives sent, with a volume record.
  const DriverRun device = RunDriver(L"post " + window + L" 0x219 0x8000 0");
  EXPECT_EQ(device.exitCode, 0u) << device.out;
  EXPECT_EQ(device.out, "sent\n");
  EXPECT_EQ(deviceType, static_cast<DWORD>(DBT_DEVTYP_VOLUME));
  // Numbers it cannot read, and a window that is not there.
  EXPECT_EQ(RunDriver(L"post " + window + L" WM_CLOSE 0 0").exitCode, 1u);
  EXPECT_EQ(RunDriver(L"post " + window + L" 16 0").exitCode, 1u);
  EXPECT_EQ(RunDriver(L"post NoSuchClass - 16 0 0").exitCode, 2u);
}

TEST_F(DriverTest, WithoutTheProbeTheWindowDoesNotAnswer) {
  CPaintManagerUI::EnableProbe(false);
  EXPECT_EQ(RunDriver(L"state DuiTestWnd " + TestWindow::Title()).exitCode, 3u);
}

}  // namespace
