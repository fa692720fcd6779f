// The image list and its two row kinds, in a test window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/duilib/test_window.h"
#include "ui/os_list.h"

using namespace DuiLib;

namespace {

// The skins are looked up in the dist folder beside the build's instance path.
std::wstring DistFolder() { return std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\"; }

// Each row background has a distinct pure colour, so a single painted pixel tells which one was
// drawn: normal, selected, hot or disabled.
const wchar_t* const kListSkin =
    L"<Window size=\"700,300\">"
    L"<Font id=\"0\" name=\"微软雅黑\" size=\"12\" default=\"true\" /><Font id=\"1\" name=\"微软雅黑\" size=\"13\" />"
    L"<Font id=\"2\" name=\"微软雅黑\" size=\"16\" />"
    L"<VerticalLayout bkcolor=\"#FFFFFFFF\"><OsList name=\"oslist\" header=\"hidden\" vscrollbar=\"true\" "
    L"itembkcolor=\"#FF102030\" itemselectedbkcolor=\"#FF00FF00\" itemhotbkcolor=\"#FFFF0000\" "
    L"itemdisabledbkcolor=\"#FF0000FF\" /></VerticalLayout></Window>";

DWORD LabelColour(CControlUI* row, int child) {
  // The alpha byte is masked off, so only RGB is compared. `child` indexes the row's own children.
  return static_cast<CLabelUI*>(static_cast<CContainerUI*>(row)->GetItemAt(child))->GetTextColor() & 0xFFFFFF;
}

class OsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::SetResourcePath(DistFolder().c_str());
    window = std::make_unique<TestWindow>(kListSkin);
    // The skin's OsList tag is matched case-insensitively to build the list under test. Every
    // other class is left to the library.
    window->onCreateControl = [](const wchar_t* cls) -> CControlUI* {
      return _wcsicmp(cls, L"OsList") == 0 ? new COsListUI : nullptr;
    };
  }
  void TearDown() override {
    if (window && window->GetHWND()) DestroyWindow(window->GetHWND());
    PumpPending();
  }
  // Opens the window with `count` choice rows (or re-select rows) of records of its own.
  COsListUI* Open(int count, bool reselect = false) {
    // The fixture owns the records, and the rows keep raw pointers to them, so the records must
    // outlive the window. Row i's size is i GiB, from i << 30.
    for (int i = 0; i < count; ++i)
      records.push_back(std::make_unique<DownloadTaskRecord>(L"Win10 " + std::to_wstring(i), L"2024-05-01",
                                                             L"w.gho", int64_t(i) << 30, L"http://x/w.gho", 64));
    EXPECT_NE(window->Open(nullptr, 700, 300), nullptr);
    list = window->Find<COsListUI>(L"oslist");
    for (auto& r : records) {
      if (reselect) list->Add(new COsListItem2(r->os_name, r->size, 0, r.get()));
      else list->Add(new COsListItem1(r->os_name, r->file_time, r->size, L"", 0, r.get()));
    }
    // Layout is updated so that row positions are valid for the clicks and pixel reads that
    // follow.
    window->GetPaintManager().UpdateLayout();
    return list;
  }
  // Rows of either kind are reached through the shared base interface.
  COsListItemBase* Row(int i) { return static_cast<COsListItemBase*>(list->GetItemAt(i)->GetInterface(L"OsListItem")); }

  std::unique_ptr<TestWindow> window;
  std::vector<std::unique_ptr<DownloadTaskRecord>> records;
  COsListUI* list = nullptr;
};

// Only states 1 and 3 show a badge. Both end at x = 620 (449 + 171 and 489 + 131), 24 pixels down,
// 20 pixels high.
TEST(OsListRowTest, ChoiceRowShowsItsTextsAndTheBadgeOfItsState) {
  struct Case {
    int state;
    bool badge;
    LONG x, width;
    const wchar_t* image;
  };
  const Case cases[] = {
      {0, false, 0, 0, nullptr},
      {1, true, 449, 171, L"skin\\r\\so\\Status-recommend.png"},
      {2, false, 0, 0, nullptr},
      {3, true, 489, 131, L"skin\\r\\so\\Status-completed.png"},
  };
  for (const Case& c : cases) {
    DownloadTaskRecord record(L"Win7 旗舰版 <b>64</b>", L"2024-05-01", L"w.gho", 0, L"u", 64);
    COsListItem1 row(record.os_name, record.file_time, record.size, L"四", c.state, &record);
    EXPECT_EQ(row.GetCount(), 7) << c.state;
    EXPECT_EQ(row.GetFixedHeight(), 70);
    EXPECT_EQ(row.GetRecord(), &record);
    EXPECT_EQ(row.GetItemAt(1)->GetText(), L"Win7 旗舰版 <b>64</b>");  // plain text, never markup
    EXPECT_EQ(row.GetItemAt(2)->GetText(), L"更新时间：2024-05-01");
    EXPECT_EQ(row.GetItemAt(3)->GetText(), L"大小：0.00GB");
    EXPECT_EQ(row.GetItemAt(4)->GetText(), L"四");
    CControlUI* badge = row.GetStatusImage();
    EXPECT_EQ(badge->IsVisible(), c.badge) << c.state;
    if (!c.badge) continue;
    EXPECT_EQ(badge->GetFixedXY().cx, c.x) << c.state;
    EXPECT_EQ(badge->GetFixedXY().cy, 24);
    EXPECT_EQ(badge->GetFixedWidth(), c.width) << c.state;
    EXPECT_EQ(badge->GetFixedHeight(), 20);
    EXPECT_STREQ(badge->GetBkImage(), c.image);
  }
  DownloadTaskRecord record(L"n", L"t", L"w.gho", 0, L"u", 64);
  // 5 GiB plus about a thousandth of a GiB still prints as 5.00 with two decimals.
  COsListItem1 row(L"n", L"t", 5368709120LL + 5368709, L"", 3, &record);
  EXPECT_EQ(row.GetItemAt(3)->GetText(), L"大小：5.00GB");
  // An unknown state leaves the badge as state 3 set it.
  row.SetStatus(7);  // unknown: the badge stays
  EXPECT_TRUE(row.GetStatusImage()->IsVisible());
  row.SetStatus(2);
  EXPECT_FALSE(row.GetStatusImage()->IsVisible());
}

