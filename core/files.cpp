#include "core/files.h"

#include <windows.h>
#include <shlobj.h>

#include <cwctype>

#include <boost/filesystem.hpp>

#include "core/disk_platform.h"
#include "core/disks.h"
#include "core/folder_platform.h"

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

// Whether a folder entry is a link that the listing leaves unwalked: a name-surrogate reparse
// point (junction, volume mount point, symbolic link) may lead anywhere, back up the tree or onto
// another volume. A reparse point without a tag (0 is no tag any reparse point carries; Wine
// gives it for its folder links) counts as a link too: nothing says it is safe to enter.
bool IsLink(const FolderEntry& entry) {
  if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return entry.reparseTag == 0 || IsReparseTagNameSurrogate(entry.reparseTag);
}

// The \\?\ form of a folder path, which lifts the MAX_PATH limit: \\?\C:\... for a drive path,
// \\?\UNC\server\share\... for a share. The path is made full first, since the \\?\ form is
// taken as it stands ("/", "." and ".." are not resolved in it).
std::wstring LongFormOf(const std::wstring& folder) {
  if (folder.compare(0, 4, L"\\\\?\\") == 0 || folder.compare(0, 4, L"\\\\.\\") == 0) return folder;
  std::wstring full(GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD n = full.empty() ? 0 : GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (n == 0 || n >= full.size()) return folder;
  full.resize(n);
  if (full.back() != L'\\') full += L'\\';
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// "C:\a\b\" as "C:\a\b"; a drive's root keeps its backslash.
std::wstring WithoutTrailingBackslash(std::wstring path) {
  if (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':') path.pop_back();
  return path;
}

}  // namespace

bool PathExists(const std::wstring& path) {
  boost::system::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  return st.type() != fs::status_error && st.type() != fs::file_not_found;
}

std::wstring NumberedName(const std::wstring& path, int n) {
  const size_t slash = path.find_last_of(L'\\');
  const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + L" (" + std::to_wstring(n) + L")" + path.substr(dot);
}

std::wstring FreeName(const std::wstring& path) {
  std::wstring name = path;
  for (int n = 2; GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; ++n) name = NumberedName(path, n);
  return name;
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

bool ListFilesRecursive(FileListing& out, const std::wstring& folder, const std::function<bool()>& stop) {
  struct Pending {
    std::wstring plain;  // as the caller writes it, ending in "\"
    std::wstring full;   // the same folder in the \\?\ form
  };
  std::wstring top = folder;
  if (top.empty() || top.back() != L'\\') top += L'\\';
  std::vector<Pending> pending{{top, LongFormOf(top)}};
  IFolderPlatform& platform = FolderPlatform();
  bool stopped = false;
  for (bool first = true; !pending.empty() && !stopped; first = false) {
    const Pending at = std::move(pending.back());
    pending.pop_back();
    std::vector<std::wstring> folders;
    const DWORD error = platform.ListFolder(at.full, [&](const FolderEntry& entry) {
      if (stop && stop()) {
        stopped = true;
        return false;
      }
      if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        out.files.push_back(at.plain + entry.name);
        out.bytes += entry.size;
      } else if (IsLink(entry)) {
        out.links.push_back(at.plain + entry.name);
      } else {
        folders.push_back(entry.name);
      }
      return true;
    });
    // ERROR_FILE_NOT_FOUND: nothing matched, an empty folder. "Path not found" of the folder
    // asked for: it does not exist. A sub-folder was just seen in its parent, so any other
    // error there is one.
    const bool missing = first && error == ERROR_PATH_NOT_FOUND;
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && !missing)
      out.failures.push_back({WithoutTrailingBackslash(at.plain), error});
    // Depth first, in the file system's order.
    for (auto name = folders.rbegin(); name != folders.rend(); ++name)
      pending.push_back({at.plain + *name + L"\\", at.full + *name + L"\\"});
  }
  return !stopped;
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
