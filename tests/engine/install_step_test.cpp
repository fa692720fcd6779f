// The install worker and one whole run of the reinstall engine without
// windows, with the statistics going to the test server. The boot
// preparation and the restart are the recording stand-ins: the real ones
// write at drive roots and end every windowed program of the prefix.
#include "engine/install_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/filesystem.hpp>

#include "core/global_param.h"
#include "core/handle.h"
#include "core/window_messages.h"
#include "engine/install_session.h"
#include "stats/points.h"
#include "stats/sender.h"
#include "tests/engine/fake_views.h"
#include "tests/engine/recording_preparer.h"
#include "tests/stats/stats_server.h"
#include "tests/engine/data_drive_machine.h"
#include "tests/support/fake_machine.h"
#include "tests/support/message_window.h"
#include "tests/support/temp_folder.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Creates any missing parent folders first, then writes the bytes into a new file, replacing one
// that already exists. An empty string leaves a zero-length file, because WriteFile is skipped.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
  boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The steps the service received, in order, with the keys asked for.
std::vector<std::string> Steps(const statsserver::Recorded& r) {
  std::vector<std::string> steps;
  // Keeps one entry per report, in recorded order, so a test can check both order and repeats, as
  // the count of 1323 below does.
  for (const statsserver::Report& rep : r.reports) steps.push_back(rep.Value("step"));
  return steps;
}

// The same name goes into the worker's job, the image record and the expected reset report, so all
// three must stay equal for the comparisons to hold.
const std::wstring kOs = L"Win10 64位 专业版";

class InstallWorkerTest : public testing::Test {
 protected:
  // Turns statistics sending on and printing off before each test. It then starts a sender aimed
  // at this fixture's server, so the reports the worker makes reach stats_.
  void SetUp() override {
    g_bPointSend = true;
    g_bPointPrint = false;
    sender_ = std::make_shared<CFixedPoint>(stats_.Url());
    sender_->Start();
  }

  // Each call builds a new job wired to this fixture's window, preparer, sender and reboot-failure
  // counter. The expected preparer calls repeat the exact paths and target letter set here.
  InstallJob Job() {
    InstallJob job;
    job.osName = kOs;
    job.imagePath = L"D:\\gho-relm\\win10.gho";
    job.peIsoPath = L"D:\\Ko_Relm\\PE\\pe.iso";
    job.targetLetter = L'C';
    job.failureWindow = window_.get();
    job.preparer = &preparer_;
    job.sender = sender_;
    // Counts reboot-failure callbacks; both worker tests expect zero, since neither reaches a
    // restart.
    job.rebootFailed = [this] { ++rebootFailures_; };
    return job;
  }

  statsserver::Session stats_;
  std::shared_ptr<CFixedPoint> sender_;
  // Notes WM_INSTALL_FAILED and what the statistics service held then.
  statsserver::Recorded seenAtFailure_;
  // The callback takes a snapshot of the server's reports when the message arrives, which lets the
  // first test prove order: the end report had to be recorded before the window heard of the
  // failure. stats_ and seenAtFailure_ are declared above this member, so they exist before the
  // callback can run.
  MessageWindow window_{WM_INSTALL_FAILED, [this] { seenAtFailure_ = stats_.Read(); }};
  RecordingPreparer preparer_;
  int rebootFailures_ = 0;
};

TEST_F(InstallWorkerTest, AFailedPreparationIsReportedBeforeTheWindowHearsAndIsTakenBack) {
  RecordingRestart restart;
  // A refused preparation sends the worker down its failure path.
  preparer_.prepareAnswer = false;
  CInstallThread worker(Job());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(window_.Pump());
  EXPECT_EQ(window_.Count(), 1);

  const statsserver::Recorded& seen = seenAtFailure_;
  bool endSeen = false;
  for (const statsserver::Report& r : seen.reports)
    if (r.Value("step") == "1322") endSeen = r.Value("install_succed") == "0";
  EXPECT_TRUE(endSeen) << "the install's end had not reached the service";
  // The success report is still prepared for the WinPE side, and the boot
  // entry taken back.
  EXPECT_EQ(preparer_.ResetReport(), FixedInstllSecced(kOs).GetParam());
  EXPECT_THAT(preparer_.Calls(),
              ElementsAre(L"InitImagePaths D:\\Ko_Relm\\PE\\pe.iso", L"PrepareInstallBoot C D:\\gho-relm\\win10.gho",
                          L"WriteResetConfig", L"RemoveOtherConfigIni", L"UndoInstallBoot C"));
  EXPECT_EQ(restart.Count(), 0);
  EXPECT_EQ(rebootFailures_, 0);
}

