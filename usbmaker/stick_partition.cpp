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
// Gdisk numbers beyond this are never listed.
constexpr int kMostGdiskNumbers = 64;
// The sizes the job asks of Gdisk for the EFI partition and the space left
// before the data partition, in Gdisk's unit.
constexpr int32_t kEfiSize = 35;
constexpr int32_t kReserve = 35;
// The labels the volumes of the job's partitions may show: the EFI
// partition's, and the data partition's (none, or the product's once the job
// has labelled it).
const std::vector<std::wstring> kEfiLabels = {L"efi"};
const std::vector<std::wstring> kDataLabels = {L"", L"Vardelo"};

// The job refuses to write because it cannot tell which disk is the stick;
// the box that reports the failure says so.
bool RefuseStickNotTold() {
  NoteStickRefusal(StickRefusal::kStickNotTold);
  return false;
}

// `length` bytes are `units` of Gdisk's (MB or MiB), within the tolerance.
bool LengthIsUnits(int64_t length, int64_t units) {
  for (int64_t unit : {1000000LL, 1048576LL}) {
    const int64_t expected = units * unit;
    if (std::llabs(length - expected) * 100 <= expected * kSizeTolerancePercent) return true;
  }
  return false;
}

// The step that created a partition of about `units` (Gdisk's unit) left the
// disk holding what the job had left there and that partition besides; it is
// added to what the job left, its volume allowed `labels`. False, and nothing
// added, when the disk holds anything else.
bool RecordNewPartition(UsbStickChoice& stick, int64_t units, const std::vector<std::wstring>& labels) {
  std::vector<PartitionFacts> now;
  if (!stick.layout || !DiskPlatform().DiskLayout(stick.diskNumber, &now) ||
      now.size() != stick.layout->parts.size() + 1)
    return false;
  StickLayout::Part added;
  int fresh = 0;
  for (const PartitionFacts& facts : now) {
    bool known = false;
    for (const StickLayout::Part& p : stick.layout->parts)
      known = known || (p.startingOffset == facts.startingOffset && p.length == facts.length);
    if (known) continue;
    ++fresh;
    added.startingOffset = facts.startingOffset;
    added.length = facts.length;
  }
  if (fresh != 1 || !LengthIsUnits(added.length, units)) {
    StickLog(L"the disk does not hold what the job left there\r\n");
    return false;
  }
  added.labels = labels;
  stick.layout->parts.push_back(added);
  return CheckStick(stick, 0);
}

// Runs a Gdisk listing into `log`, deleted first so that an old listing is
// never taken for this one. False when the run was ended or the listing is
// missing afterwards (Gdisk never ran).
bool RunGdiskListing(const wchar_t* format, int gdiskNumber, const wchar_t* log, std::string& bytes) {
  DeleteToolListing(log);
  const std::wstring folder = StickToolFolder();
  if (!RunStickCommand(StickRun::kListing, L"cmd", folder.c_str(), format, {gdiskNumber})) return false;
  return ReadToolListing(log, bytes);
}

// The size after "Model" is the stick's, in MB or in MiB, within the tolerance.
bool ListedSizeIsStick(const std::string& listing, const UsbStickChoice& stick) {
  const int64_t listed = std::atoll(ListedModelSize(listing).c_str());
  for (int64_t unit : {1000000LL, 1048576LL}) {
    const int64_t expected = stick.identity.size / unit;
    if (expected > 0 && std::llabs(listed - expected) * 100 <= expected * kSizeTolerancePercent) return true;
  }
  return false;
}

// The listing could be the stick's by size and letters: its size is the
// stick's and every letter it names lies on the stick (naming none passes).
bool ListingMayBeOfStick(const std::string& listing, const UsbStickChoice& stick) {
  if (!ListedSizeIsStick(listing, stick)) return false;
  for (char letter : ListedLetters(listing))
    if (!VerifyUsbStick(stick, static_cast<wchar_t>(letter))) return false;
  return true;
}

// Gdisk numbers the disks Windows has from 1: the numbers worth listing run
// up to the count of disks or to the highest disk number + 1, the larger.
int LastGdiskNumber() {
  const std::vector<uint32_t> disks = DiskPlatform().DiskNumbers();
  int last = static_cast<int>(disks.size());
  for (uint32_t disk : disks) last = std::max(last, static_cast<int>(disk) + 1);
  return std::min(last, kMostGdiskNumbers);
}

// Gdisk's number for the stick (Windows' number + 1), once the listings show
// beyond doubt that Gdisk's disk of that number is the stick: its listing is
// the stick's, and no other disk Gdisk lists could be the stick as well.
// Nothing is written to any disk here.
bool VerifyGdiskNumber(const UsbStickChoice& stick, int& gdiskNumber) {
  const int own = static_cast<int>(stick.diskNumber) + 1;
  std::string listing;
  if (!ListGdiskDisk(own, listing)) return false;
  if (!ListingIsOfStick(listing, stick)) return RefuseStickNotTold();
  const int last = LastGdiskNumber();
  for (int other = 1; other <= last; ++other) {
    if (other == own) continue;
    if (!ListGdiskDisk(other, listing)) return false;
    if (ListingMayBeOfStick(listing, stick)) {
      StickLog(L"Gdisk disk " + std::to_wstring(other) + L" could be the chosen stick as well as disk " +
               std::to_wstring(own) + L"\r\n");
      return RefuseStickNotTold();
    }
  }
  gdiskNumber = own;
  return true;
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
  if (!ListedSizeIsStick(listing, stick)) {
    const int64_t listed = std::atoll(ListedModelSize(listing).c_str());
    StickLog(L"the listing is not of the chosen stick: size " + std::to_wstring(listed) + L"\r\n");
    return false;
  }
  const std::vector<char> letters = ListedLetters(listing);
  if (letters.empty() && stick.letter) {
    StickLog(L"the listing is not of the chosen stick: none of its letters\r\n");
    return false;
  }
  for (char letter : letters)
    if (!CheckStick(stick, static_cast<wchar_t>(letter))) return false;
  return true;
}

