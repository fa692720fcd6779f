// The USB maker's download worker against the scripted engine: what the
// download box and the make are told, the file checks, the stall rule, and
// rows deleted or a box closed while it runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "core/window_messages.h"
#include "core/text.h"
#include "engine/download_thread.h"
#include "engine/file_check.h"
#include "engine/image_list.h"
#include "engine/thunder.h"
#include "tests/engine/fake_rows.h"
#include "tests/engine/install_fixture.h"
#include "tests/support/file_tree.h"
#include "tests/support/message_window.h"
#include "tests/support/ui_pump.h"
#include "usbmaker/multi_down_thread.h"
#include "usbmaker/udisk_session.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<UINT> g_box;  // WM_START_MAKE and WM_DOWNLOAD_DONE as the box got them


int CountOf(UINT message) { return static_cast<int>(std::count(g_box.begin(), g_box.end(), message)); }

class MultiDownTest : public InstallFixture {
 protected:
  void SetUp() override {
    Prepare(ScriptedEngine::kName);
    NewSession(Environment());
    udisk_ = std::make_unique<CUDiskSession>(&images_, &pe_, session_.get(), Environment());
    g_box.clear();
    box_.WatchAll([](UINT message, WPARAM) {
      if (message == WM_START_MAKE || message == WM_DOWNLOAD_DONE) g_box.push_back(message);
    });
    udisk_->openDownloadBox = box_.get();
    peBytes_ = PatternBytes(2 * 4096 + 9, 'p');
    pe_.sFileName = L"pe.iso";
    pe_.nFileSize = static_cast<int64_t>(peBytes_.size());
    pe_.sUrl = L"http://engine.test/usb/pe.iso";
  }
  void TearDown() override {
    udisk_.reset();
    InstallFixture::TearDown();
  }

  // The WinPE row as the make button builds it.
  DownloadTaskRecord* PeRow() {
    rows_.push_back(new DownloadTaskRecord(CUDiskSession::kPeRowName, L"", pe_.sFileName, pe_.nFileSize, pe_.sUrl, 64));
    return rows_.back();
  }
  DownloadTaskRecord* ImageRow(const std::wstring& name, const std::string& bytes) {
    DownloadTaskRecord* r = AddImage(name, name + L".gho", bytes, L"http://engine.test/usb/" + name + L".gho");
    rows_.push_back(r);
    return r;
  }
  void Completes(const DownloadTaskRecord* r, const std::string& bytes, bool firstReading = false) {
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (!firstReading) engine_.Reading(r->url, XL_STATE_DOWNLOADING, 2048, size / 2, size);
    engine_.Reading(r->url, XL_STATE_COMPLETE, firstReading ? 0 : 2048, size, size);
    engine_.File(r->url, bytes);
  }
  void Endless(const DownloadTaskRecord* r) { engine_.Reading(r->url, XL_STATE_DOWNLOADING, 4096, 10, 100000); }
  void Start() { ASSERT_TRUE(udisk_->StartMultiDown(rows_, &view_)); }
  bool WaitForBox(UINT message, int count = 1) {
    return PumpUntil([&] { return CountOf(message) >= count; }, 20000);
  }
  bool WaitForRow(const std::wstring& prefix) {
    return PumpUntil([&] { return view_.Count(prefix) > 0; }, 20000);
  }
  std::string DownList() { return ReadFileBytes(params_->m_sTempFolder + L"downlist.json"); }

  ScriptedEngine engine_;
  FakeRows view_;
  std::list<DownloadTaskRecord*> rows_;  // the box's list; the PE row is owned here
  DownloadTaskList peRows_;
  std::string peBytes_;
  MessageWindow box_{WM_DOWNLOAD_DONE};  // the download box the worker reports to
  std::unique_ptr<CUDiskSession> udisk_;
};

