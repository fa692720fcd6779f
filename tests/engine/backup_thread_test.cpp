// The backup worker on temporary trees: where each file goes, what a failed
// or stopped copy leaves, and what the owner is told.
#include "engine/backup_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>

#include "core/files.h"
#include "core/handle.h"
#include "tests/support/described_folder.h"
#include "tests/support/temp_folder.h"

namespace {

using ::testing::HasSubstr;

// Whole files by their wide names (the ANSI code page cannot hold every
// name used here).
std::string ReadAll(const std::wstring& path) {
  UniqueHandle file(CreateFileW(CBackupThread::LongPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  std::string bytes;
  if (!file) return "<missing>";
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read) bytes.append(buffer, read);
  return bytes;
}

void WriteAll(const std::wstring& path, const std::string& bytes) {
  const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
  boost::filesystem::create_directories(CBackupThread::LongPathForm(folder));
  UniqueHandle file(CreateFileW(CBackupThread::LongPathForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                0, nullptr));
  ASSERT_TRUE(file) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(bytes.empty() || WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(CBackupThread::LongPathForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(BackupDestinationTest, EachSourceKeepsItsNameInAFolderOfItsOwn) {
  struct Case {
    std::vector<std::wstring> sources;
    std::vector<std::wstring> expected;
  };
  const Case cases[] = {
      {{L"C:\\Users\\A\\Desktop", L"C:\\Users\\A\\Documents\\"}, {L"D:\\bak\\Desktop", L"D:\\bak\\Documents"}},
      // The same last name, in any case: the later one takes the next free variant.
      {{L"C:\\Users\\A\\Desktop", L"D:\\desktop", L"E:\\Desktop (2)", L"F:\\x\\Desktop"},
       {L"D:\\bak\\Desktop", L"D:\\bak\\desktop (2)", L"D:\\bak\\Desktop (2) (2)", L"D:\\bak\\Desktop (3)"}},
      // A drive root alone fills the backup folder; beside others it is named after its letter.
      {{L"E:\\"}, {L"D:\\bak"}},
      {{L"C:\\Users\\A\\Desktop", L"E:\\"}, {L"D:\\bak\\Desktop", L"D:\\bak\\E盘"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CBackupThread::SourceTargets(c.sources, L"D:\\bak\\"), c.expected);

  struct File {
    const wchar_t* source;
    const wchar_t* file;
    const wchar_t* expected;
  };
  const File files[] = {
      {L"C:\\Users\\A\\Desktop", L"C:\\Users\\A\\Desktop\\x\\y.txt", L"D:\\bak\\Desktop\\x\\y.txt"},
      // Letters and names differ only in case; a trailing backslash.
      {L"c:\\users\\a\\desktop\\", L"C:\\Users\\A\\Desktop\\Tencent Files\\q.db",
       L"D:\\bak\\Desktop\\Tencent Files\\q.db"},
      {L"E:\\", L"E:\\Desktop\\plan.docx", L"D:\\bak\\Desktop\\Desktop\\plan.docx"},
  };
  for (const File& f : files)
    EXPECT_EQ(CBackupThread::Destination(f.file, f.source, L"D:\\bak\\Desktop"), f.expected) << f.file;

  EXPECT_EQ(NumberedName(L"D:\\b\\report.docx", 2), L"D:\\b\\report (2).docx");
  EXPECT_EQ(NumberedName(L"D:\\b.d\\.profile", 3), L"D:\\b.d\\.profile (3)");
  EXPECT_EQ(NumberedName(L"D:\\b.d\\README", 2), L"D:\\b.d\\README (2)");
}

class BackupThreadTest : public testing::Test {
 protected:
  // Runs a backup of `list` into `backup` to its end; the result, or
  // nothing when no finish came.
  bool Run(const std::vector<std::wstring>& sources, const std::wstring& backup, BackupResult* result,
           CopyFileFunction copy = CopyFileFunction()) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UniqueHandle doneOwner(done);
    CBackupThread worker(
        1, sources, backup, [this](int32_t d, int32_t t) { progress_.push_back({d, t}); },
        [&](const BackupResult& r) {
          *result = r;
          SetEvent(done);
        },
        std::move(copy));
    EXPECT_TRUE(worker.Start());
    return WaitForSingleObject(done, 30000) == WAIT_OBJECT_0;
  }

  TempFolder temp_;
  std::vector<std::pair<int32_t, int32_t>> progress_;
};

TEST_F(BackupThreadTest, CopiesEveryKindOfFileAndNameAndReportsSuccess) {
  const std::wstring desktop = temp_ / L"src\\Desktop";
  const std::wstring deep = desktop + L"\\" + std::wstring(60, L'd') + L"\\" + std::wstring(60, L'e');
  const std::string block(4096, 'k');
  WriteAll(desktop + L"\\empty.txt", "");
  WriteAll(desktop + L"\\sub\\block.bin", block);
  WriteAll(desktop + L"\\한국어 메모.txt", "korean");
  WriteAll(desktop + L"\\\U0001F600 smile.txt", "emoji");
  WriteAll(deep + L"\\deep.txt", "deep");
  // The backup folder is long enough that the deep file's copy passes
  // MAX_PATH while its source does not.
  const std::wstring backup = temp_ / (std::wstring(120, L'b') + L"\\beifenshuju");
  ASSERT_LT((deep + L"\\deep.txt").size(), static_cast<size_t>(MAX_PATH));
  const std::wstring deepTarget = CBackupThread::Destination(deep + L"\\deep.txt", desktop, backup + L"\\Desktop");
  ASSERT_GT(deepTarget.size(), static_cast<size_t>(MAX_PATH));

  BackupResult result;
  ASSERT_TRUE(Run({desktop}, backup, &result));
  EXPECT_EQ(result.copied, 5);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_TRUE(result.failureListPath.empty());
  EXPECT_FALSE(Exists(backup + L"\\" + kBackupFailureListName));
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\empty.txt"), "");
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\sub\\block.bin"), block);
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\한국어 메모.txt"), "korean");
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\\U0001F600 smile.txt"), "emoji");
  EXPECT_EQ(ReadAll(deepTarget), "deep");
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.front(), std::make_pair(0, 5));
  EXPECT_EQ(progress_.back(), std::make_pair(5, 5));
}

// A backup into a folder that already holds files: what it did not write stays as it is; a copy
// of the same file counts as backed up; two sources with the same last name do not merge.
TEST_F(BackupThreadTest, NothingAtTheDestinationIsReplacedAndSourcesDoNotMerge) {
  const std::wstring documents = temp_ / L"user\\Documents";
  const std::wstring desktop = temp_ / L"user\\Desktop";
  const std::wstring redirected = temp_ / L"D\\Desktop";  // another folder called "Desktop"
  WriteAll(documents + L"\\report.docx", "the user's report");
  WriteAll(documents + L"\\same.txt", "same");
  WriteAll(desktop + L"\\plan.docx", "desktop plan");
  WriteAll(redirected + L"\\plan.docx", "redirected plan");
  const std::wstring backup = temp_ / L"bak";
  WriteAll(backup + L"\\Documents\\report.docx", "a report someone else keeps here");
  WriteAll(backup + L"\\Documents\\report (2).docx", "and its second version");
  // A copy from an earlier backup: the same size and last-write time; read-only, so that a
  // replacement would have to clear the flag first.
  ASSERT_TRUE(CopyFileW((documents + L"\\same.txt").c_str(), (backup + L"\\Documents\\same.txt").c_str(), TRUE));
  SetFileAttributesW((backup + L"\\Documents\\same.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  const std::vector<std::wstring> sources = {documents, desktop, redirected};

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    BackupResult result;
    ASSERT_TRUE(Run(sources, backup, &result));
    EXPECT_EQ(result.copied, 4);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(ReadAll(backup + L"\\Documents\\report.docx"), "a report someone else keeps here");
    EXPECT_EQ(ReadAll(backup + L"\\Documents\\report (2).docx"), "and its second version");
    EXPECT_EQ(ReadAll(backup + L"\\Documents\\report (3).docx"), "the user's report");
    EXPECT_EQ(ReadAll(backup + L"\\Documents\\same.txt"), "same");
    // The second run finds its own copies from the first and makes no more.
    EXPECT_FALSE(Exists(backup + L"\\Documents\\report (4).docx"));
    EXPECT_FALSE(Exists(backup + L"\\Documents\\same (2).txt"));
    const std::set<std::string> plans = {ReadAll(backup + L"\\Desktop\\plan.docx"),
                                         ReadAll(backup + L"\\Desktop (2)\\plan.docx")};
    EXPECT_EQ(plans, (std::set<std::string>{"desktop plan", "redirected plan"}));
    EXPECT_FALSE(Exists(backup + L"\\Desktop\\plan (2).docx"));
    EXPECT_FALSE(Exists(backup + L"\\Desktop (3)"));
  }
}

TEST_F(BackupThreadTest, ALockedFileIsListedWithItsReasonAndTheRestIsCopied) {
  const std::wstring desktop = temp_ / L"src\\Desktop";
  WriteAll(desktop + L"\\a.txt", "a");
  WriteAll(desktop + L"\\locked.txt", "locked");
  WriteAll(desktop + L"\\z.txt", "z");
  const std::wstring backup = temp_ / L"bak";
  UniqueHandle held(CreateFileW((desktop + L"\\locked.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);

  BackupResult result;
  ASSERT_TRUE(Run({desktop}, backup, &result));
  EXPECT_EQ(result.copied, 2);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].path, desktop + L"\\locked.txt");
  EXPECT_FALSE(result.failures[0].reason.empty());
  EXPECT_FALSE(Exists(backup + L"\\Desktop\\locked.txt"));
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\a.txt"), "a");
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\z.txt"), "z");

  // The list lies in the backup folder as UTF-16 text with the full name.
  EXPECT_EQ(result.failureListPath, backup + L"\\" + kBackupFailureListName);
  const std::string list = ReadAll(result.failureListPath);
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.substr(0, 2), std::string("\xFF\xFE"));
  const std::wstring text(reinterpret_cast<const wchar_t*>(list.data() + 2), (list.size() - 2) / 2);
  EXPECT_THAT(text, HasSubstr(desktop + L"\\locked.txt\t" + result.failures[0].reason));
}

TEST_F(BackupThreadTest, AStopDuringAFileLeavesNoPieceOfItAndNoFinish) {
  const std::wstring desktop = temp_ / L"src\\Desktop";
  WriteAll(desktop + L"\\1-big.bin", std::string(64 * 1024, 'x'));
  WriteAll(desktop + L"\\2-after.txt", "after");
  const std::wstring backup = temp_ / L"bak";

  // A copy that writes half the file, then goes on only when cancelled, as
  // CopyFileExW does on Windows (Wine's ignores the flag).
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  UniqueHandle startedOwner(started);
  std::atomic<int> copies{0};
  CopyFileFunction copy = [&](const wchar_t*, const wchar_t* target, LPPROGRESS_ROUTINE, void*, BOOL* cancel,
                              DWORD) -> BOOL {
    ++copies;
    WriteAll(target, std::string(32 * 1024, 'x'));
    SetEvent(started);
    for (int i = 0; i < 2000 && !*cancel; ++i) Sleep(5);
    SetLastError(ERROR_REQUEST_ABORTED);
    return FALSE;
  };
  bool finished = false;
  auto worker = std::make_unique<CBackupThread>(
      1, std::vector<std::wstring>{desktop}, backup, nullptr, [&](const BackupResult&) { finished = true; }, copy);
  ASSERT_TRUE(worker->Start());
  ASSERT_EQ(WaitForSingleObject(started, 30000), WAIT_OBJECT_0);
  worker.reset();  // asks it to stop and waits

  EXPECT_FALSE(finished);
  EXPECT_EQ(copies, 1);
  EXPECT_FALSE(Exists(backup + L"\\Desktop\\1-big.bin"));
  EXPECT_FALSE(Exists(backup + L"\\Desktop\\2-after.txt"));
  EXPECT_FALSE(Exists(backup + L"\\" + kBackupFailureListName));
}

TEST_F(BackupThreadTest, NothingChosenEndsWithoutFinishAnEmptyListStillFinishes) {
  bool finished = false;
  {
    CBackupThread none(0, {}, temp_ / L"bak", nullptr, [&](const BackupResult&) { finished = true; });
    ASSERT_TRUE(none.Start());
  }
  EXPECT_FALSE(finished);

  BackupResult result;
  result.copied = -1;
  ASSERT_TRUE(Run({temp_ / L"src\\Empty"}, temp_ / L"bak", &result));
  EXPECT_EQ(result.copied, 0);
  EXPECT_EQ(progress_.back(), std::make_pair(0, 0));
}

// The list comes first: a source given twice counts once, the backup folder inside a source is
// left out of its own backup, and the total decides whether the copy begins.
TEST_F(BackupThreadTest, TheListingLeavesTheBackupFolderOutAndItsTotalDecidesWhetherToGoOn) {
  const std::wstring desktop = temp_ / L"src\\Desktop";
  WriteAll(desktop + L"\\a.txt", "abc");
  WriteAll(desktop + L"\\sub\\b.txt", "12345");
  const std::wstring backup = desktop + L"\\bak";
  WriteAll(backup + L"\\older backup.txt", "not counted and not copied");
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn);
    int64_t listed = -1;
    BackupResult result;
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UniqueHandle endedOwner(ended);
    CBackupThread worker(
        1, {desktop, desktop + L"\\"}, backup, nullptr,
        [&](const BackupResult& r) {
          result = r;
          SetEvent(ended);
        },
        CopyFileFunction(),
        [&](int64_t bytes) {
          listed = bytes;
          if (!goOn) SetEvent(ended);
          return goOn;
        });
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(WaitForSingleObject(ended, 30000), WAIT_OBJECT_0);
    for (int i = 0; i < 3000 && worker.IsRunning(); ++i) Sleep(10);
    EXPECT_EQ(listed, 8);
    EXPECT_EQ(result.copied, goOn ? 2 : 0);
    EXPECT_EQ(Exists(backup + L"\\Desktop\\sub\\b.txt"), goOn);
    EXPECT_FALSE(Exists(backup + L"\\Desktop\\bak"));
  }
}

// A stop while a folder of countless files is listed ends the worker: no total, no copy, no finish.
TEST_F(BackupThreadTest, AStopDuringTheListingEndsIt) {
  const std::wstring desktop = temp_ / L"src\\Desktop";
  WriteAll(desktop + L"\\a.txt", "a");
  boost::filesystem::create_directories(desktop + L"\\many");
  std::atomic<bool> end{false};
  DescribedFolder many(desktop + L"\\many", DescribedFolder::Endless(end));
  bool listed = false, finished = false;
  auto worker = std::make_unique<CBackupThread>(
      1, std::vector<std::wstring>{desktop}, temp_ / L"bak",
      [this](int32_t d, int32_t t) { progress_.push_back({d, t}); },
      [&](const BackupResult&) { finished = true; }, CopyFileFunction(), [&](int64_t) { return listed = true; });
  ASSERT_TRUE(worker->Start());
  ASSERT_EQ(WaitForSingleObject(many.Entered(), 30000), WAIT_OBJECT_0);
  // Should the stop not reach the listing, the folder ends after a while and the test fails
  // instead of hanging.
  std::thread rescue([&] {
    for (int i = 0; i < 3000 && !end; ++i) Sleep(10);
    end = true;
  });
  worker.reset();
  const bool stoppedByTheStop = !end;
  end = true;
  rescue.join();
  EXPECT_TRUE(stoppedByTheStop);
  EXPECT_FALSE(listed);
  EXPECT_FALSE(finished);
  EXPECT_TRUE(progress_.empty());
  EXPECT_FALSE(Exists(temp_ / L"bak"));
}

}  // namespace