bool WipeDisk(UsbStickChoice& stick, int gdiskNumber) {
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
  // From now on the disk holds what the job leaves there: nothing yet.
  stick.layout = StickLayout();
  return true;
}

bool CreateUsbPartitions(UsbStickChoice& stick, int gdiskNumber, int32_t size, int32_t reserve, int32_t efiSize) {
  const std::wstring folder = StickToolFolder();
  if (reserve == 0 || efiSize == 0) {
    StickLog(L"raw\n");
    return CheckStick(stick, 0) &&
           RunStickCommand(StickRun::kCreate, L"cmd", folder.c_str(),
                           L"/c Gdisk.exe %d  /cre /pri /ntfs /q /for >>diskA.log", {gdiskNumber}) &&
           RecordNewPartition(stick, stick.identity.size / 1048576, kDataLabels);
  }
  StickLog(L"make ud and efi\n");
  if (!CheckStick(stick, 0) ||
      !RunStickCommand(StickRun::kCreate, L"cmd", folder.c_str(),
                       L"/c Gdisk.exe %d  /cre /pri /end /sz:%d /q /for /v:efi >>diskA.log", {gdiskNumber, efiSize}) ||
      !RecordNewPartition(stick, efiSize, kEfiLabels))
    return false;
  const int32_t dataSize = size - reserve - efiSize;
  return CheckStick(stick, 0) &&
         RunStickCommand(StickRun::kCreate, L"cmd", folder.c_str(),
                         L"/c Gdisk.exe %d  /cre /pri /end /sz:%d  /q /for  /ntfs /Y >>diskA.log",
                         {gdiskNumber, dataSize}) &&
         RecordNewPartition(stick, dataSize, kDataLabels);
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

bool PartitionUsb(UsbStickChoice& stick, int gdiskNumber, std::atomic<HWND>* target) {
  int32_t size = 0;
  std::string listing;
  CheckUsbSize(gdiskNumber, size, &listing);
  if (size < 100) return false;
  if (!ListingIsOfStick(listing, stick)) return RefuseStickNotTold();
  const bool wiped = WipeDisk(stick, gdiskNumber);
  PostStep(target, WM_UMAKE_FORMATTED, wiped);
  if (!wiped) return false;
  if (!CreateUsbPartitions(stick, gdiskNumber, size, kReserve, kEfiSize)) return false;
  return FbinstFormat(stick, static_cast<int>(stick.diskNumber));
}

int MakeUsb(const UsbStickChoice& chosen, std::atomic<HWND>* target) {
  // The job's own record of the stick: from the wipe on it also says what
  // the job left on the disk.
  UsbStickChoice stick = chosen;
  stick.layout.reset();
  if (!IsDriveWritable(stick.letter)) return -13;
  if (!CheckStick(stick, stick.letter)) return 0;
  // Nothing is written before Gdisk's disk is known to be the stick: a
  // refusal fails the partitioning.
  int gdisk = 0;
  if (!VerifyGdiskNumber(stick, gdisk)) {
    PostStep(target, WM_UMAKE_PARTITIONED, false);
    return -1;
  }
  int32_t offset = 0;
  if (!GetFirstPartitionOffset(gdisk, offset)) return 0;
  if (offset < kFirstSectorNeeded) {
    WriteImageWithIsoTool(stick);
    offset = 0;
    if (!GetFirstPartitionOffset(gdisk, offset) || offset < kFirstSectorNeeded) return 0;
  }
  const bool partitioned = PartitionUsb(stick, gdisk, target);
  PostStep(target, WM_UMAKE_PARTITIONED, partitioned);
  if (!partitioned) return -1;
  const bool written = WriteUsb(stick);
  PostStep(target, WM_UMAKE_PE_WRITTEN, written);
  return written ? 1 : -2;
}

bool RestoreUsb(const UsbStickChoice& chosen) {
  UsbStickChoice stick = chosen;
  stick.layout.reset();
  if (!IsDriveWritable(stick.letter)) return false;
  if (!CheckStick(stick, stick.letter)) {
    StickLog(L"erro disk");
    return false;
  }
  // The wipe acts on Gdisk's number for the disk: nothing, not even the
  // emptying of the drive, runs before the listings show it is the stick's.
  int gdisk = 0;
  if (!VerifyGdiskNumber(stick, gdisk)) return false;
  // The listings take a while, and the emptying minutes on a full stick:
  // the drive is checked right before it, and Gdisk's disk listed again
  // right before the wipe (a disk put in or pulled out meanwhile renumbers
  // Gdisk's disks).
  if (!CheckStick(stick, stick.letter) ||
      !RunStickCommand(StickRun::kShell, L"cmd", nullptr, L"/c rd /s /q %c:\n", {stick.letter}))
    return false;
  std::string listing;
  if (!ListGdiskDisk(gdisk, listing)) return false;
  if (!ListingIsOfStick(listing, stick)) return RefuseStickNotTold();
  if (!WipeDisk(stick, gdisk)) return false;
  if (!CreateUsbPartitions(stick, gdisk, 0, 0, 0)) return false;
  if (!FbinstFormat(stick, static_cast<int>(stick.diskNumber))) {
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
