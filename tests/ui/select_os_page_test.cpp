// The choice page in the main window: its list, its "next" button's checks and its BIOS question.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "tests/engine/recording_preparer.h"
#include "tests/support/described_folder.h"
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

  // A session whose backups read the test's desktop, and whose install (should a countdown run
  // out) reaches only the recorders.
  InstallEnvironment Environment() {
    boost::filesystem::create_directories(user / L"Desktop");
    user.Write(L"Desktop\\d.txt", "desk");
    InstallEnvironment env;
    env.specialFolder = [this](int csidl) { return csidl == 0 ? user / L"Desktop" : std::wstring(); };
    env.preparer = &preparer;
    return env;
  }

  // The main window of `session` on the choice step, with the desktop's backup going to
  // `folders`\bak (on C:). Until the test ends the system's drive and the install target are S:,
  // so that C: is a drive the install leaves alone, and the downloads go to `folders`.
  void OpenOnChoiceWithBackup(CFrameWnd& frame, CAppSession& session, const TempFolder& folders) {
    Open(frame);
    own = std::make_unique<OwnDrivesAndFolders>(*param, folders);
    session.m_install.SetBackupFolder(folders / L"bak");
    frame.GetReinstallModule()->SetBackupMask(1);
    frame.GetReinstallModule()->SetStep(1);
    PumpPending();
  }
  struct OwnDrivesAndFolders {
    OwnDrivesAndFolders(CGlobalParam& p, const TempFolder& folders)
        : param(p), system(p.m_cSystemDrive), target(p.m_cInstallTarget), images(p.m_sImageFolder),
          pe(p.m_sPeFolder) {
      param.m_cSystemDrive = param.m_cInstallTarget = L'S';
      param.m_sImageFolder = folders / L"gho-relm\\";
      param.m_sPeFolder = folders / L"PE\\";
      boost::filesystem::create_directories(param.m_sImageFolder);
      boost::filesystem::create_directories(param.m_sPeFolder);
    }
    ~OwnDrivesAndFolders() {
      param.m_cSystemDrive = system;
      param.m_cInstallTarget = target;
      param.m_sImageFolder = images;
      param.m_sPeFolder = pe;
    }
    CGlobalParam& param;
    const wchar_t system, target;
    const std::wstring images, pe;
  };

  COsListUI* list = nullptr;
  std::unique_ptr<OwnDrivesAndFolders> own;
  TempFolder user;
  RecordingPreparer preparer;
  RecordingRestart restart;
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

