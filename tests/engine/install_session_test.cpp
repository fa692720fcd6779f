// The install-flow controller and its download worker against a scripted
// download engine.
#include "engine/install_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/shell.h"
#include "core/text.h"
#include "engine/download_thread.h"
#include "engine/file_check.h"
#include "engine/image_list.h"
#include "tests/engine/install_fixture.h"
#include "tests/support/fake_machine.h"
#include "tests/support/file_tree.h"
#include "ui/app_session.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

const std::wstring kPeUrl = L"http://engine.test/pe/pe.iso";
const std::wstring kImageUrl = L"http://engine.test/os/win10.gho";
const std::wstring kOtherUrl = L"http://engine.test/os/win7.gho";

class InstallSessionTest : public InstallFixture {
 protected:
  void SetUp() override {
    Prepare(ScriptedEngine::kName);
    peBytes_ = PatternBytes(3 * 4096 + 17, 'p');
    imageBytes_ = PatternBytes(5 * 4096 + 3, 'i');
    otherBytes_ = PatternBytes(7 * 4096 + 1, 'o');
    pe_.sFileName = L"pe.iso";
    pe_.nFileSize = static_cast<int64_t>(peBytes_.size());
    pe_.sUrl = kPeUrl;
    image_ = AddImage(L"Win10 64位 专业版", L"win10.gho", imageBytes_, kImageUrl);
    other_ = AddImage(L"Win7 64位 旗舰版", L"win7.gho", otherBytes_, kOtherUrl);
    NewSession(Environment());
  }

  // The file arrives after a reading with speed, then completes.
  void Completes(const std::wstring& url, const std::string& bytes, int64_t speed = 2048) {
    const int64_t size = static_cast<int64_t>(bytes.size());
    engine_.Reading(url, XL_STATE_DOWNLOADING, speed, size / 2, size);
    engine_.Reading(url, XL_STATE_COMPLETE, speed, size, size);
    engine_.File(url, bytes);
  }
  // Downloads on and on without completing.
  void Endless(const std::wstring& url) { engine_.Reading(url, XL_STATE_DOWNLOADING, 4096, 100, 1000000); }

  void PeOnDisk() { WriteFileBytes(params_->m_sPeFolder + pe_.sFileName, peBytes_); }
  void ImageOnDisk(DownloadTaskRecord* r, const std::string& bytes) {
    r->localPath = params_->m_sImageFolder + r->file_name;
    WriteFileBytes(r->localPath, bytes);
    r->state = DownloadTaskRecord::kPresent;
  }
  void Begin(DownloadTaskRecord* r) {
    session_->SetChosenImage(r);
    ASSERT_TRUE(session_->BeginDownloadPage());
  }
  std::string DownList() { return ReadFileBytes(params_->m_sTempFolder + L"downlist.json"); }

  ScriptedEngine engine_;
  std::string peBytes_, imageBytes_, otherBytes_;
  DownloadTaskRecord* image_ = nullptr;
  DownloadTaskRecord* other_ = nullptr;
};

// For each mix of WinPE ready and image present, checks the first calls the page gets and whether
// a worker starts and makes exactly one task. With the fixture sizes, the image's 20483 bytes give
// a range of 20483 >> 12 = 5 units. Both missing gives 12305 + 20483 = 32788 bytes, or 8 units.
// With nothing to fetch, the range is a fixed 100.
TEST_F(InstallSessionTest, TheDownloadPageFollowsWhatIsAlreadyOnDisk) {
  const int64_t pe = static_cast<int64_t>(peBytes_.size());
  const int64_t image = static_cast<int64_t>(imageBytes_.size());
  const std::wstring name = image_->os_name;
  // calls is the expected prefix of the page's calls; worker tells whether a download worker must
  // be running afterwards.
  struct Case {
    bool peReady, imagePresent;
    std::vector<std::wstring> calls;
    bool worker;
  } cases[] = {
      {true, true,
       {L"SetSpeed 0", L"SetProgressRange 100", L"SetProgressValue 100", L"SetDownloadName " + name,
        L"SetTotalSize " + std::to_wstring(image), L"SetPercent 100.00", L"EnableInstall 1"},
       false},
      {true, false,
       {L"SetSpeed 0", L"SetProgressRange " + std::to_wstring(image >> 12), L"SetProgressValue 0",
        L"SetDownloadName " + name, L"SetTotalSize " + std::to_wstring(image), L"SetPercent 0.00", L"EnableInstall 0"},
       true},
      {false, true,
       {L"SetSpeed 0", L"SetProgressRange " + std::to_wstring(pe >> 12), L"SetProgressValue 0",
        L"SetDownloadName " + name + L"(PE组件)", L"SetTotalSize " + std::to_wstring(pe), L"SetPercent 0.00",
        L"EnableInstall 0"},
       true},
      {false, false,
       {L"SetSpeed 0", L"SetProgressRange " + std::to_wstring((pe + image) >> 12), L"SetProgressValue 0",
        L"SetDownloadName " + name, L"SetTotalSize " + std::to_wstring(pe + image), L"SetPercent 0.00",
        L"EnableInstall 0"},
       true},
  };
  // Both URLs only ever download, so a worker started in one case is still busy when the next turn
  // deletes it.
  Endless(kPeUrl);
  Endless(kImageUrl);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pe ready " << c.peReady << ", image present " << c.imagePresent);
    // The previous case's worker goes first, before its files are removed and the records reset
    // under it.
    session_->DeleteDownloadWorker();
    DeleteFileW((params_->m_sPeFolder + pe_.sFileName).c_str());
    pe_.state = 3;  // from an earlier download: the file decides
    image_->state = DownloadTaskRecord::kRecommended;
    if (c.peReady) PeOnDisk();
    if (c.imagePresent) ImageOnDisk(image_, imageBytes_);
    views_.Clear();
    // Counts creations on both URLs, since the worker makes whichever task comes first on its own
    // thread.
    auto creates = [&] { return engine_.Count(kPeUrl, "create") + engine_.Count(kImageUrl, "create"); };
    const int before = creates();
    Begin(image_);
    std::vector<std::wstring> calls = views_.Texts();
    // Only a prefix is compared because the worker may add calls after the setup. A shorter list
    // than expected still fails on its length.
    calls.resize(std::min(calls.size(), c.calls.size()));
    EXPECT_THAT(calls, ElementsAreArray(c.calls));
    EXPECT_EQ(session_->IsDownloadComplete(), !c.worker);
    if (c.worker)
      for (int i = 0; i < 2000 && creates() == before; ++i) Sleep(5);
    EXPECT_EQ(creates() - before, c.worker ? 1 : 0);
  }
}