TEST_F(MultiDownTest, WinPeOnlyDoneInTheFirstCycleStartsTheMakeOnceAndSavesTheRecord) {
  DownloadTaskRecord* pe = PeRow();
  peRows_.push_back(pe);
  Completes(pe, peBytes_, true);
  Start();
  ASSERT_TRUE(WaitForBox(WM_DOWNLOAD_DONE));
  EXPECT_THAT(g_box, ElementsAre(WM_START_MAKE, WM_DOWNLOAD_DONE));
  EXPECT_EQ(view_.Count(L"done pe.iso"), 1);
  EXPECT_EQ(pe_.state, DownloadTaskRecord::kPresent);
  PeComponentInfo saved;
  ASSERT_TRUE(PeComponentInfo::LoadFrom(params_->m_sTempFolder + L"pe.json", saved));
  EXPECT_EQ(saved.sFileName, L"pe.iso");
  EXPECT_EQ(saved.nFileSize, pe_.nFileSize);
  EXPECT_TRUE(params_->InSecondPage(L"pe组件"));
  udisk_.reset();
  session_.reset();
  // FixedDownPeStart and FixedDownPeEnd, once each; no speed was measured.
  const auto points = Points();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].first, "4");
  EXPECT_EQ(points[1].first, "5");
  EXPECT_EQ(points[1].second, "0");
}

TEST_F(MultiDownTest, WinPeWithImagesPresentSharedAndNew) {
  DownloadTaskRecord* pe = PeRow();
  peRows_.push_back(pe);
  Completes(pe, peBytes_);
  const std::string freshBytes = PatternBytes(3 * 4096, 'f');
  DownloadTaskRecord* present = ImageRow(L"present", PatternBytes(10, 'q'));
  present->state = DownloadTaskRecord::kPresent;
  present->localPath = params_->m_sImageFolder + L"present.gho";
  DownloadTaskRecord* shared = ImageRow(L"shared", PatternBytes(10, 's'));
  Endless(shared);
  DownTask* sharedTask = thunder_->CreateTask(shared->file_name, params_->m_sImageFolder, shared->url);
  ASSERT_TRUE(thunder_->StartTask(sharedTask));
  shared->state = DownloadTaskRecord::kDownloading;
  DownloadTaskRecord* fresh = ImageRow(L"fresh", freshBytes);
  Completes(fresh, freshBytes);
  Start();
  ASSERT_TRUE(WaitForRow(L"done fresh.gho"));
  ASSERT_TRUE(WaitForRow(L"done pe.iso"));
  PumpUntil([] { return false; }, 200);  // further cycles while the shared image still downloads
  EXPECT_EQ(view_.Count(L"done present.gho"), 1);
  EXPECT_EQ(CountOf(WM_START_MAKE), 1);
  EXPECT_EQ(CountOf(WM_DOWNLOAD_DONE), 0);
  EXPECT_EQ(fresh->state, DownloadTaskRecord::kPresent);
  EXPECT_EQ(fresh->localPath, params_->m_sImageFolder + L"fresh.gho");
  EXPECT_EQ(engine_.Count(shared->url, "stop"), 0);

  shared->state = DownloadTaskRecord::kPresent;
  thunder_->DeleteTask(sharedTask);
  ASSERT_TRUE(WaitForBox(WM_DOWNLOAD_DONE));
  EXPECT_EQ(CountOf(WM_START_MAKE), 1);
  EXPECT_EQ(view_.Count(L"done shared.gho"), 1);
}

// An image file the start found without a passed check is checked, not
// fetched; a downloaded one is checked as it arrives. Both are handed over
// as checked.
TEST_F(MultiDownTest, ImagesCountOnlyOnceTheirCheckHasPassed) {
  const std::string foundBytes = PatternBytes(4096 + 7, 'u'), freshBytes = PatternBytes(2 * 4096, 'f');
  DownloadTaskRecord* found = ImageRow(L"found", foundBytes);
  DownloadTaskRecord* fresh = ImageRow(L"fresh", freshBytes);
  WriteFileBytes(params_->m_sImageFolder + L"found.gho", foundBytes);
  FindDownloadedImages(params_->m_sImageFolder, images_);
  ASSERT_NE(found->state, DownloadTaskRecord::kPresent);
  ASSERT_EQ(found->uncheckedPath, params_->m_sImageFolder + L"found.gho");
  Completes(fresh, freshBytes);
  Start();
  ASSERT_TRUE(WaitForBox(WM_DOWNLOAD_DONE));
  EXPECT_EQ(engine_.Count(found->url, "create"), 0);
  for (const DownloadTaskRecord* r : {found, fresh}) {
    EXPECT_EQ(view_.Count(L"done " + r->file_name), 1);
    EXPECT_EQ(r->state, DownloadTaskRecord::kPresent);
    EXPECT_TRUE(IsImageChecked(r->localPath, r->size, WideToAnsi(r->md5))) << r->file_name;
  }
}

