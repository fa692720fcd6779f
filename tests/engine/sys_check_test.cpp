// The system check worker: what it finds, what it shows, and how it ends.
#include "engine/sys_check_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/window_messages.h"
#include "tests/engine/install_fixture.h"
#include "tests/support/fake_machine.h"
#include "tests/support/message_window.h"
#include "tests/support/http_library.h"
#include "tests/support/temp_reg_key.h"

namespace {

using ::testing::ElementsAre;

// DetectOsVersion builds its label from the product name and the bit count. A Vista name gets the
// Win7 label, and the XP label ignores the bits. Unknown or empty names get the catch-all label
// with the bit count.
TEST(SysCheck, TheFamilyLabelOfTheProductName) {
  const struct {
    const wchar_t* product;
    int32_t bits;
    const wchar_t* label;
  } cases[] = {
      {L"Windows 10 Pro", 64, L"Win10 64位"},
      {L"Microsoft Windows 7", 32, L"Win7 32位"},
      {L"Windows Vista (TM) Ultimate", 64, L"Win7 64位"},
      {L"Microsoft Windows XP", 64, L"Windows XP"},
      {L"Windows 8.1 Pro", 64, L"Win8.1 64位"},
      {L"Windows 8 Enterprise", 32, L"Win8 32位"},
      {L"Windows Server 2003", 64, L"其他系统64位"},
      {L"", 32, L"其他系统32位"},
  };
  // Streaming the product name into the failure message shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(DetectOsVersion(c.product, c.bits), c.label) << c.product;
}

TEST(SysCheck, TheBootModeOfTheSystemDisk) {
  const struct {
    PartitionFacts::Style style;
    const wchar_t* mode;
  } cases[] = {
      {PartitionFacts::kGpt, L"UEFI"},
      {PartitionFacts::kMbr, L"MBR"},
      {PartitionFacts::kRaw, L""},  // the style cannot be told
  };
  // Each style gets a fresh FakeMachine whose system directory lies on drive C of disk 0. GPT with
  // an EFI partition reads as UEFI, MBR as MBR, and a raw disk gives an empty mode.
  for (const auto& c : cases) {
    FakeMachine machine;
    machine.SetSystemDirectory(L"C:\\Windows\\system32");
    auto disk = machine.AddDisk(0);
    // The kMbr case calls neither Gpt nor Raw, so it relies on a freshly added disk reading as
    // MBR.
    if (c.style == PartitionFacts::kGpt) disk.Gpt().Efi();
    if (c.style == PartitionFacts::kRaw) disk.Raw();
    disk.Part(L'C', 100 * kGiB);
    EXPECT_EQ(GetSystemDiskBootMode(), c.mode) << c.style;
  }
  // With no disk at all, the boot mode is empty, as it is for a raw disk.
  FakeMachine noDisk;
  noDisk.SetSystemDirectory(L"C:\\Windows\\system32");
  EXPECT_EQ(GetSystemDiskBootMode(), L"");
}

// ReconcilePeComponent may rewrite the catalogue's file name and delete the saved ISO and
// RORE64.WIM. Under the same size, the saved name is kept only while its file exists. A new size
// deletes both files. An empty or zero-size catalogue record deletes nothing.
TEST(SysCheck, TheSavedWinPeComponentAgainstTheCatalogue) {
  TempFolder pe;
  const std::wstring folder = pe.path() + L"\\";
  struct Case {
    const char* name;
    PeComponentInfo saved;
    PeComponentInfo catalogue;
    bool savedFileThere;
    std::wstring nameAfter;
    bool deleted;
  } cases[] = {
      {"same", {L"old.iso", 100}, {L"old.iso", 100}, true, L"old.iso", false},
      {"renamed, old file there", {L"old.iso", 100}, {L"new.iso", 100}, true, L"old.iso", false},
      {"renamed, old file gone", {L"old.iso", 100}, {L"new.iso", 100}, false, L"new.iso", false},
      {"another size", {L"old.iso", 100}, {L"new.iso", 200}, true, L"new.iso", true},
      // No WinPE record from the catalogue (failed request, offline without
      // os.json): nothing to compare, nothing deleted.
      {"no catalogue record", {L"old.iso", 100}, {L"", 0}, true, L"", false},
      {"catalogue record without size", {L"old.iso", 100}, {L"new.iso", 0}, true, L"new.iso", false},
      // A saved name that is no plain ".iso" name is neither deleted nor used.
      {"saved name leaves the folder", {L"..\\old.iso", 100}, {L"new.iso", 200}, true, L"new.iso", false},
      {"saved name of another kind", {L"old.exe", 100}, {L"new.iso", 100}, true, L"new.iso", false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A saved name with a backslash would point outside the temp folder, so the test puts that
    // case's file at old.iso and expects it to stay.
    const std::wstring file = folder + (c.saved.sFileName.find(L'\\') == std::wstring::npos ? c.saved.sFileName : L"old.iso");
    // This clears the file an earlier case left, so savedFileThere alone decides whether it
    // exists.
    DeleteFileW(file.c_str());
    if (c.savedFileThere) WriteFileBytes(file, "pe");
    // RORE64.WIM is rewritten every round because the another-size case deletes it.
    WriteFileBytes(folder + L"RORE64.WIM", "wim");
    ReconcilePeComponent(c.saved, c.catalogue, folder);
    EXPECT_EQ(c.catalogue.sFileName, c.nameAfter);
    EXPECT_EQ(FileExists(folder + L"RORE64.WIM"), !c.deleted);
    // Without a saved file there is no deletion to check on it.
    if (c.savedFileThere) {
      EXPECT_EQ(FileExists(file), !c.deleted);
    }
  }
}

// The fixture builds a session against a catalogue host. It uses a fake Windows 10 Pro machine on
// a UEFI disk with drives C and D, and a message window that waits for the check's done message.
class SysCheckRun : public InstallFixture {
 protected:
  // A nonempty kind asks the test server to serve that catalogue kind on a fresh channel. An empty
  // kind leaves the channel without one. Prepare runs before Environment() is read and NewSession
  // builds the session.
  void Start(const std::string& catalogHost, const std::string& kind) {
    channel_ = testserver::UniqueName("chk");
    if (!kind.empty())
      testserver::Post("/__test/catalogue?channel=" + channel_ + "&kind=" + kind);
    Prepare(ScriptedEngine::kName, catalogHost, channel_);
    version_.SetString(L"", L"ProductName", L"Windows 10 Pro");
    version_.SetString(L"", L"EditionID", L"Professional");
    machine_.SetSystemDirectory(L"C:\\Windows\\system32");
    machine_.AddDisk(0).Gpt().Efi().Part(L'C', 100 * kGiB).Part(L'D', 200 * kGiB);
    InstallEnvironment env = Environment();
    env.versionRoot = HKEY_CURRENT_USER;
    env.versionKey = version_.path();
    // The memory query gives -1, which the online test expects to come out as 0 installed memory.
    env.installedMemory = [] { return int64_t(-1); };
    NewSession(env);
    // The page's frame is the message window, so the worker's done message goes where Pump waits.
    views_.frame = window_.get();
    window_.Reset();
  }

  FakeMachine machine_;
  TempRegKey version_;
  MessageWindow window_{WM_SYSCHECK_DONE};
  std::string channel_;
};

TEST_F(SysCheckRun, AnOnlineCheckFillsTheCheckPageAndTheCatalogue) {
  Start(testserver::Address(), "local");
  ASSERT_TRUE(session_->StartSysCheck());
  // Pump runs this thread's messages until the done message arrives. Meanwhile it handles the
  // worker's sends to the page.
  ASSERT_TRUE(window_.Pump());
  EXPECT_THAT(views_.Texts(), ElementsAre(L"Reset", L"ShowSoftware Win10 64位 专业版", L"ShowHardware UEFI 启动",
                                          L"ShowSystemDisks C: C:\\ D:\\", L"ShowNetwork 1", L"CheckDone"));
  // Every page call of the check but the first came from the worker.
  const std::vector<FakeViews::Call> calls = views_.Calls();
  EXPECT_EQ(calls.front().thread, GetCurrentThreadId());
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_NE(calls[i].thread, GetCurrentThreadId());

  EXPECT_EQ(session_->m_sOsText, L"Win10 64位 专业版");
  EXPECT_EQ(session_->m_sBootMode, L"UEFI");
  EXPECT_TRUE(session_->m_bNetwork);
  EXPECT_TRUE(params_->IsUefi());
  EXPECT_EQ(params_->GetOsBits(), 64);
  EXPECT_EQ(params_->GetInstalledMemory(), 0);
  // On UEFI the 32-bit images are left out; Windows 10 first.
  std::vector<std::wstring> names;
  for (const DownloadTaskRecord* r : images_) names.push_back(r->file_name);
  EXPECT_THAT(names, ElementsAre(L"win10_64_pro.gho", L"win7_64_ult.gho"));
  EXPECT_EQ(images_.front()->state, DownloadTaskRecord::kRecommended);
  EXPECT_EQ(pe_.sFileName, L"维护PE_local.iso");
  EXPECT_TRUE(session_->HasPeComponentInfo());
  // The fetched catalogue is stored as os.json in the temp folder.
  EXPECT_TRUE(FileExists(params_->m_sTempFolder + L"os.json"));
}

// Offline without a saved catalogue: no WinPE record, so the WinPE files of
// an earlier download stay.
TEST_F(SysCheckRun, AnOfflineCheckKeepsTheWinPeFiles) {
  // The host refuses connections and no catalogue kind is set up, so the check finds no network.
  Start(testserver::ClosedHost(), "");
  // The pe.json record of size 5 and the 5-byte file "12345" stand for an earlier WinPE download.
  PeComponentInfo saved{L"pe_old.iso", 5};
  PeComponentInfo::SaveTo(params_->m_sTempFolder + L"pe.json", saved);
  WriteFileBytes(params_->m_sPeFolder + L"pe_old.iso", "12345");
  WriteFileBytes(params_->m_sPeFolder + L"RORE64.WIM", "wim");
  ASSERT_TRUE(session_->StartSysCheck());
  ASSERT_TRUE(window_.Pump());
  EXPECT_EQ(views_.Last(L"ShowNetwork"), L"ShowNetwork 0");
  EXPECT_FALSE(session_->m_bNetwork);
  EXPECT_TRUE(images_.empty());
  EXPECT_FALSE(session_->HasPeComponentInfo());
  EXPECT_TRUE(FileExists(params_->m_sPeFolder + L"pe_old.iso"));
  EXPECT_TRUE(FileExists(params_->m_sPeFolder + L"RORE64.WIM"));
}

TEST_F(SysCheckRun, ASecondCheckIsRefusedWhileTheFirstRuns) {
  Start(testserver::Address(), "local");
  ASSERT_TRUE(session_->StartSysCheck());
  // The worker now waits in its send until this thread handles it.
  ASSERT_TRUE(views_.WaitFor(L"CheckDone"));
  EXPECT_FALSE(session_->StartSysCheck());
  ASSERT_TRUE(window_.Pump());
  // After the pump the worker may still be finishing, so this retries up to 500 times 10 ms, about
  // 5 s, until a new check starts.
  for (int i = 0; i < 500 && !session_->StartSysCheck(); ++i) Sleep(10);
  // Two Resets mean two checks began; the refused start made no page call.
  EXPECT_EQ(views_.Count(L"Reset"), 2);
  // This pumps the second check's done message so that check ends before the fixture is torn down.
  ASSERT_TRUE(window_.Pump());
}

// A check asked to stop ends at its next step: it asks no catalogue and does
// not report itself done.
TEST_F(SysCheckRun, AStoppedCheckEndsAtItsNextStep) {
  // The blackhole endpoint's port serves as the catalogue host.
  const std::string port = testserver::Get("/__test/http/blackhole").body;
  Start("127.0.0.1:" + port, "");
  ASSERT_TRUE(session_->StartSysCheck());
  ASSERT_TRUE(views_.WaitFor(L"ShowSystemDisks"));
  // The counts below are read right after this call, so they rely on it returning with the worker
  // ended.
  session_->DeleteSysCheckWorker();
  EXPECT_EQ(views_.Count(L"CheckDone"), 0);
  EXPECT_LE(views_.Count(L"ShowNetwork"), 1);  // the stop may come before the network test or after it
  EXPECT_TRUE(images_.empty());
  // No done message reached the window.
  EXPECT_EQ(window_.Count(), 0);
}

}  // namespace
