// The download page over a window with its controls, a real controller (no download running) on a
// described machine with the recording boot preparation, and the statistics of the test's own
// session.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/global_param.h"
#include "engine/install_session.h"
#include "stats/sender.h"
#include "tests/duilib/test_window.h"
#include "tests/engine/data_drive_machine.h"
#include "tests/engine/recording_preparer.h"
#include "tests/stats/stats_server.h"
#include "tests/support/box_answerer.h"
#include "tests/support/temp_folder.h"
#include "ui/db_task.h"
#include "ui/download_page.h"

using namespace DuiLib;

namespace {

std::wstring DistFolder() { return std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\"; }

const wchar_t* const kSkin =
    L"<Window size=\"900,400\">"
    L"<Font id=\"0\" name=\"微软雅黑\" size=\"13\" default=\"true\" /><Font id=\"1\" name=\"微软雅黑\" size=\"24\" />"
    L"<Font id=\"2\" name=\"微软雅黑\" size=\"16\" /><Font id=\"3\" name=\"微软雅黑\" size=\"20\" />"
    L"<VerticalLayout bkcolor=\"#FFF4F6F8\" inset=\"129,24,129,12\"><DbTask name=\"dbTask\" /><Control />"
    L"<HorizontalLayout height=\"52\"><Option name=\"optAutoInstall\" text=\"下载完成后自动安装\" width=\"170\" />"
    L"<Control /><Button name=\"btnReSelOS\" text=\"重新选择系统\" width=\"120\" />"
    L"<Button name=\"btnInstall\" text=\"立即重装\" width=\"150\" enabled=\"false\" /></HorizontalLayout>"
    L"</VerticalLayout></Window>";

class DownloadPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::EnableProbe(true);
    CPaintManagerUI::SetResourcePath(DistFolder().c_str());
    program.Write(L"config.ini", "[service]\r\nreport_key=quebarilto908172\r\n");
    InstallEnvironment env;
    params = std::make_shared<CGlobalParam>(program.path());
    DescribeDataDriveMachine(machine, *params);
    env.params = params;
    env.preparer = &preparer;
    sender = std::make_shared<CFixedPoint>(stats.Url());
    sender->Start();
    env.sender = sender;
    session = std::make_unique<CInstallSession>(&images, &pe, env);
    window = std::make_unique<TestWindow>(kSkin);
    window->onCreateControl = [](const wchar_t* cls) -> CControlUI* {
      return wcscmp(cls, L"DbTask") == 0 ? new CDbTaskUI(L"C:\\Ko_Relm\\gho-relm\\") : nullptr;
    };
    window->onNotify = [this](TestWindow&, TNotifyUI& msg) {
      if (page) answers.push_back(page->Notify(msg));
    };
    window->onMessage = [this](TestWindow&, UINT msg, WPARAM wParam, LPARAM, BOOL& handled) -> LRESULT {
      handled = msg == WM_TIMER && wParam == CDownloadPage::kCountdownTimer;
      if (handled && page) {
        page->OnCountdown();
        counts.push_back(Text(L"btnInstall"));
      }
      return 0;
    };
    ASSERT_NE(window->Open(nullptr, 900, 400), nullptr);
    hwnd = window->GetHWND();
    // Notifications reach the page once it has found its controls, as on the download step.
    auto made = std::make_unique<CDownloadPage>(nullptr, &hwnd, &window->GetPaintManager(), session.get());
    made->FindControls();
    page = std::move(made);
    session->SetViews(nullptr, nullptr, page.get());
    PumpPending();
  }
  void TearDown() override {
    session->SetViews(nullptr, nullptr, nullptr);
    page.reset();
    if (window && window->GetHWND()) DestroyWindow(window->GetHWND());
    PumpPending();
    session.reset();
    CPaintManagerUI::EnableProbe(false);
  }
  std::wstring Text(const wchar_t* name) { return window->Find(name)->GetText().GetData(); }
  CDbTaskUI* Panel() { return static_cast<CDbTaskUI*>(window->Find(L"dbTask")->GetInterface(L"DbTaskUI")); }
  // The WinPE component and an image on disk and the download step shown: "btnInstall" enabled.
  void ReadyToInstall() {
    pe.sFileName = L"pe.iso";
    pe.nFileSize = 700;
    program.Write(L"PE\\pe.iso", std::string(700, 'p'));
    auto* image = new DownloadTaskRecord(L"Win10 64位 专业版", L"2021-01-01", L"win10.gho", 5000, L"http://x/win10.gho", 64);
    images.push_back(image);
    program.Write(L"gho-relm\\win10.gho", std::string(5000, 'i'));
    image->localPath = params->m_sImageFolder + L"win10.gho";
    image->state = DownloadTaskRecord::kPresent;
    session->SetChosenImage(image);
    ASSERT_TRUE(session->BeginDownloadPage());
    ASSERT_TRUE(PumpUntil([this] { return window->Find(L"btnInstall")->IsEnabled(); }, 5000));
  }
  bool WaitUntilIdle() { return PumpUntil([this] { return !session->IsInstallBusy(); }, 30000); }
  std::vector<std::string> Steps() {
    EXPECT_TRUE(sender->Finish(30000));
    std::vector<std::string> steps;
    for (const statsserver::Report& r : stats.Read().reports) steps.push_back(r.Value("step") + "=" + r.Value("auto"));
    return steps;
  }

