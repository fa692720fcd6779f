// Modal loops, Close from sent messages, the thread rule and drawing Chinese text.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "duilib/UIlib.h"
#include "tests/duilib/test_window.h"

using namespace DuiLib;

namespace {

const wchar_t kSkin[] = LR"(<Window size="300,200">
  <Font id="0" name="微软雅黑" size="20" default="true" />
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <Label name="lab" text="" textcolor="#FF000000" height="40" />
    <Progress name="pgs" max="100000" height="10" />
    <List name="list" height="100" />
  </VerticalLayout>
</Window>)";

constexpr UINT WM_TEST_CLOSE = WM_APP + 1;
constexpr UINT WM_TEST_OPEN_INNER = WM_APP + 2;

TEST(ModalTest, CloseFromASentMessageEndsTheLoopWithItsValue) {
  TestWindow win(kSkin);
  win.onMessage = [](TestWindow& w, UINT msg, WPARAM wParam, LPARAM, BOOL& handled) -> LRESULT {
    handled = msg == WM_TEST_CLOSE;
    if (handled) w.Close(static_cast<UINT>(wParam));
    return 0;
  };
  ASSERT_NE(win.Open(), nullptr);
  HWND hwnd = win.GetHWND();
  std::thread worker([hwnd] { SendMessageW(hwnd, WM_TEST_CLOSE, 7, 0); });
  EXPECT_EQ(win.ShowModal(), 7u);
  worker.join();
  EXPECT_FALSE(IsWindow(hwnd));
}

// WM_CLOSE sent from another thread (or process) ends the window while the loop waits for a
// posted message; the loop still returns at once, not at the next input.
TEST(ModalTest, AWindowClosedByASentCloseEndsItsLoopAtOnce) {
  TestWindow win(kSkin);
  ASSERT_NE(win.Open(), nullptr);
  HWND hwnd = win.GetHWND();
  const DWORD thread = GetCurrentThreadId();
  HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    Sleep(200);  // the loop is waiting by now
    SendMessageW(hwnd, WM_CLOSE, 4, 0);
    // Wakes a loop that would otherwise wait on, so that a failing test ends.
    if (WaitForSingleObject(returned, 5000) != WAIT_OBJECT_0) PostThreadMessageW(thread, WM_NULL, 0, 0);
  });
  const DWORD start = GetTickCount();
  EXPECT_EQ(win.ShowModal(), 4u);
  EXPECT_LT(GetTickCount() - start, 3000u);
  SetEvent(returned);
  other.join();
  CloseHandle(returned);
}

TEST(ModalTest, NestedLoopsEachReturnTheirOwnResultAndReenableTheirOwner) {
  TestWindow outer(kSkin);
  UINT innerResult = 99;
  bool ownerDisabledDuringInner = false;
  outer.onMessage = [&](TestWindow& w, UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
    handled = msg == WM_TEST_OPEN_INNER;
    if (!handled) return 0;
    TestWindow inner(kSkin);
    inner.Open(w.GetHWND(), 200, 100);
    inner.Close(3);
    ownerDisabledDuringInner = true;
    innerResult = inner.ShowModal();
    ownerDisabledDuringInner = ownerDisabledDuringInner && IsWindowEnabled(w.GetHWND());
    w.Close(5);
    return 0;
  };
  TestWindow top(kSkin);
  ASSERT_NE(top.Open(), nullptr);
  ASSERT_NE(outer.Open(top.GetHWND()), nullptr);
  outer.PostMessageW(WM_TEST_OPEN_INNER);
  EXPECT_EQ(outer.ShowModal(), 5u);
  EXPECT_EQ(innerResult, 3u);
  EXPECT_TRUE(ownerDisabledDuringInner);  // the outer box is usable again once the inner one ends
  EXPECT_TRUE(IsWindowEnabled(top.GetHWND()));
}

TEST(ModalTest, TitleBarCloseGivesZero) {
  TestWindow win(kSkin);
  ASSERT_NE(win.Open(), nullptr);
  win.PostMessageW(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(win.ShowModal(), 0u);
}

TEST(ThreadRuleTest, WorkerCallsRunOnTheWindowThreadInOrder) {
  TestWindow win(kSkin);
  ASSERT_NE(win.Open(), nullptr);
  auto* label = win.Find<CLabelUI>(L"lab");
  auto* progress = win.Find<CProgressUI>(L"pgs");
  auto* list = win.Find<CListUI>(L"list");
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 1; i <= 2000; ++i) {
      progress->SetValue(i);
      label->SetText(std::to_wstring(i).c_str());
    }
    auto* row = new CListLabelElementUI;
    row->SetText(L"行");
    list->Add(row);
    list->SelectItem(0);
    label->SetEnabled(false);
    done = true;
  });
  worker.join();
  // Nothing has touched the controls yet: the calls wait for the window's thread.
  EXPECT_EQ(progress->GetValue(), 0);
  EXPECT_EQ(list->GetCount(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !label->IsEnabled(); }));
  EXPECT_EQ(progress->GetValue(), 2000);
  EXPECT_EQ(label->GetText(), L"2000");
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_EQ(win.notes, std::vector<std::wstring>({L"itemselect:list"}));
}

