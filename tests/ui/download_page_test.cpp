// The download page over a window with its controls, a real controller (no download running) on a
// described machine with the recording boot preparation, and the statistics of the test's own
// session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/global_param.h"
#include "core/shell.h"
#include "engine/install_session.h"
#include "engine/thunder.h"
#include "stats/sender.h"
#include "tests/duilib/test_window.h"
#include "tests/engine/data_drive_machine.h"
#include "tests/engine/install_fixture.h"
#include "tests/engine/recording_preparer.h"
#include "tests/stats/stats_server.h"
#include "tests/support/box_answerer.h"
#include "tests/support/screen_capture.h"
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
    env.specialFolder = [this](int csidl) -> std::wstring {
      return csidl == 0 ? user / L"Desktop" : csidl == 5 ? user / L"Documents" : std::wstring();
    };
    // Every file named "locked.txt" cannot be read, as a file another program holds open.
    env.backupCopy = [](const wchar_t* source, const wchar_t* target, LPPROGRESS_ROUTINE, void*, BOOL*, DWORD) {
      if (wcsstr(source, L"locked.txt")) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
      }
      return CopyFileW(source, target, FALSE);
    };
    sender = std::make_shared<CFixedPoint>(stats.Url());
    sender->Start();
    env.sender = sender;
    // The scripted engine, with no saved downloads: the re-select box lists them.
    boost::filesystem::create_directories(boost::filesystem::path(params->m_sTempFolder));
    thunder = std::make_shared<CThunder>(EngineOptions(*params));
    ASSERT_TRUE(thunder->Load());
    env.thunder = thunder;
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
        ++ticks;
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
    SetShellOpenFunction(nullptr);
    session->SetViews(nullptr, nullptr, nullptr);
    page.reset();
    if (window && window->GetHWND()) DestroyWindow(window->GetHWND());
    PumpPending();
    session.reset();
    thunder.reset();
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
  TempFolder user;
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
  std::atomic<int> ticks{0};  // countdown ticks the window has handled
  std::shared_ptr<CThunder> thunder;
};

