// Files, folders and drives shared by the engine, the USB maker and the
// windows. Drive facts come through DiskPlatform() (core/disk_platform.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One drive.
struct DriveInfo {
  std::wstring root;        // "E:\\"; for a USB disk its letter list, "E,F:\\"
  std::wstring label;       // empty when unreadable
  uint32_t diskNumber = 0;  // set by EnumUsbDrives only
  int64_t totalBytes = 0;   // 0 when unreadable; a USB disk: sum over its volumes
  int64_t freeBytes = 0;    // free to the caller
  int32_t driveType = 0;    // 3 fixed, 2 removable
  bool isNtfs = false;
  bool isSystem = false;
};

// The caller owns the records and frees them with FreeDriveList.
using DriveList = std::vector<DriveInfo*>;

// The folder picker on `owner`; empty when cancelled.
std::wstring BrowseForFolder(HWND owner, const std::wstring& title);

// The path names something that exists (its status can be read and is not
// "not found").
bool PathExists(const std::wstring& path);

// "name (n).ext" beside `path` ("a\\report.docx", 2 -> "a\\report (2).docx"; a name that only
// starts with a dot has no extension).
std::wstring NumberedName(const std::wstring& path, int n);
// `path` when nothing stands there, else the first NumberedName(path, 2, 3...) where nothing
// stands.
std::wstring FreeName(const std::wstring& path);

// Creates a folder and its missing parents. False when the path already
// exists or the folder could not be created.
bool CreateDirectories(const std::wstring& path);

// SHGetSpecialFolderPathW for a CSIDL number; empty when unknown.
std::wstring GetSpecialFolderPath(int csidl);

// A folder that exists but could not be listed, and the system's error.
struct ListFailure {
  std::wstring path;
  DWORD error = 0;
};

// What lies under a folder.
struct FileListing {
  std::vector<std::wstring> files;    // full paths of the files found, in the plain form (no \\?\ prefix)
  int64_t bytes = 0;                  // their total size
  std::vector<ListFailure> failures;  // folders that exist but could not be listed
  std::vector<std::wstring> links;    // folders left unwalked: junctions and symbolic links
};

// Appends what lies under `folder` to `out`; every path starts with `folder` as written, followed
// by a backslash. Folders are opened in the \\?\ form, so that paths at or over MAX_PATH list.
// Name-surrogate reparse points (junctions, symbolic links: IsReparseTagNameSurrogate) are not
// entered and go to `links`; other reparse points (cloud-file placeholders) are walked like
// folders. A `folder` that does not exist lists nothing. Returns false when `stop` (may be empty)
// said stop between entries; the listing is then incomplete.
bool ListFilesRecursive(FileListing& out, const std::wstring& folder, const std::function<bool()>& stop = {});

// Drives C: to Z: that are fixed or removable.
void EnumDrives(DriveList& drives);
// As EnumDrives, without the drives on USB disks. True when any is listed.
bool EnumFixedDrives(DriveList& drives);
// One record per USB disk (see EnumUsbDisks). True when any is listed.
bool EnumUsbDrives(DriveList& drives);
// Deletes every record and empties the list.
void FreeDriveList(DriveList& drives);

// Physical disk number holding the volume of a drive letter; 0xFFFFFFFF when
// the volume cannot be opened or does not lie on exactly one disk.
uint32_t GetDiskNumberOfDrive(wchar_t letter);

// True when the physical disk's bus type is USB.
bool IsUsbDisk(uint32_t diskNumber);

// The program's folder without a trailing backslash; `dest` holds MAX_PATH
// characters.
void GetExeDir(wchar_t* dest);
std::wstring GetExeDirString();
