// The choice page in the main window: its list, its "next" button's checks and its BIOS question.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/ui/frame_fixture.h"
#include "ui/download_box.h"
#include "ui/download_page.h"
#include "ui/db_task.h"
#include "ui/os_list.h"
#include "ui/select_os_page.h"

using namespace DuiLib;

namespace {

class SelectOsPageTest : public FrameFixture {
 protected:
  void Choose(const std::string& kind, const std::string& imageOptions = std::string()) {
    std::string url = "/__test/catalogue?channel=" + channel + "&kind=" + kind;
    if (!imageOptions.empty()) url += "&image=" + imageOptions + "&pe=" + imageOptions;
    ASSERT_EQ(testserver::Post(url).status, 200);
  }
  // The main window after its check, on step 1.
  void OpenOnChoice(CFrameWnd& frame) {
    Open(frame);
    frame.GetReinstallModule()->SetStep(1);
    PumpPending();
    list = Find<COsListUI>(frame, L"oslist");
    ASSERT_NE(list, nullptr);
  }
  COsListItem1* Row(int i) { return static_cast<COsListItem1*>(list->GetItemAt(i)->GetInterface(L"OsListItem")); }
  std::vector<std::string> Steps() {
    std::vector<std::string> steps;
    for (const statsserver::Report& r : stats.Read().reports) steps.push_back(r.Value("step"));
    return steps;
  }

  COsListUI* list = nullptr;
};

TEST_F(SelectOsPageTest, ListShowsTheImagesInOrderWithTheFirstSelectedAndFollowsTheirStates) {
  Choose("local");
  CFrameWnd frame(&app);
  OpenOnChoice(frame);
  ASSERT_EQ(list->GetCount(), static_cast<int>(app.m_imageList.size()));
  ASSERT_GT(list->GetCount(), 1);
  int i = 0;
  for (DownloadTaskRecord* r : app.m_imageList) EXPECT_EQ(Row(i++)->GetRecord(), r);
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_TRUE(Row(0)->GetOption()->IsSelected());
  // The records change under the list (an image-only download finished): the rows follow.
  app.m_imageList.back()->state = DownloadTaskRecord::kPresent;
  frame.GetReinstallModule()->GetSelectOsPage()->RefreshItemStates();
  EXPECT_TRUE(Row(list->GetCount() - 1)->GetStatusImage()->IsVisible());
  EXPECT_EQ(Row(list->GetCount() - 1)->GetStatusImage()->GetFixedXY().cx, 489);
  DestroyWindow(frame.GetHWND());
}

TEST_F(SelectOsPageTest, NextRefusesWithoutImagesOrNetwork) {
  struct Case {
    const char* kind;
    bool network;
    int presentState;  // the selected record's state set by the test (-1: left)
    const wchar_t* text;
  };
  const Case cases[] = {
      {"empty", true, -1, CSelectOsPage::kNoImagesText},
      {"local", false, -1, CSelectOsPage::kNoNetworkText},
      {"local", false, DownloadTaskRecord::kPresent, CSelectOsPage::kNoPeNetworkText},
  };
  for (const Case& c : cases) {
    Choose(c.kind);
    SetNetwork(true);
    CFrameWnd frame(&app);
    OpenOnChoice(frame);
    SetNetwork(c.network);
    if (c.presentState >= 0) app.m_imageList.front()->state = c.presentState;
    BoxAnswerer answer({L"btn1"});
    Click(frame, L"btnSelectOsNext");
    ASSERT_TRUE(PumpUntil([&] { return answer.answered == 1; }, 15000)) << c.kind;
    answer.Join();
    EXPECT_EQ(answer.Text(0, L"reText"), c.text) << c.kind;
    EXPECT_EQ(frame.GetReinstallModule()->GetStep(), 1) << c.kind;
    DestroyWindow(frame.GetHWND());
    PumpPending();
  }
  const std::vector<std::string> steps = Steps();
  EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("1101")), 0);
}

TEST_F(SelectOsPageTest, NextWithoutBackupGoesToTheDownloadOfTheChosenImage) {
  Choose("local", "gate%3D0");  // the files are held: the download stays at its start
  CFrameWnd frame(&app);
  OpenOnChoice(frame);
  ClickAt(frame.GetHWND(), CenterOf(Row(1)->GetPos()));
  PumpPending();
  EXPECT_EQ(list->GetCurSel(), 1);
  Click(frame, L"btnSelectOsNext");
  EXPECT_EQ(frame.GetReinstallModule()->GetStep(), 2);
  EXPECT_EQ(app.m_install.GetChosenImage(), Row(1)->GetRecord());
  auto* panel = static_cast<CDbTaskUI*>(Find(frame, L"dbTask")->GetInterface(L"DbTaskUI"));
  EXPECT_TRUE(PumpUntil([&] { return panel->GetNameLabel()->GetText() != L"Windows 10*64"; }, 10000));
  EXPECT_FALSE(panel->HasBackupBlock());
  EXPECT_TRUE(PumpUntil([&] {
    const std::vector<std::string> steps = Steps();
    return std::count(steps.begin(), steps.end(), std::string("1101")) == 1;
  }, 10000));
  DestroyWindow(frame.GetHWND());
}