// States 0 and 1 show "- -" and a disabled folder button with no image. States 2 and 3 enable the
// button with the folder image, and the status label gives progress or completion. 1073741824
// bytes prints as 1.00GB.
TEST(OsListRowTest, ReselectRowShowsItsStateOnLabelAndFolderButton) {
  struct Case {
    int state;
    const wchar_t* status;
    const wchar_t* buttonText;
    bool enabled;
    const wchar_t* image;
  };
  const Case cases[] = {
      {0, L"- -", L"- -", false, L""},
      {1, L"- -", L"- -", false, L""},
      {2, L"已下00%", L"", true, L"skin\\r\\do\\BtnFolder-normal.png"},
      {3, L"下载完成", L"", true, L"skin\\r\\do\\BtnFolder-normal.png"},
  };
  for (const Case& c : cases) {
    COsListItem2 row(L"Win10", 1073741824, c.state, nullptr);
    EXPECT_EQ(row.GetCount(), 6);
    EXPECT_EQ(row.GetFixedHeight(), 49);
    EXPECT_EQ(row.GetStatusLabel()->GetText(), c.status) << c.state;
    EXPECT_EQ(row.GetFolderButton()->GetText(), c.buttonText) << c.state;
    EXPECT_EQ(row.GetFolderButton()->IsEnabled(), c.enabled) << c.state;
    EXPECT_STREQ(row.GetFolderButton()->GetNormalImage(), c.image) << c.state;
    EXPECT_EQ(row.GetFolderButton()->GetName(), L"btnFolder");
    EXPECT_STREQ(row.GetOption()->GetGroup(), L"osl2");
    EXPECT_EQ(row.GetItemAt(2)->GetText(), L"1.00GB");
  }
  COsListItem2 row(L"Win10", 0, 2, nullptr);
  row.SetProgress(7);
  EXPECT_EQ(row.GetStatusLabel()->GetText(), L"已下 7%");
  row.SetStatus(3);
  row.SetProgress(42);  // a finished row keeps its text
  EXPECT_EQ(row.GetStatusLabel()->GetText(), L"下载完成");
  row.SetStatus(9);  // kept, but the look stays
  EXPECT_EQ(row.GetStatusValue(), 9);
  EXPECT_EQ(row.GetStatusLabel()->GetText(), L"下载完成");
}

// The announcement carries the new index in wParam and the previous selection in lParam: (0, −1),
// then (11, 0). Reselecting the current row returns true and sends nothing.
TEST_F(OsListTest, SelectItemMovesSelectionLookAndAnnouncesIt) {
  Open(12);
  Row(5)->SetEnabled(false);
  std::vector<std::pair<WPARAM, LPARAM>> announced;
  window->onNotify = [&](TestWindow&, TNotifyUI& msg) {
    if (wcscmp(msg.sType, DUI_MSGTYPE_ITEMSELECT) == 0) announced.emplace_back(msg.wParam, msg.lParam);
  };
  EXPECT_TRUE(list->SelectItem(0));
  EXPECT_TRUE(list->SelectItem(0));  // the same index: nothing sent
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0], std::make_pair(WPARAM(0), LPARAM(-1)));
  EXPECT_TRUE(Row(0)->GetOption()->IsSelected());
  // The selected row's labels turn green; the labels of deselected rows go back to grey, as the
  // loop below checks.
  EXPECT_EQ(LabelColour(Row(0), 1), 0x17AD65u);

  EXPECT_TRUE(list->SelectItem(11));  // below the visible rows: scrolled into view
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[1], std::make_pair(WPARAM(11), LPARAM(0)));
  EXPECT_FALSE(Row(0)->IsSelected());
  EXPECT_FALSE(Row(0)->GetOption()->IsSelected());
  for (int child = 1; child <= 4; ++child) {
    EXPECT_EQ(LabelColour(Row(0), child), 0x64676Au) << child;
    EXPECT_EQ(LabelColour(Row(11), child), 0x17AD65u) << child;
  }
  EXPECT_GT(list->GetScrollPos(), 0);
  EXPECT_LE(Row(11)->GetPos().bottom, list->GetPos().bottom);

  // Selecting a disabled row returns false and clears the selection without an announcement. An
  // index past the end (40) is refused the same way.
  EXPECT_FALSE(list->SelectItem(5));  // a disabled row: no selection left
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_FALSE(Row(11)->IsSelected());
  EXPECT_FALSE(Row(5)->IsSelected());
  EXPECT_FALSE(list->SelectItem(40));
  EXPECT_EQ(announced.size(), 2u);
}

