// The start-up notice and its countdown.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ui_pump.h"
#include "ui/tishi_wnd.h"

using namespace DuiLib;

namespace {

// Fixture around one real notice window with its "btnIKnow" control found; each test drives the
// countdown with synthetic timer ticks instead of waiting for the real timer.
class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::SetResourcePath((std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\").c_str());
    // Not the program's title: a test of the real program may look for that meanwhile.
    ASSERT_NE(notice.Create(nullptr, L"提示窗口测试", kBoxStyle, kBoxExStyle), nullptr);
    button = notice.GetPaintManager().FindControl(L"btnIKnow");
    ASSERT_NE(button, nullptr);
  }
  void TearDown() override {
    // Tests that ran the modal loop have already closed the window; the pump lets the destruction
    // finish before the next test.
    if (notice.GetHWND()) DestroyWindow(notice.GetHWND());
    PumpPending();
  }
  // Sent straight to the window, so each call advances the countdown synchronously.
  void Tick() { notice.SendMessageW(WM_TIMER, TIMER_TISHI_COUNTDOWN, 0); }
  void Click(const wchar_t* name) {
    // Layout first, so the control's position is current before the click is aimed at its centre.
    notice.GetPaintManager().UpdateLayout();
    ClickAt(notice.GetHWND(), CenterOf(notice.GetPaintManager().FindControl(name)->GetPos()));
  }

  CTishiWnd notice;
  CControlUI* button = nullptr;
};

TEST_F(NoticeTest, ButtonCountsDownAndBecomesUsableAtZero) {
  EXPECT_FALSE(button->IsEnabled());
  EXPECT_EQ(GetWindowLongW(notice.GetHWND(), GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  // Four ticks show (4) down to (1); the fifth reaches zero.
  for (int left = 4; left >= 1; --left) {
    Tick();
    EXPECT_EQ(button->GetText(), (L"我知道了(" + std::to_wstring(left) + L")").c_str());
    EXPECT_FALSE(button->IsEnabled());
  }
  Tick();
  EXPECT_EQ(button->GetText(), L"我知道了");
  EXPECT_TRUE(button->IsEnabled());
  EXPECT_FALSE(KillTimer(notice.GetHWND(), TIMER_TISHI_COUNTDOWN));  // already stopped
  Tick();  // a late tick changes nothing
  EXPECT_EQ(button->GetText(), L"我知道了");
  EXPECT_EQ(notice.m_nCountdown, 0);

  // The click is queued now and handled once the modal loop starts, which then returns 1.
  Click(L"btnIKnow");
  EXPECT_EQ(ShowModalWithMask(&notice), 1u);
  EXPECT_TRUE(notice.m_bResult);
}

TEST_F(NoticeTest, ClosingItAnotherWayLeavesTheResultClear) {
  Click(L"btnIKnow");  // still disabled: not taken
  Click(L"closebtn");
  EXPECT_EQ(ShowModalWithMask(&notice), 0u);
  EXPECT_FALSE(notice.m_bResult);
}

TEST_F(NoticeTest, ClosingItAfterTheCountdownLeavesTheResultClear) {
  for (int i = 0; i < 5; ++i) Tick();
  // Posted, not sent, so the close arrives inside the modal loop.
  notice.PostMessageW(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(ShowModalWithMask(&notice), 0u);
  EXPECT_FALSE(notice.m_bResult);
}

}  // namespace