// "btnDownloadIso": the same refusals as "next", except that an image already downloaded needs no
// network.
TEST_F(SelectOsPageTest, DownloadIsoRefusesWithoutImagesOrWithoutNetworkForAMissingImage) {
  struct Case {
    const char* kind;
    bool network;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"empty", true, CSelectOsPage::kNoImagesText},
      {"local", false, CSelectOsPage::kNoNetworkText},
  };
  for (const Case& c : cases) {
    Choose(c.kind);
    CFrameWnd frame(&app);
    OpenOnChoice(frame);
    SetNetwork(c.network);
    BoxAnswerer answer({L"btn1"});
    Click(frame, L"btnDownloadIso");
    ASSERT_TRUE(PumpUntil([&] { return answer.answered == 1; }, 15000)) << c.kind;
    answer.Join();
    EXPECT_EQ(answer.Text(0, L"reText"), c.text) << c.kind;
    EXPECT_EQ(answer.Text(0, L"listDownload"), L"<none>") << c.kind;  // no download box
    EXPECT_EQ(frame.GetReinstallModule()->GetStep(), 1) << c.kind;
    DestroyWindow(frame.GetHWND());
    PumpPending();
  }
}

class DownloadIsoTest : public SelectOsPageTest {
 protected:
  void SetUp() override {
    SelectOsPageTest::SetUp();
    imageFolder = param->m_sImageFolder;
    param->m_sImageFolder = images.path() + L"\\";
  }
  void TearDown() override {
    param->m_sImageFolder = imageFolder;
    SelectOsPageTest::TearDown();
  }
  TempFolder images;
  std::wstring imageFolder;
};

TEST_F(DownloadIsoTest, ADownloadedImageOpensTheBoxWithoutNetworkAndItsButtonReadsDone) {
  Choose("local");
  CFrameWnd frame(&app);
  OpenOnChoice(frame);
  SetNetwork(false);
  DownloadTaskRecord* record = Row(0)->GetRecord();
  images.Write(L"present.gho", "x");
  record->localPath = images / L"present.gho";
  record->state = DownloadTaskRecord::kPresent;
  std::wstring name, percent, speed;
  std::thread user([&] {
    HWND box = WaitForBoxShowing(GetCurrentProcessId(), L"btnCancelDownload", L"完成");
    if (!box) return CloseProcessBoxes();
    name = BoxText(box, L"labTaskName");
    percent = BoxText(box, L"labTaskPercent");
    speed = BoxText(box, L"labTaskSpeed");
    ClickByName(box, L"btnCancelDownload");  // no question once all is done
  });
  Click(frame, L"btnDownloadIso");
  user.join();
  EXPECT_EQ(name, record->os_name);
  EXPECT_EQ(percent, L"已下载：100%");
  EXPECT_EQ(speed, L"0.0K/s");
  EXPECT_TRUE(ProcessBoxes().empty());
  EXPECT_EQ(app.m_install.GetChosenImage(), record);
  EXPECT_TRUE(param->InFirstPage(record->os_name));
  EXPECT_TRUE(param->InSecondPage(record->os_name));
  EXPECT_EQ(record->state, DownloadTaskRecord::kPresent);
  DestroyWindow(frame.GetHWND());
}

// The chosen row's image downloads in the box; closing the box asks, then stops the worker and
// waits for it: the image is set aside for a later resume and its row shows it not downloaded.
TEST_F(DownloadIsoTest, TheChosenImageDownloadsInTheBoxUntilTheCloseIsConfirmed) {
  Choose("local", "gate%3D4096");  // the files are held after their first 4 KiB
  CFrameWnd frame(&app);
  OpenOnChoice(frame);
  ClickAt(frame.GetHWND(), CenterOf(Row(1)->GetPos()));
  PumpPending();
  DownloadTaskRecord* record = Row(1)->GetRecord();
  const int32_t before = record->state;
  ASSERT_NE(before, DownloadTaskRecord::kPresent);
  std::wstring name, folder, question;
  std::thread user([&] {
    HWND box = WaitForBoxShowing(GetCurrentProcessId(), L"labTaskPercent", L"已下载：0%", 20000);
    if (!box) return CloseProcessBoxes();
    name = BoxText(box, L"labTaskName");
    folder = BoxText(box, L"btnFolder");
    ClickByName(box, L"btnCancelDownload");
    HWND ask = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    if (!ask) return CloseProcessBoxes();
    question = BoxText(ask, L"reText");
    ClickByName(ask, L"btn1");
  });
  Click(frame, L"btnDownloadIso");
  user.join();
  EXPECT_EQ(name, record->os_name);
  EXPECT_EQ(folder, images.path());
  EXPECT_EQ(question, kDownloadQuitQuestion);
  EXPECT_TRUE(ProcessBoxes().empty());
  EXPECT_EQ(app.m_install.GetChosenImage(), record);
  EXPECT_EQ(record->state, before);
  bool setAside = false;
  for (const CInstallSession::SavedDownload& d : app.m_install.GetSavedDownloads()) setAside |= d.url == record->url;
  EXPECT_TRUE(setAside);
  DestroyWindow(frame.GetHWND());
}

TEST_F(SelectOsPageTest, BiosQuestionGoesOnOnlyAfterTheUnlockIsConfirmed) {
  CFrameWnd frame(&app);
  Open(frame);
  CSelectOsPage* page = frame.GetReinstallModule()->GetSelectOsPage();
  for (const wchar_t* last : {L"btn2", L"closebtn"}) {
    opened.clear();
    std::thread answerer([last] {
      HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗");
      for (int i = 0; i < 2; ++i) {  // the tutorial, twice: the box stays
        ClickByName(box, L"btn1");
        Sleep(300);
      }
      ClickByName(box, last);
    });
    const int answer = page->AskBiosUnlock();
    answerer.join();
    EXPECT_EQ(answer, wcscmp(last, L"btn2") == 0 ? 2 : 0) << last;
    EXPECT_EQ(opened.size(), 2u) << last;
  }
  DestroyWindow(frame.GetHWND());
}

}  // namespace