TEST_F(OsListTest, PressSelectsChoiceRowsButOnlyTheOptionSelectsReselectRows) {
  Open(3);
  // The press lands 20 pixels into row 2, away from its option, and still selects the row.
  ClickAt(window->GetHWND(), POINT{300, Row(2)->GetPos().top + 20});
  PumpPending();
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_TRUE(Row(2)->GetOption()->IsSelected());
  // a right press too
  const LPARAM pos = MAKELPARAM(300, Row(1)->GetPos().top + 20);
  // The mouse is moved first so the right press is delivered at the row.
  PostMessageW(window->GetHWND(), WM_MOUSEMOVE, 0, pos);
  PostMessageW(window->GetHWND(), WM_RBUTTONDOWN, MK_RBUTTON, pos);
  PostMessageW(window->GetHWND(), WM_RBUTTONUP, 0, pos);
  PumpPending();
  EXPECT_EQ(list->GetCurSel(), 1);
}

TEST_F(OsListTest, ReselectRowIgnoresPressesOnItsBody) {
  Open(3, true);
  // A press on the body of a re-select row selects nothing. Only its option, clicked below,
  // selects it.
  ClickAt(window->GetHWND(), POINT{200, Row(1)->GetPos().top + 25});
  PumpPending();
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_FALSE(Row(1)->GetOption()->IsSelected());
  // its option is what the user clicks: it selects itself and tells the window
  window->notes.clear();
  ClickAt(window->GetHWND(), CenterOf(Row(1)->GetOption()->GetPos()));
  PumpPending();
  EXPECT_TRUE(Row(1)->GetOption()->IsSelected());
  // The option's own selection reaches the window as a "selectchanged" notification.
  EXPECT_NE(std::find(window->notes.begin(), window->notes.end(), L"selectchanged:"), window->notes.end());
}

// The colour a point of the window is painted in.
COLORREF PaintedAt(TestWindow& window, POINT pt) {
  // The paint manager renders the whole client area into an off-screen bitmap and one pixel is
  // read from it, so other windows on the screen cannot change the result.
  CPaintManagerUI& pm = window.GetPaintManager();
  RECT client;
  GetClientRect(window.GetHWND(), &client);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  pm.Render(dc, client);
  const COLORREF colour = GetPixel(dc, pt.x, pt.y);
  // The old bitmap is selected back in before the new one is deleted, then the DC is freed.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return colour;
}

TEST_F(OsListTest, RowBackgroundPrefersHotColourButSelectedImage) {
  Open(3);
  const POINT inRow0 = {8, Row(0)->GetPos().top + 5};
  const POINT inRow1 = {8, Row(1)->GetPos().top + 5};
  // A mouse-enter event is sent straight to the row to make it hot without moving the real cursor.
  auto enter = [&](int row) {
    TEventUI e;
    e.Type = UIEVENT_MOUSEENTER;
    Row(row)->DoEvent(e);
  };
  // Expected order of preference: normal, then selected, then hot over selected, then disabled
  // over all.
  EXPECT_EQ(PaintedAt(*window, inRow1), RGB(0x10, 0x20, 0x30));  // normal
  list->SelectItem(0);
  EXPECT_EQ(PaintedAt(*window, inRow0), RGB(0, 0xFF, 0));  // selected
  enter(0);
  EXPECT_EQ(PaintedAt(*window, inRow0), RGB(0xFF, 0, 0));  // hot over selected
  Row(1)->SetEnabled(false);
  EXPECT_EQ(PaintedAt(*window, inRow1), RGB(0, 0, 0xFF));  // disabled over all

  // images: the selected image wins over the hot one
  list->SetAttribute(L"itemselectedimage", L"skin\\r\\do\\Progress-top.png");
  list->SetAttribute(L"itemhotimage", L"skin\\r\\do\\Progress-bg.png");
  const COLORREF selectedImage = PaintedAt(*window, {300, Row(0)->GetPos().top + 5});
  EXPECT_EQ(selectedImage, RGB(0x17, 0xAD, 0x65));
  list->SelectItem(2);
  EXPECT_EQ(PaintedAt(*window, {300, Row(0)->GetPos().top + 5}), RGB(0xEB, 0xEB, 0xEB));  // hot image now
}

}  // namespace
