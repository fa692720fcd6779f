/*
 * Checks the file helpers: CreateDirectories, ListFilesRecursive filling a FileListing with files,
 * a byte total, links it does not follow and folders it could not list, drive enumeration, and the
 * program and special folder paths. DescribedFolders swaps itself in as the folder platform for
 * its lifetime. It wraps the platform it found, adding reparse tags by entry name or a path-length
 * limit, so listing can be tested under conditions the host file system does not produce. The
 * drive tests describe disks, partitions and other drives to a FakeMachine, then compare the
 * enumerated roots and their fields.
 */
#include "core/files.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <boost/filesystem.hpp>

#include "core/folder_platform.h"
#include "core/handle.h"
#include "tests/support/fake_machine.h"
#include "tests/support/file_tree.h"
#include "tests/support/folder_link.h"
#include "tests/support/temp_folder.h"

namespace {

// Returns false for a path that does not exist.
bool IsFolder(const std::wstring& path) { return boost::filesystem::is_directory(path); }

// Returns the first drive whose root matches exactly, for example "C:\\" with its backslash, or
// nullptr.
const DriveInfo* FindRoot(const DriveList& drives, const std::wstring& root) {
  for (const DriveInfo* d : drives)
    if (d->root == root) return d;
  return nullptr;
}

// Keeps the enumeration order, so comparisons of these vectors also check that order.
std::vector<std::wstring> Roots(const DriveList& drives) {
  std::vector<std::wstring> roots;
  for (const DriveInfo* d : drives) roots.push_back(d->root);
  return roots;
}

TEST(FilesTest, CreateDirectoriesAnswersWhatHappened) {
  TempFolder temp;
  // Returns true only when at least one folder was created.
  EXPECT_TRUE(CreateDirectories(temp / L"a\\b\\c"));
  EXPECT_TRUE(IsFolder(temp / L"a\\b\\c"));
  EXPECT_FALSE(CreateDirectories(temp / L"a\\b\\c"));  // already there
  // "a" and "b" already exist, so nothing is created and the answer is false.
  EXPECT_FALSE(CreateDirectories(temp / L"a\\b\\"));
  EXPECT_TRUE(CreateDirectories(temp / L"x\\y\\"));    // a trailing backslash names the same folder
  EXPECT_TRUE(IsFolder(temp / L"x\\y"));

  // Below a file nothing can be created.
  temp.Write(L"file", "data");
  EXPECT_FALSE(CreateDirectories(temp / L"file\\sub\\deeper"));
  EXPECT_FALSE(IsFolder(temp / L"file\\sub"));
}

TEST(FilesTest, ListFilesRecursive) {
  TempFolder temp;
  CreateDirectories(temp / L"empty\\inner");
  FileListing empty;
  // An empty subfolder adds nothing, and the listing still succeeds.
  EXPECT_TRUE(ListFilesRecursive(empty, temp / L"empty"));
  EXPECT_TRUE(empty.files.empty());
  EXPECT_EQ(empty.bytes, 0);

  WriteFileAt(temp / L"tree\\a.txt", "12345");
  WriteFileAt(temp / L"tree\\sub\\b.bin", std::string(1000, 'x'));
  WriteFileAt(temp / L"tree\\sub\\文件夹\\c", "");
  FileListing tree;
  // The listing appends to what the FileListing already holds instead of clearing it.
  tree.files = {L"kept"};
  tree.bytes = 7;
  EXPECT_TRUE(ListFilesRecursive(tree, temp / L"tree"));
  // 7 already there, plus 5 + 1000 + 0 from the tree, gives 1012.
  EXPECT_EQ(tree.bytes, 1012);
  // The order of the newly found files is not fixed, so only they are sorted, behind the kept
  // entry.
  std::sort(tree.files.begin() + 1, tree.files.end());
  const std::vector<std::wstring> expected = {L"kept", temp / L"tree\\a.txt", temp / L"tree\\sub\\b.bin",
                                              temp / L"tree\\sub\\文件夹\\c"};
  EXPECT_EQ(tree.files, expected);
  EXPECT_TRUE(tree.failures.empty());
  EXPECT_TRUE(tree.links.empty());

  // A folder that does not exist lists nothing and is no failure.
  FileListing none;
  EXPECT_TRUE(ListFilesRecursive(none, temp / L"missing"));
  EXPECT_TRUE(none.files.empty());
  EXPECT_TRUE(none.failures.empty());

  // A stop between entries leaves the listing incomplete.
  for (int i = 0; i < 5; ++i) WriteFileAt(temp / L"flat\\" + std::to_wstring(i), "x");
  FileListing stopped;
  int asked = 0;
  // The stop predicate answers true on its third call, leaving two files listed. Being stopped is
  // what makes the result false.
  EXPECT_FALSE(ListFilesRecursive(stopped, temp / L"flat", [&] { return ++asked > 2; }));
  EXPECT_EQ(stopped.files.size(), 2u);
}

TEST(FilesTest, LinksAreNotWalkedButNamedAndFoldersThatCannotBeListedAreFailures) {
  TempFolder temp;
  WriteFileAt(temp / L"tree\\a.txt", "abc");
  WriteFileAt(temp / L"tree\\sub\\f.txt", "12345");
  WriteFileAt(temp / L"tree\\locked\\hidden.txt", "never listed");
  WriteFileAt(temp / L"elsewhere\\far.txt", "not below the tree");
  // A link from deep inside back to the top would walk forever; another leads out of the tree.
  FolderLink loop(temp / L"tree\\sub\\loop", L"..");
  FolderLink out(temp / L"tree\\out", L"..\\elsewhere");
  ASSERT_TRUE(loop.made() && out.made());
  // Holding the folder open without sharing makes listing it fail with ERROR_SHARING_VIOLATION.
  UniqueHandle held(HoldFolderUnshared(temp / L"tree\\locked"));
  ASSERT_TRUE(held);

  FileListing listing;
  // The result is still true even though a failure is recorded, because the walk was not stopped.
  EXPECT_TRUE(ListFilesRecursive(listing, temp / L"tree"));
  std::sort(listing.files.begin(), listing.files.end());
  EXPECT_EQ(listing.files, (std::vector<std::wstring>{temp / L"tree\\a.txt", temp / L"tree\\sub\\f.txt"}));
  // a.txt holds 3 bytes and f.txt 5, for 8. far.txt, reachable only through a link, is not
  // counted.
  EXPECT_EQ(listing.bytes, 8);
  std::sort(listing.links.begin(), listing.links.end());
  EXPECT_EQ(listing.links, (std::vector<std::wstring>{temp / L"tree\\out", temp / L"tree\\sub\\loop"}));
  ASSERT_EQ(listing.failures.size(), 1u);
  EXPECT_EQ(listing.failures[0].path, temp / L"tree\\locked");
  EXPECT_EQ(listing.failures[0].error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // The folder asked for is a failure of its own when it exists but cannot be listed.
  FileListing top;
  // The trailing backslash is given, but the recorded failure path has none.
  EXPECT_TRUE(ListFilesRecursive(top, temp / L"tree\\locked\\"));
  EXPECT_TRUE(top.files.empty());
  ASSERT_EQ(top.failures.size(), 1u);
  EXPECT_EQ(top.failures[0].path, temp / L"tree\\locked");
}

// Answers with what the real file system holds, changed as a test describes: reparse tags on
// folders (Wine makes none), and Windows' path length rule for a program that is not long-path
// aware (Wine does not keep it).
class DescribedFolders : public IFolderPlatform {
 public:
  // real_ is taken from FolderPlatform() in the initializer, before the body installs this object.
  DescribedFolders() : real_(FolderPlatform()) { previous_ = SetFolderPlatform(this); }
  // Restores whichever platform was in force before this object, so instances must be destroyed in
  // reverse order.
  ~DescribedFolders() override { SetFolderPlatform(previous_); }

  DWORD ListFolder(const std::wstring& folder, const std::function<bool(const FolderEntry&)>& each) override {
    if (windowsPathRule && folder.compare(0, 4, L"\\\\?\\") != 0 && folder.size() + 1 >= MAX_PATH)
      return ERROR_PATH_NOT_FOUND;
    return real_.ListFolder(folder, [&](const FolderEntry& found) {
      FolderEntry entry = found;
      auto tag = tags.find(entry.name);
      if (tag != tags.end()) {
        entry.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        entry.reparseTag = tag->second;
      }
      // The callback's answer is returned unchanged, so a stop requested by the lister still ends
      // the real walk.
      return each(entry);
    });
  }

  // Keyed by bare entry name, so an entry of that name gets the tag at any depth.
  std::map<std::wstring, DWORD> tags;  // by entry name
  bool windowsPathRule = false;

 private:
  IFolderPlatform& real_;
  IFolderPlatform* previous_ = nullptr;
};

TEST(FilesTest, CloudPlaceholdersAreWalkedAndOtherNameSurrogatesAreLinks) {
  struct Case {
    const char* name;
    DWORD tag;
    bool walked;
  };
  const Case cases[] = {
      {"OneDrive placeholder", IO_REPARSE_TAG_CLOUD_6, true},
      {"cloud folder without provider number", IO_REPARSE_TAG_CLOUD, true},
      {"deduplicated", IO_REPARSE_TAG_DEDUP, true},
      {"junction", IO_REPARSE_TAG_MOUNT_POINT, false},
      {"symbolic link", IO_REPARSE_TAG_SYMLINK, false},
      {"no tag given", 0, false},
  };
  TempFolder temp;
  WriteFileAt(temp / L"Documents\\top.txt", "1");
  WriteFileAt(temp / L"Documents\\工作\\inner\\report.docx", "12345");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so each case installs a fresh platform and restores the previous one
    // at the end of the pass.
    DescribedFolders folders;
    folders.tags[L"工作"] = c.tag;
    FileListing listing;
    EXPECT_TRUE(ListFilesRecursive(listing, temp / L"Documents"));
    std::sort(listing.files.begin(), listing.files.end());
    if (c.walked) {
      EXPECT_EQ(listing.files,
                (std::vector<std::wstring>{temp / L"Documents\\top.txt", temp / L"Documents\\工作\\inner\\report.docx"}));
      EXPECT_TRUE(listing.links.empty());
    } else {
      EXPECT_EQ(listing.files, std::vector<std::wstring>{temp / L"Documents\\top.txt"});
      EXPECT_EQ(listing.links, std::vector<std::wstring>{temp / L"Documents\\工作"});
    }
    EXPECT_TRUE(listing.failures.empty());
  }
}

TEST(FilesTest, FoldersAtAndOverMaxPathList) {
  TempFolder temp;
  // Folders of 50 characters: the plain path of the deepest passes MAX_PATH.
  std::wstring deep = temp / L"chat";
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
  for (wchar_t c = L'a'; c <= L'f'; ++c) {
    deep += L"\\" + std::wstring(50, c);
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
  }
  // Six levels of a backslash plus 50 characters add 306 characters, so the path exceeds MAX_PATH
  // wherever the temp folder lies.
  ASSERT_GT(deep.size(), static_cast<size_t>(MAX_PATH));
  UniqueHandle file(CreateFileW((L"\\\\?\\" + deep + L"\\msg.db").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                nullptr));
  ASSERT_TRUE(file);
  file.reset();

  for (bool windowsRule : {false, true}) {
    SCOPED_TRACE(windowsRule ? "Windows' path rule" : "the file system as it is");
    DescribedFolders folders;
    folders.windowsPathRule = windowsRule;
    FileListing listing;
    EXPECT_TRUE(ListFilesRecursive(listing, temp / L"chat"));
    EXPECT_EQ(listing.files, std::vector<std::wstring>{deep + L"\\msg.db"}) << "in the plain form";
    EXPECT_TRUE(listing.failures.empty());
  }
}

TEST(FilesTest, DriveEnumerationsOfADescribedMachine) {
  FakeMachine m;
  // Disk 0 is GPT with an EFI partition, which holds C. C is expected to be reported as the system
  // drive.
  m.AddDisk(0).Gpt().Efi().Part(L'C', 100 * kGiB).Label(L"系统").Free(30 * kGiB);
  m.AddDisk(1).Part(L'D', 400 * kGiB).Fs(L"FAT32").Free(100 * kGiB);
  m.AddDisk(3).Usb().Removable().Name(L"Kingston DataTraveler")
      .Part(L'H', 8 * kGiB).Label(L"STICK").Fs(L"ntfs").Free(kGiB).Part(L'I', 4 * kGiB).Free(2 * kGiB);
  m.AddDisk(4).Usb().Part(L'K', 500 * kGiB).Free(200 * kGiB);  // a USB hard disk, "fixed"
  m.AddDisk(5).Usb().Removable().NoMedia().Reader(L'J');
  m.AddDisk(6).Part(L'L', 10 * kGiB).Part(L'M', 10 * kGiB);
  m.Spanned(L'M');  // over two disks: no disk number, so not on USB
  m.OtherDrive(L'N', DRIVE_CDROM);
  m.OtherDrive(L'Z', DRIVE_REMOTE);

  DriveList all;
  EnumDrives(all);
  // The CD-ROM N and the remote Z are left out; the other drives come in letter order.
  EXPECT_EQ(Roots(all), (std::vector<std::wstring>{L"C:\\", L"D:\\", L"H:\\", L"I:\\", L"J:\\", L"K:\\", L"L:\\",
                                                   L"M:\\"}));
  const DriveInfo* c = FindRoot(all, L"C:\\");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->label, L"系统");
  EXPECT_EQ(c->totalBytes, 100 * kGiB);
  EXPECT_EQ(c->freeBytes, 30 * kGiB);
  EXPECT_EQ(c->driveType, DRIVE_FIXED);
  EXPECT_TRUE(c->isNtfs);
  EXPECT_TRUE(c->isSystem);
  EXPECT_EQ(c->diskNumber, 0u);
  const DriveInfo* d = FindRoot(all, L"D:\\");
  EXPECT_FALSE(d->isNtfs);
  EXPECT_FALSE(d->isSystem);
  const DriveInfo* h = FindRoot(all, L"H:\\");
  EXPECT_EQ(h->driveType, DRIVE_REMOVABLE);
  EXPECT_TRUE(h->isNtfs);
  // A reader with no medium is still listed, with zero sizes and an empty label.
  const DriveInfo* j = FindRoot(all, L"J:\\");  // an empty reader keeps zeros
  EXPECT_EQ(j->totalBytes, 0);
  EXPECT_EQ(j->label, L"");
  EXPECT_EQ(j->driveType, DRIVE_REMOVABLE);
  FreeDriveList(all);
  EXPECT_TRUE(all.empty());

