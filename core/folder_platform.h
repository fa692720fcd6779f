// The one door between the folder listing (ListFilesRecursive, core/files.h) and the file
// system's find calls.
//
// What a folder holds (names, attributes, sizes, reparse tags) comes through IFolderPlatform. The
// default answers are Windows' own, from FindFirstFileW and FindNextFileW; SetFolderPlatform puts
// another in its place (tests describe reparse points and path rules this way).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// One entry of a folder, as the find calls give it.
struct FolderEntry {
  std::wstring name;
  DWORD attributes = 0;
  int64_t size = 0;
  // With FILE_ATTRIBUTE_REPARSE_POINT: the reparse tag (the find data's dwReserved0); 0 when the
  // system names none.
  DWORD reparseTag = 0;
};

class IFolderPlatform {
 public:
  virtual ~IFolderPlatform() = default;

  // Hands the entries of `folder` (a path ending in "\") to `each` in the file system's order,
  // without "." and "..", until `each` answers false. ERROR_SUCCESS when the folder was read to
  // its end or `each` said stop; otherwise the system's error (ERROR_FILE_NOT_FOUND: nothing in
  // it, as at the root of an empty drive).
  virtual DWORD ListFolder(const std::wstring& folder, const std::function<bool(const FolderEntry&)>& each) = 0;
};

// The file system the listing asks: Windows unless another one was put in place.
IFolderPlatform& FolderPlatform();
// Puts `platform` in place (null: Windows again) and returns the one it replaces (null for
// Windows). Meant to be called while no listing runs.
IFolderPlatform* SetFolderPlatform(IFolderPlatform* platform);