TEST_F(MultiDownTest, ADeletedRowIsSetAsideAndAClosedBoxIsToldNothing) {
  DownloadTaskRecord* kept = ImageRow(L"kept", PatternBytes(10, 'k'));
  DownloadTaskRecord* dropped = ImageRow(L"dropped", PatternBytes(10, 'd'));
  Endless(kept);
  Endless(dropped);
  Start();
  ASSERT_TRUE(WaitForRow(L"progress dropped.gho"));
  EXPECT_EQ(CountOf(WM_START_MAKE), 1);  // no WinPE row: the make may begin at once
  udisk_->MultiDownWorker()->PushRequest(dropped);
  // Its state comes back first, then it is set aside.
  ASSERT_TRUE(PumpUntil([&] { return DownList().find("dropped.gho") != std::string::npos; }));
  EXPECT_EQ(dropped->state, DownloadTaskRecord::kNothing);
  // The box closes: the worker goes, the unfinished image is set aside.
  udisk_->DeleteMultiDownWorker();
  PumpPending();
  EXPECT_EQ(CountOf(WM_DOWNLOAD_DONE), 0);
  EXPECT_EQ(kept->state, DownloadTaskRecord::kNothing);
  EXPECT_THAT(DownList(), HasSubstr("kept.gho"));
}

TEST_F(MultiDownTest, BadCopiesAndRefusedTasksFailTheirRow) {
  struct Case {
    const char* name;
    bool isPe;
    bool refused;
    const wchar_t* row;
  } cases[] = {
      {"an image whose checksum never matches", false, false, L"failed bad.gho 校验失败"},
      {"a WinPE file of the wrong size", true, false, L"failed pe.iso 校验失败"},
      {"a task the engine refuses", false, true, L"failed bad.gho 下载失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.Reset();
    g_box.clear();
    view_.Clear();
    rows_.clear();
    DeleteFileW((params_->m_sTempFolder + L"pe.json").c_str());
    DownloadTaskRecord* r = nullptr;
    std::string bytes = PatternBytes(4096, 'b');
    if (c.isPe) {
      r = PeRow();
      peRows_.push_back(r);
      bytes += "x";  // one byte more than the catalogue says
    } else {
      r = ImageRow(L"bad", bytes);
      r->md5 = L"0123456789abcdef0123456789abcdef";
    }
    if (c.refused) engine_.CreateLimit(r->url, 0);
    Completes(r, bytes);
    Start();
    ASSERT_TRUE(WaitForRow(L"failed"));
    EXPECT_EQ(view_.Calls().back(), c.row);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(CountOf(WM_DOWNLOAD_DONE), 0);
    EXPECT_EQ(CountOf(WM_START_MAKE), c.isPe ? 0 : 1);
    if (!c.refused) {
      EXPECT_EQ(engine_.Count(r->url, "create"), CMultiDownThread::kMaxCopies);
    }
    EXPECT_FALSE(FileExists(params_->m_sTempFolder + L"pe.json"));
    udisk_->DeleteMultiDownWorker();
    FreeRecords(images_);
  }
}

// The reinstall download gives the WinPE component up and deletes the task
// this worker shares (every copy bad, or no task can be made again): the row
// goes on with a task of its own, or fails; it never waits for ever.
TEST_F(MultiDownTest, AWinPeDownloadTheReinstallGivesUpIsTakenOverOrFailed) {
  struct Case {
    const char* name;
    int createLimit;  // tasks the engine makes for the URL; -1: any
    bool done;
  } cases[] = {
      {"no task can be made any more", 1, false},
      {"its own task brings a good copy", -1, true},
  };
  const int64_t size = pe_.nFileSize;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.Reset();
    g_box.clear();
    view_.Clear();
    views_.Clear();
    rows_.clear();
    pe_.state = 0;
    DeleteFileW((params_->m_sPeFolder + pe_.sFileName).c_str());
    // The reinstall download's copies are all bad; a later one is good.
    engine_.Readings(pe_.sUrl, 300, XL_STATE_DOWNLOADING, 4096, size / 2, size);
    engine_.Reading(pe_.sUrl, XL_STATE_COMPLETE, 4096, size, size);
    for (int i = 0; i < CDownloadThread::kMaxCopies; ++i) engine_.File(pe_.sUrl, peBytes_ + "x");
    engine_.File(pe_.sUrl, peBytes_);
    if (c.createLimit >= 0) engine_.CreateLimit(pe_.sUrl, c.createLimit);

    ASSERT_TRUE(session_->BeginDownloadPage());
    ASSERT_TRUE(PumpUntil([&] { return thunder_->FindActiveByUrl(pe_.sUrl) != nullptr; }));
    peRows_.push_back(PeRow());
    Start();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(views_.Count(L"ShowDownloadFailed"), 1);
    if (c.done) {
      ASSERT_TRUE(WaitForBox(WM_DOWNLOAD_DONE));
      EXPECT_THAT(g_box, ElementsAre(WM_START_MAKE, WM_DOWNLOAD_DONE));
      EXPECT_EQ(view_.Count(L"done pe.iso"), 1);
      EXPECT_EQ(engine_.Count(pe_.sUrl, "create"), CDownloadThread::kMaxCopies + 1);
      EXPECT_EQ(pe_.state, DownloadTaskRecord::kPresent);
      EXPECT_EQ(ReadFileBytes(params_->m_sPeFolder + pe_.sFileName), peBytes_);
    } else {
      ASSERT_TRUE(WaitForRow(L"failed pe.iso"));
      EXPECT_EQ(view_.Calls().back(), L"failed pe.iso 下载失败");
      EXPECT_TRUE(g_box.empty());
    }
    ASSERT_TRUE(PumpUntil([&] { return !udisk_->MultiDownWorker()->IsRunning(); }));
    udisk_->DeleteMultiDownWorker();
    session_->DeleteDownloadWorker();
  }
}