  FakeMachine machine;
  RecordingPreparer preparer;
  TempFolder program;
  std::shared_ptr<CGlobalParam> params;
  statsserver::Session stats;
  std::shared_ptr<CFixedPoint> sender;
  DownloadTaskList images;
  PeComponentInfo pe;
  std::unique_ptr<CInstallSession> session;
  std::unique_ptr<TestWindow> window;
  HWND hwnd = nullptr;
  std::unique_ptr<CDownloadPage> page;
  std::vector<bool> answers;
  std::vector<std::wstring> counts;
};

TEST_F(DownloadPageTest, PlaceholdersAndAutomaticInstallAtStart) {
  CDbTaskUI* panel = Panel();
  EXPECT_EQ(panel->GetNameLabel()->GetText(), L"Windows 10*64");
  EXPECT_EQ(panel->GetSpeedLabel()->GetText(), L"2.0M/s");
  EXPECT_EQ(panel->GetTotalLabel()->GetText(), L"3710.00MB");
  EXPECT_EQ(panel->GetPercentLabel()->GetText(), L"100.00%");
  EXPECT_TRUE(window->Find<COptionUI>(L"optAutoInstall")->IsSelected());
  EXPECT_FALSE(window->Find(L"btnInstall")->IsEnabled());
}

TEST_F(DownloadPageTest, PercentOnlyWithinZeroToHundred) {
  const std::pair<float, const wchar_t*> cases[] = {
      {42.5f, L"42.50%"}, {-1.0f, L"42.50%"}, {0.0f, L"0.00%"}, {100.5f, L"0.00%"}, {100.0f, L"100.00%"}};
  for (const auto& c : cases) {
    page->SetPercent(c.first);
    EXPECT_EQ(Panel()->GetPercentLabel()->GetText(), c.second) << c.first;
  }
}

TEST_F(DownloadPageTest, ARenamedButtonsClickArrivesUnderItsNewName) {
  std::thread worker([this] { page->SetDownButtonState(true); });  // as the multi-download worker does
  worker.join();
  ASSERT_TRUE(PumpUntil([this] { return Panel()->GetDownButton()->GetName() == L"btnDownStart"; }, 5000));
  EXPECT_STREQ(Panel()->GetDownButton()->GetNormalImage(), L"skin\\r\\do\\btnDown-normal.png");
  window->notes.clear();
  window->GetPaintManager().UpdateLayout();
  ClickAt(hwnd, CenterOf(Panel()->GetDownButton()->GetPos()));
  PumpPending();
  const auto& notes = window->notes;
  EXPECT_NE(std::find(notes.begin(), notes.end(), L"click:btnDownStart"), notes.end());
  EXPECT_EQ(std::find(notes.begin(), notes.end(), L"click:btnDownPause"), notes.end());
  EXPECT_EQ(std::count(answers.begin(), answers.end(), true), 0);
}

