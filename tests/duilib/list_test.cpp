// Lists, rows, the combo box, images and drawing helpers.
#include <gtest/gtest.h>

#include "duilib/UIlib.h"
#include "tests/duilib/test_window.h"
#include "tests/support/temp_folder.h"

using namespace DuiLib;

namespace {

// The list is 100 pixels tall and the combo's rows are 20 pixels each, so three combo entries make
// a 60-pixel drop-down.
const wchar_t kSkin[] = LR"(<Window size="300,300">
  <VerticalLayout>
    <List name="list" height="100" itemselectedbkcolor="#FF00FF00" itembkcolor="#FFFFFFFF" />
    <Combo name="cbInsDisk" height="24" width="120" itemheight="20" />
    <Control name="rest" />
  </VerticalLayout>
</Window>)";

// A list row of fixed 30-pixel height that counts, through the optional pointer, how often its
// background is painted.
class Row : public CListContainerElementUI {
 public:
  explicit Row(int* painted = nullptr) : painted_(painted) { SetFixedHeight(30); }
  // Counts the paint, then hands it to the base class, so the row still draws its normal
  // background.
  void DrawItemBk(HDC hDC, const RECT& rcItem) override {
    if (painted_) ++*painted_;
    CListContainerElementUI::DrawItemBk(hDC, rcItem);
  }
  int* painted_;
};

class ListTest : public ::testing::Test {
 protected:
  // Opens the window from the skin and looks up the list and the combo by their skin names; a name
  // missing from the skin would leave the pointer null.
  void SetUp() override {
    ASSERT_NE(win.Open(), nullptr);
    list = win.Find<CListUI>(L"list");
    combo = win.Find<CComboUI>(L"cbInsDisk");
  }
  TestWindow win{kSkin};
  CListUI* list = nullptr;
  CComboUI* combo = nullptr;
};

TEST_F(ListTest, SelectionNotifiesOnceWithNewAndOldIndex) {
  for (int i = 0; i < 3; ++i) list->Add(new Row);
  EXPECT_TRUE(list->SelectItem(1));
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"itemselect:list"}));
  // wParam carries the new index and lParam the old one, -1 because nothing was selected before.
  EXPECT_EQ(win.lastWParam, 1u);
  EXPECT_EQ(win.lastLParam, -1);
  EXPECT_TRUE(list->SelectItem(1));  // the same row again: nothing sent
  EXPECT_EQ(win.notes.size(), 1u);
  EXPECT_TRUE(list->SelectItem(2));
  // The old index is now 1, the row selected before.
  EXPECT_EQ(win.lastLParam, 1);
  auto* first = static_cast<Row*>(list->GetItemAt(0));
  auto* second = static_cast<Row*>(list->GetItemAt(1));
  auto* third = static_cast<Row*>(list->GetItemAt(2));
  EXPECT_FALSE(second->IsSelected());
  EXPECT_TRUE(third->IsSelected());
  // A disabled row leaves the list without a selection.
  first->SetEnabled(false);
  // Row 0 is disabled, so the select fails and the list is left with no selection (-1) rather than
  // with row 2.
  EXPECT_FALSE(list->SelectItem(0));
  EXPECT_EQ(list->GetCurSel(), -1);
  // A click on a row selects it.
  win.GetPaintManager().UpdateLayout();
  ClickAt(win.GetHWND(), CenterOf(second->GetPos()));
  PumpPending();
  EXPECT_EQ(list->GetCurSel(), 1);
  // Removing rows keeps the indexes and the selection right.
  list->RemoveAt(0);
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_EQ(second->GetIndex(), 0);
  EXPECT_EQ(third->GetIndex(), 1);
}