  DriveList fixed;
  EXPECT_TRUE(EnumFixedDrives(fixed));
  // K is left out of the fixed drives because its disk is on USB.
  EXPECT_EQ(Roots(fixed), (std::vector<std::wstring>{L"C:\\", L"D:\\", L"L:\\", L"M:\\"}));
  FreeDriveList(fixed);

  DriveList usb;
  EXPECT_TRUE(EnumUsbDrives(usb));
  // The two partitions of USB disk 3 form one entry. Its sizes are sums: 8 + 4 = 12 GiB total and
  // 1 + 2 = 3 GiB free. The reader J with no medium is not in the list.
  ASSERT_EQ(Roots(usb), (std::vector<std::wstring>{L"H,I:\\", L"K:\\"}));
  EXPECT_EQ(usb[0]->diskNumber, 3u);
  EXPECT_EQ(usb[0]->totalBytes, 12 * kGiB);
  EXPECT_EQ(usb[0]->freeBytes, 3 * kGiB);
  EXPECT_EQ(usb[0]->label, L"");  // "H,I:\" is no volume root
  // The combined entry is not a single volume, so no file system is read for it.
  EXPECT_FALSE(usb[0]->isNtfs);
  EXPECT_EQ(usb[0]->driveType, DRIVE_REMOVABLE);
  EXPECT_EQ(usb[1]->diskNumber, 4u);
  EXPECT_EQ(usb[1]->totalBytes, 500 * kGiB);
  EXPECT_EQ(usb[1]->freeBytes, 200 * kGiB);
  EXPECT_TRUE(usb[1]->isNtfs);
  // A USB hard disk is reported as removable even though it enumerates as fixed.
  EXPECT_EQ(usb[1]->driveType, DRIVE_REMOVABLE);
  FreeDriveList(usb);

