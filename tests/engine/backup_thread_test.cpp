// The backup worker on temporary trees: where each file goes, what a failed
// or stopped copy leaves, and what the owner is told.
#include "engine/backup_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "core/files.h"
#include "core/handle.h"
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

TEST(BackupDestinationTest, KeepsTheSourceFolderNameUnderTheBackupFolder) {
  struct Case {
    const wchar_t* source;
    const wchar_t* file;
    const wchar_t* backup;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"C:\\Users\\A\\Desktop", L"C:\\Users\\A\\Desktop\\x\\y.txt", L"D:\\bak", L"D:\\bak\\Desktop\\x\\y.txt"},
      // Directly under a drive root: no name is glued to the backup folder.
      {L"D:\\Desktop", L"D:\\Desktop\\a.txt", L"E:\\beifenshuju", L"E:\\beifenshuju\\Desktop\\a.txt"},
      // Letters and names differ only in case; a trailing backslash.
      {L"c:\\users\\a\\documents\\", L"C:\\Users\\A\\Documents\\Tencent Files\\q.db", L"D:\\bak\\",
       L"D:\\bak\\Documents\\Tencent Files\\q.db"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CBackupThread::Destination(c.file, c.source, c.backup), c.expected) << c.file;
}

class BackupThreadTest : public testing::Test {
 protected:
  // Runs a backup of `list` into `backup` to its end; the result, or
  // nothing when no finish came.
  bool Run(const BackupList& list, const std::wstring& backup, BackupResult* result,
           CopyFileFunction copy = CopyFileFunction()) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UniqueHandle doneOwner(done);
    CBackupThread worker(
        1, list, backup, [this](int32_t d, int32_t t) { progress_.push_back({d, t}); },
        [&](const BackupResult& r) {
          *result = r;
          SetEvent(done);
        },
        std::move(copy));
    EXPECT_TRUE(worker.Start());
    return WaitForSingleObject(done, 30000) == WAIT_OBJECT_0;
  }

  BackupList ListOf(const std::wstring& source) {
    FileListing listing;
    ListFilesRecursive(listing, source);
    return {{source, listing.files}};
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
  ASSERT_GT(CBackupThread::Destination(deep + L"\\deep.txt", desktop, backup).size(), static_cast<size_t>(MAX_PATH));
  // An older backup of one file is replaced.
  WriteAll(backup + L"\\Desktop\\sub\\block.bin", "old and longer than nothing");

  BackupResult result;
  ASSERT_TRUE(Run(ListOf(desktop), backup, &result));
  EXPECT_EQ(result.copied, 5);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_TRUE(result.failureListPath.empty());
  EXPECT_FALSE(Exists(backup + L"\\" + kBackupFailureListName));
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\empty.txt"), "");
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\sub\\block.bin"), block);
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\한국어 메모.txt"), "korean");
  EXPECT_EQ(ReadAll(backup + L"\\Desktop\\\U0001F600 smile.txt"), "emoji");
  EXPECT_EQ(ReadAll(CBackupThread::Destination(deep + L"\\deep.txt", desktop, backup)), "deep");
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.front(), std::make_pair(0, 5));
  EXPECT_EQ(progress_.back(), std::make_pair(5, 5));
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
  ASSERT_TRUE(Run(ListOf(desktop), backup, &result));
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
      1, ListOf(desktop), backup, nullptr, [&](const BackupResult&) { finished = true; }, copy);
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
  ASSERT_TRUE(Run({{temp_ / L"src\\Empty", {}}}, temp_ / L"bak", &result));
  EXPECT_EQ(result.copied, 0);
  EXPECT_EQ(progress_.back(), std::make_pair(0, 0));
}

}  // namespace