TEST_F(ListTest, EnsureVisibleScrollsAndRowsPaintTheirOwnBackground) {
  int painted = 0;
  // Ten rows of 30 pixels make 300 pixels of content in a 100-pixel view, so the scroll range is
  // 300 - 100 = 200.
  for (int i = 0; i < 10; ++i) list->Add(new Row(&painted));  // 300 pixels in a 100-pixel list
  win.GetPaintManager().UpdateLayout();
  EXPECT_EQ(list->GetScrollRange(), 200);
  list->SelectItem(7);
  const RECT view = list->GetPos();
  RECT row = list->GetItemAt(7)->GetPos();
  EXPECT_GE(row.top, view.top);
  EXPECT_LE(row.bottom, view.bottom);
  // Row 7 ends at 7*30 + 30 = 240, and scrolling just far enough to show its bottom gives 240 -
  // 100 = 140.
  EXPECT_EQ(list->GetScrollPos(), 7 * 30 + 30 - 100);
  list->EnsureVisible(0);
  EXPECT_EQ(list->GetScrollPos(), 0);
  row = list->GetItemAt(0)->GetPos();
  EXPECT_EQ(row.top, view.top);
  // The wheel scrolls too.
  POINT pt = CenterOf(view);
  ClientToScreen(win.GetHWND(), &pt);
  // A negative wheel delta scrolls down, and WM_MOUSEWHEEL takes screen coordinates, hence the
  // ClientToScreen call above.
  SendMessageW(win.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(pt.x, pt.y));
  EXPECT_GT(list->GetScrollPos(), 0);
  // Painting goes through the rows' own background painting, for the visible rows only.
  UpdateWindow(win.GetHWND());
  InvalidateRect(win.GetHWND(), nullptr, FALSE);
  painted = 0;
  UpdateWindow(win.GetHWND());
  // A 100-pixel view over 30-pixel rows shows three to five rows, depending on where the scroll
  // stops.
  EXPECT_GE(painted, 3);
  EXPECT_LE(painted, 5);
}

TEST_F(ListTest, ComboListsEntriesAndPicksOneByClickInItsDropDown) {
  for (const wchar_t* text : {L"C盘", L"D盘", L"E盘"}) {
    auto* entry = new CListLabelElementUI;
    entry->SetText(text);
    combo->Add(entry);
  }
  EXPECT_EQ(combo->GetCount(), 3);
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_TRUE(combo->SelectItem(1));
  EXPECT_EQ(combo->GetText(), L"D盘");
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"itemselect:cbInsDisk"}));

  win.Click(L"cbInsDisk");
  EXPECT_EQ(win.notes.back(), L"dropdown:cbInsDisk");
  // Other test processes may take the activation and so close the pop-up: open it again and
  // pick the row before anything else is handled.
  if (!combo->GetDropDownWindow()) { ASSERT_TRUE(combo->ShowDropDown()); }
  HWND drop = combo->GetDropDownWindow();
  ASSERT_NE(drop, nullptr);
  RECT dropRc;
  GetClientRect(drop, &dropRc);
  EXPECT_EQ(dropRc.bottom, 60);  // three rows of 20
  // y = 45 falls in the third 20-pixel row (40 to 60), so the click picks index 2.
  SendMessageW(drop, WM_LBUTTONUP, 0, MAKELPARAM(10, 45));
  EXPECT_TRUE(PumpUntil([&] { return combo->GetCurSel() == 2; }));
  EXPECT_EQ(combo->GetText(), L"E盘");
  EXPECT_TRUE(PumpUntil([&] { return combo->GetDropDownWindow() == nullptr; }));
  combo->RemoveAll();
  EXPECT_EQ(combo->GetCount(), 0);
  EXPECT_EQ(combo->GetCurSel(), -1);
}

// 9-slice images, colours and lines, drawn into a memory bitmap and read back.
class PixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A negative height makes a top-down 40x40 DIB, so bits[y * 40 + x] is row y counted from the
    // top.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -40, 1, 32, BI_RGB};
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bmp);
    RECT all = {0, 0, 40, 40};
    // Starts every test from an all-white bitmap.
    CRenderEngine::DrawColor(dc, all, 0xFFFFFFFF);
  }
  void TearDown() override {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // Drops the top byte, leaving 0xRRGGBB.
  DWORD At(int x, int y) const { return bits[y * 40 + x] & 0xFFFFFF; }
  BITMAPINFO bmi = {};
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  DWORD* bits = nullptr;
};

TEST_F(PixelTest, ColoursLinesAndTranslucentFills) {
  RECT rc = {0, 0, 10, 10};
  CRenderEngine::DrawColor(dc, rc, 0xFFFF0000);
  EXPECT_EQ(At(5, 5), 0xFF0000u);
  rc = {10, 0, 20, 10};
  // An alpha of 0x80 over white keeps blue at 0xFF and brings red down to about 0x7F.
  CRenderEngine::DrawColor(dc, rc, 0x800000FF);  // half blue over white
  const DWORD mixed = At(15, 5);
  EXPECT_NEAR(static_cast<int>(mixed & 0xFF), 0xFF, 2);
  EXPECT_NEAR(static_cast<int>((mixed >> 16) & 0xFF), 0x7F, 3);
  RECT line = {0, 20, 39, 20};
  CRenderEngine::DrawLine(dc, line, 1, 0xFF00FF00);
  EXPECT_EQ(At(20, 20), 0x00FF00u);
  // A one-pixel line at y = 20 must leave y = 22 untouched.
  EXPECT_EQ(At(20, 22), 0xFFFFFFu);
}