// "btnSelectOsNext" in a main window of its own session for each case: the refusals in their
// order, and on the way on what is started. The image and WinPE folders are the test's own; an
// image "on disk" is a file there, and the downloads are held at their start.
TEST_F(SelectOsPageTest, NextChecksInOrderThenStartsWhatIsMissing) {
  enum Bios { kNoQuestion, kConfirmed, kClosed };
  struct Case {
    const char* name;
    const char* kind;
    bool network;
    bool selected;     // a row is selected
    bool imageOnDisk;  // the chosen image is downloaded (state 3)
    bool peOnDisk;     // the WinPE component is ready
    bool roomShort;    // the image is larger than any drive
    Bios bios;         // a Windows 7 image on a UEFI Windows 10: the question and its answer
    uint32_t mask;     // the backup choice of the check page
    const wchar_t* text;  // the message, or null
    int step;
    bool backup, download;
  };
  const Case cases[] = {
      {"empty list", "empty", true, true, false, false, false, kNoQuestion, 0, CSelectOsPage::kNoImagesText, 1},
      {"no selection", "local", true, false, false, false, false, kNoQuestion, 0, CSelectOsPage::kNoImagesText, 1},
      {"offline", "local", false, true, false, true, false, kNoQuestion, 0, CSelectOsPage::kNoNetworkText, 1},
      {"offline, no WinPE", "local", false, true, true, false, false, kNoQuestion, 0, CSelectOsPage::kNoPeNetworkText, 1},
      {"offline, all on disk", "local", false, true, true, true, false, kNoQuestion, 1, nullptr, 2, true, false},
      {"online, nothing on disk", "local", true, true, false, false, false, kNoQuestion, 0, nullptr, 2, false, true},
      {"online, image on disk", "local", true, true, true, false, false, kNoQuestion, 0, nullptr, 2, false, true},
      {"online, WinPE on disk", "local", true, true, false, true, false, kNoQuestion, 1, nullptr, 2, true, true},
      {"online, all on disk", "local", true, true, true, true, false, kNoQuestion, 0, nullptr, 2, false, false},
      {"no room", "local", true, true, false, true, true, kNoQuestion, 1, L"磁盘容量不足，请检查磁盘空间", 1},
      {"BIOS unlocked", "local", true, true, true, true, false, kConfirmed, 1, nullptr, 2, true, false},
      {"BIOS question closed", "local", true, true, true, true, false, kClosed, 1, nullptr, 1},
  };
  const wchar_t systemDrive = param->m_cSystemDrive, target = param->m_cInstallTarget;
  const std::wstring imageFolder = param->m_sImageFolder, peFolder = param->m_sPeFolder;
  int selNext = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folders;
    CAppSession session(Environment());
    Choose(c.kind, "gate%3D0");
    SetNetwork(true);
    CFrameWnd frame(&session);
    Open(frame);
    // The backup goes to the test's folder on C:, which is neither the system's drive nor the target here.
    param->m_cSystemDrive = param->m_cInstallTarget = L'S';
    param->m_sImageFolder = folders / L"gho-relm\\";
    param->m_sPeFolder = folders / L"PE\\";
    boost::filesystem::create_directories(param->m_sImageFolder);
    boost::filesystem::create_directories(param->m_sPeFolder);
    session.m_install.SetBackupFolder(folders / L"bak");
    frame.GetReinstallModule()->SetBackupMask(c.mask);
    frame.GetReinstallModule()->SetStep(1);
    PumpPending();
    list = Find<COsListUI>(frame, L"oslist");
    if (!c.selected) list->SelectItem(-1);
    PumpPending();
    DownloadTaskRecord* record = list->GetCount() > 0 ? Row(0)->GetRecord() : nullptr;
    if (record && c.imageOnDisk) {
      record->localPath = param->m_sImageFolder + record->file_name;
      std::ofstream(boost::filesystem::path(record->localPath).string(), std::ios::binary) << std::string(record->size, 'i');
      record->state = DownloadTaskRecord::kPresent;
    }
    if (c.peOnDisk)
      std::ofstream(boost::filesystem::path(param->m_sPeFolder + session.m_peInfo.sFileName).string(), std::ios::binary)
          << std::string(session.m_peInfo.nFileSize, 'p');
    if (record && c.roomShort) record->size = 1LL << 60;
    if (record && c.bios != kNoQuestion) {
      record->os_name = L"Win7 64位 旗舰版";
      param->SetOsInfo(L"Win10 64位 专业版", 64);
      param->SetBootMode(L"UEFI");
    } else {
      param->SetOsInfo(L"Win7 64位 旗舰版", 64);
    }
    SetNetwork(c.network);

    std::wstring text;
    opened.clear();
    std::atomic<bool> clicked{false};  // the click's handling has ended: no box is open any more
    std::atomic<bool> finished{false};
    std::thread answerer([&] {
      struct Finished {
        std::atomic<bool>& flag;
        ~Finished() { flag = true; }
      } end{finished};
      HWND box = nullptr;
      while (!box && !clicked) {
        // A box of the system (a refused backup) is read and closed, so that it shows as a wrong text.
        for (const wchar_t* title : {L"提示", L"磁盘容量不足"}) {
          if (HWND system = WaitForProcessWindow(GetCurrentProcessId(), L"#32770", title, 0)) {
            wchar_t buffer[256] = {};
            GetDlgItemTextW(system, 0xFFFF, buffer, 256);
            text = buffer;
            PostMessageW(system, WM_COMMAND, IDOK, 0);
            return;
          }
        }
        box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗", 50);
      }
      if (!box) return;
      WindowState state;
      if (ReadWindowState(box, state) && state.Find(L"reText")) text = state.Find(L"reText")->text;
      if (c.bios != kNoQuestion) {
        for (int i = 0; i < 2; ++i) {  // the tutorial, twice: the box stays
          ClickByName(box, L"btn1");
          Sleep(300);
        }
      }
      ClickByName(box, c.bios == kConfirmed ? L"btn2" : c.bios == kClosed ? L"closebtn" : L"btn1");
    });
    Click(frame, L"btnSelectOsNext");
    clicked = true;
    // The answerer reads window titles, which the window's thread answers: it keeps pumping.
    PumpUntil([&] { return finished.load(); }, 20000);
    answerer.join();
    PumpPending();
    EXPECT_EQ(text, c.text ? c.text : c.bios != kNoQuestion ? CSelectOsPage::kBiosText : L"");
    EXPECT_EQ(opened.size(), c.bios != kNoQuestion ? 2u : 0u);
    EXPECT_EQ(frame.GetReinstallModule()->GetStep(), c.step);
    auto* panel = static_cast<CDbTaskUI*>(Find(frame, L"dbTask")->GetInterface(L"DbTaskUI"));
    EXPECT_EQ(panel->HasBackupBlock(), c.backup);
    EXPECT_EQ(session.m_install.PauseDownload(false), c.download);  // true only when a download worker runs
    if (c.step == 2) {
      // The chosen image's name; "(PE组件)" follows while only the WinPE component is missing.
      const std::wstring expected = record->os_name + (c.imageOnDisk && !c.peOnDisk ? L"(PE组件)" : L"");
      EXPECT_EQ(std::wstring(panel->GetNameLabel()->GetText().GetData()), expected);
      ++selNext;
    }
    // What reached the statistics: one "next" per case that went on.
    EXPECT_TRUE(PumpUntil([&] {
      const std::vector<std::string> steps = Steps();
      return std::count(steps.begin(), steps.end(), std::string("1101")) == selNext;
    }, 10000));
    DestroyWindow(frame.GetHWND());
    PumpPending();
    param->m_cSystemDrive = systemDrive;
    param->m_cInstallTarget = target;
    param->m_sImageFolder = imageFolder;
    param->m_sPeFolder = peFolder;
  }
}

