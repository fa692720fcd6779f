// The message boxes with the program's own skins.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/ui_pump.h"
#include "tests/support/ui_state.h"
#include "ui/msg_box.h"

using namespace DuiLib;
using MsgBox::BoxButton;

namespace {

// A private message posted to the owner so that a test step runs from inside whatever modal loop
// is pumping at the time.
constexpr UINT WM_TEST_STEP = WM_APP + 11;

// The window the boxes are shown over.
class OwnerWnd : public WindowImplBase {
 public:
  const wchar_t* GetWindowClassName() const override { return L"BoxOwnerWnd"; }
  CDuiString GetSkinFile() override {
    return CDuiString(L"<Window size=\"600,400\"><VerticalLayout bkcolor=\"#FFFFFFFF\" /></Window>");
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    bHandled = uMsg == WM_TEST_STEP;
    if (bHandled && step) {
      // The step is moved out before it runs, so it runs once. A step that installs a new step is
      // not overwritten by the clearing.
      auto run = std::move(step);
      run();
    }
    return 0;
  }
  std::function<void()> step;
};

struct FoundWindows {
  const wchar_t* cls;
  std::vector<HWND> windows;
};

// Matches the exact class name, read into a 64-character buffer. It returns TRUE so enumeration
// continues through every window of the thread.
BOOL CALLBACK CollectVisible(HWND hwnd, LPARAM data) {
  auto* found = reinterpret_cast<FoundWindows*>(data);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (wcscmp(cls, found->cls) == 0 && IsWindowVisible(hwnd)) found->windows.push_back(hwnd);
  return TRUE;
}

// Visible windows of a class on this thread.
std::vector<HWND> ThreadWindows(const wchar_t* cls) {
  FoundWindows found{cls, {}};
  // EnumThreadWindows lists only top-level windows of this thread, which is where the boxes and
  // their mask live.
  EnumThreadWindows(GetCurrentThreadId(), CollectVisible, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

std::wstring WindowText(HWND hwnd) {
  wchar_t text[256] = {};
  // Titles longer than 255 characters are cut off by the buffer.
  GetWindowTextW(hwnd, text, 256);
  return text;
}

// Clicks a control of a box by name, as the mouse would.
void ClickControl(HWND box, const wchar_t* name) {
  WindowState state;
  // These are ASSERTs in a void helper: a missing box state or control ends the helper with a
  // failure and no click.
  ASSERT_TRUE(ReadWindowState(box, state));
  const ControlState* c = state.Find(name);
  ASSERT_NE(c, nullptr) << name;
  ClickAt(box, CenterOf(c->rc));
}

// The skins are looked up in the dist folder beside the build's instance path.
std::wstring DistFolder() { return std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\"; }

class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::EnableProbe(true);
    CPaintManagerUI::SetResourcePath(DistFolder().c_str());
    ASSERT_NE(owner.Create(nullptr, L"箱子主窗口", WS_POPUP | WS_VISIBLE, 0, 100, 80, 600, 400), nullptr);
  }
  void TearDown() override {
    if (owner.GetHWND()) DestroyWindow(owner.GetHWND());
    // Messages left queued by the destroyed windows are pumped before the probe is switched off.
    PumpPending();
    CPaintManagerUI::EnableProbe(false);
  }
  // Runs `step` with the box that is shown next, from inside its modal loop.
  void WithShownBox(std::function<void(HWND)> step) {
    owner.step = [step] {
      const std::vector<HWND> boxes = ThreadWindows(L"XMLWnd");
      ASSERT_EQ(boxes.size(), 1u);
      step(boxes[0]);
    };
    owner.PostMessageW(WM_TEST_STEP);
  }
  OwnerWnd owner;
};

// Styles 0 and 1 set only the normal text colour and keep the hot and pushed colours (0x11 and
// 0x22). Style 2 sets all three. An unknown style such as 7 changes nothing but the text.
TEST(StyleButtonTest, EachStyleGivesItsImagesAndTextColours) {
  struct Case {
    int style;
    const wchar_t* normal;
    const wchar_t* hot;
    const wchar_t* pushed;
    DWORD text, hotText, pushedText;
  };
  const Case cases[] = {
      {0, L"skin\\u\\m\\btn-fgreen-normal.png", L"skin\\u\\m\\btn-fgreen-hot.png",
       L"skin\\u\\m\\btn-fgreen-pushed.png", 0x00FFFFFF, 0x11, 0x22},
      {1, L"skin\\u\\m\\btn-fgray-normal.png", L"skin\\u\\m\\btn-fgray-hot.png", L"skin\\u\\m\\btn-fgray-pushed.png",
       0x00FFFFFF, 0x11, 0x22},
      {2, L"skin\\u\\m\\btn-e-normal.png", L"skin\\u\\m\\btn-e-hot.png", L"skin\\u\\m\\btn-e-pushed.png", 0x0017AD65,
       0x00FFFFFF, 0x00FFFFFF},
      {7, L"old-n.png", L"old-h.png", L"old-p.png", 0x33, 0x11, 0x22},  // unknown style: only the text
  };
  for (const Case& c : cases) {
    CButtonUI button;
    button.SetNormalImage(L"old-n.png");
    button.SetHotImage(L"old-h.png");
    button.SetPushedImage(L"old-p.png");
    button.SetTextColor(0x33);
    button.SetHotTextColor(0x11);
    button.SetPushedTextColor(0x22);
    MsgBox::StyleButton(&button, L"确定", c.style);
    EXPECT_STREQ(button.GetNormalImage(), c.normal) << c.style;
    EXPECT_STREQ(button.GetHotImage(), c.hot) << c.style;
    EXPECT_STREQ(button.GetPushedImage(), c.pushed) << c.style;
    EXPECT_EQ(button.GetTextColor(), c.text) << c.style;
    EXPECT_EQ(button.GetHotTextColor(), c.hotText) << c.style;
    EXPECT_EQ(button.GetPushedTextColor(), c.pushedText) << c.style;
    EXPECT_EQ(button.GetText(), L"确定") << c.style;
  }
  MsgBox::StyleButton(nullptr, L"确定", 0);  // a missing button is left alone
}

// Every row fits (65 − (width / lineWidth) × height) / 2 in integer division. For example, 700 /
// 230 = 3 lines gives (65 − 48) / 2 = 8, and 1200 / 230 = 5 gives (65 − 80) / 2 = −7. The 690 row
// is the exception noted on it.
TEST(TextSpacerTest, CentresTheLinesInSixtyFivePixels) {
  struct Case {
    int width, height, lineWidth, spacer;
  };
  const Case cases[] = {
      {229, 16, 230, 32},   // one line: nothing subtracted, 65 / 2
      {230, 16, 230, 24},   // a full line counts
      {700, 16, 230, 8},    // three lines
      {460, 21, 230, 11},   // two lines
      {690, 21, 230, 6},    // (65 - 63) / 2 = 1 becomes 6
      {1200, 16, 230, -7},  // too many lines: negative, truncated toward zero
      {344, 16, 345, 32},   // the two-button box's longer line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MsgBox::TextSpacer(c.width, c.height, c.lineWidth), c.spacer) << c.width << "x" << c.height;
  }
}

int ExpectedSpacer(HWND box, const std::wstring& text, int lineWidth) {
  SIZE extent = {};
  HDC dc = GetDC(box);
  // The text is measured with the box window's own DC, so the spacer expected here comes from the
  // same extent the box is laid out with.
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  ReleaseDC(box, dc);
  return MsgBox::TextSpacer(extent.cx, extent.cy, lineWidth);
}

TEST_F(BoxTest, OneButtonBoxShowsTextTitleIconAndButton) {
  const std::wstring text = L"检测到当前电脑只有一个本地磁盘，无法启动软件！";
  MsgBox::CMsgBox1 box(text, L"提示", MsgBox::kIconCross, L"知道了");
  // The box is only created, not run, so its controls can be read directly. Nothing has been
  // pressed, so its result is still 0.
  ASSERT_NE(box.Create(owner.GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle), nullptr);
  CPaintManagerUI& pm = box.GetPaintManager();
  EXPECT_EQ(WindowText(box.GetHWND()), L"Vardelo弹窗");
  // The box can be neither resized nor maximised.
  EXPECT_EQ(GetWindowLongW(box.GetHWND(), GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  EXPECT_STREQ(pm.FindControl(L"imgIcon")->GetBkImage(), L"skin\\u\\m\\icon-cro.png");
  EXPECT_EQ(pm.FindControl(L"labTitle")->GetText(), L"提示");
  EXPECT_EQ(pm.FindControl(L"reText")->GetText(), text.c_str());
  EXPECT_EQ(pm.FindControl(L"ctrlSetHeight")->GetFixedHeight(), ExpectedSpacer(box.GetHWND(), text, 230));
  auto* btn1 = static_cast<CButtonUI*>(pm.FindControl(L"btn1"));
  EXPECT_EQ(btn1->GetText(), L"知道了");
  EXPECT_STREQ(btn1->GetNormalImage(), L"skin\\u\\m\\btn-fgreen-normal.png");
  EXPECT_EQ(box.GetResult(), 0);
}

TEST_F(BoxTest, TwoButtonBoxesTakeTheirIconAndButtonStyles) {
  const std::wstring longText(200, L'字');  // several lines in the 345-pixel column
  {
    MsgBox::CMsgBox2 box(longText, L"提示", L"确定", L"取消");
    ASSERT_NE(box.Create(owner.GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle), nullptr);
    CPaintManagerUI& pm = box.GetPaintManager();
    EXPECT_STREQ(pm.FindControl(L"imgIcon")->GetBkImage(), L"skin\\u\\m\\icon-que.png");
    EXPECT_EQ(pm.FindControl(L"ctrlSetHeight")->GetFixedHeight(), ExpectedSpacer(box.GetHWND(), longText, 345));
    // 32 is the one-line spacer for this column, so a smaller value shows the long text was
    // counted as several lines.
    EXPECT_LT(pm.FindControl(L"ctrlSetHeight")->GetFixedHeight(), 32);
    EXPECT_STREQ(static_cast<CButtonUI*>(pm.FindControl(L"btn1"))->GetNormalImage(),
                 L"skin\\u\\m\\btn-fgreen-normal.png");
    EXPECT_STREQ(static_cast<CButtonUI*>(pm.FindControl(L"btn2"))->GetNormalImage(),
                 L"skin\\u\\m\\btn-fgray-normal.png");
    EXPECT_EQ(pm.FindControl(L"btn2")->GetText(), L"取消");
  }
  {
    // This overload takes each button's style itself, and its box gets the exclamation icon rather
    // than the question icon.
    MsgBox::CMsgBox2 box(L"要继续吗？", L"注意", BoxButton{L"继续", MsgBox::kStyleE, true, nullptr},
                         BoxButton{L"返回", MsgBox::kStyleGreen, true, nullptr});
    ASSERT_NE(box.Create(owner.GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle), nullptr);
    CPaintManagerUI& pm = box.GetPaintManager();
    EXPECT_STREQ(pm.FindControl(L"imgIcon")->GetBkImage(), L"skin\\u\\m\\icon-exc.png");
    EXPECT_EQ(pm.FindControl(L"labTitle")->GetText(), L"注意");
    EXPECT_STREQ(static_cast<CButtonUI*>(pm.FindControl(L"btn1"))->GetNormalImage(),
                 L"skin\\u\\m\\btn-e-normal.png");
    EXPECT_STREQ(static_cast<CButtonUI*>(pm.FindControl(L"btn2"))->GetNormalImage(),
                 L"skin\\u\\m\\btn-fgreen-normal.png");
    EXPECT_EQ(pm.FindControl(L"btn1")->GetText(), L"继续");
  }
}

struct Answer {
  const char* name;
  int buttons;           // 1: ShowMsgBox1, 2: ShowMsgBox2
  const wchar_t* close;  // the control clicked; null: the title bar's close command
  int result;
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class BoxAnswerTest : public BoxTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(BoxAnswerTest, AnswersWhichButtonWasPressed) {
  const Answer& a = GetParam();
  bool masked = false;
  WithShownBox([&](HWND box) {
    // Checked while the box is open: exactly one mask window is shown and the owner is disabled
    // until the box closes.
    masked = ThreadWindows(L"MaskWnd").size() == 1 && !IsWindowEnabled(owner.GetHWND());
    if (a.close) ClickControl(box, a.close);
    else PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  // The answer maps btn1 to 1 and btn2 to 2. Both the close button and the title-bar close give 0.
  const int result = a.buttons == 1 ? ShowMsgBox1(owner.GetHWND(), L"已完成", L"提示", MsgBox::kIconTick, L"确定")
                                    : ShowMsgBox2(owner.GetHWND(), L"确定吗？", L"提示", L"确定", L"取消");
  EXPECT_EQ(result, a.result) << a.name;
  EXPECT_TRUE(masked) << a.name;
  // Once the show call returns, neither the box nor the mask may remain.
  EXPECT_TRUE(ThreadWindows(L"XMLWnd").empty());
  EXPECT_TRUE(ThreadWindows(L"MaskWnd").empty());
}

// Test names come from each Answer's name.
INSTANTIATE_TEST_SUITE_P(Closes, BoxAnswerTest,
                         ::testing::Values(Answer{"Box1Button", 1, L"btn1", 1}, Answer{"Box1CloseButton", 1, L"closebtn", 0},
                                           Answer{"Box1TitleBar", 1, nullptr, 0}, Answer{"Box2First", 2, L"btn1", 1},
                                           Answer{"Box2Second", 2, L"btn2", 2},
                                           Answer{"Box2CloseButton", 2, L"closebtn", 0},
                                           Answer{"Box2TitleBar", 2, nullptr, 0}),
                         [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

// Pressing btn2 must run only the second button's action. When it runs, the box is still visible
// and the mask still shown. The show call then returns 2.
TEST_F(BoxTest, ActionRunsBeforeTheBoxClosesWhileTheMaskIsShown) {
  std::vector<std::string> seen;
  HWND shown = nullptr;
  auto record = [&](const char* which) {
    // `which` is copied into each action; `seen` and `shown` are taken by reference and outlive
    // the box.
    return [&, which] {
      seen.push_back(std::string(which) + (IsWindowVisible(shown) ? " box" : " no box") +
                     (ThreadWindows(L"MaskWnd").size() == 1 ? " mask" : " no mask"));
    };
  };
  WithShownBox([&](HWND box) {
    shown = box;
    ClickControl(box, L"btn2");
  });
  EXPECT_EQ(ShowMsgBox2Actions(owner.GetHWND(), L"是否继续？", L"提示", BoxButton{L"是", 0, true, record("one")},
                               BoxButton{L"否", 1, true, record("two")}),
            2);
  EXPECT_EQ(seen, std::vector<std::string>({"two box mask"}));
}

// The system's message box of this process with that title, once it is shown.
HWND WaitForSystemBox(const wchar_t* title) {
  // Polls up to 500 times at 20 ms, about ten seconds, for a "#32770" dialog. Windows of other
  // processes and hidden ones are skipped. It returns null on timeout.
  for (int i = 0; i < 500; ++i) {
    HWND found = nullptr;
    while ((found = FindWindowExW(nullptr, found, L"#32770", title)) != nullptr) {
      DWORD pid = 0;
      GetWindowThreadProcessId(found, &pid);
      if (pid == GetCurrentProcessId() && IsWindowVisible(found)) return found;
    }
    Sleep(20);
  }
  return nullptr;
}

TEST_F(BoxTest, WithoutItsSkinABoxAsksWithTheSystemBox) {
  TempFolder empty;  // no skin at all
  // With no skin files at the resource path, both box kinds fall back to the system message box.
  // IDOK answers 1 and IDCANCEL answers 2.
  CPaintManagerUI::SetResourcePath(empty.path().c_str());
  struct Case {
    int buttons;
    int press;  // IDOK or IDCANCEL
    int result;
  };
  for (const Case& c : {Case{1, IDOK, 1}, Case{2, IDOK, 1}, Case{2, IDCANCEL, 2}}) {
    std::wstring text;
    // The show call blocks this thread inside the system box, so the answer has to come from a
    // second thread.
    std::thread answer([&] {
      HWND box = WaitForSystemBox(L"退出");
      // On timeout the thread ends without answering.
      if (!box) return;
      wchar_t buffer[256] = {};
      GetDlgItemTextW(box, 0xFFFF, buffer, 256);  // the message's static text
      text = buffer;
      PostMessageW(box, WM_COMMAND, c.press, 0);
    });
    int ran = 0;
    const int result =
        c.buttons == 1
            ? ShowMsgBox1(owner.GetHWND(), L"程序正在运行，确定要退出？", L"退出", MsgBox::kIconQuestion, L"确定")
            : ShowMsgBox2Actions(owner.GetHWND(), L"程序正在运行，确定要退出？", L"退出",
                                 BoxButton{L"确定", 0, true, [&] { ran = 1; }},
                                 BoxButton{L"取消", 1, true, [&] { ran = 2; }});
    // Joined before `text` is read, since the other thread writes it.
    answer.join();
    EXPECT_EQ(text, L"程序正在运行，确定要退出？");
    EXPECT_EQ(result, c.result) << c.buttons << "/" << c.press;
    if (c.buttons == 2) {
      // In the two-button box, the action of the button that answered has run; its marker equals
      // the result.
      EXPECT_EQ(ran, c.result);
    }
  }
}

}  // namespace