// A full download of WinPE and image ends with install enabled once and no failure. Both records
// count as done, the WinPE info is saved to pe.json and both names enter the second page.
TEST_F(InstallSessionTest, ACompleteDownloadIsReportedOnceWithItsFourPoints) {
  // Distinct speeds, so the saved speeds and points show which download they came from. The second
  // fields 4 and 8 expected below equal 4096 / 1024 and 8192 / 1024.
  Completes(kPeUrl, peBytes_, 4096);
  Completes(kImageUrl, imageBytes_, 8192);
  Begin(image_);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 1");
  // The completed range of 100 is set once, so the end is not reported twice.
  EXPECT_EQ(views_.Count(L"SetProgressRange 100"), 1);
  EXPECT_EQ(views_.Count(L"ShowDownloadFailed"), 0);
  EXPECT_TRUE(session_->IsDownloadComplete());

  EXPECT_EQ(pe_.state, 3);
  EXPECT_EQ(image_->state, 3);
  EXPECT_EQ(image_->localPath, params_->m_sImageFolder + L"win10.gho");
  EXPECT_EQ(ReadFileBytes(image_->localPath), imageBytes_);
  PeComponentInfo saved;
  ASSERT_TRUE(PeComponentInfo::LoadFrom(params_->m_sTempFolder + L"pe.json", saved));
  EXPECT_EQ(saved.sFileName, L"pe.iso");
  EXPECT_EQ(saved.nFileSize, pe_.nFileSize);
  EXPECT_TRUE(params_->InSecondPage(L"pe组件"));
  EXPECT_TRUE(params_->InSecondPage(image_->os_name));

  // The end reaches the page from the worker, never from the caller's thread.
  for (const FakeViews::Call& c : views_.Calls()) {
    if (c.text == L"EnableInstall 1") {
      EXPECT_NE(c.thread, GetCurrentThreadId());
    }
  }

  // Points are read only once the session is destroyed; exactly four entries are allowed, in this
  // order.
  session_.reset();
  EXPECT_THAT(Points(), ElementsAre(std::make_pair("4", ""), std::make_pair("5", "4"), std::make_pair("1311", ""),
                                    std::make_pair("1312", "8")));
  // Only the image's 8192 is kept, not the WinPE's 4096.
  EXPECT_THAT(params_->GetSpeeds(), ElementsAre(8192));
}

