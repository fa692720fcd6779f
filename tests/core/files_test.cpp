#include "core/files.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>

#include "tests/support/fake_machine.h"
#include "tests/support/temp_folder.h"

namespace {

bool IsFolder(const std::wstring& path) { return boost::filesystem::is_directory(path); }

const DriveInfo* FindRoot(const DriveList& drives, const std::wstring& root) {
  for (const DriveInfo* d : drives)
    if (d->root == root) return d;
  return nullptr;
}

std::vector<std::wstring> Roots(const DriveList& drives) {
  std::vector<std::wstring> roots;
  for (const DriveInfo* d : drives) roots.push_back(d->root);
  return roots;
}

TEST(FilesTest, CreateDirectoriesAnswersWhatHappened) {
  TempFolder temp;
  EXPECT_TRUE(CreateDirectories(temp / L"a\\b\\c"));
  EXPECT_TRUE(IsFolder(temp / L"a\\b\\c"));
  EXPECT_FALSE(CreateDirectories(temp / L"a\\b\\c"));  // already there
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
  std::vector<std::wstring> files;
  EXPECT_EQ(ListFilesRecursive(files, temp / L"empty"), 0);
  EXPECT_TRUE(files.empty());

  CreateDirectories(temp / L"tree\\sub\\文件夹");
  temp.Write(L"tree\\a.txt", "12345");
  temp.Write(L"tree\\sub\\b.bin", std::string(1000, 'x'));
  temp.Write(L"tree\\sub\\文件夹\\c", "");
  files = {L"kept"};
  EXPECT_EQ(ListFilesRecursive(files, temp / L"tree"), 1005);
  std::sort(files.begin() + 1, files.end());
  const std::vector<std::wstring> expected = {L"kept", temp / L"tree\\a.txt", temp / L"tree\\sub\\b.bin",
                                              temp / L"tree\\sub\\文件夹\\c"};
  EXPECT_EQ(files, expected);

  std::vector<std::wstring> none;
  EXPECT_EQ(ListFilesRecursive(none, temp / L"missing"), 0);
  EXPECT_TRUE(none.empty());
}

TEST(FilesTest, ListFilesRecursiveDoesNotEnterFolderLinks) {
  TempFolder temp;
  CreateDirectories(temp / L"tree\\sub");
  temp.Write(L"tree\\sub\\f.txt", "abc");
  // A link from deep inside back to the top would walk forever.
  // (Wine 8 makes no reparse points: it answers the call without making one.)
  CreateSymbolicLinkW((temp / L"tree\\sub\\loop").c_str(), (temp / L"tree").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  const DWORD attributes = GetFileAttributesW((temp / L"tree\\sub\\loop").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "folder links cannot be made here";
  std::vector<std::wstring> files;
  EXPECT_EQ(ListFilesRecursive(files, temp / L"tree"), 3);
  EXPECT_EQ(files, std::vector<std::wstring>{temp / L"tree\\sub\\f.txt"});
  RemoveDirectoryW((temp / L"tree\\sub\\loop").c_str());
}

TEST(FilesTest, DriveEnumerationsOfADescribedMachine) {
  FakeMachine m;
  m.AddDisk(0).Gpt().Efi().Part(L'C', 100 * kGiB).Label(L"系统").Free(30 * kGiB);
  m.AddDisk(1).Part(L'D', 400 * kGiB).Fs(L"FAT32").Free(100 * kGiB);
  m.AddDisk(3).Usb().Removable().Name(L"Kingston DataTraveler")
      .Part(L'E', 8 * kGiB).Label(L"STICK").Fs(L"ntfs").Free(kGiB).Part(L'F', 4 * kGiB).Free(2 * kGiB);
  m.AddDisk(4).Usb().Part(L'H', 500 * kGiB).Free(200 * kGiB);  // a USB hard disk, "fixed"
  m.AddDisk(5).Usb().Removable().NoMedia().Reader(L'G');
  m.AddDisk(6).Part(L'J', 10 * kGiB).Part(L'K', 10 * kGiB);
  m.Spanned(L'K');  // over two disks: no disk number, so not on USB
  m.OtherDrive(L'I', DRIVE_CDROM);
  m.OtherDrive(L'Z', DRIVE_REMOTE);

  DriveList all;
  EnumDrives(all);
  EXPECT_EQ(Roots(all), (std::vector<std::wstring>{L"C:\\", L"D:\\", L"E:\\", L"F:\\", L"G:\\", L"H:\\", L"J:\\",
                                                   L"K:\\"}));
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
  const DriveInfo* e = FindRoot(all, L"E:\\");
  EXPECT_EQ(e->driveType, DRIVE_REMOVABLE);
  EXPECT_TRUE(e->isNtfs);
  const DriveInfo* g = FindRoot(all, L"G:\\");  // an empty reader keeps zeros
  EXPECT_EQ(g->totalBytes, 0);
  EXPECT_EQ(g->label, L"");
  EXPECT_EQ(g->driveType, DRIVE_REMOVABLE);
  FreeDriveList(all);
  EXPECT_TRUE(all.empty());

  DriveList fixed;
  EXPECT_TRUE(EnumFixedDrives(fixed));
  EXPECT_EQ(Roots(fixed), (std::vector<std::wstring>{L"C:\\", L"D:\\", L"J:\\", L"K:\\"}));
  FreeDriveList(fixed);

  DriveList usb;
  EXPECT_TRUE(EnumUsbDrives(usb));
  ASSERT_EQ(Roots(usb), (std::vector<std::wstring>{L"E,F:\\", L"H:\\"}));
  EXPECT_EQ(usb[0]->diskNumber, 3u);
  EXPECT_EQ(usb[0]->totalBytes, 12 * kGiB);
  EXPECT_EQ(usb[0]->freeBytes, 3 * kGiB);
  EXPECT_EQ(usb[0]->label, L"");  // "E,F:\" is no volume root
  EXPECT_FALSE(usb[0]->isNtfs);
  EXPECT_EQ(usb[0]->driveType, DRIVE_REMOVABLE);
  EXPECT_EQ(usb[1]->diskNumber, 4u);
  EXPECT_EQ(usb[1]->totalBytes, 500 * kGiB);
  EXPECT_EQ(usb[1]->freeBytes, 200 * kGiB);
  EXPECT_TRUE(usb[1]->isNtfs);
  EXPECT_EQ(usb[1]->driveType, DRIVE_REMOVABLE);
  FreeDriveList(usb);

  EXPECT_EQ(GetDiskNumberOfDrive(L'H'), 4u);
  EXPECT_EQ(GetDiskNumberOfDrive(L'K'), 0xFFFFFFFFu);
  EXPECT_EQ(GetDiskNumberOfDrive(L'Q'), 0xFFFFFFFFu);
  EXPECT_TRUE(IsUsbDisk(3));
  EXPECT_FALSE(IsUsbDisk(1));
  EXPECT_FALSE(IsUsbDisk(0xFFFFFFFFu));
}

TEST(FilesTest, NoUsbDiskMeansEmptyUsbList) {
  FakeMachine m;
  m.AddDisk(0).Part(L'C', 100 * kGiB);
  DriveList usb;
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
  expected.erase(expected.find_last_of(L'\\'));
  EXPECT_EQ(GetExeDirString(), expected);
  wchar_t dir[MAX_PATH];
  GetExeDir(dir);
  EXPECT_EQ(std::wstring(dir), expected);

  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(_wcsicmp(GetSpecialFolderPath(CSIDL_WINDOWS).c_str(), windows), 0);
}

}  // namespace
