// Skin parsing, layout, options, buttons and deferred deletion.
#include <gtest/gtest.h>

#include "duilib/UIlib.h"
#include "tests/duilib/test_window.h"
#include "tests/support/temp_folder.h"

using namespace DuiLib;

namespace {

// The shared fixture skin. The window is 400×300, and the root inset of 10 leaves content from x
// 10 to 390 and y 10 to 290. Visible children of the vertical root are stacked with 5 pixels
// between them.
const wchar_t kSkin[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300" caption="0,0,0,30">
  <Font id="0" name="宋体" size="12" />
  <Font id="1" name="微软雅黑" size="16" bold="true" default="true" />
  <VerticalLayout name="root" inset="10,10,10,10" childpadding="5" bkcolor="#FFF0F0F0">
    <HorizontalLayout name="title" height="30">
      <Label name="labTitle" text="标题" font="1" textcolor="#FF112233" align="center" valign="top" endellipsis="true" />
      <Button name="minbtn" width="30" />
      <Button name="closebtn" width="30" text="关" hottextcolor="0xFF00FF00" pushedtextcolor="#FF0000FF"
              normalimage="file='btn.png' corner='2,2,2,2'" />
    </HorizontalLayout>
    <Control name="gap" height="20" padding="4,2,6,3" visible="false" />
    <Container name="box" height="60">
      <Label name="floaty" float="true" pos="20,5,0,0" width="50" height="10" />
      <Label name="sized" float="true" pos="1,2,41,22" />
      <Text name="body" text="第一行 第二行" wordbreak="true" />
    </Container>
    <TabLayout name="tab" height="40" selectedid="1">
      <Label name="page0" text="零" />
      <Label name="page1" text="一" />
    </TabLayout>
    <HorizontalLayout name="opts" height="24">
      <Option name="optA" group="g" selected="true" text="A" />
      <Option name="optB" group="g" text="B" />
      <Option name="optC" text="C" />
    </HorizontalLayout>
    <Progress name="pgs" min="0" max="200" value="50" height="8" />
    <Button name="dup" text="第一个" height="20" enabled="false" mouse="true" />
    <Button name="dup" text="第二个" height="20" />
  </VerticalLayout>
</Window>)";

// Each test gets a window freshly opened from kSkin; the ASSERT in SetUp stops the test if Open
// returns null.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(win.Open(), nullptr); }
  // Built with the fixture, but the window itself is created only in SetUp.
  TestWindow win{kSkin};
};

