// The image-only download worker against the scripted engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text.h"
#include "engine/down_os_thread.h"
#include "engine/download_thread.h"
#include "engine/file_check.h"
#include "engine/image_list.h"
#include "tests/engine/fake_rows.h"
#include "tests/engine/install_fixture.h"
#include "tests/support/file_tree.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test builds records with Image, scripts what the engine reports for their URLs, starts one
// CDownOSThread with Run and then reads the row lines it left in rows_.
class DownOsThreadTest : public InstallFixture {
 protected:
  void SetUp() override {
    // rows_ is set as the session's IsoRows, which is where every test reads the worker's row
    // calls from.
    Prepare(ScriptedEngine::kName);
    NewSession(Environment());
    session_->IsoRows().Set(&rows_);
  }
  void TearDown() override {
    // The worker is destroyed first, while the session and rows_ it may still call are alive, and
    // the session's pointer to rows_ is cleared before rows_ dies with the fixture.
    worker_.reset();
    if (session_) session_->IsoRows().Set(nullptr);
    InstallFixture::TearDown();
  }

  // The file name is name plus .gho, and the URL ends in that same file name. The engine script,
  // its counts and FindActiveByUrl are all keyed by this URL.
  DownloadTaskRecord* Image(const std::wstring& name, const std::string& bytes) {
    return AddImage(name, name + L".gho", bytes, L"http://engine.test/only/" + name + L".gho");
  }
  // For 3 * 4096 + 5 = 12293 bytes, the first reading is downloading at 6146 of 12293 (integer
  // halving) and the second is complete at 12293. The file then holds exactly these bytes.
  void Completes(const DownloadTaskRecord* r, const std::string& bytes) {
    const int64_t size = static_cast<int64_t>(bytes.size());
    engine_.Reading(r->url, XL_STATE_DOWNLOADING, 2048, size / 2, size);
    engine_.Reading(r->url, XL_STATE_COMPLETE, 2048, size, size);
    engine_.File(r->url, bytes);
  }
  // An ASSERT here only leaves this helper, so a test that calls it goes on even if Start failed.
  void Run(const std::list<DownloadTaskRecord*>& images) {
    worker_ = std::make_unique<CDownOSThread>(session_.get(), images, params_->m_sImageFolder);
    ASSERT_TRUE(worker_->Start());
  }
  // Waits for the worker's own end.
  bool Ended() {
    // The worker is polled up to 2000 times, 10 ms apart, so about 20 seconds. The result is false
    // if it is still running after that.
    for (int i = 0; i < 2000 && worker_->IsRunning(); ++i) Sleep(10);
    return !worker_->IsRunning();
  }
  // The tests look in this list for the file names of downloads set aside, such as removed tasks
  // or a stopped image.
  std::string DownList() { return ReadFileBytes(params_->m_sTempFolder + L"downlist.json"); }

  ScriptedEngine engine_;
  FakeRows rows_;
  // Resetting it stops a worker that is still running, and the last test relies on this.
  std::unique_ptr<CDownOSThread> worker_;
};

TEST_F(DownOsThreadTest, PresentNewAndSharedImagesEndInOneAllDone) {
  // The size is not a multiple of 4096.
  const std::string newBytes = PatternBytes(3 * 4096 + 5, 'n');
  DownloadTaskRecord* present = Image(L"present", PatternBytes(100, 'p'));
  present->localPath = params_->m_sImageFolder + L"present.gho";
  WriteFileBytes(present->localPath, PatternBytes(100, 'p'));
  // The file is on disk and the record is already present, so its row is expected to finish as
  // done without being fetched.
  present->state = DownloadTaskRecord::kPresent;
  DownloadTaskRecord* fresh = Image(L"fresh", newBytes);
  Completes(fresh, newBytes);
  // The reinstall download fetches this one: its task exists already.
  DownloadTaskRecord* shared = Image(L"shared", PatternBytes(50, 's'));
  // The reading stays at 10 of 50 bytes, so the shared task never completes on its own.
  engine_.Reading(shared->url, XL_STATE_DOWNLOADING, 4096, 10, 50);
  DownTask* sharedTask = thunder_->CreateTask(shared->file_name, params_->m_sImageFolder, shared->url);
  ASSERT_TRUE(thunder_->StartTask(sharedTask));
  shared->state = DownloadTaskRecord::kDownloading;

  Run({present, fresh, shared});
  // By this point only the shared image is left, and it still holds back all done.
  ASSERT_TRUE(rows_.WaitFor(L"done fresh.gho"));
  EXPECT_EQ(rows_.Count(L"done present.gho"), 1);
  EXPECT_EQ(rows_.Count(L"all done"), 0);  // the shared image is still coming
  EXPECT_EQ(fresh->state, DownloadTaskRecord::kPresent);
  EXPECT_EQ(fresh->localPath, params_->m_sImageFolder + L"fresh.gho");
  EXPECT_EQ(ReadFileBytes(fresh->localPath), newBytes);

  // This worker never started, stopped or made the shared task.
  EXPECT_EQ(engine_.Count(shared->url, "create"), 1);
  EXPECT_EQ(engine_.Count(shared->url, "start"), 1);
  EXPECT_EQ(engine_.Count(shared->url, "stop"), 0);
  // The other worker finishes its image and deletes its task.
  shared->localPath = params_->m_sImageFolder + L"shared.gho";
  shared->state = DownloadTaskRecord::kPresent;
  // The state and path are set before the delete. The test then expects one done row for
  // shared.gho and one all done.
  thunder_->DeleteTask(sharedTask);
  ASSERT_TRUE(Ended());
  EXPECT_EQ(rows_.Count(L"done shared.gho"), 1);
  EXPECT_EQ(rows_.Count(L"all done"), 1);
  EXPECT_TRUE(params_->InSecondPage(L"fresh"));
}