  EXPECT_EQ(GetDiskNumberOfDrive(L'K'), 4u);
  // 0xFFFFFFFF means there is no disk number: M spans two disks and Q does not exist.
  EXPECT_EQ(GetDiskNumberOfDrive(L'M'), 0xFFFFFFFFu);
  EXPECT_EQ(GetDiskNumberOfDrive(L'Q'), 0xFFFFFFFFu);
  EXPECT_TRUE(IsUsbDisk(3));
  EXPECT_FALSE(IsUsbDisk(1));
  // The no-disk value is never taken as a USB disk.
  EXPECT_FALSE(IsUsbDisk(0xFFFFFFFFu));
}

TEST(FilesTest, NoUsbDiskMeansEmptyUsbList) {
  FakeMachine m;
  m.AddDisk(0).Part(L'C', 100 * kGiB);
  DriveList usb;
  // With no USB disk the answer is false and the list stays empty.
  EXPECT_FALSE(EnumUsbDrives(usb));
  EXPECT_TRUE(usb.empty());
}

// What Wine shows of this test's own prefix, through the Windows answers.
TEST(FilesTest, TheRealMachine) {
  DriveList all;
  EnumDrives(all);
  const DriveInfo* c = FindRoot(all, L"C:\\");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->isSystem);
  EXPECT_EQ(c->driveType, DRIVE_FIXED);
  EXPECT_GT(c->totalBytes, 0);
  FreeDriveList(all);
  DriveList fixed;
  EXPECT_TRUE(EnumFixedDrives(fixed));
  EXPECT_NE(FindRoot(fixed, L"C:\\"), nullptr);
  FreeDriveList(fixed);
  // Wine's volumes name no disk extent, which is no disk number at all.
  EXPECT_EQ(GetDiskNumberOfDrive(L'C'), 0xFFFFFFFFu);
  EXPECT_FALSE(IsUsbDisk(0));
}

TEST(FilesTest, ProgramAndSpecialFolders) {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring expected = module;
  // The expected value is the module path without its last backslash and file name.
  expected.erase(expected.find_last_of(L'\\'));
  EXPECT_EQ(GetExeDirString(), expected);
  wchar_t dir[MAX_PATH];
  // GetExeDir writes into a buffer of MAX_PATH characters supplied by the caller.
  GetExeDir(dir);
  EXPECT_EQ(std::wstring(dir), expected);

  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  // Compared ignoring case, since the two calls may spell the folder with different letter cases.
  EXPECT_EQ(_wcsicmp(GetSpecialFolderPath(CSIDL_WINDOWS).c_str(), windows), 0);
}

}  // namespace