RECT Rc(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }
::testing::AssertionResult SameRect(const RECT& a, const RECT& b) {
  // On a mismatch, both rectangles are printed as left,top,right,bottom.
  if (EqualRect(&a, &b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.left << "," << a.top << "," << a.right << "," << a.bottom << " != "
                                       << b.left << "," << b.top << "," << b.right << "," << b.bottom;
}

TEST_F(ControlsTest, SkinAttributesAndFontsAreRead) {
  auto* title = win.Find<CLabelUI>(L"labTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetText(), L"标题");
  EXPECT_EQ(title->GetTextColor(), 0xFF112233u);
  EXPECT_EQ(title->GetFont(), 1);
  // align, valign and endellipsis map to DT_ flags, and DT_SINGLELINE is expected as well although
  // the skin does not name it.
  EXPECT_EQ(title->GetTextStyle() & (DT_CENTER | DT_TOP | DT_END_ELLIPSIS | DT_SINGLELINE),
            static_cast<UINT>(DT_CENTER | DT_TOP | DT_END_ELLIPSIS | DT_SINGLELINE));
  auto* close = win.Find<CButtonUI>(L"closebtn");
  // The skin writes this colour with a 0x prefix instead of '#', and it is read the same way.
  EXPECT_EQ(close->GetHotTextColor(), 0xFF00FF00u);
  EXPECT_EQ(close->GetPushedTextColor(), 0xFF0000FFu);
  EXPECT_STREQ(close->GetNormalImage(), L"file='btn.png' corner='2,2,2,2'");
  EXPECT_EQ(win.Find(L"root")->GetBkColor(), 0xFFF0F0F0u);
  EXPECT_FALSE(win.Find(L"gap")->IsVisible());
  EXPECT_FALSE(win.Find(L"dup")->IsEnabled());  // the first of two controls with that name
  auto* progress = win.Find<CProgressUI>(L"pgs");
  EXPECT_EQ(progress->GetMaxValue(), 200);
  EXPECT_EQ(progress->GetValue(), 50);

  CPaintManagerUI& pm = win.GetPaintManager();
  EXPECT_STREQ(pm.GetFontInfo(1)->sFontName, L"微软雅黑");
  EXPECT_TRUE(pm.GetFontInfo(1)->bBold);
  EXPECT_EQ(pm.GetFontInfo(0)->iSize, 12);
  EXPECT_EQ(pm.GetDefaultFontInfo()->iSize, 16);
  // Font index 7 is not defined, so the handle of the default font comes back.
  EXPECT_EQ(pm.GetFont(7), pm.GetDefaultFontInfo()->hFont);
  EXPECT_EQ(pm.FindControl(L"nothing"), nullptr);
  RECT client;
  GetClientRect(win.GetHWND(), &client);
  EXPECT_TRUE(SameRect(client, Rc(0, 0, 400, 300)));  // the skin's size, no frame
}

TEST_F(ControlsTest, LayoutPlacesChildrenByInsetPaddingAndFixedSizes) {
  // Spans the inset width, 10 to 390, with the fixed height 30 starting at y 10.
  EXPECT_TRUE(SameRect(win.Find(L"title")->GetPos(), Rc(10, 10, 390, 40)));
  // The two 30-pixel buttons take 60 of the 380 pixels, leaving the label 320 (10..330); minbtn
  // gets 330..360 and closebtn 360..390.
  EXPECT_TRUE(SameRect(win.Find(L"labTitle")->GetPos(), Rc(10, 10, 330, 40)));
  EXPECT_TRUE(SameRect(win.Find(L"closebtn")->GetPos(), Rc(360, 10, 390, 40)));
  // The hidden control takes no room; the container follows the title after the child padding.
  EXPECT_TRUE(SameRect(win.Find(L"box")->GetPos(), Rc(10, 45, 390, 105)));
  // A floating pos is relative to the container: (10+20, 45+5) = (30, 50), and the width and
  // height of 50 and 10 give 80 and 60.
  EXPECT_TRUE(SameRect(win.Find(L"floaty")->GetPos(), Rc(30, 50, 80, 60)));
  // All four pos values are offsets from the box origin (10, 45): 11, 47, 51, 67.
  EXPECT_TRUE(SameRect(win.Find(L"sized")->GetPos(), Rc(11, 47, 51, 67)));
  // The only non-floating child fills the whole box.
  EXPECT_TRUE(SameRect(win.Find(L"body")->GetPos(), Rc(10, 45, 390, 105)));

  // Showing the hidden control and changing a height lays everything out again.
  win.Find(L"gap")->SetVisible(true);
  win.Find(L"box")->SetFixedHeight(30);
  win.GetPaintManager().UpdateLayout();
  // The gap starts at 40 + 5 + its top padding of 2 = 47 and ends at 67 with height 20; left 10+4,
  // right 390-6. The box then starts at 67 + bottom padding 3 + 5 = 75 and ends at 105 with height
  // 30.
  EXPECT_TRUE(SameRect(win.Find(L"gap")->GetPos(), Rc(14, 47, 384, 67)));
  EXPECT_TRUE(SameRect(win.Find(L"box")->GetPos(), Rc(10, 75, 390, 105)));

  // A resized window is laid out again.
  SetWindowPos(win.GetHWND(), nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  win.GetPaintManager().UpdateLayout();
  // With a width of 500 the right inset edge is 490, so closebtn moves to 460..490.
  EXPECT_TRUE(SameRect(win.Find(L"closebtn")->GetPos(), Rc(460, 10, 490, 40)));

  // Controls added or renamed later are found by name.
  auto* added = new CLabelUI;
  added->SetName(L"later");
  // Add makes the new control findable by name, and a later SetName moves the lookup to the new
  // name and drops the old one.
  static_cast<CContainerUI*>(win.Find(L"opts"))->Add(added);
  EXPECT_EQ(win.Find(L"later"), added);
  added->SetName(L"renamed");
  EXPECT_EQ(win.Find(L"later"), nullptr);
  EXPECT_EQ(win.Find(L"renamed"), added);
}

TEST_F(ControlsTest, TabLayoutShowsOnePage) {
  auto* tab = win.Find<CTabLayoutUI>(L"tab");
  EXPECT_EQ(tab->GetCurSel(), 1);  // the skin's choice, made before its pages were read
  EXPECT_FALSE(win.Find(L"page0")->IsVisible());
  EXPECT_TRUE(win.Find(L"page1")->IsVisible());
  EXPECT_TRUE(tab->SelectItem(0));
  EXPECT_EQ(tab->GetCurSel(), 0);
  EXPECT_TRUE(win.Find(L"page0")->IsVisible());
  EXPECT_FALSE(win.Find(L"page1")->IsVisible());
  // An out-of-range index returns false and keeps the current page.
  EXPECT_FALSE(tab->SelectItem(5));
  EXPECT_EQ(tab->GetCurSel(), 0);
}

TEST_F(ControlsTest, OptionGroupClearsOthersSilently) {
  auto* a = win.Find<COptionUI>(L"optA");
  auto* b = win.Find<COptionUI>(L"optB");
  auto* c = win.Find<COptionUI>(L"optC");
  EXPECT_TRUE(a->IsSelected());
  win.Click(L"optB");
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  // The click note comes first, then selectchanged; optA is cleared without a note of its own.
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:optB", L"selectchanged:optB"}));
  // Clicking a selected group member keeps it; an option without a group toggles.
  win.notes.clear();
  win.Click(L"optB");
  EXPECT_TRUE(b->IsSelected());
  // Clicking an already selected group member keeps it selected and raises no selectchanged.
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:optB"}));
  win.Click(L"optC");
  // optC has no group: the first click selects it and the second clears it.
  win.Click(L"optC");
  EXPECT_FALSE(c->IsSelected());
  // Selected(…, false) raises nothing.
  win.notes.clear();
  // A silent selection still clears the other member of the group.
  a->Selected(true, false);
  EXPECT_TRUE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  EXPECT_TRUE(win.notes.empty());
  // A group set later joins the others.
  c->Selected(true, false);
  // Joining group "g" while selected clears optA, the group's current selection.
  c->SetGroup(L"g");
  EXPECT_FALSE(a->IsSelected());
}

TEST_F(ControlsTest, ButtonClickNeedsPressAndReleaseInsideAndEnabled) {
  win.Click(L"closebtn");
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:closebtn"}));
  // closebtn closes the window with 0.
  EXPECT_TRUE(PumpUntil([&] { return win.GetHWND() == nullptr; }));
}

TEST_F(ControlsTest, TheCaptionMovesTheWindowExceptOverItsButtons) {
  auto hitAt = [&](POINT pt) {
    ClientToScreen(win.GetHWND(), &pt);
    return SendMessageW(win.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  };
  // The caption covers the top 30 pixels. The label there gives HTCAPTION, while buttons inside it
  // answer HTCLIENT so they stay clickable.
  EXPECT_EQ(hitAt({50, 15}), HTCAPTION);  // the title label
  EXPECT_EQ(hitAt(CenterOf(win.Find(L"closebtn")->GetPos())), HTCLIENT);
  EXPECT_EQ(hitAt({50, 100}), HTCLIENT);  // below the caption
  // "minbtn" minimises the window.
  win.Click(L"minbtn");
  EXPECT_TRUE(PumpUntil([&] { return IsIconic(win.GetHWND()) != FALSE; }));
}

TEST_F(ControlsTest, PressInsideReleaseOutsideIsNoClickAndDisabledTakesNone) {
  const RECT rc = win.Find(L"minbtn")->GetPos();
  // The press lands inside minbtn and the release at (5, 200), outside it, so no click may follow.
  PostMessageW(win.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 2, rc.top + 2));
  PostMessageW(win.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(5, 200));
  PumpPending();
  win.Click(L"dup");  // the disabled one
  EXPECT_TRUE(win.notes.empty());
}

TEST_F(ControlsTest, ControlRemovedDuringItsOwnClickIsDeletedAfterwards) {
  struct Tracked : CButtonUI {
    explicit Tracked(bool* gone) : gone_(gone) {}
    // The destructor sets the flag, so the test can see when the deferred deletion actually
    // happens.
    ~Tracked() override { *gone_ = true; }
    bool* gone_;
  };
  bool gone = false;
  auto* row = static_cast<CContainerUI*>(win.Find(L"opts"));
  auto* button = new Tracked(&gone);
  button->SetName(L"remove");
  button->SetFixedWidth(40);
  row->Add(button);
  bool stillAliveInHandler = false;
  win.onNotify = [&](TestWindow&, TNotifyUI& msg) {
    if (msg.pSender->GetName() == L"remove" && wcscmp(msg.sType, L"click") == 0) {
      // The sender is removed inside its own click handler, yet it must survive long enough for
      // the handler to read its name afterwards.
      row->Remove(msg.pSender);
      stillAliveInHandler = !gone && msg.pSender->GetName() == L"remove";
    }
  };
  win.Click(L"remove");
  EXPECT_TRUE(stillAliveInHandler);
  // Deletion happens later, from the message loop, so the test pumps until the flag flips.
  EXPECT_TRUE(PumpUntil([&] { return gone; }));
  EXPECT_EQ(win.Find(L"remove"), nullptr);
  // After the removal the row holds only its three options again.
  EXPECT_EQ(row->GetCount(), 3);
}

// A double-click as the mouse delivers it: press, release, the second press as WM_LBUTTONDBLCLK,
// release; all at one point.
void DoubleClickAt(HWND window, POINT pt) {
  // All messages are posted and then handled together by PumpPending, as a real double-click would
  // queue them.
  const LPARAM pos = MAKELPARAM(pt.x, pt.y);
  PostMessageW(window, WM_MOUSEMOVE, 0, pos);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, pos);
  PostMessageW(window, WM_LBUTTONUP, 0, pos);
  PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, pos);
  PostMessageW(window, WM_LBUTTONUP, 0, pos);
  PumpPending();
}

// The second click of a double-click never reaches a control other than the one the first click
// pressed: a "next" button whose click shows a page with another button at the same place clicks
// once, and the new button gets nothing. A button that stays counts both clicks, as before.
TEST(DoubleClickTest, TheSecondClickStaysWithTheControlTheFirstPressed) {
  TestWindow win(LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300">
  <Font id="0" name="宋体" size="12" default="true" />
  <VerticalLayout>
    <TabLayout name="steps" height="100">
      <HorizontalLayout><Button name="btnNext" text="下一步" width="120" height="40" /></HorizontalLayout>
      <HorizontalLayout><Button name="btnGo" text="开始" width="120" height="40" /></HorizontalLayout>
    </TabLayout>
    <Button name="btnStay" text="刷新" height="40" />
  </VerticalLayout>
</Window>)");
  // The page switch happens inside the first click's handler, before the queued second press is
  // processed.
  win.onNotify = [](TestWindow& w, TNotifyUI& msg) {
    if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0 && msg.pSender->GetName() == L"btnNext")
      w.Find<CTabLayoutUI>(L"steps")->SelectItem(1);
  };
  ASSERT_NE(win.Open(), nullptr);
  win.GetPaintManager().UpdateLayout();
  const POINT next = CenterOf(win.Find(L"btnNext")->GetPos());

  DoubleClickAt(win.GetHWND(), next);
  // Two presses produced one click: the second did not go to btnGo, which now lies under the
  // mouse.
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:btnNext"}));
  ASSERT_EQ(win.Find<CTabLayoutUI>(L"steps")->GetCurSel(), 1);
  win.GetPaintManager().UpdateLayout();
  EXPECT_EQ(CenterOf(win.Find(L"btnGo")->GetPos()).x, next.x);  // the new button lies under the mouse

  // A later click on the new button is a click of its own.
  win.notes.clear();
  win.Click(L"btnGo");
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:btnGo"}));

  win.notes.clear();
  DoubleClickAt(win.GetHWND(), CenterOf(win.Find(L"btnStay")->GetPos()));
  // A button that stays in place counts both presses as clicks.
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"click:btnStay", L"click:btnStay"}));
  DestroyWindow(win.GetHWND());
}

