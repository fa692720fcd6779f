#include "usbmaker/stick_partition.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <vector>

#include "core/disk_platform.h"
#include "core/sysinfo.h"
#include "core/window_messages.h"
#include "usbmaker/boot_files.h"
#include "usbmaker/stick_listings.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/tool_windows.h"
#include "usbmaker/usb_cancel.h"

namespace {

// The smallest start of the first partition that the make accepts.
constexpr int32_t kFirstSectorNeeded = 63;
// How far the listed size may lie from the stick's, in per cent.
constexpr int64_t kSizeTolerancePercent = 5;

// Runs a Gdisk listing into `log`, deleted first so that an old listing is
// never taken for this one. False when the run was ended or the listing is
// missing afterwards (Gdisk never ran).
bool RunGdiskListing(const wchar_t* format, int gdiskNumber, const wchar_t* log, std::string& bytes) {
  DeleteToolListing(log);
  const std::wstring folder = StickToolFolder();
  if (!RunStickCommand(StickRun::kListing, L"cmd", folder.c_str(), format, {gdiskNumber})) return false;
  return ReadToolListing(log, bytes);
}

}  // namespace

bool ListGdiskDisk(int gdiskNumber, std::string& listing) {
  return RunGdiskListing(L"/c Gdisk.exe %d >disk.log", gdiskNumber, L"disk.log", listing);
}

bool CheckUsbSize(int gdiskNumber, int32_t& size, std::string* listing) {
  std::string bytes;
  if (!ListGdiskDisk(gdiskNumber, bytes)) return false;
  if (listing) *listing = bytes;
  std::vector<std::string> log;
  const bool enough = ParseUsbSize(bytes, size, &log);
  StickLogLines(log);
  return enough;
}

bool ListingIsOfStick(const std::string& listing, const UsbStickChoice& stick) {
  const int64_t listed = std::atoll(ListedModelSize(listing).c_str());
  bool sizeMatches = false;
  for (int64_t unit : {1000000LL, 1048576LL}) {
    const int64_t expected = stick.identity.size / unit;
    if (expected > 0 && std::llabs(listed - expected) * 100 <= expected * kSizeTolerancePercent) sizeMatches = true;
  }
  if (!sizeMatches) {
    StickLog(L"the listing is not of the chosen stick: size " + std::to_wstring(listed) + L"\r\n");
    return false;
  }
  for (char letter : ListedLetters(listing))
    if (!CheckStick(stick, static_cast<wchar_t>(letter))) return false;
  return true;
}

bool WipeDisk(const UsbStickChoice& stick, int gdiskNumber) {
  if (!CheckStick(stick, 0)) return false;
  DeleteToolListing(L"diskA.log");
  const std::wstring folder = StickToolFolder();
  if (!RunStickCommand(StickRun::kWipe, L"cmd", folder.c_str(), L"/c Gdisk.exe %d /del /all >diskA.log",
                       {gdiskNumber}))
    return false;
  std::string bytes;
  if (!ReadToolListing(L"diskA.log", bytes)) return false;
  if (ListingSaysLocked(bytes)) {
    StickLog(L"disk not locked\n");
    return false;
  }
  return true;
}

bool CreateUsbPartitions(const UsbStickChoice& stick, int gdiskNumber, int32_t size, int32_t reserve,
                         int32_t efiSize) {
  const std::wstring folder = StickToolFolder();
  if (reserve == 0 || efiSize == 0) {
    StickLog(L"raw\n");
    return CheckStick(stick, 0) &&
           RunStickCommand(StickRun::kCreate, L"cmd", folder.c_str(),
                           L"/c Gdisk.exe %d  /cre /pri /ntfs /q /for >>diskA.log", {gdiskNumber});
  }
  StickLog(L"make ud and efi\n");
  if (!CheckStick(stick, 0) ||
      !RunStickCommand(StickRun::kCreate, L"cmd", folder.c_str(),
                       L"/c Gdisk.exe %d  /cre /pri /end /sz:%d /q /for /v:efi >>diskA.log", {gdiskNumber, efiSize}))
    return false;
  return CheckStick(stick, 0) &&
         RunStickCommand(StickRun::kCreate, L"cmd", folder.c_str(),
                         L"/c Gdisk.exe %d  /cre /pri /end /sz:%d  /q /for  /ntfs /Y >>diskA.log",
                         {gdiskNumber, size - reserve - efiSize});
}