// The reinstall download checks an image file the start found unchecked when
// the box's worker comes for the same image: only the reinstall download
// reads and judges the file; the box's row waits and takes its result. A
// bad file is deleted once and fetched once, by the reinstall download,
// whose task the row then follows.
TEST_F(MultiDownTest, AFoundImageTheReinstallDownloadChecksIsCheckedByItAlone) {
  const std::string bytes = PatternBytes(4096 + 5, 'g');
  WriteFileBytes(params_->m_sPeFolder + pe_.sFileName, peBytes_);
  for (const bool good : {true, false}) {
    SCOPED_TRACE(good ? "a good file" : "a bad file");
    engine_.Reset();
    g_box.clear();
    view_.Clear();
    views_.Clear();
    rows_.clear();
    FreeRecords(images_);
    DownloadTaskRecord* found = ImageRow(L"found", bytes);
    found->recommended = true;
    const std::wstring path = params_->m_sImageFolder + L"found.gho";
    std::string onDisk = bytes;
    if (!good) onDisk[9] ^= 1;
    DeleteFileW((path + L".checked").c_str());
    WriteFileBytes(path, onDisk);
    FindDownloadedImages(params_->m_sImageFolder, images_);
    ASSERT_EQ(found->uncheckedPath, path);
    Completes(found, bytes);

    // The reinstall download is held once it has taken the file for its
    // check, in its first call to the page.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD testThread = GetCurrentThreadId();
    std::atomic<bool> once{false};
    views_.onCall = [&](const std::wstring&) {
      if (GetCurrentThreadId() == testThread || once.exchange(true)) return;
      SetEvent(held);
      WaitForSingleObject(release, 20000);
    };
    session_->SetChosenImage(found);
    ASSERT_TRUE(session_->BeginDownloadPage());
    ASSERT_EQ(WaitForSingleObject(held, 20000), WAIT_OBJECT_0);

    Start();
    ASSERT_TRUE(WaitForRow(L"progress found.gho"));
    // While the reinstall download holds it the row neither checks the file
    // nor fetches the image.
    EXPECT_FALSE(PumpUntil([&] { return view_.Count(L"done found.gho") > 0; }, 500));
    EXPECT_EQ(engine_.Count(found->url, "create"), 0);
    EXPECT_TRUE(FileExists(path));
    SetEvent(release);

    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(WaitForBox(WM_DOWNLOAD_DONE));
    EXPECT_TRUE(session_->IsDownloadComplete());
    EXPECT_EQ(view_.Count(L"done found.gho"), 1);
    EXPECT_EQ(engine_.Count(found->url, "create"), good ? 0 : 1);
    EXPECT_EQ(found->state, DownloadTaskRecord::kPresent);
    EXPECT_EQ(found->localPath, path);
    EXPECT_EQ(ReadFileBytes(path), bytes);
    EXPECT_TRUE(IsImageChecked(path, found->size, WideToAnsi(found->md5)));

    udisk_->DeleteMultiDownWorker();
    session_->DeleteDownloadWorker();
    views_.onCall = nullptr;
    CloseHandle(held);
    CloseHandle(release);
  }
}

