#include "engine/pe_files.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "core/aes.h"
#include "core/disk_platform.h"
#include "core/disks.h"
#include "core/handle.h"
#include "core/text.h"
#include "engine/boot_prep.h"

namespace {

constexpr DWORD kHiddenSystemReadOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t value[1024] = {};
  GetPrivateProfileStringW(section, key, L"", value, 1024, file.c_str());
  return value;
}

// A Config.ini left hidden by an earlier preparation is made writable again
// before a key goes in.
bool WriteDoKey(const wchar_t* key, const std::wstring& value) {
  const std::wstring path = GetConfigIniPath();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY)))
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return WritePrivateProfileStringW(L"do", key, value.c_str(), path.c_str()) != FALSE;
}

void Log(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The fixed drives, apart from those on the partition of `own`.
std::vector<wchar_t> OtherFixedDrives(wchar_t own) {
  std::vector<wchar_t> letters;
  IDiskPlatform& platform = DiskPlatform();
  const DWORD drives = platform.LogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(drives & (1u << i))) continue;
    const wchar_t letter = static_cast<wchar_t>(L'A' + i);
    if (platform.DriveType(std::wstring(1, letter) + L":\\") != DRIVE_FIXED || SamePartition(letter, own)) continue;
    letters.push_back(letter);
  }
  return letters;
}

// A file that cannot be opened for reading now (held without sharing).
bool Unreadable(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  return !file;
}

// The WinPE side restores the partition whose root holds ghostPe.In: an
// earlier preparation's file (ours: section "ini" with a key "ghost") on any
// other fixed drive goes. False when one stays, or one that cannot be read
// might be ours.
bool RemoveOtherGhostPeIn(wchar_t targetLetter) {
  bool removed = true;
  for (wchar_t letter : OtherFixedDrives(targetLetter)) {
    const std::wstring other = std::wstring(1, letter) + L":\\ghostPe.In";
    if (ReadIni(other, L"ini", L"ghost").empty()) {
      if (!Unreadable(other)) continue;
      Log(WideToAnsi(L"an earlier ghostPe.In cannot be read: " + other + L"\r\n"));
      removed = false;
      continue;
    }
    SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(other.c_str()) && Exists(other)) {
      Log(WideToAnsi(L"an earlier ghostPe.In could not be removed: " + other + L"\r\n"));
      removed = false;
    }
  }
  return removed;
}

}  // namespace

bool WriteGhostPeIn(wchar_t targetLetter, const wchar_t* imagePath) {
  if (!imagePath || !((targetLetter >= L'A' && targetLetter <= L'Z') || (targetLetter >= L'a' && targetLetter <= L'z')))
    return false;
  // One target only, before the new file names it.
  if (!RemoveOtherGhostPeIn(targetLetter)) return false;
  const std::wstring local = CurrentBootPrepSettings().programFolder + L"\\ghostPe.In";
  // A fresh file: the profile functions then write it in the ANSI code page.
  SetFileAttributesW(local.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(local.c_str());
  WritePrivateProfileStringW(L"ini", L"ghost", imagePath, local.c_str());

  const std::wstring target = std::wstring(1, targetLetter) + L":\\ghostPe.In";
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(target.c_str());
  MoveFileExW(local.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
  SetFileAttributesW(target.c_str(), kHiddenSystemReadOnly);
  // Only a file that names this image counts: an old one that could not be
  // replaced would have the WinPE side install the previous image.
  return Exists(target) && ReadIni(target, L"ini", L"ghost") == imagePath;
}

std::wstring GetConfigIniPath() {
  const std::wstring program = CurrentBootPrepSettings().programFolder;
  return program.substr(0, 2) + L"\\Config.ini";
}

bool WriteResetConfig(const std::string& reportText) {
  const BootPrepSettings settings = CurrentBootPrepSettings();
  wchar_t key[17] = {};
  if (!AnsiToWideBuf(settings.reportKey.c_str(), key)) return false;
  const std::string url = EncryptAesText(WideToAnsi(settings.statsUrl), settings.reportKey);
  bool ok = WriteDoKey(L"K", key);
  ok = WriteDoKey(L"FU", AnsiToWide(url)) && ok;
  ok = WriteDoKey(L"FD", AnsiToWide(reportText)) && ok;
  return ok;
}

bool WriteConfigBP(const std::wstring& backupFolder) {
  const std::string folder = WideToAnsi(backupFolder);
  if (folder.empty()) return false;
  return WriteDoKey(L"BP", AnsiToWide(EncryptAesText(folder, CurrentBootPrepSettings().reportKey)));
}

bool RemoveOtherConfigIni() {
  const std::wstring own = GetConfigIniPath();
  if (own.empty()) return false;
  SetFileAttributesW(own.c_str(), FILE_ATTRIBUTE_HIDDEN);
  // Another letter of the program's partition (subst) shows its own file.
  for (wchar_t letter : OtherFixedDrives(own[0])) {
    // Only a file of ours: section "do" with the key.
    const std::wstring other = std::wstring(1, letter) + L":\\Config.ini";
    if (ReadIni(other, L"do", L"K").empty()) continue;
    SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(other.c_str());
  }
  return true;
}