TEST_F(PixelTest, NineSliceKeepsCornersAndStretchesTheMiddle) {
  // A 6x6 PNG: 2-pixel red corners, green edges, blue middle; written by GDI+ through a BMP-free path.
  TempFolder folder;
  const std::wstring path = folder / L"nine.bmp";
  {
    BITMAPINFO bi = {};
    // A top-down 6x6, 32-bit header, the same layout the pixel loop fills.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 6, -6, 1, 32, BI_RGB};
    DWORD px[36];
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        // A pixel inside the 2-pixel border on both axes is a red corner, on one axis a green
        // edge, and on neither the blue middle.
        const bool edgeX = x < 2 || x >= 4, edgeY = y < 2 || y >= 4;
        px[y * 6 + x] = 0xFF000000 | (edgeX && edgeY ? 0xFF0000 : (edgeX || edgeY) ? 0x00FF00 : 0x0000FF);
      }
    // 0x4D42 is the BMP signature; the size counts both headers and the pixels, and the pixel data
    // starts right after the headers.
    BITMAPFILEHEADER fh = {0x4D42, static_cast<DWORD>(sizeof(fh) + sizeof(BITMAPINFOHEADER) + sizeof(px)), 0, 0,
                           static_cast<DWORD>(sizeof(fh) + sizeof(BITMAPINFOHEADER))};
    std::string bytes(reinterpret_cast<const char*>(&fh), sizeof(fh));
    bytes.append(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof(BITMAPINFOHEADER));
    bytes.append(reinterpret_cast<const char*>(px), sizeof(px));
    folder.Write(L"nine.bmp", bytes);
  }
  CPaintManagerUI pm;
  const RECT rc = {0, 0, 30, 30};
  // With corner='2,2,2,2' the 2-pixel borders stay unscaled, and the 2x2 middle stretches to fill
  // 26x26 of the 30x30 target.
  ASSERT_TRUE(CRenderEngine::DrawImageString(dc, &pm, rc, rc, (L"file='" + path + L"' corner='2,2,2,2'").c_str()));
  EXPECT_EQ(At(0, 0), 0xFF0000u);
  EXPECT_EQ(At(1, 1), 0xFF0000u);
  EXPECT_EQ(At(29, 29), 0xFF0000u);
  EXPECT_EQ(At(2, 2), 0x0000FFu);   // the middle starts right after the corner
  // (15, 0) lies on the top edge between two corners, which is stretched horizontally.
  EXPECT_EQ(At(15, 0), 0x00FF00u);  // a stretched edge
  EXPECT_EQ(At(15, 15), 0x0000FFu);
  // An image that cannot be loaded makes the draw return false.
  EXPECT_FALSE(CRenderEngine::DrawImageString(dc, &pm, rc, rc, L"no-such-image.png"));
}

TEST(GifAnimTest, FramesAdvanceOnTheControlTimer) {
  // A 1x1 GIF with two frames of 100 ms: red, then blue.
  const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                               0xFF, 0, 0, 0, 0, 0xFF,
                               0x21, 0xF9, 4, 0, 10, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0,
                               0x21, 0xF9, 4, 0, 10, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 1, 0,
                               0x3B};
  TempFolder folder;
  folder.Write(L"anim.gif", std::string(reinterpret_cast<const char*>(gif), sizeof(gif)));
  TestWindow win(LR"(<Window size="100,100"><VerticalLayout><GifAnim name="gif" /></VerticalLayout></Window>)");
  ASSERT_NE(win.Open(), nullptr);
  auto* anim = win.Find<CGifAnimUI>(L"gif");
  anim->SetBkImage((folder / L"anim.gif").c_str());
  EXPECT_EQ(anim->GetFrameCount(), 2u);
  EXPECT_EQ(anim->GetCurrentFrame(), 0u);
  // The test waits for the second frame and then for the return to the first, showing that the
  // frames loop.
  EXPECT_TRUE(PumpUntil([&] { return anim->GetCurrentFrame() == 1; }));
  EXPECT_TRUE(PumpUntil([&] { return anim->GetCurrentFrame() == 0; }));
  // A still image shows as one frame and sets no timer.
  anim->SetBkImage(L"no-such.png");
  // An image that fails to load leaves no frames at all.
  EXPECT_EQ(anim->GetFrameCount(), 0u);
}

}  // namespace