// Files the start found without a passed check are checked before anything
// is fetched: a good one finishes its row, a bad one is deleted and its
// image fetched; both then count as checked.
TEST_F(DownOsThreadTest, FilesFoundUncheckedAreCheckedBeforeTheyAreFetched) {
  // The two sizes are 8192 and 8193 bytes.
  const std::string goodBytes = PatternBytes(2 * 4096, 'g'), badBytes = PatternBytes(2 * 4096 + 1, 'd');
  DownloadTaskRecord* good = Image(L"good", goodBytes);
  DownloadTaskRecord* bad = Image(L"bad", badBytes);
  WriteFileBytes(params_->m_sImageFolder + L"good.gho", goodBytes);
  std::string corrupt = badBytes;
  // Flipping one bit keeps the size but changes the content, so bad.gho matches its record's size
  // and fails its check.
  corrupt[3] ^= 1;
  WriteFileBytes(params_->m_sImageFolder + L"bad.gho", corrupt);
  // Neither file has a passed-check mark, so both records get an uncheckedPath instead of being
  // marked present.
  FindDownloadedImages(params_->m_sImageFolder, images_);
  ASSERT_EQ(good->uncheckedPath, params_->m_sImageFolder + L"good.gho");
  ASSERT_EQ(bad->uncheckedPath, params_->m_sImageFolder + L"bad.gho");
  // Only bad gets an engine script. good must never get a task, as the create count of 0 shows.
  Completes(bad, badBytes);

  Run({good, bad});
  ASSERT_TRUE(rows_.WaitFor(L"all done"));
  ASSERT_TRUE(Ended());
  EXPECT_EQ(engine_.Count(good->url, "create"), 0);
  EXPECT_EQ(rows_.Count(L"progress good.gho 2"), 1);  // its bytes shown as there while read
  EXPECT_EQ(engine_.Count(bad->url, "create"), 1);
  EXPECT_EQ(ReadFileBytes(bad->localPath), badBytes);
  for (const DownloadTaskRecord* r : {good, bad}) {
    EXPECT_EQ(r->state, DownloadTaskRecord::kPresent);
    EXPECT_TRUE(r->uncheckedPath.empty());
    // After the run, both files carry the mark of a passed check.
    EXPECT_TRUE(IsImageChecked(r->localPath, r->size, WideToAnsi(r->md5))) << r->file_name;
  }
}

// The reinstall download gives up the image this worker shows from its task
// (every copy it fetched was bad) and deletes the task: the row goes on with
// a task of its own instead of waiting for ever.
TEST_F(DownOsThreadTest, AnImageTheReinstallDownloadGivesUpIsTakenOver) {
  // The PE file is 4096 bytes and the image is 8201 bytes.
  const std::string peBytes = PatternBytes(4096, 'p'), bytes = PatternBytes(2 * 4096 + 9, 's');
  pe_.sFileName = L"pe.iso";
  pe_.nFileSize = static_cast<int64_t>(peBytes.size());
  pe_.sUrl = L"http://engine.test/only/pe.iso";
  WriteFileBytes(params_->m_sPeFolder + pe_.sFileName, peBytes);
  DownloadTaskRecord* shared = Image(L"shared", bytes);
  const int64_t size = static_cast<int64_t>(bytes.size());
  // The 300 half-way readings keep the reinstall download's task active long enough for the worker
  // to start against it.
  engine_.Readings(shared->url, 300, XL_STATE_DOWNLOADING, 4096, size / 2, size);
  engine_.Reading(shared->url, XL_STATE_COMPLETE, 4096, size, size);
  std::string bad = bytes;
  bad[1] ^= 1;
  // The engine hands out kMaxCopies bad copies and then one good one. The reinstall download uses
  // up the bad copies and shows one failure, and the worker's own task gets the good copy, so
  // creates total kMaxCopies + 1.
  for (int i = 0; i < CDownloadThread::kMaxCopies; ++i) engine_.File(shared->url, bad);
  engine_.File(shared->url, bytes);

  session_->SetChosenImage(shared);
  ASSERT_TRUE(session_->BeginDownloadPage());
  const auto downloading = [&] {
    return thunder_->FindActiveByUrl(shared->url) && shared->state == DownloadTaskRecord::kDownloading;
  };
  // The worker must start only once the record is downloading under the reinstall download's
  // active task, polling every 5 ms for up to about 10 seconds.
  for (int i = 0; i < 2000 && !downloading(); ++i) Sleep(5);
  ASSERT_TRUE(downloading());
  Run({shared});
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(views_.Count(L"ShowDownloadFailed"), 1);
  ASSERT_TRUE(rows_.WaitFor(L"all done"));
  ASSERT_TRUE(Ended());
  EXPECT_EQ(engine_.Count(shared->url, "create"), CDownloadThread::kMaxCopies + 1);
  EXPECT_EQ(shared->state, DownloadTaskRecord::kPresent);
  EXPECT_EQ(ReadFileBytes(shared->localPath), bytes);
}