// With the poll count of a stall at 4: three stalls restart the task twice
// and make it anew the third time.
TEST_F(InstallSessionTest, StalledTasksAreRestartedThenRebuilt) {
  PeOnDisk();
  // The WinPE is on disk, so only the image task is scripted; counts are per URL.
  struct Case {
    const char* name;
    int zerosBefore;  // zero-speed readings before a reading with speed
    int zerosAfter;   // zero-speed readings after it
    int createLimit;  // -1: any
    int creates, starts, deletes;
    // Case 1 never reaches 4 zero readings in a row, so there is one create and one start. Case 2
    // has 12 zeros, which is three stalls. Tracing it: create and start (1, 1), restart (start 2),
    // restart (start 3), then delete, create and start (create 2, start 4).
    bool complete;
  } cases[] = {
      {"one poll short of a stall, twice", 3, 3, -1, 1, 1, 0, true},
      {"three stalls in a row", 12, 0, -1, 2, 4, 1, true},
      {"a rebuild that gets no task", 12, 0, 1, 1, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a distinct URL per case, such as "one3-1.gho" or "thr12-1.gho", so no script or count
    // carries over between cases.
    const std::wstring url = L"http://engine.test/os/" + Wide(c.name).substr(0, 3) + std::to_wstring(c.zerosBefore) +
                             std::to_wstring(c.createLimit) + L".gho";
    image_->url = url;
    image_->state = DownloadTaskRecord::kRecommended;
    // Removes the previous case's finished file so the worker has to fetch again.
    DeleteFileW((params_->m_sImageFolder + image_->file_name).c_str());
    // CreateLimit 1 lets the first task be made but refuses the rebuild in case 3, so the download
    // fails.
    if (c.createLimit >= 0) engine_.CreateLimit(url, c.createLimit);
    engine_.Readings(url, c.zerosBefore, XL_STATE_DOWNLOADING, 0, 0, 1000);
    if (c.zerosAfter) {
      engine_.Reading(url, XL_STATE_DOWNLOADING, 2048, 10, 1000);
      engine_.Readings(url, c.zerosAfter, XL_STATE_DOWNLOADING, 0, 10, 1000);
    }
    if (c.complete) Completes(url, imageBytes_);
    views_.Clear();
    Begin(image_);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(session_->IsDownloadComplete(), c.complete);
    EXPECT_EQ(views_.Count(L"ShowDownloadFailed"), c.complete ? 0 : 1);
    EXPECT_EQ(views_.Last(L"EnableInstall"), c.complete ? L"EnableInstall 1" : L"EnableInstall 0");
    // A refused create is still counted by the engine, hence one more than the tasks made.
    EXPECT_EQ(engine_.Count(url, "create"), c.createLimit < 0 ? c.creates : c.creates + 1);
    EXPECT_EQ(engine_.Count(url, "start"), c.starts);
    EXPECT_EQ(engine_.Count(url, "delete"), c.deletes);
  }
}

// A paused download is stopped once and is not restarted by its zero-speed polls; resuming starts
// it again and lets it finish.
TEST_F(InstallSessionTest, WhilePausedNoStallIsCounted) {
  PeOnDisk();
  engine_.Reading(kImageUrl, XL_STATE_DOWNLOADING, 2048, 10, 1000);
  Begin(image_);
  // Waits for the first poll, so the task exists before the pause stops it.
  for (int i = 0; i < 2000 && engine_.Count(kImageUrl, "query") == 0; ++i) Sleep(5);
  ASSERT_TRUE(session_->PauseDownload(true));
  EXPECT_EQ(views_.Last(L"SetDownButtonState"), L"SetDownButtonState 1");
  EXPECT_EQ(engine_.Count(kImageUrl, "stop"), 1);
  // Many times the stall count of polls while paused: nothing restarts.
  const int queries = engine_.Count(kImageUrl, "query");
  // Waits for 40 more polls, ten times the stall count of 4; the start count must stay at 1.
  for (int i = 0; i < 2000 && engine_.Count(kImageUrl, "query") < queries + 40; ++i) Sleep(5);
  EXPECT_EQ(engine_.Count(kImageUrl, "start"), 1);
  EXPECT_EQ(engine_.Count(kImageUrl, "stop"), 1);

  // The finish is scripted before resuming so the resumed task completes.
  Completes(kImageUrl, imageBytes_);
  ASSERT_TRUE(session_->PauseDownload(false));
  EXPECT_EQ(views_.Last(L"SetDownButtonState"), L"SetDownButtonState 0");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(session_->IsDownloadComplete());
  EXPECT_EQ(engine_.Count(kImageUrl, "start"), 2);
}

// A refused creation or start of either task shows one failure and leaves install disabled. A
// WinPE failure ends the step before any image task is made.
TEST_F(InstallSessionTest, ATaskThatCannotBeMadeOrStartedFailsTheDownload) {
  struct Case {
    const char* name;
    std::wstring refused;
    bool start;  // the start is refused rather than the creation
    std::vector<std::string> steps;
  } cases[] = {
      {"WinPE not made", kPeUrl, false, {}},
      {"WinPE not started", kPeUrl, true, {}},
      {"image not made", kImageUrl, false, {"1311"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh engine, stats, sender and session, so counts and recorded steps start
    // from zero.
    engine_.Reset();
    stats_.Clear();
    sender_ = std::make_shared<CFixedPoint>(stats_.Url());
    sender_->Start();
    InstallEnvironment env = Environment();
    NewSession(env);
    DeleteFileW((params_->m_sPeFolder + pe_.sFileName).c_str());
    // With the WinPE file gone and state 0, the WinPE must be fetched unless the case refuses the
    // image, which puts the WinPE on disk.
    pe_.state = 0;
    if (c.refused == kImageUrl) PeOnDisk();
    // StartFails refuses the start of a task that was made; CreateLimit 0 refuses the task from
    // the first creation.
    if (c.start) engine_.StartFails(c.refused);
    else engine_.CreateLimit(c.refused, 0);
    // Both files are scripted, so the refused URL is the only cause of failure.
    Completes(kPeUrl, peBytes_);
    Completes(kImageUrl, imageBytes_);
    views_.Clear();
    Begin(image_);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(views_.Count(L"ShowDownloadFailed"), 1);
    EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 0");
    EXPECT_FALSE(session_->IsDownloadComplete());
    if (c.refused == kPeUrl) {
      EXPECT_EQ(engine_.Count(kImageUrl, "create"), 0);
    }
    session_.reset();
    // Steps are compared after the session is destroyed; only the image case expects "1311".
    EXPECT_EQ(Steps(), c.steps);
  }
}

// A copy that fails the check is deleted and fetched again from a new task. After three bad copies
// the download fails and no file is left under the image's name.
TEST_F(InstallSessionTest, ABadCopyIsFetchedAgainFromTheStartAndTheThirdFailsTheDownload) {
  PeOnDisk();
  std::string corrupt = imageBytes_;
  // One flipped bit keeps the size, so only the checksum can tell; shortCopy is one byte short, so
  // the size alone tells.
  corrupt[100] ^= 1;
  const std::string shortCopy = imageBytes_.substr(1);
  struct Case {
    const char* name;
    std::vector<std::string> copies;
    // With an empty md5 only the size is checked, which is why the corrupt copy of the right size
    // is accepted after one create.
    bool withMd5;
    bool complete;
    int creates;
  } cases[] = {
      {"one corrupt copy", {corrupt, imageBytes_}, true, true, 2},
      {"a short copy", {shortCopy, imageBytes_}, true, true, 2},
      {"three corrupt copies", {corrupt, corrupt, corrupt}, true, false, 3},
      {"no checksum: the size is enough", {corrupt}, false, true, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A URL numbered per case, so scripts and create counts stay apart.
    const std::wstring url = L"http://engine.test/os/copies" + std::to_wstring(++n) + L".gho";
    image_->url = url;
    image_->md5 = c.withMd5 ? Wide(Md5Hex(imageBytes_)) : L"";
    image_->state = DownloadTaskRecord::kRecommended;
    engine_.Reading(url, XL_STATE_COMPLETE, 2048, imageBytes_.size(), imageBytes_.size());
    // Copies are queued in order; in each case the expected creates equal the number of copies the
    // worker has to take.
    for (const std::string& copy : c.copies) engine_.File(url, copy);
    views_.Clear();
    Begin(image_);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(session_->IsDownloadComplete(), c.complete);
    EXPECT_EQ(engine_.Count(url, "create"), c.creates);
    const std::wstring path = params_->m_sImageFolder + image_->file_name;
    if (c.complete) {
      EXPECT_EQ(ReadFileBytes(path), c.copies.back());
    } else {
      EXPECT_FALSE(FileExists(path));
    }
  }
}

// The program ends while the finished image is being checked: the file stays
// under its name, but the next start does not count it as downloaded; the
// next download step checks it (and fetches nothing) before it counts.
TEST_F(InstallSessionTest, AnImageWhoseCheckWasStoppedCountsOnlyOnceChecked) {
  PeOnDisk();
  const std::wstring path = params_->m_sImageFolder + image_->file_name;
  // The controller's own worker cannot make the task; the test's own worker
  // is stopped while the engine hands over the finished file.
  engine_.CreateLimit(kImageUrl, 0);
  // This worker ends in failure, leaving the image not present for the held worker below.
  Begin(image_);
  ASSERT_TRUE(WaitForEnd());
  // -1 lifts the limit again.
  engine_.CreateLimit(kImageUrl, -1);
  Completes(kImageUrl, imageBytes_);
  // Hold makes the engine stop while handing over the finished file, until Release; Holding
  // reports that it has got there.
  engine_.Hold(kImageUrl);
  {
    CDownloadThread worker(session_.get());
    worker.Start();
    for (int i = 0; i < 4000 && !engine_.Holding(kImageUrl); ++i) Sleep(5);
    ASSERT_TRUE(engine_.Holding(kImageUrl));
    // The stop is asked while the handover is held, then released. The worker is destroyed at the
    // end of this block.
    worker.RequestStop();
    engine_.Release();
  }
  // The full bytes sit under the image's name, yet the record is not marked present.
  ASSERT_EQ(ReadFileBytes(path), imageBytes_);
  EXPECT_NE(image_->state, DownloadTaskRecord::kPresent);

  // The next start finds the file, unchecked.
  image_->state = DownloadTaskRecord::kRecommended;
  image_->localPath.clear();
  // The scan leaves the record recommended and only notes the file as unchecked.
  FindDownloadedImages(params_->m_sImageFolder, images_);
  EXPECT_EQ(image_->state, DownloadTaskRecord::kRecommended);
  EXPECT_EQ(image_->uncheckedPath, path);

  // Its download step checks it first: it counts, nothing is fetched.
  const int creates = engine_.Count(kImageUrl, "create");
  views_.Clear();
  Begin(image_);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(session_->IsDownloadComplete());
  EXPECT_EQ(image_->state, DownloadTaskRecord::kPresent);
  EXPECT_EQ(image_->localPath, path);
  EXPECT_EQ(engine_.Count(kImageUrl, "create"), creates);
  // A successful check is recorded for the file's size and md5.
  EXPECT_TRUE(IsImageChecked(path, image_->size, WideToAnsi(image_->md5)));
  // The page showed the image's bytes as there while they were read.
  const std::vector<std::wstring> shown = views_.Texts();
  // The image's 20483 bytes are shown as 20483 >> 12 = 5 units while the file is read.
  EXPECT_NE(std::find(shown.begin(), shown.end(), L"SetProgressValue " + std::to_wstring(imageBytes_.size() >> 12)),
            shown.end());

  // A bad file found so is deleted and the image fetched.
  std::string corrupt = imageBytes_;
  // Same size, one bit off, so only the checksum rejects it.
  corrupt[7] ^= 1;
  WriteFileBytes(path, corrupt);
  image_->state = DownloadTaskRecord::kRecommended;
  FindDownloadedImages(params_->m_sImageFolder, images_);
  ASSERT_EQ(image_->uncheckedPath, path);
  views_.Clear();
  Begin(image_);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(session_->IsDownloadComplete());
  // The bad file costs exactly one new task, and its path is no longer noted as unchecked.
  EXPECT_EQ(engine_.Count(kImageUrl, "create"), creates + 1);
  EXPECT_EQ(ReadFileBytes(path), imageBytes_);
  EXPECT_TRUE(image_->uncheckedPath.empty());
}

// Deleting the worker mid-download shows no failure, deletes no engine task and lists the image in
// downlist.json.
TEST_F(InstallSessionTest, AStoppedDownloadSetsTheImageAsideAndChangesNothing) {
  PeOnDisk();
  Endless(kImageUrl);
  Begin(image_);
  // Waits for three polls so the stop meets a running download.
  for (int i = 0; i < 2000 && engine_.Count(kImageUrl, "query") < 3; ++i) Sleep(5);
  session_->DeleteDownloadWorker();
  // The only EnableInstall is the one from setting up the page.
  EXPECT_EQ(views_.Count(L"EnableInstall"), 1);
  EXPECT_EQ(views_.Count(L"ShowDownloadFailed"), 0);
  EXPECT_FALSE(session_->IsDownloadComplete());
  EXPECT_THAT(DownList(), HasSubstr("win10.gho"));
  EXPECT_EQ(engine_.Count(kImageUrl, "delete"), 0);

  // A stop asked before the body begins is not lost: nothing is made.
  const int creates = engine_.Count(kImageUrl, "create");
  {
    CDownloadThread worker(session_.get());
    // The stop is asked before Start, and the worker leaves scope at once; the create count must
    // not move.
    worker.RequestStop();
    worker.Start();
  }
  EXPECT_EQ(engine_.Count(kImageUrl, "create"), creates);
}

// With everything already on disk the download step is complete at once: "btnInstall" is enabled
// unless a backup still runs, and no countdown starts. Only a backup that ends afterwards arms it.
TEST_F(InstallSessionTest, AnImageAlreadyOnDiskIsCompleteAtOnceWithoutACountdown) {
  // armedByTheBackupsEnd is 1 only with automatic install on and the backup still running, the one
  // case where the backup's end arms the countdown.
  struct Case {
    bool autoInstall, backupDone;
    int armedByTheBackupsEnd;
  } cases[] = {{true, true, 0}, {false, true, 0}, {true, false, 1}, {false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "auto " << c.autoInstall << ", backup done " << c.backupDone);
    PeOnDisk();
    ImageOnDisk(image_, imageBytes_);
    session_->SetAutoInstall(c.autoInstall);
    session_->SetBackupDone(c.backupDone);
    views_.Clear();
    Begin(image_);
    EXPECT_TRUE(session_->IsDownloadComplete());
    EXPECT_EQ(views_.Count(L"ArmInstallCountdown"), 0);
    EXPECT_EQ(views_.Last(L"EnableInstall"), c.backupDone ? L"EnableInstall 1" : L"EnableInstall 0");
    if (!c.backupDone) {
      session_->SetBackupDone(true);
      EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 1");
    }
    EXPECT_EQ(views_.Count(L"ArmInstallCountdown"), c.armedByTheBackupsEnd);
  }
}

// The bar and the percent label show the same bytes: every bar value the worker writes comes with
// the percent of those bytes, also when a resumed download jumps far ahead between two polls.
TEST_F(InstallSessionTest, TheBarAndThePercentShowTheSameBytes) {
  PeOnDisk();
  // 400 MiB is 419430400 bytes, or 102400 units of 4096.
  image_->size = int64_t(400) << 20;
  const int64_t total = image_->size;
  // Two runs of 30 readings at 1 MiB/s, first at 13% and then at 82%, give the jump between two
  // polls.
  for (const int64_t done : {total * 13 / 100, total * 82 / 100})
    engine_.Readings(kImageUrl, 30, XL_STATE_DOWNLOADING, 1 << 20, done, total);
  Begin(image_);
  // Waits for 70 queries, more than the 60 scripted readings.
  for (int i = 0; i < 4000 && engine_.Count(kImageUrl, "query") < 70; ++i) Sleep(5);
  session_->DeleteDownloadWorker();
  std::vector<std::wstring> shown;
  for (const std::wstring& t : views_.Texts())
    if (t.compare(0, 16, L"SetProgressValue") == 0 || t.compare(0, 10, L"SetPercent") == 0) shown.push_back(t);
  // At least 20 bar/percent pairs must have been written.
  ASSERT_GE(shown.size(), 40u);
  for (size_t i = 0; i + 1 < shown.size(); i += 2) {
    ASSERT_EQ(shown[i].compare(0, 16, L"SetProgressValue"), 0) << i << " " << shown[i];
    ASSERT_EQ(shown[i + 1].compare(0, 10, L"SetPercent"), 0) << i << " " << shown[i + 1];
    // Offsets 17 and 11 skip "SetProgressValue " and "SetPercent " with their spaces.
    const double units = _wtof(shown[i].c_str() + 17);
    const double percent = _wtof(shown[i + 1].c_str() + 11);
    // Units are turned back into bytes. For example, 82% of 419430400 bytes is 343932928 bytes, or
    // 83968 units, which gives exactly 82.00.
    EXPECT_NEAR(units * 4096 * 100 / static_cast<double>(total), percent, 0.01) << shown[i] << " " << shown[i + 1];
  }
  EXPECT_EQ(shown[shown.size() - 1], L"SetPercent 82.00");
}

// The countdown is armed once, by the later of download and backup.
TEST_F(InstallSessionTest, TheCountdownIsArmedOnceByTheLaterOfDownloadAndBackup) {
  PeOnDisk();
  for (const bool backupLast : {true, false}) {
    SCOPED_TRACE(backupLast ? "backup last" : "download last");
    // Separate URLs per order, so the first turn's script does not feed the second.
    const std::wstring url = backupLast ? L"http://engine.test/os/a.gho" : L"http://engine.test/os/b.gho";
    image_->url = url;
    image_->state = DownloadTaskRecord::kRecommended;
    DeleteFileW((params_->m_sImageFolder + image_->file_name).c_str());
    session_->SetAutoInstall(true);
    session_->SetBackupDone(false);
    views_.Clear();
    // When the backup ends last, the download finishes first with install still disabled, and the
    // backup's end arms the countdown. Otherwise the backup ends mid-download and arms nothing,
    // and the later finish arms it.
    if (backupLast) Completes(url, imageBytes_);
    else Endless(url);
    Begin(image_);
    if (backupLast) {
      ASSERT_TRUE(WaitForEnd());
      EXPECT_EQ(views_.Count(L"ArmInstallCountdown"), 0);
      EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 0");
      session_->SetBackupDone(true);
    } else {
      for (int i = 0; i < 2000 && engine_.Count(url, "query") < 2; ++i) Sleep(5);
      session_->SetBackupDone(true);
      EXPECT_EQ(views_.Count(L"ArmInstallCountdown"), 0);
      // New readings for the same URL let the endless download complete.
      Completes(url, imageBytes_);
      ASSERT_TRUE(views_.WaitFor(L"ArmInstallCountdown"));
    }
    EXPECT_EQ(views_.Count(L"ArmInstallCountdown"), 1);
    EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 1");
  }
  // Without automatic install nothing is armed.
  session_->SetAutoInstall(false);
  session_->SetBackupDone(false);
  views_.Clear();
  session_->SetBackupDone(true);
  EXPECT_EQ(views_.Count(L"ArmInstallCountdown"), 0);
}

TEST_F(InstallSessionTest, ReselectingAnImage) {
  PeOnDisk();
  // Nothing chosen in the box, or the same image: nothing happens.
  session_->SetChosenImage(image_);
  // An empty answer or the image already chosen only shows the box.
  for (const std::wstring& answer : {std::wstring(), image_->url}) {
    views_.Clear();
    views_.reselectAnswer = answer;
    session_->ReselectOs();
    EXPECT_THAT(views_.Texts(), ElementsAre(L"ShowReSelectOSBox"));
  }

  // Nothing set up yet: the download step begins for the new image.
  Endless(kOtherUrl);
  views_.reselectAnswer = other_->url;
  views_.Clear();
  session_->ReselectOs();
  EXPECT_EQ(session_->GetChosenImage(), other_);
  EXPECT_EQ(views_.Count(L"SetDownloadName " + other_->os_name), 1);
  for (int i = 0; i < 2000 && engine_.Count(kOtherUrl, "query") < 2; ++i) Sleep(5);

  // While the image downloads: it is abandoned for the new one, whose task
  // is made at once, and the old one is set aside.
  Completes(kImageUrl, imageBytes_);
  views_.reselectAnswer = image_->url;
  views_.Clear();
  session_->ReselectOs();
  EXPECT_EQ(other_->state, DownloadTaskRecord::kNothing);
  EXPECT_EQ(engine_.Count(kImageUrl, "create"), 1);
  EXPECT_THAT(DownList(), HasSubstr("win7.gho"));
  const std::wstring size = std::to_wstring(image_->size);
  EXPECT_THAT(views_.TextsFrom(GetCurrentThreadId()),
              ElementsAre(L"ShowReSelectOSBox", L"SetProgressRange " + std::to_wstring(image_->size >> 12),
                          L"SetProgressValue 0", L"SetDownloadName " + image_->os_name, L"SetSpeed 0",
                          L"SetTotalSize " + size, L"SetDownButtonState 0"));
  ASSERT_TRUE(views_.WaitFor(L"EnableInstall 1"));
  EXPECT_EQ(image_->state, DownloadTaskRecord::kPresent);

  // After the image has finished: the whole step starts again.
  Completes(kOtherUrl, otherBytes_);
  views_.reselectAnswer = other_->url;
  views_.Clear();
  session_->ReselectOs();
  EXPECT_EQ(views_.Count(L"EnableInstall 0"), 1);
  ASSERT_TRUE(views_.WaitFor(L"EnableInstall 1"));
  EXPECT_EQ(other_->state, DownloadTaskRecord::kPresent);
  EXPECT_EQ(image_->state, DownloadTaskRecord::kPresent);
}

// The box's message loop may see the image list rebuilt (a new record for each image): the image
// picked there is the one the list holds afterwards under its address.
TEST_F(InstallSessionTest, ReselectingTakesThePickedImageFromTheListAsItIsAfterTheBox) {
  PeOnDisk();
  Endless(kOtherUrl);
  session_->SetChosenImage(image_);
  DownloadTaskList replaced;
  DownloadTaskRecord* fresh = nullptr;
  views_.duringAsk = [&] {
    fresh = new DownloadTaskRecord(*other_);
    images_.remove(other_);
    images_.push_back(fresh);
    replaced.push_back(other_);  // kept, so that a read of it is seen instead of a crash
    // Renames the old record so that any use of it would show in the SetDownloadName call.
    other_->os_name = L"已被替换";
  };
  views_.reselectAnswer = other_->url;
  session_->ReselectOs();
  EXPECT_EQ(session_->GetChosenImage(), fresh);
  EXPECT_EQ(views_.Count(L"SetDownloadName " + fresh->os_name), 1);
}

// While the WinPE downloads, picking another image only renames and resizes the page and makes no
// image task. The worker fetches the new image once the WinPE is done.
TEST_F(InstallSessionTest, ReselectingWhileTheWinPeDownloadsOnlyRenamesAndResizes) {
  Endless(kPeUrl);
  Begin(image_);
  for (int i = 0; i < 2000 && engine_.Count(kPeUrl, "query") < 2; ++i) Sleep(5);
  views_.reselectAnswer = other_->url;
  views_.Clear();
  session_->ReselectOs();
  // The page's total is the WinPE plus the new image, in bytes and in 4096-byte units.
  const int64_t total = pe_.nFileSize + other_->size;
  EXPECT_THAT(views_.TextsFrom(GetCurrentThreadId()), ElementsAre(L"ShowReSelectOSBox", L"SetDownloadName " + other_->os_name,
                                 L"SetProgressRange " + std::to_wstring(total >> 12),
                                 L"SetTotalSize " + std::to_wstring(total), L"SetDownButtonState 0"));
  EXPECT_EQ(engine_.Count(kImageUrl, "create") + engine_.Count(kOtherUrl, "create"), 0);

  // The worker takes the new image after the WinPE component.
  Completes(kPeUrl, peBytes_);
  Completes(kOtherUrl, otherBytes_);
  ASSERT_TRUE(views_.WaitFor(L"EnableInstall 1"));
  EXPECT_EQ(other_->state, DownloadTaskRecord::kPresent);
  EXPECT_EQ(engine_.Count(kImageUrl, "create"), 0);
}

// After a failed image download, picking another image starts a fresh download that completes.
TEST_F(InstallSessionTest, ReselectingAfterAFailedDownloadTriesAgain) {
  PeOnDisk();
  engine_.CreateLimit(kImageUrl, 0);
  Begin(image_);
  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(views_.Count(L"ShowDownloadFailed"), 1);
  Completes(kOtherUrl, otherBytes_);
  views_.reselectAnswer = other_->url;
  views_.Clear();
  session_->ReselectOs();
  ASSERT_TRUE(views_.WaitFor(L"EnableInstall 1"));
  EXPECT_TRUE(session_->IsDownloadComplete());
}

// Pausing with no download running returns false and makes no page call.
TEST_F(InstallSessionTest, PausingBeforeAnyDownloadIsRefused) {
  EXPECT_FALSE(session_->PauseDownload(true));
  EXPECT_TRUE(views_.Texts().empty());
}

// The WinPE counts as ready only when its ISO has exactly the recorded size. One extra byte makes
// it not ready and deletes both the ISO and the WIM; an empty file name is never ready.
TEST_F(InstallSessionTest, TheWinPeComponentIsReadyOnlyWithItsExactSize) {
  const std::wstring path = params_->m_sPeFolder + L"pe.iso";
  const std::wstring wim = params_->m_sPeFolder + L"RORE64.WIM";
  EXPECT_FALSE(session_->IsPeComponentReady());  // missing
  PeOnDisk();
  WriteFileBytes(wim, "wim");
  EXPECT_TRUE(session_->IsPeComponentReady());
  WriteFileBytes(path, peBytes_ + "x");
  EXPECT_FALSE(session_->IsPeComponentReady());
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(FileExists(wim));
  pe_.sFileName.clear();
  EXPECT_FALSE(session_->IsPeComponentReady());
}

// With an install to follow (withPe), the program's drive must also hold
// what the install takes out of the downloads there: the WinPE WIM, and the
// image of an ISO image installed on another drive (each at most the size of
// its archive, less what the file it replaces frees).
TEST_F(InstallSessionTest, FreeSpaceCountsWhatMustStillBeDownloadedAndWhatTheInstallTakesOut) {
  const int64_t pe = pe_.nFileSize, image = image_->size;
  const std::wstring wim = params_->m_sPeFolder + L"RORE64.WIM";
  const std::wstring tool = params_->m_sProgramFolder + L"tool";
  const std::wstring ghost = tool + L"\\ghost.gho";
  // The program's drive letter is uppercased; the other drive is Q unless the program sits on Q.
  const wchar_t programDrive = static_cast<wchar_t>(towupper(params_->m_sProgramFolder[0]));
  const wchar_t otherDrive = programDrive == L'Q' ? L'R' : L'Q';
  struct Case {
    const char* name;
    bool withPe, peReady, imagePresent;
    int64_t wimBefore;    // bytes of a WIM in the PE folder; -1: none
    bool iso;             // the image is an ISO image
    bool otherTarget;     // installed on another drive than the program's
    int64_t ghostBefore;  // bytes of tool\ghost.gho; -1: none
    // The bytes the drive must have free; enough tells whether the check passes.
    int64_t free;
    bool enough;
  } cases[] = {
      {"both downloads and the WIM", true, false, false, -1, false, true, -1, pe + image + pe, true},
      {"both downloads and the WIM, a byte short", true, false, false, -1, false, true, -1, pe + image + pe - 1,
       false},
      {"the image alone, no install", false, false, false, -1, true, true, -1, image, true},
      {"the image and the WIM", true, true, false, -1, false, true, -1, image + pe, true},
      {"the WinPE ISO and the WIM", true, false, true, -1, false, true, -1, pe + pe, true},
      {"nothing to download, no install", false, false, true, -1, false, true, -1, 0, true},
      {"the WinPE ISO fits, its WIM does not", true, false, true, -1, false, true, -1, pe + pe - 1, false},
      {"only the WIM, which does not fit", true, true, true, -1, false, true, -1, pe - 1, false},
      {"a WIM there frees its room", true, true, true, 100, false, true, -1, pe - 100, true},
      {"a WIM there, a byte short", true, true, true, 100, false, true, -1, pe - 101, false},
      {"the WIM and the image out of the ISO", true, true, true, -1, true, true, -1, pe + image, true},
      {"the image out of the ISO does not fit", true, true, true, -1, true, true, -1, pe + image - 1, false},
      {"an old ghost.gho frees its room", true, true, true, -1, true, true, 50, pe + image - 50, true},
      {"an ISO image installed on the program's drive is taken out elsewhere", true, true, true, -1, true, false, -1,
       pe, true},
  };
  // Makes the tool folder ghost.gho is written into.
  CreateDirectoryW(tool.c_str(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine per case, with one disk whose partition on the program's drive has exactly
    // c.free bytes free.
    FakeMachine machine;
    machine.SetSystemDirectory(L"C:\\windows\\system32");
    machine.AddDisk(0).Part(params_->m_sProgramFolder[0], 100 * kGiB).Free(c.free);
    DeleteFileW((params_->m_sPeFolder + pe_.sFileName).c_str());
    DeleteFileW(wim.c_str());
    DeleteFileW(ghost.c_str());
    if (c.peReady) PeOnDisk();
    if (c.wimBefore >= 0) WriteFileBytes(wim, std::string(static_cast<size_t>(c.wimBefore), 'w'));
    if (c.ghostBefore >= 0) WriteFileBytes(ghost, std::string(static_cast<size_t>(c.ghostBefore), 'g'));
    // Only the extension distinguishes an ISO image here.
    image_->file_name = c.iso ? L"win10.iso" : L"win10.gho";
    params_->m_cInstallTarget = c.otherTarget ? otherDrive : programDrive;
    image_->state = c.imagePresent ? DownloadTaskRecord::kPresent : DownloadTaskRecord::kRecommended;
    session_->SetChosenImage(image_);
    views_.Clear();
    EXPECT_EQ(session_->CheckFreeSpace(c.withPe), c.enough);
    // The low-space warning is shown once exactly when the check fails.
    EXPECT_EQ(views_.Count(L"ShowLowDiskSpace"), c.enough ? 0 : 1);
  }
}

// The BIOS question is asked only for a Win7 image on a UEFI Win10 or Win8.1. Answer 2 goes on and
// 0 stops; every other case goes on without asking.
TEST_F(InstallSessionTest, TheBiosQuestionOnlyForAWindows7ImageOnAUefiWindows10Or8) {
  struct Case {
    const wchar_t* os;
    const wchar_t* boot;
    const wchar_t* image;
    int answer;
    bool asked, goOn;
  } cases[] = {
      {L"Win10 64位 专业版", L"UEFI", L"Win7 64位 旗舰版", 2, true, true},
      {L"Win10 64位 专业版", L"UEFI", L"Win7 64位 旗舰版", 0, true, false},
      {L"Win8.1 64位 ", L"UEFI", L"Win7 64位", 0, true, false},
      {L"Win10 64位 专业版", L"UEFI", L"Win10 64位", 0, false, true},
      {L"Win10 64位 专业版", L"MBR", L"Win7 64位", 0, false, true},
      {L"Win7 64位 旗舰版", L"UEFI", L"Win7 64位", 0, false, true},
      {L"Windows XP ", L"UEFI", L"Win7 32位", 0, false, true},
      {L"Win10 64位 (7)", L"UEFI", L"Win7 64位", 0, false, true},
      {L"其他系统64位 ", L"UEFI", L"Win7 64位", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.os << " " << c.boot << " " << c.image);
    params_->SetOsInfo(c.os, 64);
    params_->SetBootMode(c.boot);
    image_->os_name = c.image;
    session_->SetChosenImage(image_);
    views_.biosAnswer = c.answer;
    views_.Clear();
    EXPECT_EQ(session_->CheckOsChoice(), c.goOn);
    EXPECT_EQ(views_.Count(L"AskBiosUnlock"), c.asked ? 1 : 0);
  }
}

TEST_F(InstallSessionTest, ExplorerShowsTheFinishedImageOrTheImageFolder) {
  std::vector<std::wstring> opened;
  // Records each shell call instead of running it; the hook is cleared again before the checks.
  SetShellOpenFunction([&](const std::wstring& file, const std::wstring& params) {
    opened.push_back(file + L" " + params);
    return true;
  });
  session_->SetChosenImage(image_);
  // Nothing is on disk yet, so the image folder is opened.
  session_->OpenFolderInExplorer();
  ImageOnDisk(image_, imageBytes_);
  session_->OpenFolderInExplorer();
  SetShellOpenFunction(nullptr);
  std::wstring folder = params_->m_sImageFolder;
  // The expected folder has its trailing separator removed.
  folder.pop_back();
  EXPECT_THAT(opened, ElementsAre(L"explorer.exe \"" + folder + L"\"",
                                  L"explorer.exe /select,\"" + image_->localPath + L"\""));
}

// The application object stops the download before it frees the records the
// worker uses; the unfinished image is kept for a later resume.
TEST_F(InstallSessionTest, TheApplicationObjectStopsItsDownloadBeforeItsRecordsGo) {
  PeOnDisk();
  Endless(kImageUrl);
  {
    CAppSession app(Environment());
    app.m_peInfo = pe_;
    // The record goes into the application's own list, the one its install controller chooses
    // from.
    auto* r = new DownloadTaskRecord(image_->os_name, L"", L"win10.gho", image_->size, kImageUrl, 64);
    app.m_imageList.push_back(r);
    // Only the download page's view is given; the other two are null.
    app.m_install.SetViews(nullptr, nullptr, &views_);
    app.m_install.SetChosenImage(r);
    app.m_install.BeginDownloadPage();
    // Waits for three polls so the application is destroyed mid-download.
    for (int i = 0; i < 2000 && engine_.Count(kImageUrl, "query") < 3; ++i) Sleep(5);
  }
  EXPECT_THAT(DownList(), HasSubstr("win10.gho"));
  EXPECT_EQ(views_.Count(L"ShowDownloadFailed"), 0);
}

}  // namespace