TEST_F(DownloadPageTest, AnEmptyTaskAndAutomaticInstallAtStart) {
  // Until a download begins the panel shows no image and no figures of one (the page is seen
  // behind the boxes that may refuse the download).
  EXPECT_EQ(Text(L"labDownName"), L"");
  EXPECT_EQ(Text(L"labDownSpeed"), L"0.0K/s");
  EXPECT_EQ(Text(L"labDownTotal"), L"0.00MB");
  EXPECT_EQ(Text(L"labDownPercent"), L"0.00%");
  EXPECT_EQ(Panel()->GetProgress()->GetValue(), 0);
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

// The download ends while the re-select box is open. The countdown it arms does not run inside the
// box, so nothing is installed from there; once the box has closed the countdown goes on only for
// the image kept. An image picked in the box is never followed by an install of the old one.
TEST_F(DownloadPageTest, TheCountdownWaitsWhileTheReselectBoxIsOpen) {
  RecordingRestart restart;
  ReadyToInstall();
  auto* other = new DownloadTaskRecord(L"Win7 64位 旗舰版", L"2021-01-01", L"win7.gho", 4000, L"http://x/win7.gho", 64);
  images.push_back(other);
  program.Write(L"gho-relm\\win7.gho", std::string(4000, 'o'));
  other->localPath = params->m_sImageFolder + L"win7.gho";
  other->state = DownloadTaskRecord::kPresent;

  // The user in the box: the download ends meanwhile (its worker's call) and more countdown ticks
  // than it counts reach the window; then another image is picked, or the box is closed.
  auto user = [this](bool pickOther) {
    return std::thread([this, pickOther] {
      HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗");
      if (!box) return;
      session->OnDownloadFinished(DownloadOutcome::kComplete);
      Sleep(300);
      const int before = ticks;
      for (int i = 0; i < 8; ++i) PostMessageW(hwnd, WM_TIMER, CDownloadPage::kCountdownTimer, 0);
      for (int i = 0; i < 500 && ticks < before + 8; ++i) Sleep(10);
      if (pickOther) SaveScreenshot(L"reselect-download-finished");
      WindowState state;
      if (pickOther && ReadWindowState(box, state)) {
        std::vector<RECT> options;
        for (const ControlState& c : state.controls)
          if (c.cls == L"OptionUI") options.push_back(c.rc);
        if (options.size() == 2) ClickAt(box, CenterOf(options[1]));
        Sleep(200);
        ClickByName(box, L"btnOK");
      } else {
        ClickByName(box, L"closebtn");
      }
    });
  };

  std::thread picker = user(true);
  window->Click(L"btnReSelOS");  // returns when the box has closed
  picker.join();
  PumpPending();
  EXPECT_EQ(preparer.Count(L"PrepareInstallBoot"), 0);
  EXPECT_EQ(session->GetChosenImage(), other);
  EXPECT_GE(counts.size(), 8u);
  for (const std::wstring& text : counts) EXPECT_EQ(text, L"立即重装");
  // After the box: the countdown is over for good; the image chosen now waits for the button.
  for (int i = 0; i < 8; ++i) PostMessageW(hwnd, WM_TIMER, CDownloadPage::kCountdownTimer, 0);
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(preparer.Count(L"PrepareInstallBoot"), 0);
  EXPECT_EQ(Text(L"btnInstall"), L"立即重装");
  EXPECT_TRUE(window->Find(L"btnInstall")->IsEnabled());
  SaveScreenshot(L"reselect-another-image-picked");

  // The same, but the box is closed: the countdown starts over and installs the image kept.
  const size_t before = counts.size();
  std::thread closer = user(false);
  window->Click(L"btnReSelOS");
  closer.join();
  PumpPending();
  EXPECT_EQ(preparer.Count(L"PrepareInstallBoot"), 0);
  EXPECT_EQ(session->GetChosenImage(), other);
  ASSERT_TRUE(PumpUntil([this] { return preparer.Count(L"PrepareInstallBoot") > 0; }, 15000));
  ASSERT_TRUE(WaitUntilIdle());
  std::vector<std::wstring> counted;  // the ticks that counted, held ones left out
  for (size_t i = before; i < counts.size(); ++i)
    if (counts[i] != L"立即重装") counted.push_back(counts[i]);
  EXPECT_EQ(counted, (std::vector<std::wstring>{L"立即重装(5)", L"立即重装(4)", L"立即重装(3)", L"立即重装(2)",
                                                L"立即重装(1)", L"立即重装(0)"}));
  const std::vector<std::wstring> calls = preparer.Calls();
  ASSERT_EQ(preparer.Count(L"PrepareInstallBoot"), 1);
  for (const std::wstring& call : calls)
    if (call.compare(0, 18, L"PrepareInstallBoot") == 0) { EXPECT_NE(call.find(other->localPath), std::wstring::npos) << call; }
}

// The backup of the controller, from its worker, on the panel; C: is a data drive here.
TEST_F(DownloadPageTest, TheBackupRunsOnThePanelAndItsFolderOpensQuoted) {
  boost::filesystem::create_directories(user / L"Desktop");
  boost::filesystem::create_directories(user / L"Documents");
  for (int i = 0; i < 40; ++i) user.Write(L"Desktop\\d" + std::to_wstring(i) + L".txt", "desk");
  user.Write(L"Documents\\doc.txt", "doc");
  std::vector<std::wstring> opened;
  SetShellOpenFunction([&opened](const std::wstring& file, const std::wstring& params) {
    opened.push_back(file + L" " + params);
    return true;
  });
  const std::wstring folder = program / L"备份,数据";
  session->SetBackupFolder(folder + L"\\");
  ASSERT_TRUE(session->StartBackup(1 | 8));
  ASSERT_TRUE(PumpUntil([this] { return Panel()->GetBackupPercentLabel() &&
                                        Panel()->GetBackupPercentLabel()->GetText() == L"备份成功！"; }, 20000));
  EXPECT_EQ(Panel()->GetFixedHeight(), 200);
  EXPECT_EQ(Panel()->GetBackupProgress()->GetMaxValue(), 41);
  EXPECT_EQ(Panel()->GetBackupProgress()->GetValue(), 41);
  EXPECT_EQ(Panel()->GetBackupFolderButton()->GetText(), folder.c_str());
  EXPECT_TRUE(window->Find(L"btnInstall") && !window->Find(L"btnInstall")->IsEnabled());  // nothing downloaded

  // A second backup into another folder keeps the one block and names the new folder.
  const int children = Panel()->GetCount();
  const std::wstring other = program / L"第二次";
  session->SetBackupFolder(other);
  ASSERT_TRUE(session->StartBackup(1));
  ASSERT_TRUE(PumpUntil([&] { return Panel()->GetBackupFolderButton()->GetText() == other.c_str(); }, 5000));
  EXPECT_EQ(Panel()->GetCount(), children);
  session->SetBackupFolder(folder);
  window->GetPaintManager().UpdateLayout();
  ClickAt(hwnd, CenterOf(Panel()->GetBackupFolderButton()->GetPos()));
  PumpPending();
  EXPECT_EQ(opened, (std::vector<std::wstring>{L"explorer.exe \"" + folder + L"\""}));
}

// A backup that left files behind: the block names them, and the install asks before it goes on.
TEST_F(DownloadPageTest, AnIncompleteBackupIsShownAndTheInstallAsksFirst) {
  RecordingRestart restart;
  boost::filesystem::create_directories(user / L"Desktop");
  user.Write(L"Desktop\\a.txt", "a");
  user.Write(L"Desktop\\locked.txt", "b");
  session->SetBackupFolder(program / L"bak");
  ASSERT_TRUE(session->StartBackup(1));
  ASSERT_TRUE(PumpUntil([this] {
    return Panel()->GetBackupPercentLabel() && Panel()->GetBackupPercentLabel()->GetText().Find(L"未能备份") >= 0;
  }, 20000));
  EXPECT_EQ(Panel()->GetBackupPercentLabel()->GetText(), L"有1个文件未能备份，见“未备份的文件.txt”");
  ReadyToInstall();
  for (const wchar_t* button : {L"btn2", L"btn1"}) {  // "取消", then "仍要重装"
    BoxAnswerer answer({button});
    window->GetPaintManager().UpdateLayout();
    ClickAt(hwnd, CenterOf(window->Find(L"btnInstall")->GetPos()));
    ASSERT_TRUE(PumpUntil([&] { return answer.answered == 1; }, 10000)) << button;
    answer.Join();
    EXPECT_NE(answer.Text(0, L"reText").find(L"有1个文件未能备份"), std::wstring::npos);
    EXPECT_NE(answer.Text(0, L"reText").find(program / L"bak\\未备份的文件.txt"), std::wstring::npos);
    ASSERT_TRUE(WaitUntilIdle());
  }
  EXPECT_EQ(preparer.Count(L"PrepareInstallBoot"), 1);
}

// A USB disk still attached: the question repeats while it stays; closing the box cancels.
TEST_F(DownloadPageTest, TheUsbQuestionRepeatsAndItsCloseCancelsTheInstall) {
  machine.AddDisk(3).Usb().Removable().Part(L'K', 8 * kGiB);
  ReadyToInstall();
  BoxAnswerer answer({L"btn1", L"closebtn"});
  window->GetPaintManager().UpdateLayout();
  ClickAt(hwnd, CenterOf(window->Find(L"btnInstall")->GetPos()));
  ASSERT_TRUE(PumpUntil([&] { return answer.answered == 2; }, 15000));
  answer.Join();
  EXPECT_EQ(answer.Text(0, L"reText"), L"请拔出U盘或移动硬盘！");
  EXPECT_EQ(answer.Text(1, L"reText"), L"请拔出U盘或移动硬盘！");
  ASSERT_TRUE(WaitUntilIdle());
  PumpPending();
  EXPECT_EQ(preparer.Count(L"PrepareInstallBoot"), 0);
  EXPECT_EQ(Text(L"btnInstall"), L"立即重装");
  EXPECT_TRUE(window->Find(L"btnInstall")->IsEnabled());
}

// The restart refused: the install worker tells the page and ends without waiting for the user.
TEST_F(DownloadPageTest, ARefusedRestartIsToldWhileTheInstallWorkerHasEnded) {
  RecordingRestart restart(false);
  ReadyToInstall();
  std::atomic<bool> endedBeforeTheAnswer{false};
  std::wstring shown;
  std::thread answerer([&] {
    HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗", 20000);
    for (int i = 0; i < 1000 && session->IsInstallBusy(); ++i) Sleep(10);
    endedBeforeTheAnswer = box && !session->IsInstallBusy();
    WindowState state;
    if (box && ReadWindowState(box, state) && state.Find(L"reText")) shown = state.Find(L"reText")->text;
    if (box) ClickByName(box, L"btn1");
  });
  session->StartInstall();
  PumpUntil([&] { return endedBeforeTheAnswer.load(); }, 20000);
  answerer.join();
  PumpPending();
  EXPECT_TRUE(endedBeforeTheAnswer);
  EXPECT_EQ(shown, L"重启失败，请手动重启电脑");
  EXPECT_EQ(restart.Count(), 1);
  EXPECT_EQ(preparer.Count(L"UndoInstallBoot"), 0);  // the prepared boot stays for a restart by hand
}

TEST_F(DownloadPageTest, NoRoomForTheImageCopyIsTold) {
  BoxAnswerer answer({L"btn1"});
  page->ShowNoRoomForImage();
  answer.Join();
  EXPECT_EQ(answer.Text(0, L"reText"), L"磁盘空间不足，请保证除软件所在磁盘外的至少有5G的剩余空间！");
}

TEST_F(DownloadPageTest, ATargetThatIsNoLongerALocalPartitionIsTold) {
  std::wstring shown;
  std::thread answerer([&] {
    HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗", 20000);
    WindowState state;
    if (box && ReadWindowState(box, state) && state.Find(L"reText")) shown = state.Find(L"reText")->text;
    SaveScreenshot(L"install-target-not-usable");
    if (box) ClickByName(box, L"btn1");
  });
  page->ShowTargetNotUsable(L'D');
  answerer.join();
  EXPECT_EQ(shown,
            L"重装失败，D盘已不是本机硬盘上的分区（可能是光驱、网络磁盘、可移动磁盘或已被移除），请重新打开软件选择安装磁盘！");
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
  // From the install worker: what it changed at boot could not all be put
  // back. The box names what the restore needs (the kept original boot
  // manager, or else the record of the changes), never a record as the
  // original, and with nothing kept says only what is left.
  struct BootCase {
    const wchar_t* kept;
    const wchar_t* text;
  };
  const BootCase bootCases[] = {
      {L"C:\\VardeloBoot\\bootmgfw-original.efi",
       L"重装失败，启动设置未能全部恢复，未恢复的部分保持原样！恢复所需的文件保存在“C:\\VardeloBoot\\bootmgfw-"
       L"original.efi”，请勿删除。"},
      {L"C:\\VardeloBoot\\boot-undo.txt",
       L"重装失败，启动设置未能全部恢复，未恢复的部分保持原样！恢复所需的文件保存在“C:\\VardeloBoot\\boot-undo."
       L"txt”，请勿删除。"},
      {L"", L"重装失败，启动设置未能全部恢复，未恢复的部分保持原样。"},
  };
  for (const BootCase& c : bootCases) {
    page->EnableInstall(false);
    BoxAnswerer answer({L"btn1"});
    std::thread worker([this, &c] { page->ShowBootNotRestored(c.kept); });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return answer.answered == 1; }, 10000));
    answer.Join();
    EXPECT_EQ(answer.Text(0, L"reText"), c.text);
    EXPECT_TRUE(window->Find(L"btnInstall")->IsEnabled());
    EXPECT_EQ(Text(L"btnInstall"), L"立即重装");
  }
}

}  // namespace