// A row made on the worker belongs to the window once the worker has added it: what the worker
// does to it (or to a control inside it) afterwards waits for the window's thread as well, behind
// the add, instead of racing the window that paints it.
TEST(ThreadRuleTest, ARowAWorkerAddedIsTouchedOnlyOnTheWindowThread) {
  struct Label : CLabelUI {
    void SetText(const wchar_t* text) override {
      if (GetManager() && !GetManager()->IsUIThread()) CLabelUI::SetText(text);  // handed on
      else {
        threads.push_back(GetCurrentThreadId());
        CLabelUI::SetText(text);
      }
    }
    std::vector<DWORD> threads;
  };
  TestWindow win(kSkin);
  ASSERT_NE(win.Open(), nullptr);
  auto* list = win.Find<CListUI>(L"list");
  auto* row = new CListContainerElementUI;
  auto* cell = new Label;
  std::thread worker([&] {
    row->Add(cell);
    cell->SetText(L"准备");  // not in a window yet: set at once, on the worker
    list->Add(row);
    cell->SetText(L"下载中");
    row->SetFixedHeight(30);
  });
  worker.join();
  ASSERT_EQ(cell->threads.size(), 1u);
  EXPECT_EQ(cell->GetText(), L"准备");  // the later call waits behind the add
  EXPECT_EQ(row->GetFixedHeight(), 0);
  ASSERT_TRUE(PumpUntil([&] { return row->GetFixedHeight() == 30; }));
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_EQ(cell->GetText(), L"下载中");
  ASSERT_EQ(cell->threads.size(), 2u);
  EXPECT_EQ(cell->threads[1], GetCurrentThreadId());
}

TEST(ThreadRuleTest, ADestroyedWindowDropsWhatIsQueuedForIt) {
  struct Row : CListLabelElementUI {
    explicit Row(std::atomic<int>* freed) : freed_(freed) {}
    ~Row() override { ++*freed_; }
    std::atomic<int>* freed_;
  };
  std::atomic<int> freed{0};
  auto* win = new TestWindow(kSkin);
  ASSERT_NE(win->Open(), nullptr);
  auto* list = win->Find<CListUI>(L"list");
  auto* label = win->Find<CLabelUI>(L"lab");
  std::thread worker([&] {
    list->Add(new Row(&freed));
    label->SetText(L"late");
  });
  worker.join();
  DestroyWindow(win->GetHWND());
  EXPECT_EQ(label->GetText(), L"");
  PumpPending();
  EXPECT_EQ(freed.load(), 0);  // the row that never arrived stays valid for the worker...
  delete win;
  EXPECT_EQ(freed.load(), 1);  // ...until the window object goes: freed, not leaked
}

TEST(ThreadRuleTest, CallsForADeletedControlVanish) {
  TestWindow win(kSkin);
  ASSERT_NE(win.Open(), nullptr);
  auto* list = win.Find<CListUI>(L"list");
  auto* row = new CListLabelElementUI;
  list->Add(row);
  std::thread worker([&] { row->SetText(L"x"); });
  worker.join();
  list->RemoveAll();
  PumpPending();  // the deferred delete and the queued call meet here; the call must not run
  EXPECT_EQ(list->GetCount(), 0);
}

TEST(RenderTest, ChineseTextIsDrawnWithTheSkinFont) {
  TestWindow win(kSkin);
  ASSERT_NE(win.Open(), nullptr);
  auto* label = win.Find<CLabelUI>(L"lab");
  label->SetText(L"中文测试");
  CPaintManagerUI& pm = win.GetPaintManager();
  pm.UpdateLayout();

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bmi = {};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 300, -200, 1, 32, BI_RGB};
  DWORD* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all = {0, 0, 300, 200};
  CRenderEngine::DrawColor(dc, all, 0xFFFFFFFF);
  pm.Render(dc, all);
  int dark = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 300; ++x)
      if ((bits[y * 300 + x] & 0xFF) < 0x80) ++dark;
  EXPECT_GT(dark, 100);

  // The skin's font really has the glyphs (no fallback boxes).
  SelectObject(dc, pm.GetFont(0));
  WORD glyphs[4] = {};
  ASSERT_EQ(GetGlyphIndicesW(dc, L"中文测试", 4, glyphs, GGI_MARK_NONEXISTING_GLYPHS), 4u);
  for (WORD g : glyphs) EXPECT_NE(g, 0xFFFF);
  SIZE size = {};
  GetTextExtentPoint32W(dc, L"中文测试", 4, &size);
  EXPECT_GE(size.cx, 70);  // four full-width characters of a 20-pixel font
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

}  // namespace