TEST_F(DownOsThreadTest, FailuresShowOnTheirRowAndNothingIsHandedOver) {
  struct Case {
    const char* name;
    bool refused;     // the engine makes no task
    const wchar_t* row;
    int creates;
  } cases[] = {
      {"wrong checksum three times", false, L"failed bad.gho 校验失败", 3},
      {"refused by the engine", true, L"failed bad.gho 下载失败", 1},
  };
  // engine_ and images_ are reset at the top of each case, and the worker and records are freed at
  // its end, so the cases run independently.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.Reset();
    const std::string bytes = PatternBytes(4096, 'b');
    images_.clear();
    DownloadTaskRecord* bad = Image(L"bad", bytes);
    // This MD5 does not match the 4096 pattern bytes, so each fetched copy fails its check.
    bad->md5 = L"0123456789abcdef0123456789abcdef";
    // The first five characters of the case name give each case a URL of its own.
    bad->url += Wide(c.name).substr(0, 5);
    // With a limit of 0, the engine makes no task, but the single attempt still counts as one
    // create.
    if (c.refused) engine_.CreateLimit(bad->url, 0);
    Completes(bad, bytes);
    // Rows from the previous case are cleared so they cannot satisfy the wait for failed.
    rows_.Clear();
    Run({bad});
    ASSERT_TRUE(rows_.WaitFor(L"failed"));
    ASSERT_TRUE(Ended());
    // The failure text is the last row written.
    EXPECT_EQ(rows_.Calls().back(), c.row);
    EXPECT_EQ(rows_.Count(L"all done"), 0);
    EXPECT_EQ(engine_.Count(bad->url, "create"), c.creates);
    EXPECT_EQ(bad->state, DownloadTaskRecord::kNothing);
    EXPECT_FALSE(FileExists(params_->m_sImageFolder + L"bad.gho"));
    worker_.reset();
    // The records are freed only after the worker that used them is gone.
    FreeRecords(images_);
  }
}

TEST_F(DownOsThreadTest, AStalledTaskIsRebuiltAloneAndTheSavedDownloadsStay) {
  // Three downloads set aside earlier.
  for (int i = 0; i < 3; ++i) {
    const std::wstring url = L"http://engine.test/saved/" + std::to_wstring(i) + L".gho";
    engine_.Reading(url, XL_STATE_DOWNLOADING, 1, 1, 100);
    DownTask* t = thunder_->CreateTask(std::to_wstring(i) + L".gho", params_->m_sImageFolder, url);
    ASSERT_TRUE(thunder_->StartTask(t));
    // The tasks are removed rather than deleted, and the test expects them to stay listed in
    // downlist.json.
    thunder_->RemoveTask(t);
  }
  const std::string bytes = PatternBytes(2 * 4096, 's');
  DownloadTaskRecord* slow = Image(L"slow", bytes);
  engine_.Readings(slow->url, 12, XL_STATE_DOWNLOADING, 0, 0, 8192);  // three stalls of 4 polls
  Completes(slow, bytes);
  Run({slow});
  ASSERT_TRUE(rows_.WaitFor(L"all done"));
  EXPECT_EQ(engine_.Count(slow->url, "create"), 2);
  EXPECT_EQ(engine_.Count(slow->url, "start"), 4);
  EXPECT_EQ(engine_.Count(slow->url, "delete"), 1);
  // The rebuild deleted only the stalled task, so all three saved downloads must still be in the
  // list.
  const std::string list = DownList();
  for (const char* name : {"0.gho", "1.gho", "2.gho"}) EXPECT_THAT(list, HasSubstr(name));
}

TEST_F(DownOsThreadTest, AStopSetsTheUnfinishedImageAsideWithItsStateBack) {
  DownloadTaskRecord* big = Image(L"big", PatternBytes(100, 'g'));
  // This state is set before the run so the test can see it restored by the stop.
  big->state = DownloadTaskRecord::kRecommended;
  // The single reading never completes, so the worker is still downloading when it is reset.
  engine_.Reading(big->url, XL_STATE_DOWNLOADING, 4096, 10, 100);
  Run({big});
  ASSERT_TRUE(rows_.WaitFor(L"progress big.gho"));
  EXPECT_EQ(big->state, DownloadTaskRecord::kDownloading);
  worker_.reset();
  EXPECT_EQ(big->state, DownloadTaskRecord::kRecommended);
  EXPECT_THAT(DownList(), HasSubstr("big.gho"));
  EXPECT_EQ(rows_.Count(L"all done"), 0);
}

}  // namespace