// The row follows the reinstall download's task for an image. When the task
// completes, the reinstall download checks the file and marks the image; the
// row takes that mark instead of reading the file beside it. The reinstall
// download polls slowly here: a row that checked the file itself would be
// done before that download has seen the end.
TEST_F(MultiDownTest, AnImageTheReinstallDownloadFetchesIsCheckedByItAlone) {
  WriteFileBytes(params_->m_sPeFolder + pe_.sFileName, peBytes_);
  InstallEnvironment slow = Environment();
  slow.pollMs = 1000;
  udisk_.reset();
  NewSession(slow);
  udisk_ = std::make_unique<CUDiskSession>(&images_, &pe_, session_.get(), Environment());
  udisk_->openDownloadBox = box_.get();
  const std::string bytes = PatternBytes(4096 + 3, 'r');
  DownloadTaskRecord* image = ImageRow(L"shared", bytes);
  Completes(image, bytes);
  session_->SetChosenImage(image);
  ASSERT_TRUE(session_->BeginDownloadPage());
  ASSERT_TRUE(PumpUntil([&] { return thunder_->FindActiveByUrl(image->url) != nullptr; }));
  Start();
  ASSERT_TRUE(WaitForRow(L"done shared.gho"));
  // The reinstall download's end of the image (100 %) came first.
  EXPECT_GE(views_.Count(L"SetPercent 100.00"), 1);
  ASSERT_TRUE(WaitForEnd());
  ASSERT_TRUE(WaitForBox(WM_DOWNLOAD_DONE));
  EXPECT_TRUE(session_->IsDownloadComplete());
  EXPECT_EQ(engine_.Count(image->url, "create"), 1);
  EXPECT_EQ(image->state, DownloadTaskRecord::kPresent);
  EXPECT_EQ(image->localPath, params_->m_sImageFolder + L"shared.gho");
  EXPECT_TRUE(IsImageChecked(image->localPath, image->size, WideToAnsi(image->md5)));
}

TEST_F(MultiDownTest, AStalledTaskIsRestartedTwiceThenRebuilt) {
  const std::string bytes = PatternBytes(4096, 's');
  DownloadTaskRecord* slow = ImageRow(L"slow", bytes);
  engine_.Readings(slow->url, 12, XL_STATE_DOWNLOADING, 0, 0, 4096);  // three stalls of four polls
  Completes(slow, bytes);
  Start();
  ASSERT_TRUE(WaitForBox(WM_DOWNLOAD_DONE));
  EXPECT_EQ(engine_.Count(slow->url, "create"), 2);
  EXPECT_EQ(engine_.Count(slow->url, "start"), 4);
  EXPECT_EQ(engine_.Count(slow->url, "delete"), 1);
  EXPECT_EQ(slow->state, DownloadTaskRecord::kPresent);
}

}  // namespace