TEST(SkinTest, UnknownClassesComeFromTheCallbackAndBadSkinsFail) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  struct Callback : IDialogBuilderCallback {
    // Called for a class the builder does not know; `asked` records its name, and any class other
    // than Special returns null.
    CControlUI* CreateControl(const wchar_t* cls) override {
      asked = cls;
      if (wcscmp(cls, L"Special") == 0) return new CLabelUI;
      return nullptr;
    }
    std::wstring asked;
  } callback;
  // Given XML text instead of a path; the caller owns the returned root and deletes it below.
  CControlUI* root = builder.Create(L"<VerticalLayout><Special name=\"s\" text=\"x\"/></VerticalLayout>", &callback, &pm);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(callback.asked, L"Special");
  EXPECT_EQ(static_cast<CContainerUI*>(root)->GetItemAt(0)->GetText(), L"x");
  delete root;
  // An unclosed element fails the build and leaves a non-empty last error.
  EXPECT_EQ(builder.Create(L"<VerticalLayout><Broken></VerticalLayout>", nullptr, &pm), nullptr);
  EXPECT_FALSE(builder.GetLastError().IsEmpty());
  // A path that does not exist also gives null.
  EXPECT_EQ(builder.Create(L"Z:\\no\\such\\skin.xml", nullptr, &pm), nullptr);
}

