// The thread rule under the ways workers really use it: a refresh of a container, and adds that
// come to nothing because the window, the container or the insert fails first.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "duilib/UIlib.h"
#include "tests/duilib/test_window.h"

using namespace DuiLib;

namespace {

const wchar_t kSkin[] = LR"(<Window size="300,300">
  <VerticalLayout name="root">
    <List name="list" height="100" />
    <Combo name="combo" height="24" />
    <TabLayout name="tab" height="40" />
    <VerticalLayout name="layout" height="100" />
  </VerticalLayout>
</Window>)";

// A row that tells when, and on which thread, it is freed.
struct Row : CListLabelElementUI {
  explicit Row(const wchar_t* text = L"") { SetText(text); }
  ~Row() override {
    freedOn = GetCurrentThreadId();
    ++freed;
  }
  static std::atomic<int> freed;
  static std::atomic<DWORD> freedOn;
};
std::atomic<int> Row::freed{0};
std::atomic<DWORD> Row::freedOn{0};

// The ordinary refresh of a page: a worker empties a container and fills it again, all before the
// window's thread has run any of it. Every row arrives, in the order it was added.
TEST(ThreadRuleTest, AWorkersRefreshShowsEveryRowItAdds) {
  for (const wchar_t* name : {L"list", L"combo", L"tab", L"layout"}) {
    SCOPED_TRACE(name);
    TestWindow win(kSkin);
    ASSERT_NE(win.Open(), nullptr);
    auto* box = win.Find<CContainerUI>(name);
    for (int i = 0; i < 3; ++i) box->Add(new Row(L"旧"));
    std::thread worker([box] {
      box->RemoveAll();
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(box->Add(new Row(std::to_wstring(i).c_str())));
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return box->GetCount() == 5 && box->GetItemAt(0)->GetText() == L"0"; }, 3000))
        << box->GetCount() << " rows";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(box->GetItemAt(i)->GetText(), std::to_wstring(i).c_str());
  }
}

// An add from a worker that comes to nothing never frees the row under the worker, which may go on
// calling it: the row lives, untouched by anything still queued for it, until the window object
// goes, and is freed there on the window's thread. Add tells the worker when the window was
// already gone.
TEST(ThreadRuleTest, ARowWhoseAddComesToNothingLivesUntilTheWindowObjectGoes) {
  enum Case { kWindowDestroyed, kListDeleted, kIndexOutOfRange };
  const struct {
    Case what;
    bool answer;  // what the worker's add answers
  } cases[] = {{kWindowDestroyed, false}, {kListDeleted, true}, {kIndexOutOfRange, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Row::freed = 0;
    auto* win = new TestWindow(kSkin);
    ASSERT_NE(win->Open(), nullptr);
    auto* list = win->Find<CListUI>(L"list");
    if (c.what == kWindowDestroyed) DestroyWindow(win->GetHWND());
    if (c.what == kListDeleted) win->Find<CContainerUI>(L"root")->Remove(list);  // deleted after this message
    auto* row = new Row;
    bool added = !c.answer;
    std::thread worker([&] {
      added = c.what == kIndexOutOfRange ? list->AddAt(row, 5) : list->Add(row);
      row->SetText(L"下载中");  // the worker still holds its row
      row->SetFixedHeight(30);
    });
    worker.join();
    EXPECT_EQ(added, c.answer);
    PumpPending();
    EXPECT_EQ(Row::freed.load(), 0);
    // Nothing queued for the row ran once its add had failed.
    EXPECT_EQ(row->GetText(), L"");
    EXPECT_EQ(row->GetFixedHeight(), 0);
    if (c.what == kIndexOutOfRange) {
      EXPECT_EQ(list->GetCount(), 0);
    }
    delete win;
    EXPECT_EQ(Row::freed.load(), 1);
    EXPECT_EQ(Row::freedOn.load(), GetCurrentThreadId());
  }
}

// Calls that need to know where a control stands in its container (its index, the scroll position,
// the focus) find it on the window's thread, behind what the worker queued before; until then they
// change nothing. So do the window's handlers of a notification a worker sends.
TEST(ThreadRuleTest, WhatACallLooksUpIsLookedUpOnTheWindowsThread) {
  struct Case {
    const char* name;
    std::function<void(TestWindow&)> work;  // on the worker
    std::function<bool(TestWindow&)> done;  // once the window's thread has run it
  };
  auto list = [](TestWindow& w) { return w.Find<CListUI>(L"list"); };
  auto tab = [](TestWindow& w) { return w.Find<CTabLayoutUI>(L"tab"); };
  static CControlUI* made = nullptr;
  const Case cases[] = {
      {"a page added, then shown",
       [&](TestWindow& w) {
         made = new Row(L"新页");
         tab(w)->Add(made);
         tab(w)->SelectItem(made);
       },
       [&](TestWindow& w) { return tab(w)->GetCount() == 4 && tab(w)->GetCurSel() == 3; }},
      {"a row added, then moved to the top",
       [&](TestWindow& w) {
         made = new Row(L"新行");
         list(w)->Add(made);
         list(w)->SetItemIndex(made, 0);
       },
       [&](TestWindow& w) { return list(w)->GetItemAt(0) == made && list(w)->GetCount() == 9; }},
      {"scrolled, then a line further",
       [&](TestWindow& w) {
         list(w)->SetScrollPos(50);
         list(w)->LineDown();
       },
       [&](TestWindow& w) { return list(w)->GetScrollPos() == 74; }},
      {"a row focused and given its data",
       [&](TestWindow& w) {
         list(w)->GetItemAt(1)->SetFocus();
         list(w)->GetItemAt(1)->SetUserData(L"镜像");
       },
       [&](TestWindow& w) {
         return w.GetPaintManager().GetFocus() == list(w)->GetItemAt(1) && list(w)->GetItemAt(1)->GetUserData() == L"镜像";
       }},
      {"a notification sent", [&](TestWindow& w) { w.GetPaintManager().SendNotify(list(w), L"custom"); },
       [&](TestWindow& w) { return w.notes == std::vector<std::wstring>({L"custom:list"}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow win(kSkin);
    ASSERT_NE(win.Open(), nullptr);
    for (int i = 0; i < 8; ++i) {
      auto* row = new Row(L"行");
      row->SetFixedHeight(40);  // 320 pixels in a 100-pixel list: it scrolls
      list(win)->Add(row);
    }
    for (int i = 0; i < 3; ++i) tab(win)->Add(new Row(L"页"));
    win.GetPaintManager().UpdateLayout();
    ASSERT_GE(list(win)->GetScrollRange(), 100);
    std::thread worker([&] { c.work(win); });
    worker.join();
    EXPECT_FALSE(c.done(win));  // nothing happened on the worker
    EXPECT_TRUE(PumpUntil([&] { return c.done(win); }, 3000));
  }
}

}  // namespace
