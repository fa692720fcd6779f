// The download page's task panel and the download boxes' task rows.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tests/duilib/test_window.h"
#include "ui/db_task.h"

using namespace DuiLib;

namespace {

// The skin files are looked for in the dist folder next to the instance path's parent.
std::wstring DistFolder() { return std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\"; }

// Fonts 0 to 3 are declared for the panel's labels; the layout holds the DbTask control and a list
// for task rows.
const wchar_t* const kSkin =
    L"<Window size=\"700,360\">"
    L"<Font id=\"0\" name=\"微软雅黑\" size=\"12\" default=\"true\" /><Font id=\"1\" name=\"微软雅黑\" size=\"13\" />"
    L"<Font id=\"2\" name=\"微软雅黑\" size=\"16\" /><Font id=\"3\" name=\"微软雅黑\" size=\"12\" underline=\"true\" />"
    L"<VerticalLayout bkcolor=\"#FFFFFFFF\"><DbTask name=\"dbTask\" /><List name=\"tasks\" /></VerticalLayout></Window>";

// Below 1 MiB/s speed is in K with one decimal: 1048575 / 1024 = 1023.999, shown as 1024.0K/s.
// From 1048576 it is M, from 2^30 G, and a negative value stays in K.
TEST(SpeedTextTest, ThresholdsAndSinglePrecision) {
  const std::pair<int64_t, const wchar_t*> cases[] = {
      {0, L"0.0K/s"},
      {1048575, L"1024.0K/s"},
      {1048576, L"1.0M/s"},
      {2097152, L"2.0M/s"},
      {1073741823, L"1024.0M/s"},
      {1073741824, L"1.0G/s"},
      {int64_t(5) << 30, L"5.0G/s"},
      {-2048, L"-2.0K/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSpeed(c.first), c.second) << c.first;
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::SetResourcePath(DistFolder().c_str());
    window = std::make_unique<TestWindow>(kSkin);
    // Only the DbTask tag gets a custom control; its folder carries a comma and two trailing
    // backslashes, which the folder button must trim.
    window->onCreateControl = [](const wchar_t* cls) -> CControlUI* {
      return wcscmp(cls, L"DbTask") == 0 ? new CDbTaskUI(L"D:\\镜像,备份\\\\") : nullptr;
    };
    ASSERT_NE(window->Open(nullptr, 700, 360), nullptr);
    panel = static_cast<CDbTaskUI*>(window->Find(L"dbTask")->GetInterface(L"DbTaskUI"));
    ASSERT_NE(panel, nullptr);
  }
  // The window is destroyed and its pending messages pumped here, so none of them reaches the next
  // test's window.
  void TearDown() override {
    if (window && window->GetHWND()) DestroyWindow(window->GetHWND());
    PumpPending();
  }
  std::unique_ptr<TestWindow> window;
  CDbTaskUI* panel = nullptr;
};

// The 600 px bar starts 20 px in from the 640 px panel, leaving 20 px on each side.
TEST_F(PanelTest, BuildsTwelveChildrenAndShowsTheFolderWithoutTrailingBackslashes) {
  EXPECT_EQ(panel->GetCount(), 12);
  EXPECT_EQ(panel->GetWidth(), 640);
  EXPECT_EQ(panel->GetHeight(), 100);
  EXPECT_EQ(window->Find(L"btnDownFolder")->GetText(), L"D:\\镜像,备份");
  EXPECT_EQ(panel->GetCaptionLabel()->GetText(), L"正在下载：");
  EXPECT_EQ(panel->GetDownButton()->GetName(), L"btnDownPause");
  const RECT bar = panel->GetProgress()->GetPos();
  EXPECT_EQ(bar.left - panel->GetPos().left, 20);
  EXPECT_EQ(bar.right - bar.left, 600);
}

TEST_F(PanelTest, BackupBlockGrowsThePanelOnceAndLeavesTheDownloadWhereItWas) {
  std::map<CControlUI*, RECT> before;
  // Every child's position is noted before the backup block is added, to prove that the download
  // part does not move.
  for (int i = 0; i < panel->GetCount(); ++i) before[panel->GetItemAt(i)] = panel->GetItemAt(i)->GetPos();
  panel->AddBackupBlock(L"E:\\备份\\\\");
  window->GetPaintManager().UpdateLayout();
  // The backup block adds 6 controls and doubles the height from 100 to 200; its bar sits 150 px
  // below the panel top.
  EXPECT_EQ(panel->GetHeight(), 200);
  EXPECT_EQ(panel->GetCount(), 18);
  for (const auto& b : before) {
    const RECT now = b.first->GetPos();
    EXPECT_TRUE(EqualRect(&now, &b.second)) << b.first->GetText().GetData();
  }
  EXPECT_EQ(panel->GetCaptionLabel()->GetText(), L"备份进度");
  EXPECT_EQ(window->Find(L"btnBkpFolder")->GetText(), L"E:\\备份");
  ASSERT_NE(panel->GetBackupProgress(), nullptr);
  EXPECT_EQ(panel->GetBackupProgress()->GetPos().top - panel->GetPos().top, 150);

  // A repeated call only changes the shown folder: child count and height stay at 18 and 200.
  panel->AddBackupBlock(L"F:\\其他\\");  // a second backup only shows its folder
  EXPECT_EQ(panel->GetCount(), 18);
  EXPECT_EQ(panel->GetHeight(), 200);
  EXPECT_EQ(window->Find(L"btnBkpFolder")->GetText(), L"F:\\其他");
}

// The setters are called only from a worker thread; their effects are checked after pumping the
// window's messages until the row's text shows up.
TEST_F(PanelTest, SettersFromAWorkerThreadArriveOnTheWindow) {
  auto* list = window->Find<CListUI>(L"tasks");
  auto* row = new CDlListItem(L"Win10", int64_t(3) << 29, nullptr, false);
  list->Add(row);
  std::thread worker([&] {
    panel->SetSpeed(1048576);
    panel->AddBackupBlock(L"E:\\b\\");
    row->SetSpeed(512);
    row->SetProgressText(99.9f);
  });
  worker.join();
  // 99.9 is cut down to 99, not rounded up to 100.
  EXPECT_TRUE(PumpUntil([&] { return row->GetPercentLabel()->GetText() == L"已下载：99%"; }, 5000));
  EXPECT_EQ(panel->GetSpeedLabel()->GetText(), L"1.0M/s");
  EXPECT_TRUE(panel->HasBackupBlock());
  // 512 bytes/s is 0.5 K.
  EXPECT_EQ(row->GetSpeedLabel()->GetText(), L"0.5K/s");
}

// 3 << 29 bytes is 1.5 GiB, shown as 1.5G. A row built without cancel has no cancel button, and
// its fixed height is 77.
TEST(TaskRowTest, RowWithOrWithoutCancelAndItsProgressText) {
  DownloadTaskRecord record(L"Win10", L"t", L"w.gho", 0, L"u", 64);
  CDlListItem plain(L"Win10", int64_t(3) << 29, &record, false);
  EXPECT_EQ(plain.GetCancelButton(), nullptr);
  EXPECT_EQ(plain.GetFixedHeight(), 77);
  EXPECT_EQ(plain.GetRecord(), &record);
  EXPECT_EQ(plain.GetSizeLabel()->GetText(), L"1.5G");
  EXPECT_EQ(plain.GetSpeedLabel()->GetText(), L"0.0K/s");
  EXPECT_EQ(plain.GetPercentLabel()->GetText(), L"等待");
  EXPECT_EQ(plain.GetProgress()->GetMaxValue(), 100);
  CDlListItem cancel(L"PE", 0, nullptr, true);
  ASSERT_NE(cancel.GetCancelButton(), nullptr);
  EXPECT_EQ(cancel.GetCancelButton()->GetName(), L"btnDelTask");
  EXPECT_EQ(cancel.GetCancelButton()->GetText(), L"取消");

  const std::pair<float, const wchar_t*> cases[] = {
      {-1.0f, L"等待"}, {0.0f, L"已下载：0%"}, {99.9f, L"已下载：99%"}, {100.0f, L"已下载：100%"}};
  for (const auto& c : cases) {
    plain.SetProgressText(c.first);
    EXPECT_EQ(plain.GetPercentLabel()->GetText(), c.second) << c.first;
  }
}

}  // namespace