// A backup the controller refuses: its reason is shown, then the first step, where the backup's
// choice and folder are made; nothing was started. From there a good folder goes on.
TEST_F(SelectOsPageTest, ARefusedBackupReturnsToTheFirstStepWithNothingStarted) {
  const struct {
    const wchar_t* folder;  // under the test's folder on C:, the system's drive here; null: none
    const wchar_t* text;
  } cases[] = {
      {L"bak", L"备份目录在将要重装系统的磁盘上，重装时会被清除，请选择其他磁盘上的备份目录！"},
      {nullptr, L"没有可以存放备份的磁盘，请选择备份目录！"},
  };
  Choose("local", "gate%3D0");
  for (const auto& c : cases) {
    TempFolder folders;
    CAppSession session(Environment());
    CFrameWnd frame(&session);
    Open(frame);
    ASSERT_EQ(param->m_cSystemDrive, L'C');
    session.m_install.SetBackupFolder(c.folder ? folders / c.folder : std::wstring());
    frame.GetReinstallModule()->SetBackupMask(1);
    frame.GetReinstallModule()->SetStep(1);
    PumpPending();
    list = Find<COsListUI>(frame, L"oslist");
    std::wstring text;
    std::thread answerer([&] {
      HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"#32770", L"提示");
      if (!box) return;
      wchar_t buffer[256] = {};
      GetDlgItemTextW(box, 0xFFFF, buffer, 256);
      text = buffer;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    Click(frame, L"btnSelectOsNext");
    answerer.join();
    PumpPending();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(frame.GetReinstallModule()->GetStep(), 0);
    auto* panel = static_cast<CDbTaskUI*>(Find(frame, L"dbTask")->GetInterface(L"DbTaskUI"));
    EXPECT_FALSE(panel->HasBackupBlock());
    EXPECT_FALSE(session.m_install.PauseDownload(false));
    EXPECT_EQ(panel->GetNameLabel()->GetText(), L"");

    // Another folder, on a drive the install leaves alone: the backup and the download start.
    const wchar_t systemDrive = param->m_cSystemDrive, target = param->m_cInstallTarget;
    param->m_cSystemDrive = param->m_cInstallTarget = L'S';
    session.m_install.SetBackupFolder(folders / L"other");
    frame.GetReinstallModule()->SetStep(1);
    PumpPending();
    Click(frame, L"btnSelectOsNext");
    PumpPending();
    EXPECT_EQ(frame.GetReinstallModule()->GetStep(), 2);
    EXPECT_TRUE(panel->HasBackupBlock());
    EXPECT_TRUE(session.m_install.PauseDownload(false));
    DestroyWindow(frame.GetHWND());
    PumpPending();
    param->m_cSystemDrive = systemDrive;
    param->m_cInstallTarget = target;
  }
}

// A desktop holding a folder of countless files: after "next" the download step shows the
// backup block at once and the window answers while the worker lists; a stop ends the listing.
TEST_F(SelectOsPageTest, TheWindowAnswersWhileTheBackupListsAFolderOfCountlessFiles) {
  Choose("local", "gate%3D0");
  TempFolder folders;
  CAppSession session(Environment());
  boost::filesystem::create_directories(user / L"Desktop\\many");
  std::atomic<bool> end{false};
  DescribedFolder many(user / L"Desktop\\many", DescribedFolder::Endless(end));
  CFrameWnd frame(&session);
  OpenOnChoiceWithBackup(frame, session, folders);

  // Once the listing is inside the folder, another thread asks the window for its state (the
  // probe waits 5 s for the answer). Unanswered, the folder ends, so that the test goes on.
  std::atomic<bool> asked{false};
  bool answered = false;
  std::thread probe([&] {
    if (WaitForSingleObject(many.Entered(), 30000) == WAIT_OBJECT_0) {
      WindowState state;
      answered = ReadWindowState(frame.GetHWND(), state);
    }
    if (!answered) end = true;
    asked = true;
  });
  Click(frame, L"btnSelectOsNext");
  PumpUntil([&] { return asked.load(); }, 60000);
  probe.join();
  PumpPending();
  EXPECT_TRUE(answered);
  EXPECT_EQ(frame.GetReinstallModule()->GetStep(), 2);
  auto* panel = static_cast<CDbTaskUI*>(Find(frame, L"dbTask")->GetInterface(L"DbTaskUI"));
  ASSERT_TRUE(panel->HasBackupBlock());
  EXPECT_EQ(panel->GetBackupPercentLabel()->GetText(), L"正在统计...");
  EXPECT_TRUE(session.m_install.PauseDownload(false));  // the download runs meanwhile
  SaveScreenshot(L"backup-listing");

  // Stopped while it lists: the worker ends without waiting for the folder's end.
  std::thread rescue([&] {
    for (int i = 0; i < 3000 && !end; ++i) Sleep(10);
    end = true;
  });
  session.m_install.DeleteInstallWorkers();
  const bool stoppedByTheStop = !end;
  end = true;
  rescue.join();
  EXPECT_TRUE(stoppedByTheStop);
  DestroyWindow(frame.GetHWND());
  PumpPending();
}

// A backup folder without room for what the worker found: the refusal comes from the worker and
// goes where a refusal before the start goes: the check page's message, the first step, and the
// download that had begun stopped.
TEST_F(SelectOsPageTest, ARoomRefusalFromTheBackupWorkerReturnsToTheFirstStep) {
  Choose("local", "gate%3D0");
  TempFolder folders;
  CAppSession session(Environment());
  // A file larger than any drive.
  DescribedFolder desktop(user / L"Desktop", [](int64_t n, FolderEntry& entry) {
    entry.name = L"huge.iso";
    entry.size = 1LL << 50;
    return n == 0;
  });
  CFrameWnd frame(&session);
  OpenOnChoiceWithBackup(frame, session, folders);
  std::wstring text;
  std::atomic<bool> closed{false};
  std::thread answerer([&] {
    if (HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"#32770", L"磁盘容量不足", 30000)) {
      wchar_t buffer[256] = {};
      GetDlgItemTextW(box, 0xFFFF, buffer, 256);
      text = buffer;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    closed = true;
  });
  Click(frame, L"btnSelectOsNext");
  PumpUntil([&] { return closed.load(); }, 60000);
  answerer.join();
  PumpUntil([&] { return frame.GetReinstallModule()->GetStep() == 0; }, 10000);
  EXPECT_EQ(text.find(L"分区容量不足，备份所有数据还需"), 0u) << text;
  EXPECT_NE(text.find(L"请检查分区容量后再进行备份！"), std::wstring::npos) << text;
  EXPECT_EQ(frame.GetReinstallModule()->GetStep(), 0);
  EXPECT_FALSE(session.m_install.PauseDownload(false));  // no download worker any more
  EXPECT_FALSE(boost::filesystem::exists(folders / L"bak"));
  DestroyWindow(frame.GetHWND());
  PumpPending();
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
  const std::wstring chosenName = Row(1)->GetRecord()->os_name;
  EXPECT_TRUE(PumpUntil([&] {
    return std::wstring(panel->GetNameLabel()->GetText().GetData()).compare(0, chosenName.size(), chosenName) == 0;
  }, 10000));
  EXPECT_FALSE(panel->HasBackupBlock());
  EXPECT_TRUE(PumpUntil([&] {
    const std::vector<std::string> steps = Steps();
    return std::count(steps.begin(), steps.end(), std::string("1101")) == 1;
  }, 10000));
  DestroyWindow(frame.GetHWND());
}

// While "next" waits for the network test, and again while its BIOS question is open, the image
// list is rebuilt as a new check rebuilds it (a new record for each image). The page goes on with
// the record the list holds under the chosen image's address, never with one it read before.
TEST_F(SelectOsPageTest, NextGoesOnWithTheImageTheListHoldsAfterEachWait) {
  Choose("local", "gate%3D0");
  TempFolder folders;
  CAppSession session(Environment());
  DownloadTaskList replaced;  // the old records, kept so that a read of them is seen instead of a crash
  CFrameWnd frame(&session);
  Open(frame);
  own = std::make_unique<OwnDrivesAndFolders>(*param, folders);
  frame.GetReinstallModule()->SetStep(1);
  PumpPending();
  list = Find<COsListUI>(frame, L"oslist");
  // The first image, a Windows 7 on a UEFI Windows 10, and the WinPE component lie on disk; the
  // catalogue's network test waits out its time.
  DownloadTaskRecord* image = Row(0)->GetRecord();
  image->os_name = L"Win7 64位 旗舰版";
  image->localPath = param->m_sImageFolder + image->file_name;
  std::ofstream(boost::filesystem::path(image->localPath).string(), std::ios::binary) << std::string(image->size, 'i');
  image->state = DownloadTaskRecord::kPresent;
  std::ofstream(boost::filesystem::path(param->m_sPeFolder + session.m_peInfo.sFileName).string(), std::ios::binary)
      << std::string(session.m_peInfo.nFileSize, 'p');
  param->SetOsInfo(L"Win10 64位 专业版", 64);
  param->SetBootMode(L"UEFI");
  const std::string blackhole = testserver::Get("/__test/http/blackhole").body;
  ASSERT_FALSE(blackhole.empty());
  param->m_sCatalogHost = L"127.0.0.1:" + std::wstring(blackhole.begin(), blackhole.end());

  std::atomic<int> rebuilds{0};
  auto rebuild = [&] {
    std::list<DownloadTaskRecord*> fresh;
    for (DownloadTaskRecord* r : session.m_imageList) {
      fresh.push_back(new DownloadTaskRecord(*r));
      r->os_name = L"已被替换";
      r->state = DownloadTaskRecord::kNothing;
    }
    replaced.splice(replaced.end(), session.m_imageList);
    session.m_imageList.splice(session.m_imageList.end(), fresh);
    ++rebuilds;
  };
  std::wstring text;
  std::atomic<bool> finished{false};
  std::thread user([&] {
    // The page takes its choice as the click's handling begins: from then on the window's messages
    // are handled only by the network test's wait.
    for (int i = 0; i < 1000 && rebuilds == 0; ++i) {
      frame.GetPaintManager().RunOnUIThread(nullptr, [&] {
        if (rebuilds == 0 && session.m_install.GetChosenImage()) rebuild();
      });
      Sleep(20);
    }
    if (HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗", 20000)) {
      text = BoxText(box, L"reText");
      if (text == CSelectOsPage::kBiosText) {
        frame.GetPaintManager().RunOnUIThread(nullptr, rebuild);
        for (int i = 0; i < 1000 && rebuilds < 2; ++i) Sleep(10);
        ClickByName(box, L"btn2");
      } else {
        ClickByName(box, L"btn1");
      }
    }
    finished = true;
  });
  Click(frame, L"btnSelectOsNext");
  PumpUntil([&] { return finished.load(); }, 60000);
  user.join();
  PumpPending();
  EXPECT_EQ(text, CSelectOsPage::kBiosText);
  EXPECT_EQ(rebuilds, 2);
  EXPECT_EQ(frame.GetReinstallModule()->GetStep(), 2);
  EXPECT_EQ(session.m_install.GetChosenImage(), session.m_imageList.front());
  auto* panel = static_cast<CDbTaskUI*>(Find(frame, L"dbTask")->GetInterface(L"DbTaskUI"));
  EXPECT_EQ(std::wstring(panel->GetNameLabel()->GetText().GetData()), L"Win7 64位 旗舰版");
  EXPECT_FALSE(session.m_install.PauseDownload(false));  // all on disk: nothing downloads
  DestroyWindow(frame.GetHWND());
  PumpPending();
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
    shows.clear();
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
    EXPECT_EQ(shows, std::vector<int>(2, SW_SHOWMAXIMIZED)) << last;
  }
  DestroyWindow(frame.GetHWND());
}

}  // namespace