bool FbinstFormat(const UsbStickChoice& stick, int diskNumber) {
  if (diskNumber < 1) {
    StickLog(L"指定磁盘错误：" + std::to_wstring(diskNumber));
    return false;
  }
  if (static_cast<uint32_t>(diskNumber) != stick.diskNumber || !CheckStick(stick, 0)) return false;
  const std::wstring folder = StickToolFolder();
  return RunStickCommand(StickRun::kFbinst, L"cmd", folder.c_str(), L"/c fbinst.exe (hd%d) format", {diskNumber});
}

bool GetFirstPartitionOffset(int gdiskNumber, int32_t& offset) {
  std::string bytes;
  if (!RunGdiskListing(L"/c Gdisk.exe %d /lba >diskOff.log", gdiskNumber, L"diskOff.log", bytes)) return false;
  std::vector<std::string> log;
  ParseFirstPartitionOffset(bytes, offset, &log);
  StickLogLines(log);
  return true;
}

bool PartitionUsb(const UsbStickChoice& stick, std::atomic<HWND>* target) {
  const int n = static_cast<int>(stick.diskNumber);
  int32_t size = 0;
  std::string listing;
  CheckUsbSize(n + 1, size, &listing);
  if (size < 100) return false;
  if (!ListingIsOfStick(listing, stick)) return false;
  const bool wiped = WipeDisk(stick, n + 1);
  PostStep(target, WM_UMAKE_FORMATTED, wiped);
  if (!wiped) return false;
  if (!CreateUsbPartitions(stick, n + 1, size, 35, 35)) return false;
  return FbinstFormat(stick, n);
}

int MakeUsb(const UsbStickChoice& stick, std::atomic<HWND>* target) {
  if (!IsDriveWritable(stick.letter)) return -13;
  if (!CheckStick(stick, stick.letter)) return 0;
  const int n = static_cast<int>(stick.diskNumber);
  int32_t offset = 0;
  if (!GetFirstPartitionOffset(n + 1, offset)) return 0;
  if (offset < kFirstSectorNeeded) {
    WriteImageWithIsoTool(stick);
    offset = 0;
    if (!GetFirstPartitionOffset(n + 1, offset) || offset < kFirstSectorNeeded) return 0;
  }
  const bool partitioned = PartitionUsb(stick, target);
  PostStep(target, WM_UMAKE_PARTITIONED, partitioned);
  if (!partitioned) return -1;
  const bool written = WriteUsb(stick);
  PostStep(target, WM_UMAKE_PE_WRITTEN, written);
  return written ? 1 : -2;
}

bool RestoreUsb(const UsbStickChoice& stick) {
  if (!IsDriveWritable(stick.letter)) return false;
  if (!CheckStick(stick, stick.letter)) {
    StickLog(L"erro disk");
    return false;
  }
  const int n = static_cast<int>(stick.diskNumber);
  if (!RunStickCommand(StickRun::kShell, L"cmd", nullptr, L"/c rd /s /q %c:\n", {stick.letter})) return false;
  // The wipe acts on Gdisk's number for the disk: the listing must show
  // that this number is the stick's.
  std::string listing;
  if (!ListGdiskDisk(n + 1, listing) || !ListingIsOfStick(listing, stick)) return false;
  if (!WipeDisk(stick, n + 1)) return false;
  if (!CreateUsbPartitions(stick, n + 1, 0, 0, 0)) return false;
  if (!FbinstFormat(stick, n)) {
    StickLog(L"清理ud区失败\r\n");
    return false;
  }
  StickLog(L"清理了ud区\r\n");
  // The new partition may have come up on another letter than the one wiped.
  const wchar_t letter = StickLetterNow(stick);
  return letter && CheckStick(stick, letter) &&
         RunStickCommand(StickRun::kShell, L"cmd", nullptr, L"/c label %c: %s", {letter, L"Vardelo"});
}

bool ConvertToNtfs(const UsbStickChoice& stick) {
  if (!IsDriveWritable(stick.letter)) return false;
  const wchar_t system = SystemDriveLetter();
  if (system && std::towupper(stick.letter) == system) return false;
  const std::wstring root = std::wstring(1, stick.letter) + L":\\";
  auto isNtfs = [&root] {
    std::wstring label, fileSystem;
    if (!DiskPlatform().VolumeInformation(root, &label, &fileSystem)) return false;
    return _wcsicmp(fileSystem.c_str(), L"ntfs") == 0;
  };
  if (isNtfs()) return true;
  const wchar_t* format = IsWinXP() ? L"/c convert %c: /fs:ntfs /x" : L"/c format %c: /fs:ntfs /q /x /y";
  if (g_usbCancel.IsSet() || !CheckStick(stick, stick.letter)) return false;
  return RunStickCommand(StickRun::kFormat, L"cmd.exe", nullptr, format, {stick.letter}) && isNtfs();
}
