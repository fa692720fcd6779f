// The controller's backup, install and image-only download steps on
// described machines, with fake pages, the recording boot preparation and
// the recording restart. Backups copy between temporary trees on C: (the
// test prefix's own drive); the machine says which letters exist and how
// much room they have.
#include "engine/install_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include <boost/filesystem.hpp>

#include "core/file_io.h"
#include "core/global_param.h"
#include "stats/sender.h"
#include "tests/engine/fake_views.h"
#include "tests/engine/recording_preparer.h"
#include "tests/engine/data_drive_machine.h"
#include "core/handle.h"
#include "tests/support/fake_copy.h"
#include "tests/support/fake_machine.h"
#include "tests/support/file_tree.h"
#include "tests/support/folder_link.h"
#include "tests/support/linked_letters.h"
#include "tests/support/temp_folder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ToUtf8(const std::wstring& s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

// A UTF-16 text file without its byte order mark.
std::wstring ReadText(const std::wstring& path) {
  const std::string bytes = ReadBytes(path);
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return L"<not UTF-16>";
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / sizeof(wchar_t));
}

bool FileExistsW(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The folders directly inside `folder`.
std::set<std::wstring> SubFolders(const std::wstring& folder) {
  std::set<std::wstring> names;
  boost::system::error_code ec;
  for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (boost::filesystem::is_directory(it->status())) names.insert(it->path().filename().wstring());
  return names;
}

// An image-only download worker that runs until it is told to end.
class StandInIsoWorker : public CThreadBase {
 public:
  explicit StandInIsoWorker(HANDLE end) : end_(end) {}
  ~StandInIsoWorker() override { StopAndWait(300); }
  void Run() override {
    const HANDLE waits[] = {end_, StopEvent()};
    WaitForMultipleObjects(2, waits, FALSE, 30000);
  }

 private:
  HANDLE end_;
};

class InstallOpsTest : public testing::Test {
 protected:
  void SetUp() override {
    g_bPointSend = false;  // the sender is never reached in these tests
    program_.Write(L"config.ini", "[service]\r\nreport_key=quebarilto908172\r\n");
    params_ = std::make_shared<CGlobalParam>(program_.path());
    DescribeDataDriveMachine(machine_, *params_);
    sender_ = std::make_shared<CFixedPoint>(L"http://127.0.0.1:9/api-enhanced-reset/reset");
    user_ = temp_ / L"user";
    WriteBytes(user_ + L"\\Desktop\\d.txt", "desk");
    WriteBytes(user_ + L"\\Documents\\doc.txt", "doc");
    WriteBytes(user_ + L"\\Documents\\Tencent Files\\q.db", "chat");
    WriteBytes(user_ + L"\\Favorites\\f.url", "fav");
    pe_.sFileName = L"pe.iso";
    pe_.nFileSize = 700;
    image_ = new DownloadTaskRecord(L"Win10 64位 专业版", L"2021-01-01", L"win10.gho", 5000, L"http://x/win10.gho", 64);
    images_.push_back(image_);
    NewSession();
  }

  void TearDown() override { DeleteSession(); }

  InstallEnvironment Environment() {
    InstallEnvironment env;
    env.params = params_;
    env.sender = sender_;
    env.preparer = &preparer_;
    env.specialFolder = [this](int csidl) -> std::wstring {
      switch (csidl) {
        case 0: return user_ + L"\\Desktop";
        case 5: return user_ + L"\\Documents";
        case 6: return user_ + L"\\Favorites";
      }
      return std::wstring();
    };
    env.isoDownloadWorker = [this](CInstallSession*, const std::list<DownloadTaskRecord*>&,
                                   const std::wstring&) -> std::unique_ptr<CThreadBase> {
      ++isoWorkers_;
      return std::make_unique<StandInIsoWorker>(isoEnd_.get());
    };
    return env;
  }
  void NewSession() {
    session_ = std::make_unique<CInstallSession>(&images_, &pe_, Environment());
    session_->SetViews(&views_, &views_, &views_);
  }
  void DeleteSession() {
    if (session_) session_->SetViews(nullptr, nullptr, nullptr);
    session_.reset();
  }

  // The WinPE component and the image on disk, the download step shown:
  // the downloads are complete and "btnInstall" enabled.
  void ReadyToInstall() {
    WriteBytes(params_->m_sPeFolder + pe_.sFileName, std::string(700, 'p'));
    image_->localPath = params_->m_sImageFolder + image_->file_name;
    WriteBytes(image_->localPath, std::string(5000, 'i'));
    image_->state = DownloadTaskRecord::kPresent;
    session_->SetChosenImage(image_);
    ASSERT_TRUE(session_->BeginDownloadPage());
    ASSERT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 1");
  }

  bool WaitUntilIdle() {
    for (int i = 0; i < 3000 && session_->IsInstallBusy(); ++i) Sleep(10);
    return !session_->IsInstallBusy();
  }

  FakeMachine machine_;
  TempFolder temp_;
  TempFolder program_;
  std::wstring user_;
  std::shared_ptr<CGlobalParam> params_;
  std::shared_ptr<CFixedPoint> sender_;
  RecordingPreparer preparer_;
  RecordingRestart restart_;
  UniqueHandle isoEnd_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  int isoWorkers_ = 0;
  DownloadTaskList images_;
  PeComponentInfo pe_;
  DownloadTaskRecord* image_ = nullptr;
  FakeViews views_;
  std::unique_ptr<CInstallSession> session_;
};

// ---- the backup --------------------------------------------------------------------------

TEST_F(InstallOpsTest, TheMaskChoosesTheFoldersAndEachBackupStartsFromAFreshList) {
  struct Case {
    uint32_t mask;
    std::set<std::wstring> folders;
  };
  const Case cases[] = {
      {1 | 8 | 2, {L"Desktop", L"Documents"}},  // the chat files come inside the documents
      {2, {L"Tencent Files"}},
      {4 | 1, {L"Desktop", L"Favorites"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const std::wstring backup = temp_ / (L"bak" + std::to_wstring(++n));
    session_->SetBackupFolder(backup);
    ASSERT_TRUE(session_->StartBackup(c.mask));
    ASSERT_TRUE(views_.WaitForCount(L"SetBackupLabel 备份成功！", n));
    EXPECT_EQ(SubFolders(backup), c.folders);
    EXPECT_EQ(preparer_.Calls().back(), L"WriteConfigBP " + backup);
  }
  EXPECT_TRUE(FileExistsW(temp_ / L"bak1\\Documents\\Tencent Files\\q.db"));
}

TEST_F(InstallOpsTest, ABackupFolderThatCannotBeUsedIsRefused) {
  params_->m_cInstallTarget = L'T';
  machine_.AddDisk(1).Part(L'T', 100 * kGiB);
  // Second letters for folders of the target and of the system drive (subst).
  machine_.Subst(L'X', L'T');
  machine_.Subst(L'Y', L'S');
  const std::wstring cases[] = {
      L"",                                 // no drive qualified
      L"t:\\bak",                          // the drive the install overwrites, in lower case
      L"S:\\bak",                          // the system drive
      L"X:\\bak",                          // the target under another letter
      L"y:\\bak",                          // the system drive under another letter
      temp_ / L"bak \U0001F600",           // a name the ANSI code page cannot hold
  };
  for (const std::wstring& folder : cases) {
    SCOPED_TRACE(ToUtf8(folder));
    views_.Clear();
    session_->SetBackupFolder(folder);
    EXPECT_FALSE(session_->StartBackup(1));
    EXPECT_EQ(views_.Count(L"ShowBackupFolderRefused"), 1);
    EXPECT_EQ(views_.Count(L"ShowBackupProgress"), 0);
    EXPECT_EQ(views_.Count(L"EnableInstall"), 0);
  }
}

TEST_F(InstallOpsTest, OnTheProgramsDriveTheDownloadsCountAgainstTheBackupsRoom) {
  FakeMachine tight;
  tight.SetSystemDirectory(L"S:\\Windows\\system32");
  tight.AddDisk(0).Part(L'S', 100 * kGiB).Part(L'C', 100 * kGiB).Free(1);
  tight.AddDisk(1).Part(L'Q', 100 * kGiB).Free(1);
  session_->SetChosenImage(image_);
  const int64_t sources = 4;  // Desktop\d.txt
  struct Case {
    std::wstring folder;
    bool peReady;
    int64_t missing;
  };
  const std::wstring lower = L"c" + (temp_ / L"bak").substr(1);
  const Case cases[] = {
      {temp_ / L"bak", false, sources + 5000 + 700 - 1},  // the image, even downloaded, and the WinPE file
      {lower, true, sources + 5000 - 1},                  // "c:" is "C:"; the WinPE file is there
      {L"Q:\\bak", false, sources - 1},                   // another drive: the backup alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.folder));
    views_.Clear();
    boost::filesystem::remove(params_->m_sPeFolder + pe_.sFileName);
    if (c.peReady) WriteBytes(params_->m_sPeFolder + pe_.sFileName, std::string(700, 'p'));
    session_->SetBackupFolder(c.folder);
    // The block shows at once; the refusal comes from the worker once the folders are listed,
    // through the download page, and no backup follows.
    EXPECT_TRUE(session_->StartBackup(1));
    ASSERT_TRUE(views_.WaitFor(L"ShowBackupRefused"));
    EXPECT_THAT(views_.Texts(), ElementsAre(L"ShowBackupProgress " + c.folder, L"SetBackupLabel 正在统计...",
                                            L"EnableInstall 0", L"ShowBackupRefused " + std::to_wstring(c.missing)));
    EXPECT_EQ(views_.Count(L"SetBackupLabel"), 1);
    EXPECT_EQ(preparer_.Count(L"WriteConfigBP"), 0);
  }
  // The page drops the refused backup: no backup runs any more, and the flow goes on without
  // one, the install enabled once the downloads are there.
  session_->AbandonRefusedBackup();
  EXPECT_EQ(views_.Count(L"ArmInstallCountdown"), 0);
  ReadyToInstall();
}

// A folder the backup cannot list makes the backup incomplete: its path and the system's reason
// are in the saved list and the count, so no countdown is armed and the install asks first.
// The documents' links are left out without a word.
// A folder that cannot be listed and a folder link the user made (not followed: its target may
// lie anywhere) make the backup incomplete; Windows' own compatibility junctions (hidden and
// system, refusing every listing) stay silent.
TEST_F(InstallOpsTest, AFolderTheBackupCannotListOrAUsersFolderLinkMakesItIncomplete) {
  WriteBytes(user_ + L"\\Documents\\locked\\hidden.txt", "hidden");
  WriteBytes(temp_ / L"elsewhere\\music\\song.mp3", "song");
  WriteBytes(temp_ / L"elsewhere\\work\\plan.docx", "plan");
  FolderLink compatibility(user_ + L"\\Documents\\My Music", L"..\\..\\elsewhere\\music");
  ASSERT_TRUE(compatibility.made());
  ASSERT_TRUE(SetFileAttributesW((user_ + L"\\Documents\\My Music").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  FolderLink work(user_ + L"\\Desktop\\Work", L"..\\..\\elsewhere\\work");
  ASSERT_TRUE(work.made());
  UniqueHandle held(HoldFolderUnshared(user_ + L"\\Documents\\locked"));
  ASSERT_TRUE(held);
  ReadyToInstall();
  session_->SetAutoInstall(true);
  const std::wstring backup = temp_ / L"bak";
  session_->SetBackupFolder(backup);
  const int enabled = views_.Count(L"EnableInstall 1");
  ASSERT_TRUE(session_->StartBackup(1 | 8));
  // The label comes first, then the end of the backup enables the install.
  ASSERT_TRUE(views_.WaitForCount(L"EnableInstall 1", enabled + 1));
  EXPECT_EQ(views_.Last(L"SetBackupLabel"), L"SetBackupLabel 有2个文件未能备份，见“未备份的文件.txt”");
  EXPECT_TRUE(FileExistsW(backup + L"\\Documents\\doc.txt"));
  EXPECT_TRUE(FileExistsW(backup + L"\\Desktop\\d.txt"));
  EXPECT_FALSE(FileExistsW(backup + L"\\Documents\\My Music"));
  EXPECT_FALSE(FileExistsW(backup + L"\\Desktop\\Work"));
  EXPECT_EQ(views_.Count(L"ArmInstallCountdown"), 0);
  const std::wstring text = ReadText(backup + L"\\未备份的文件.txt");
  // The system's reason: ERROR_SHARING_VIOLATION.
  EXPECT_THAT(text, HasSubstr(user_ + L"\\Documents\\locked\t"));
  EXPECT_THAT(text, HasSubstr(L"错误 32)"));
  EXPECT_THAT(text, HasSubstr(user_ + L"\\Desktop\\Work\t文件夹链接，未备份其中的文件\r\n"));
  EXPECT_THAT(text, Not(HasSubstr(L"My Music")));

  session_->StartInstall();
  EXPECT_THAT(views_.Last(L"AskInstallDespiteBackup"), HasSubstr(L"AskInstallDespiteBackup 2 "));
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
}

// A drive root, the only source, fills the backup folder itself: a file of the user's named
// like the list of what was not backed up is backed up as it stands, and the list takes a free
// name, which the page and the question give.
TEST_F(InstallOpsTest, TheListOfWhatWasNotBackedUpReplacesNoFileOfTheUsers) {
  ASSERT_TRUE(ResetLinkedLetters());
  WriteBytes(L"W:\\未备份的文件.txt", "the user's own notes");
  WriteBytes(L"W:\\locked.txt", "locked");
  UniqueHandle held(CreateFileW(L"W:\\locked.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  DeleteSession();
  InstallEnvironment env = Environment();
  env.specialFolder = [](int) { return std::wstring(L"W:\\"); };  // the desktop moved to a drive's root
  session_ = std::make_unique<CInstallSession>(&images_, &pe_, env);
  session_->SetViews(&views_, &views_, &views_);
  ReadyToInstall();
  const std::wstring backup = temp_ / L"bak";
  session_->SetBackupFolder(backup);
  const int enabled = views_.Count(L"EnableInstall 1");
  ASSERT_TRUE(session_->StartBackup(1));
  ASSERT_TRUE(views_.WaitForCount(L"EnableInstall 1", enabled + 1));  // the backup's end, after its label
  EXPECT_EQ(views_.Last(L"SetBackupLabel"), L"SetBackupLabel 有1个文件未能备份，见“未备份的文件 (2).txt”");
  EXPECT_EQ(ReadBytes(backup + L"\\未备份的文件.txt"), "the user's own notes");
  EXPECT_THAT(ReadText(backup + L"\\未备份的文件 (2).txt"), HasSubstr(L"W:\\locked.txt\t"));
  session_->StartInstall();
  EXPECT_EQ(views_.Last(L"AskInstallDespiteBackup"),
            L"AskInstallDespiteBackup 1 " + backup + L"\\未备份的文件 (2).txt");
}

TEST(ChooseBackupFolderTest, TakesTheRoomiestOtherDriveAndTheSticksOnlyWithoutASecondDisk) {
  struct Drive {
    wchar_t letter;
    bool usb;
    int64_t free;
  };
  struct Case {
    const char* name;
    std::vector<Drive> drives;
    std::wstring expected;
  };
  const Case cases[] = {
      {"a stick with more room does not count", {{L'C', false, 10}, {L'D', false, 20}, {L'K', true, 900}},
       L"D:\\beifenshuju"},
      {"one local disk: the stick", {{L'C', false, 10}, {L'K', true, 900}}, L"K:\\beifenshuju"},
      {"a tie keeps the earlier letter", {{L'C', false, 99}, {L'D', false, 20}, {L'F', false, 20}},
       L"D:\\beifenshuju"},
      {"nothing qualifies", {{L'C', false, 10}}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    m.SetSystemDirectory(L"C:\\Windows\\system32");
    uint32_t disk = 0;
    for (const Drive& d : c.drives) {
      if (d.usb)
        m.AddDisk(disk++).Usb().Removable().Part(d.letter, 8 * kGiB).Free(d.free * kGiB);
      else
        m.AddDisk(disk++).Part(d.letter, 100 * kGiB).Free(d.free * kGiB);
    }
    DownloadTaskList images;
    PeComponentInfo pe;
    CInstallSession session(&images, &pe);
    EXPECT_EQ(session.GetBackupFolder(), c.expected);
  }
}

// ---- completion: the later of download and backup ----------------------------------------

TEST_F(InstallOpsTest, DownloadAndBackupEndingTogetherArmTheCountdownExactlyOnce) {
  struct Case {
    const char* name;
    bool autoInstall;
    int notCopied;
    int arms;
  };
  const Case cases[] = {
      {"auto install", true, 0, 1},
      {"auto install off", false, 0, 0},
      {"an incomplete backup", true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 40; ++round) {
      DeleteSession();
      views_.Clear();
      NewSession();
      ReadyToInstall();
      session_->SetAutoInstall(c.autoInstall);
      session_->SetBackupDone(false);  // as a started backup does
      BackupResult result;
      result.backupFolder = temp_ / L"bak";
      for (int i = 0; i < c.notCopied; ++i) result.failures.push_back({L"C:\\x.txt", L"locked"});
      HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      std::thread download([&] {
        WaitForSingleObject(go, INFINITE);
        session_->OnDownloadFinished(DownloadOutcome::kComplete);
      });
      std::thread backup([&] {
        WaitForSingleObject(go, INFINITE);
        session_->OnBackupFinished(result);
      });
      SetEvent(go);
      download.join();
      backup.join();
      CloseHandle(go);
      ASSERT_EQ(views_.Count(L"ArmInstallCountdown"), c.arms) << round;
      ASSERT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 1") << round;
    }
  }
}

TEST_F(InstallOpsTest, AfterAnIncompleteBackupTheInstallAsksFirst) {
  ReadyToInstall();
  BackupResult result;
  result.backupFolder = temp_ / L"bak";
  result.failures = {{L"C:\\a.txt", L"locked"}, {L"C:\\b.txt", L"locked"}};
  result.failureListPath = temp_ / L"bak\\list.txt";
  session_->OnBackupFinished(result);
  EXPECT_THAT(views_.Last(L"SetBackupLabel"), HasSubstr(L"2个文件未能备份"));

  session_->StartInstall();
  EXPECT_EQ(views_.Last(L"AskInstallDespiteBackup"), L"AskInstallDespiteBackup 2 " + result.failureListPath);
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
  EXPECT_EQ(views_.Last(L"SetInstallButtonText"), L"SetInstallButtonText 立即重装");
  EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 1");

  views_.installDespiteBackup = true;
  session_->StartInstall();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 1);
}

// ---- the install ---------------------------------------------------------------------------

TEST_F(InstallOpsTest, AnInstallOntoAnotherDriveStartsTheWorkerWhichRestarts) {
  ReadyToInstall();
  session_->StartInstall();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(views_.Count(L"CopyImage"), 0);
  EXPECT_THAT(preparer_.Calls(),
              ElementsAre(L"InitImagePaths " + params_->m_sPeFolder + L"pe.iso",
                          L"PrepareInstallBoot S " + image_->localPath, L"WriteResetConfig", L"RemoveOtherConfigIni"));
  EXPECT_EQ(restart_.Count(), 1);
  // The countdown stops and the button is disabled before anything else.
  const std::vector<std::wstring> texts = views_.Texts();
  const auto stop = std::find(texts.begin(), texts.end(), L"StopInstallCountdown");
  ASSERT_NE(stop, texts.end());
  EXPECT_EQ(*(stop + 1), L"EnableInstall 0");
  EXPECT_EQ(views_.Last(L"SetInstallButtonText"), L"SetInstallButtonText 等待安装...");
}

TEST_F(InstallOpsTest, AStickLeftInAfterTheRequestCancelsTheInstall) {
  machine_.AddDisk(3).Usb().Removable().Part(L'K', 8 * kGiB);
  ReadyToInstall();
  views_.removeUsbAnswer = 0;
  session_->StartInstall();
  EXPECT_EQ(views_.Count(L"AskRemoveUsb"), 1);
  EXPECT_FALSE(session_->IsInstallBusy());
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
  EXPECT_EQ(views_.Last(L"SetInstallButtonText"), L"SetInstallButtonText 立即重装");
  EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 1");
}

TEST_F(InstallOpsTest, TheImageLeavesTheDriveTheInstallOverwritesOntoADriveWithRoom) {
  const int64_t room = 5000 + kGiB;  // the image and the margin
  const int64_t isoRoom = room + 5000;  // an ISO, and the image taken out of it beside the copy
  struct Case {
    const char* name;
    const wchar_t* file;
    wchar_t system;
    int64_t systemFree;
    int64_t otherFree;
    std::wstring target;     // empty: no drive has room
    std::wstring extracted;  // where the image inside an ISO goes
  };
  const Case cases[] = {
      {"the system drive", L"win10.gho", L'S', room, room, L"S:\\win10.gho", L""},
      {"the system drive too full", L"win10.gho", L'S', room - 1, room, L"Q:\\win10.gho", L""},
      {"the system drive is the one overwritten", L"win10.gho", L'C', room, room, L"Q:\\win10.gho", L""},
      {"no room anywhere", L"win10.gho", L'S', room - 1, room - 1, L"", L""},
      {"an ISO and its image on the system drive", L"win10.iso", L'S', isoRoom, isoRoom, L"S:\\win10.iso",
       L"S:\\gho-relm\\ghost.gho"},
      {"room for the ISO alone is not enough", L"win10.iso", L'S', isoRoom - 1, isoRoom, L"Q:\\win10.iso",
       L"Q:\\gho-relm\\ghost.gho"},
      {"no room for an ISO and its image anywhere", L"win10.iso", L'S', isoRoom - 1, isoRoom - 1, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    m.SetSystemDirectory(std::wstring(1, c.system) + L":\\Windows\\system32");
    m.AddDisk(0).Part(L'S', 100 * kGiB).Free(c.systemFree).Part(L'C', 100 * kGiB).Free(c.system == L'C' ? isoRoom : 10);
    m.AddDisk(1).Part(L'Q', 100 * kGiB).Free(c.otherFree);
    params_->m_cSystemDrive = c.system;
    params_->m_cInstallTarget = L'c';  // the program's drive, in lower case
    DeleteSession();
    views_.Clear();
    NewSession();
    image_->file_name = c.file;
    ReadyToInstall();
    const std::wstring source = image_->localPath;
    session_->StartInstall();
    ASSERT_TRUE(WaitUntilIdle());
    if (c.target.empty()) {
      EXPECT_EQ(views_.Count(L"ShowNoRoomForImage"), 1);
      EXPECT_EQ(views_.Count(L"CopyImage"), 0);
      EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
      EXPECT_EQ(views_.Last(L"SetInstallButtonText"), L"SetInstallButtonText 立即重装");
    } else {
      EXPECT_EQ(views_.Last(L"CopyImage"), L"CopyImage " + source + L" -> " + c.target);
      EXPECT_EQ(image_->localPath, c.target);
      // The image to install lies on the copy's drive, never on the target.
      EXPECT_THAT(preparer_.Calls(), ::testing::Contains(L"PrepareInstallBoot C " + c.target +
                                                         (c.extracted.empty() ? L"" : L" -> " + c.extracted)));
      EXPECT_EQ(preparer_.Calls().back(), L"RemoveOtherConfigIni");
    }
    preparer_.Clear();
  }
}

// A second letter for a folder of a drive (subst) is that drive: the image
// leaves the target under any of its letters, and never goes to one of them.
TEST_F(InstallOpsTest, ASecondLetterOfTheTargetCountsAsTheTargetForTheImage) {
  const int64_t room = 5000 + kGiB;
  struct Case {
    const char* name;
    wchar_t target;
    int64_t systemFree;
    std::wstring copy;  // where the image goes
  };
  const Case cases[] = {
      {"the target is a second letter of the program's drive", L'X', room, L"S:\\win10.gho"},
      {"a second letter of the target is no place for the copy", L'C', room - 1, L"Q:\\win10.gho"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    m.SetSystemDirectory(L"S:\\Windows\\system32");
    m.AddDisk(0).Part(L'S', 100 * kGiB).Free(c.systemFree).Part(L'C', 100 * kGiB).Free(room);
    m.AddDisk(1).Part(L'Q', 100 * kGiB).Free(room);
    m.Subst(L'H', L'C');  // before Q: in the order drives are tried
    m.Subst(L'X', L'C');
    params_->m_cSystemDrive = L'S';
    params_->m_cInstallTarget = c.target;
    DeleteSession();
    views_.Clear();
    NewSession();
    ReadyToInstall();
    const std::wstring source = image_->localPath;
    session_->StartInstall();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(views_.Last(L"CopyImage"), L"CopyImage " + source + L" -> " + c.copy);
    EXPECT_THAT(preparer_.Calls(), ::testing::Contains(L"PrepareInstallBoot " + std::wstring(1, c.target) + L" " +
                                                       c.copy));
    preparer_.Clear();
  }
}

// The letter the check page listed is looked at again: one that names no
// partition of a local hard disk by now starts no install, and the user is
// told why.
TEST_F(InstallOpsTest, ATargetThatIsNoLongerALocalPartitionStartsNoInstall) {
  struct Case {
    const char* name;
    std::function<void(FakeMachine&)> arrange;
  };
  const Case cases[] = {
      {"a CD drive", [](FakeMachine& m) { m.OtherDrive(L'T', DRIVE_CDROM); }},
      {"a network drive", [](FakeMachine& m) { m.OtherDrive(L'T', DRIVE_REMOTE); }},
      {"a removable drive", [](FakeMachine& m) { m.AddDisk(1).Removable().Part(L'T', 8 * kGiB); }},
      {"nothing", [](FakeMachine&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    DescribeDataDriveMachine(m, *params_);
    c.arrange(m);
    params_->m_cInstallTarget = L't';
    DeleteSession();
    views_.Clear();
    NewSession();
    ReadyToInstall();
    session_->StartInstall();
    EXPECT_FALSE(session_->IsInstallBusy());
    EXPECT_EQ(views_.Count(L"ShowTargetNotUsable T"), 1);
    EXPECT_EQ(views_.Count(L"CopyImage"), 0);
    EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
    EXPECT_EQ(restart_.Count(), 0);
    EXPECT_EQ(views_.Last(L"SetInstallButtonText"), L"SetInstallButtonText 立即重装");
    EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 1");
    preparer_.Clear();
  }
}

TEST_F(InstallOpsTest, AfterAFailedPreparationTheRetryInstallsTheCopyWithoutCopyingAgain) {
  // The copy is made, on D: (a drive of the test prefix): the retry finds it there.
  FakeMachine m;
  m.SetSystemDirectory(L"S:\\Windows\\system32");
  m.AddDisk(0).Part(L'S', 100 * kGiB).Free(10).Part(L'C', 100 * kGiB).Free(10);
  m.AddDisk(1).Part(L'D', 100 * kGiB).Free(100 * kGiB);
  image_->file_name = L"retry-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) + L".gho";
  views_.copyImage = [](const std::wstring& source, const std::wstring& target) {
    return CopyFileW(source.c_str(), target.c_str(), TRUE) != FALSE;
  };
  params_->m_cInstallTarget = L'C';
  ReadyToInstall();
  preparer_.prepareAnswer = false;
  session_->StartInstall();
  ASSERT_TRUE(WaitUntilIdle());
  ASSERT_EQ(views_.Count(L"CopyImage"), 1);
  const std::wstring copy = image_->localPath;
  struct Remove {
    std::wstring path;
    ~Remove() { DeleteFileW(path.c_str()); }
  } remove{copy};
  EXPECT_EQ(copy.substr(0, 3), L"D:\\");
  EXPECT_TRUE(FileExistsW(copy));
  EXPECT_EQ(preparer_.Count(L"UndoInstallBoot"), 1);
  EXPECT_EQ(restart_.Count(), 0);

  preparer_.prepareAnswer = true;
  session_->StartInstall();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(views_.Count(L"CopyImage"), 1);
  EXPECT_EQ(image_->localPath, copy);
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot C " + copy), 2);
  EXPECT_EQ(restart_.Count(), 1);
}

TEST_F(InstallOpsTest, AnIsoAlreadyOffTheTargetNeedsRoomOnlyForItsImageBesideIt) {
  const int64_t room = 5000 + kGiB;  // the image taken out of the ISO and the margin
  TempFolder elsewhere(L"D:\\");
  struct Case {
    const char* name;
    int64_t free;
    bool installs;
  };
  const Case cases[] = {{"room for the image", room, true}, {"too little room", room - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    m.SetSystemDirectory(L"S:\\Windows\\system32");
    m.AddDisk(0).Part(L'S', 100 * kGiB).Free(10).Part(L'C', 100 * kGiB).Free(10);
    m.AddDisk(1).Part(L'D', 100 * kGiB).Free(c.free);
    params_->m_cInstallTarget = L'C';
    DeleteSession();
    views_.Clear();
    NewSession();
    image_->file_name = L"win10.iso";
    ReadyToInstall();
    // Where an earlier attempt of this run copied it.
    image_->localPath = elsewhere / L"win10.iso";
    WriteBytes(image_->localPath, std::string(5000, 'i'));
    session_->StartInstall();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(views_.Count(L"CopyImage"), 0);
    if (c.installs) {
      EXPECT_THAT(preparer_.Calls(), ::testing::Contains(L"PrepareInstallBoot C " + image_->localPath +
                                                         L" -> D:\\gho-relm\\ghost.gho"));
    } else {
      EXPECT_EQ(views_.Count(L"ShowNoRoomForImage"), 1);
      EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
    }
    preparer_.Clear();
  }
}

TEST_F(InstallOpsTest, ATickWhileTheCopyOrTheStickQuestionIsOpenStartsNothingMore) {
  params_->m_cInstallTarget = L'C';
  machine_.AddDisk(3).Usb().Removable().Part(L'K', 8 * kGiB);
  ReadyToInstall();
  int ticks = 0;
  // The stick stays in for the first answer, then is pulled out.
  int asked = 0;
  views_.duringAsk = [&] {
    ++ticks;
    session_->StartInstall();
    if (views_.Count(L"AskRemoveUsb") == 1 && asked++ == 0) machine_.AddDisk(3);  // an empty disk: no letter
  };
  session_->StartInstall();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_GE(ticks, 2);
  EXPECT_EQ(views_.Count(L"CopyImage"), 1);
  EXPECT_EQ(views_.Count(L"StopInstallCountdown"), 1);
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 1);
}

// The install takes only the image that is chosen and whose download completed, looked up again
// after each question: an image picked meanwhile is never replaced by the install of the old one.
TEST_F(InstallOpsTest, TheInstallTakesOnlyTheChosenImageTheDownloadCompleted) {
  auto* other = new DownloadTaskRecord(L"Win7 64位 旗舰版", L"2021-01-01", L"win7.gho", 4000, L"http://x/win7.gho", 64);
  images_.push_back(other);
  // Chosen after the download step had completed for another image (not downloaded itself).
  ReadyToInstall();
  session_->SetChosenImage(other);
  session_->StartInstall();
  EXPECT_FALSE(session_->IsInstallBusy());
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
  EXPECT_EQ(views_.Last(L"SetInstallButtonText"), L"SetInstallButtonText 立即重装");

  // Picked in the re-select box while the install's question about a stick is open; the stick
  // is pulled out meanwhile.
  other->localPath = params_->m_sImageFolder + other->file_name;
  WriteBytes(other->localPath, std::string(4000, 'o'));
  other->state = DownloadTaskRecord::kPresent;
  machine_.AddDisk(3).Usb().Removable().Part(L'K', 8 * kGiB);
  ReadyToInstall();
  views_.reselectAnswer = other->url;
  views_.duringAsk = [&] {
    views_.duringAsk = nullptr;
    session_->ReselectOs();
    machine_.AddDisk(3);  // an empty disk: no letter
  };
  session_->StartInstall();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(views_.Count(L"AskRemoveUsb"), 1);
  EXPECT_EQ(session_->GetChosenImage(), other);
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
  EXPECT_EQ(views_.Last(L"SetInstallButtonText"), L"SetInstallButtonText 立即重装");
  // The new image installs when asked.
  session_->StartInstall();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_THAT(preparer_.Calls(), testing::Contains(HasSubstr(L"PrepareInstallBoot S " + other->localPath)));
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 1);
}

// The copy never takes the place of a file on the drive that receives it: it goes beside it
// under a free name, which the install takes; a copy that fails leaves that file as it was and
// nothing of its own.
TEST_F(InstallOpsTest, TheImageCopyGoesBesideAFileOfItsNameOnTheReceivingDrive) {
  ASSERT_TRUE(ResetLinkedLetters());
  FakeMachine m;
  m.SetSystemDirectory(L"S:\\Windows\\system32");
  m.AddDisk(0).Part(L'S', 100 * kGiB).Free(10).Part(L'C', 100 * kGiB).Free(10);
  m.AddDisk(1).Part(L'W', 100 * kGiB).Free(10 * kGiB);
  params_->m_cInstallTarget = L'C';
  WriteBytes(L"W:\\win10.gho", "the user's win10.gho");
  WriteBytes(L"W:\\win10 (2).gho", "another of the user's");
  const std::vector<std::wstring> before = FilesBelow(L"W:\\");
  FakeCopy copy;
  views_.copyImage = [&copy](const std::wstring& source, const std::wstring& target) {
    CFileCopier copier(source, target, nullptr, nullptr, copy, CFileCopier::TargetRule::kNewFile);
    return copier.Start() && copier.WaitForEnd(10000) && copier.Succeeded();
  };
  ReadyToInstall();
  const std::wstring source = image_->localPath;
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "the copy fails" : "the copy succeeds");
    copy.failAfter = fails ? 2000 : -1;
    session_->StartInstall();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(views_.Last(L"CopyImage"), L"CopyImage " + source + L" -> W:\\win10 (3).gho");
    EXPECT_EQ(ReadBytes(L"W:\\win10.gho"), "the user's win10.gho");
    EXPECT_EQ(ReadBytes(L"W:\\win10 (2).gho"), "another of the user's");
    if (fails) {
      EXPECT_EQ(FilesBelow(L"W:\\"), before);
      EXPECT_EQ(image_->localPath, source);
      EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
    } else {
      EXPECT_EQ(ReadBytes(L"W:\\win10 (3).gho"), std::string(5000, 'i'));
      EXPECT_EQ(image_->localPath, L"W:\\win10 (3).gho");
      EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot C W:\\win10 (3).gho"), 1);
    }
  }
}

// An image deleted or changed since its download (by the user, by an antivirus program) is no
// longer downloaded: nothing is copied or prepared for it, its check mark goes, and the user is
// told to download it again.
TEST_F(InstallOpsTest, AnImageGoneSinceItsDownloadIsNotInstalledAndNoLongerDownloaded) {
  struct Case {
    const char* name;
    wchar_t target;  // the install target; C: is the program's drive, whose image is copied off
    std::function<void(const std::wstring&)> change;
  };
  const Case cases[] = {
      {"deleted", L'S', [](const std::wstring& image) { DeleteFileW(image.c_str()); }},
      {"deleted, the target the program's drive", L'C', [](const std::wstring& image) { DeleteFileW(image.c_str()); }},
      {"cut short", L'S', [](const std::wstring& image) { WriteBytes(image, std::string(4000, 'i')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params_->m_cInstallTarget = c.target;
    DeleteSession();
    views_.Clear();
    preparer_.Clear();
    NewSession();
    ReadyToInstall();
    const std::wstring image = image_->localPath;
    WriteBytes(image + L".checked", "size=5000\r\n");
    c.change(image);
    session_->StartInstall();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(views_.Count(L"CopyImage"), 0);
    EXPECT_EQ(preparer_.Count(L"InitImagePaths"), 0);
    EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
    EXPECT_EQ(image_->state, DownloadTaskRecord::kNothing);
    EXPECT_TRUE(image_->localPath.empty());
    EXPECT_FALSE(FileExistsW(image + L".checked"));
    EXPECT_THAT(views_.Last(L"ShowDownloadFailed"), HasSubstr(L"镜像文件"));
    EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 0");
    EXPECT_FALSE(session_->IsDownloadComplete());
  }
}

// A failed preparation whose undo could not put everything back (the EFI partition could not be
// mounted again): the user learns where the original is kept.
TEST_F(InstallOpsTest, AnUndoThatCannotPutTheBootFilesBackSaysWhereTheOriginalIsKept) {
  ReadyToInstall();
  preparer_.prepareAnswer = false;
  preparer_.undoAnswer = false;
  session_->StartInstall();
  ASSERT_TRUE(WaitUntilIdle());
  ASSERT_TRUE(views_.WaitFor(L"ShowBootNotRestored"));
  EXPECT_EQ(views_.Last(L"ShowBootNotRestored"), L"ShowBootNotRestored " + preparer_.keptBootFiles);
  EXPECT_EQ(preparer_.Count(L"UndoInstallBoot"), 1);
  EXPECT_EQ(restart_.Count(), 0);
}

TEST_F(InstallOpsTest, AFailedCopyStartsNoWorker) {
  params_->m_cInstallTarget = L'C';
  ReadyToInstall();
  const std::wstring source = image_->localPath;
  views_.copyAnswer = false;
  session_->StartInstall();
  EXPECT_EQ(views_.Count(L"CopyImage"), 1);
  EXPECT_FALSE(session_->IsInstallBusy());
  EXPECT_EQ(preparer_.Count(L"PrepareInstallBoot"), 0);
  EXPECT_EQ(image_->localPath, source);
  EXPECT_EQ(views_.Last(L"SetInstallButtonText"), L"SetInstallButtonText 立即重装");
}

// ---- the image-only download ------------------------------------------------------------

TEST_F(InstallOpsTest, OneImageOnlyDownloadAtATime) {
  const std::list<DownloadTaskRecord*> list{image_};
  EXPECT_TRUE(session_->StartIsoDownload(list, params_->m_sImageFolder));
  EXPECT_FALSE(session_->StartIsoDownload(list, params_->m_sImageFolder));
  EXPECT_EQ(isoWorkers_, 1);
  SetEvent(isoEnd_.get());  // the first one ends by itself
  for (int i = 0; i < 500; ++i) {
    if (session_->StartIsoDownload(list, params_->m_sImageFolder)) break;
    Sleep(10);
  }
  EXPECT_EQ(isoWorkers_, 2);
}

TEST_F(InstallOpsTest, TheImageDownloadBoxThenTheRowsShowTheNewStates) {
  image_->state = DownloadTaskRecord::kPresent;
  image_->localPath = temp_ / L"gone.gho";
  session_->OpenIsoDownloadBox({image_}, params_->m_sImageFolder);
  EXPECT_THAT(views_.Texts(), ElementsAre(L"ShowIsoDownloadBox 1 " + params_->m_sImageFolder, L"RefreshItemStates"));
  EXPECT_EQ(image_->state, DownloadTaskRecord::kNothing);  // its file had gone
}

}  // namespace