TEST(SkinTest, LongUtf8SkinFilesOnOneLineAreReadWhole) {
  // Chinese characters fall on every read-buffer boundary of a file this long.
  std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><VerticalLayout>";
  // Each label's text holds multibyte UTF-8 sequences around the index, and the result is a single
  // line longer than any read buffer.
  for (int i = 0; i < 3000; ++i) xml += "<Label text=\"\xE7\xAC\xAC" + std::to_string(i) + "\xE8\xA1\x8C\" />";
  xml += "</VerticalLayout>";
  TempFolder folder;
  folder.Write(L"long.xml", xml);
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create((folder / L"long.xml").c_str(), nullptr, &pm);
  ASSERT_NE(root, nullptr) << builder.GetLastError().GetData();
  auto* list = static_cast<CContainerUI*>(root);
  // All 3000 labels are read, and the last one keeps its whole text.
  ASSERT_EQ(list->GetCount(), 3000);
  EXPECT_EQ(list->GetItemAt(2999)->GetText(), L"第2999行");
  delete root;
}

TEST(StringTest, FormatCompareAndSlices) {
  CDuiString s;
  s.Format(L"%s:%d %.2f", L"盘", 7, 1.5);
  EXPECT_EQ(s, L"盘:7 1.50");
  EXPECT_TRUE(s == L"盘:7 1.50");
  // Eight characters: the Chinese character counts as one wide character, followed by ":7 1.50".
  EXPECT_EQ(s.GetLength(), 8);
  EXPECT_EQ(s.Left(2), L"盘:");
  EXPECT_EQ(s.Mid(2, 1), L"7");
  EXPECT_EQ(s.Right(4), L"1.50");
  EXPECT_EQ(s.Find(L'7'), 2);
  EXPECT_EQ(CDuiString(L"AbC").CompareNoCase(L"abc"), 0);
  std::wstring longText(300, L'字');
  CDuiString big(longText.c_str());
  big += L"尾";
  EXPECT_EQ(big.GetLength(), 301);
  // Mid(299) on a 301-character string returns the last two characters, and assigning that slice
  // back to the same string must not corrupt it.
  big = big.Mid(299);  // a slice of itself
  EXPECT_EQ(big, L"字尾");
  CDuiString r(L"a\\b\\c");
  // Replace returns the number of replacements made.
  EXPECT_EQ(r.Replace(L"\\", L"/"), 2);
  EXPECT_EQ(r, L"a/b/c");
}

}  // namespace
