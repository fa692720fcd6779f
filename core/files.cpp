#include "core/files.h"

#include <windows.h>
#include <shlobj.h>

#include <cwctype>

#include <boost/filesystem.hpp>

#include "core/disk_platform.h"
#include "core/disks.h"

namespace fs = boost::filesystem;

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsNtfsName(const std::wstring& fileSystem) { return _wcsicmp(fileSystem.c_str(), L"ntfs") == 0; }

// Fills a record for `root` the way every enumeration does.
DriveInfo* NewDrive(const std::wstring& root, wchar_t letter, wchar_t systemLetter) {
  IDiskPlatform& platform = DiskPlatform();
  auto* d = new DriveInfo;
  d->root = root;
  int64_t total = 0, free = 0;
  if (platform.VolumeSpace(root, &total, &free)) {
    d->totalBytes = total;
    d->freeBytes = free;
  }
  d->isSystem = systemLetter != 0 && static_cast<wchar_t>(std::towupper(letter)) == systemLetter;
  std::wstring label, fileSystem;
  if (platform.VolumeInformation(root, &label, &fileSystem)) {
    d->label = label;
    d->isNtfs = IsNtfsName(fileSystem);
  }
  return d;
}

}  // namespace

bool PathExists(const std::wstring& path) {
  boost::system::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  return st.type() != fs::status_error && st.type() != fs::file_not_found;
}

std::wstring BrowseForFolder(HWND owner, const std::wstring& title) {
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return {};
  wchar_t current[MAX_PATH] = {};
  const DWORD kept = GetCurrentDirectoryW(MAX_PATH, current);
  wchar_t path[MAX_PATH] = {};
  SHGetPathFromIDListW(chosen, path);
  if (kept) SetCurrentDirectoryW(current);
  CoTaskMemFree(chosen);
  return path;
}

bool CreateDirectories(const std::wstring& path) {
  // "C:\a\b\" and "C:\a\b" are the same folder; a root keeps its separator.
  std::wstring folder = path;
  while (folder.size() > 1 && IsSeparator(folder.back()) && folder[folder.size() - 2] != L':') folder.pop_back();
  if (folder.empty() || PathExists(folder)) return false;
  const fs::path parent = fs::path(folder).parent_path();
  if (!parent.empty() && parent.wstring() != folder) CreateDirectories(parent.wstring());
  return CreateDirectoryW(folder.c_str(), nullptr) != FALSE;
}

std::wstring GetSpecialFolderPath(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) return {};
  return buffer;
}

int64_t ListFilesRecursive(std::vector<std::wstring>& files, const std::wstring& folder) {
  std::wstring base = folder;
  if (base.empty() || base.back() != L'\\') base += L'\\';
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW((base + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int64_t total = 0;
  do {
    const std::wstring name = entry.cFileName;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name == L"." || name == L"..") continue;
      // A junction or a folder link leads elsewhere, maybe back up the tree
      // or onto another volume: it is not walked.
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      total += ListFilesRecursive(files, base + name + L"\\");
    } else {
      files.push_back(base + name);
      total += (static_cast<int64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return total;
}

void EnumDrives(DriveList& drives) {
  IDiskPlatform& platform = DiskPlatform();
  const wchar_t system = SystemDriveLetter();
  for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    const UINT type = platform.DriveType(root);
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    DriveInfo* d = NewDrive(root, letter, system);
    d->driveType = static_cast<int32_t>(type);
    drives.push_back(d);
  }
}

bool EnumFixedDrives(DriveList& drives) {
  DriveList all;
  EnumDrives(all);
  bool any = false;
  for (DriveInfo* d : all) {
    if (IsUsbDisk(GetDiskNumberOfDrive(d->root[0]))) {
      delete d;
      continue;
    }
    drives.push_back(d);
    any = true;
  }
  return any;
}

bool EnumUsbDrives(DriveList& drives) {
  IDiskPlatform& platform = DiskPlatform();
  const wchar_t system = SystemDriveLetter();
  std::vector<UsbDiskInfo> disks;
  EnumUsbDisks(disks);
  for (const UsbDiskInfo& disk : disks) {
    const std::wstring letters = disk.letters;
    DriveInfo* d = NewDrive(letters + L":\\", letters.empty() ? 0 : letters[0], system);
    d->diskNumber = disk.diskNumber;
    d->driveType = DRIVE_REMOVABLE;
    // The sizes are those of every volume on the disk.
    d->totalBytes = 0;
    d->freeBytes = 0;
    for (wchar_t letter : letters) {
      if (letter == L',') continue;
      int64_t total = 0, free = 0;
      if (platform.VolumeSpace(std::wstring(1, letter) + L":\\", &total, &free)) {
        d->totalBytes += total;
        d->freeBytes += free;
      }
    }
    drives.push_back(d);
  }
  return !disks.empty();
}

void FreeDriveList(DriveList& drives) {
  for (DriveInfo* d : drives) delete d;
  drives.clear();
}

uint32_t GetDiskNumberOfDrive(wchar_t letter) {
  uint32_t disk = 0;
  if (!DiskPlatform().VolumeSingleDisk(letter, &disk)) return 0xFFFFFFFFu;
  return disk;
}

bool IsUsbDisk(uint32_t diskNumber) {
  if (diskNumber == 0xFFFFFFFFu) return false;
  return QueryDiskProperty(diskNumber);
}

void GetExeDir(wchar_t* dest) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  wchar_t* slash = wcsrchr(path, L'\\');
  if (slash) *slash = 0;
  wcscpy_s(dest, MAX_PATH, path);
}

std::wstring GetExeDirString() {
  wchar_t dir[MAX_PATH] = {};
  GetExeDir(dir);
  return dir;
}