TEST_F(InstallWorkerTest, AStopLetsThePreparationFinishAndEndsWithoutRestart) {
  RecordingRestart restart;
  // Both events are manual-reset and start unsignalled. The worker sets entered once it is inside
  // the preparation, and hold keeps it there until the stop has been requested.
  UniqueHandle hold(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  preparer_.holdPrepare = hold.get();
  preparer_.prepareEntered = entered.get();
  CInstallThread worker(Job());
  ASSERT_TRUE(worker.Start());
  ASSERT_EQ(WaitForSingleObject(entered.get(), 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(worker.IsInstalling());
  // The stop is asked for while the preparation is held, so the worker can only see it afterwards;
  // setting hold then lets the preparation run to its end.
  worker.RequestStop();
  SetEvent(hold.get());
  // Polls every 10 ms for up to about 30 seconds (3000 × 10 ms) instead of joining the worker.
  for (int i = 0; i < 3000 && worker.IsInstalling(); ++i) Sleep(10);
  EXPECT_FALSE(worker.IsInstalling());
  // A last call of RemoveOtherConfigIni, with no UndoInstallBoot as in the failure test, shows the
  // worker stopped after preparing and did not take the boot entry back.
  EXPECT_EQ(preparer_.Calls().back(), L"RemoveOtherConfigIni");
  EXPECT_EQ(restart.Count(), 0);
  EXPECT_EQ(rebootFailures_, 0);
  // A 100 ms pump that sees no message confirms that a stop is not reported as a failure.
  EXPECT_FALSE(window_.Pump(100));
}

// ---- the engine end to end, without windows ----------------------------------------------

class EngineRunTest : public testing::Test {
 protected:
  void SetUp() override {
    g_bPointSend = true;
    g_bPointPrint = false;
    // The config is written into the program folder before CGlobalParam is built from that folder.
    program_.Write(L"config.ini", "[service]\r\nreport_key=quebarilto908172\r\n");
    params_ = std::make_shared<CGlobalParam>(program_.path());
    // The machine is described from the loaded params, so params_ must already exist.
    DescribeDataDriveMachine(machine_, *params_);
    sender_ = std::make_shared<CFixedPoint>(stats_.Url());
    sender_->Start();
    user_ = temp_ / L"user";
    // Three user files: a small desktop note, a 10000-byte document whose size is checked in the
    // backup, and a file in a nested folder with a space in its name, whose copy is checked too.
    WriteBytes(user_ + L"\\Desktop\\note.txt", "note");
    WriteBytes(user_ + L"\\Documents\\report.doc", std::string(10000, 'r'));
    WriteBytes(user_ + L"\\Documents\\Tencent Files\\12345\\msg.db", "chat");
  }

  InstallEnvironment Environment() {
    InstallEnvironment env;
    env.params = params_;
    env.sender = sender_;
    env.preparer = &preparer_;
    // Only csidl 0 and 5 get the fake Desktop and Documents folders; any other id gets an empty
    // path.
    env.specialFolder = [this](int csidl) {
      return csidl == 0 ? user_ + L"\\Desktop" : csidl == 5 ? user_ + L"\\Documents" : std::wstring();
    };
    return env;
  }

  TempFolder program_;
  TempFolder temp_;
  std::wstring user_;
  FakeMachine machine_;
  std::shared_ptr<CGlobalParam> params_;
  statsserver::Session stats_;
  std::shared_ptr<CFixedPoint> sender_;
  RecordingPreparer preparer_;
};

TEST_F(EngineRunTest, BackupCountdownInstallAndRestart) {
  // Runs the whole flow twice, first with the restart accepted and then refused. The state shared
  // across rounds (server, preparer, sender) is reset at the top or at the bottom of each round.
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "restart accepted" : "restart refused");
    stats_.Clear();
    preparer_.Clear();
    // Built anew in each round, so its count starts at zero.
    RecordingRestart restart(accepted);
    FakeViews views;
    MessageWindow window(WM_INSTALL_FAILED);
    views.frame = window.get();
    // The application object's records, and its controller after them.
    DownloadTaskList images;
    PeComponentInfo pe;
    CInstallSession session(&images, &pe, Environment());
    session.SetViews(&views, &views, &views);

    // What the catalogue and the check left: the image and the WinPE
    // component complete on disk.
    pe.sFileName = L"pe.iso";
    pe.nFileSize = 4096;
    WriteBytes(params_->m_sPeFolder + L"pe.iso", std::string(4096, 'p'));
    auto* image = new DownloadTaskRecord(kOs, L"2021-01-01", L"win10.gho", 8192, L"http://x/win10.gho", 64);
    image->localPath = params_->m_sImageFolder + L"win10.gho";
    image->state = DownloadTaskRecord::kPresent;
    WriteBytes(image->localPath, std::string(8192, 'i'));
    images.push_back(image);

    // The choice page's next: the backup, then the download step.
    const std::wstring backup = temp_ / (accepted ? L"bak1" : L"bak2");
    // Each round has its own backup folder, so the second round's existence and size checks cannot
    // pass on the first round's copy.
    session.SetBackupFolder(backup);
    session.SetAutoInstall(true);
    session.SetChosenImage(image);
    ASSERT_TRUE(session.StartBackup(1 | 8));
    ASSERT_TRUE(session.BeginDownloadPage());
    // The backup checks come after this wait, so they run only once the session has reached the
    // countdown.
    ASSERT_TRUE(views.WaitFor(L"ArmInstallCountdown"));
    EXPECT_EQ(views.Last(L"SetBackupLabel"), L"SetBackupLabel 备份成功！");
    EXPECT_TRUE(boost::filesystem::exists(backup + L"\\Documents\\Tencent Files\\12345\\msg.db"));
    EXPECT_EQ(boost::filesystem::file_size(backup + L"\\Documents\\report.doc"), 10000u);
    EXPECT_EQ(views.Count(L"ArmInstallCountdown"), 1);

    // The countdown's end.
    session.StartInstall();
    // The same 30-second poll as in the worker test, here on the session's busy flag.
    for (int i = 0; i < 3000 && session.IsInstallBusy(); ++i) Sleep(10);
    ASSERT_FALSE(session.IsInstallBusy());
    EXPECT_EQ(restart.Count(), 1);
    // Unlike the failure test, WriteConfigBP with the backup folder comes first, and no
    // UndoInstallBoot follows, because the preparation succeeds here.
    EXPECT_THAT(preparer_.Calls(),
                ElementsAre(L"WriteConfigBP " + backup, L"InitImagePaths " + params_->m_sPeFolder + L"pe.iso",
                            L"PrepareInstallBoot S " + image->localPath, L"WriteResetConfig", L"RemoveOtherConfigIni"));
    EXPECT_EQ(views.Count(L"ShowRebootFailed"), accepted ? 0 : 1);
    EXPECT_FALSE(window.Pump(100));  // a refused restart is no failed preparation
    // Waits up to 60 seconds for the sender to deliver its queued reports, so the step counts are
    // not taken while sending is still in progress.
    ASSERT_TRUE(sender_->Finish(60000));
    const std::vector<std::string> steps = Steps(stats_.Read());
    EXPECT_THAT(steps, Contains("1321"));  // the install
    EXPECT_THAT(steps, Contains("1322"));  // its end
    // Step 1323 must appear exactly once when the restart is refused and never when it is
    // accepted.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "1323"), accepted ? 0 : 1);  // the refused restart
    // Detaches the views before they leave scope at the end of the round. The sender, already
    // finished, is replaced by a new started one for the next round.
    session.SetViews(nullptr, nullptr, nullptr);
    sender_ = std::make_shared<CFixedPoint>(stats_.Url());
    sender_->Start();
  }
}

}  // namespace