TEST_F(DownloadPageTest, CountdownArmedFromAWorkerCountsDownOnTheWindowsThread) {
  page->EnableInstall(true);
  std::thread worker([this] { page->ArmInstallCountdown(); });
  worker.join();
  // Unchecked during the countdown: it stops and the button reads "立即重装" again.
  ASSERT_TRUE(PumpUntil([this] { return counts.size() >= 2; }, 5000));
  EXPECT_EQ(counts[0], L"立即重装(5)");
  EXPECT_EQ(counts[1], L"立即重装(4)");
  window->GetPaintManager().UpdateLayout();
  ClickAt(hwnd, CenterOf(window->Find(L"optAutoInstall")->GetPos()));
  PumpPending();
  EXPECT_FALSE(window->Find<COptionUI>(L"optAutoInstall")->IsSelected());
  EXPECT_EQ(Text(L"btnInstall"), L"立即重装");
  const size_t ticks = counts.size();
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(counts.size(), ticks);  // no tick after the stop
  EXPECT_EQ(page->GetCountdown(), 4);
}

TEST_F(DownloadPageTest, ACountdownRunToItsEndStartsTheInstallOnce) {
  RecordingRestart restart;
  ReadyToInstall();
  std::thread worker([this] { page->ArmInstallCountdown(); });  // as the download worker's end does
  worker.join();
  ASSERT_TRUE(PumpUntil([this] { return preparer.Count(L"PrepareInstallBoot") > 0; }, 15000));
  ASSERT_TRUE(WaitUntilIdle());
  PumpUntil([] { return false; }, 1500);  // a late tick would show here
  EXPECT_EQ(counts, (std::vector<std::wstring>{L"立即重装(5)", L"立即重装(4)", L"立即重装(3)", L"立即重装(2)",
                                               L"立即重装(1)", L"立即重装(0)"}));
  EXPECT_EQ(preparer.Count(L"PrepareInstallBoot"), 1);
  EXPECT_EQ(restart.Count(), 1);
  EXPECT_EQ(Text(L"btnInstall"), L"等待安装...");
  EXPECT_FALSE(window->Find(L"btnInstall")->IsEnabled());
}

TEST_F(DownloadPageTest, AClickOnInstallDuringTheCountdownStopsItAndInstallsOnce) {
  RecordingRestart restart;
  ReadyToInstall();
  page->ArmInstallCountdown();
  ASSERT_TRUE(PumpUntil([this] { return !counts.empty(); }, 5000));
  window->GetPaintManager().UpdateLayout();
  ClickAt(hwnd, CenterOf(window->Find(L"btnInstall")->GetPos()));
  ASSERT_TRUE(PumpUntil([this] { return preparer.Count(L"PrepareInstallBoot") > 0; }, 15000));
  ASSERT_TRUE(WaitUntilIdle());
  const size_t ticks = counts.size();
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(counts.size(), ticks);
  EXPECT_EQ(preparer.Count(L"PrepareInstallBoot"), 1);
  EXPECT_EQ(restart.Count(), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), true), 1);
}

TEST_F(DownloadPageTest, UncheckingWhileInstallIsDisabledOnlyChangesTheFlagAndReports) {
  page->SetInstallButtonText(L"等待安装...");
  window->GetPaintManager().UpdateLayout();
  ClickAt(hwnd, CenterOf(window->Find(L"optAutoInstall")->GetPos()));
  PumpPending();
  ClickAt(hwnd, CenterOf(window->Find(L"optAutoInstall")->GetPos()));
  PumpPending();
  EXPECT_EQ(Text(L"btnInstall"), L"等待安装...");
  EXPECT_EQ(Steps(), (std::vector<std::string>{"1301=0", "1301=1"}));
}

TEST_F(DownloadPageTest, FailureBoxesLeaveInstallAsTheySay) {
  {
    BoxAnswerer answer({L"btn1"});
    std::thread worker([this] { page->ShowDownloadFailed(L"镜像下载失败，请检查网络后重试！"); });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return answer.answered == 1; }, 10000));
    answer.Join();
    EXPECT_EQ(answer.Text(0, L"reText"), L"镜像下载失败，请检查网络后重试！");
    EXPECT_FALSE(window->Find(L"btnInstall")->IsEnabled());
  }
  {
    BoxAnswerer answer({L"btn1"});
    EXPECT_EQ(page->ShowInstallFailed(), 0);
    answer.Join();
    EXPECT_EQ(answer.Text(0, L"reText"), L"重装失败,请关闭杀毒软件，重新安装！");
    EXPECT_TRUE(window->Find(L"btnInstall")->IsEnabled());
    EXPECT_EQ(Text(L"btnInstall"), L"立即重装");
  }
}

}  // namespace
