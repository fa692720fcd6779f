/*
 * Answers questions about drive letters, physical disks and partitions by asking DiskPlatform(),
 * and writes progress and errors to stdout. Letter helpers map a drive letter to disk and
 * partition numbers, then to bus type, partition style or EFI type, and the enumerations walk the
 * bits of the logical-drive mask. MountPartition defines a free letter for a raw partition, and
 * MountedPartition removes it again on destruction; FindEfiPartition relies on this before major
 * version 6. ChooseUsbStick records a disk's identity, and VerifyUsbStick later demands the same
 * identity, a USB bus, no system drive and, once a layout is set, exactly that layout.
 */
#include "core/disks.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "core/disk_platform.h"
#include "core/text.h"

namespace {

// The bus type value that QueryDiskProperty and CountNonUsbDisks take as USB.
constexpr uint32_t kBusTypeUsb = 7;
// Partitions probed on one disk at most (a GPT holds 128 entries).
constexpr uint32_t kMaxPartitions = 128;

// Flushed on every call, so each line is out before the next disk query runs.
void Log(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Only a GPT partition can count as EFI; an MBR partition never does, whatever its gptType holds.
bool IsEfiPartition(const PartitionFacts& facts) {
  return facts.style == PartitionFacts::kGpt && IsEqualGUID(facts.gptType, kEfiSystemPartitionType);
}

std::wstring DriveName(wchar_t letter) { return std::wstring(1, letter) + L":"; }

}  // namespace

namespace {

// The system drive is known to lie on another disk; a system disk that
// cannot be told might be this one.
bool HoldsNoSystemDrive(uint32_t diskNumber) {
  IDiskPlatform& platform = DiskPlatform();
  const wchar_t system = SystemDriveLetter();
  // An unknown system letter gives false, so doubt counts as "might hold the system drive".
  if (system == 0) return false;
  uint32_t systemDisk = 0, partition = 0;
  // VolumeSingleDisk is asked only when VolumeDeviceNumber fails; false when both fail.
  if (!platform.VolumeDeviceNumber(system, &systemDisk, &partition) && !platform.VolumeSingleDisk(system, &systemDisk))
    return false;
  return systemDisk != diskNumber;
}

// Disk `diskNumber` holds the partitions of `layout` and no other, and each of
// its volumes shows a label the layout allows its partition.
bool HoldsLayout(uint32_t diskNumber, const StickLayout& layout) {
  IDiskPlatform& platform = DiskPlatform();
  std::vector<PartitionFacts> now;
  // Counts must match first: one partition more or less than the layout fails at once.
  if (!platform.DiskLayout(diskNumber, &now) || now.size() != layout.parts.size()) return false;
  // Matches by exact starting offset; when two parts share an offset, the first one in the layout
  // wins.
  auto partAt = [&layout](int64_t offset) -> const StickLayout::Part* {
    for (const StickLayout::Part& p : layout.parts)
      if (p.startingOffset == offset) return &p;
    return nullptr;
  };
  // With the counts equal, each partition on the disk must find a part with its offset and the
  // same length.
  for (const PartitionFacts& facts : now) {
    const StickLayout::Part* part = partAt(facts.startingOffset);
    if (!part || part->length != facts.length) return false;
  }
  const DWORD drives = platform.LogicalDrives();
  // Each mounted volume on this disk must sit at a part's offset. Volumes whose label cannot be
  // read, or whose part allows any label, pass unchecked.
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    uint32_t disk = 0, partition = 0;
    // Letter 'C' tests bit 2 (mask 0x4) of the drive mask.
    if (!(drives & (1u << (letter - L'A'))) || !platform.VolumeDeviceNumber(letter, &disk, &partition) ||
        disk != diskNumber)
      continue;
    PartitionFacts facts;
    if (!platform.VolumePartition(letter, &facts)) continue;  // a reader's letter, no volume
    const StickLayout::Part* part = partAt(facts.startingOffset);
    if (!part) return false;
    std::wstring label, fileSystem;
    if (part->labels.empty() || !platform.VolumeInformation(DriveName(letter) + L"\\", &label, &fileSystem)) continue;
    bool allowed = false;
    // Compared without case, so a volume labelled "boot" passes a part that allows "BOOT".
    for (const std::wstring& l : part->labels) allowed = allowed || _wcsicmp(l.c_str(), label.c_str()) == 0;
    if (!allowed) {
      Log("the disk does not hold what the job left: drive " + WideToAnsi(DriveName(letter)) + " is labelled " +
          WideToAnsi(label) + "\n");
      return false;
    }
  }
  return true;
}

}  // namespace

wchar_t SystemDriveLetter() {
  const std::wstring dir = DiskPlatform().SystemDirectory();
  // A system directory such as "c:\Windows\system32" gives 'C'; an empty answer gives 0.
  return dir.empty() ? 0 : static_cast<wchar_t>(std::towupper(dir[0]));
}

bool IsWindowsXpVersion() {
  IDiskPlatform& platform = DiskPlatform();
  return platform.WindowsMajorVersion() == 5 && platform.WindowsMinorVersion() == 1;
}

bool DriveHasMedia(wchar_t letter) {
  int64_t size = 0;
  // A drive whose disk reports size 0, such as an empty reader slot, counts as without media.
  return DiskPlatform().VolumeDiskSize(letter, &size) && size != 0;
}

bool QueryDiskProperty(uint32_t diskNumber) {
  uint32_t bus = 0;
  return DiskPlatform().DiskBusType(diskNumber, &bus) && bus == kBusTypeUsb;
}

bool IsDriveOnUsbDisk(wchar_t letter) {
  uint32_t disk = 0, partition = 0;
  if (!DiskPlatform().VolumeDeviceNumber(letter, &disk, &partition)) {
    Log("err-getPt -2");
    return false;
  }
  return QueryDiskProperty(disk);
}

bool GetDriveDiskNumber(wchar_t letter, uint32_t& diskNumber) {
  // The disk number is asked twice: once inside IsDriveOnUsbDisk and once here.
  if (!IsDriveOnUsbDisk(letter)) return false;
  uint32_t disk = 0, partition = 0;
  if (!DiskPlatform().VolumeDeviceNumber(letter, &disk, &partition)) return false;
  diskNumber = disk;
  return true;
}

int EnumUsbDisks(std::vector<UsbDiskInfo>& disks) {
  IDiskPlatform& platform = DiskPlatform();
  int added = 0;
  const DWORD drives = platform.LogicalDrives();
  // Bit i of the mask stands for letter 'A' + i, for all 26 letters.
  for (int i = 0; i < 26; ++i) {
    if (!(drives & (1u << i))) continue;
    const wchar_t letter = static_cast<wchar_t>(L'A' + i);
    if (!DriveHasMedia(letter) || !IsDriveOnUsbDisk(letter)) continue;
    uint32_t disk = 0, partition = 0;
    if (!platform.VolumeDeviceNumber(letter, &disk, &partition)) continue;
    UsbDiskInfo* known = nullptr;
    // A disk already recorded, by this call or an earlier one, gets the letter appended instead of
    // a new record.
    for (UsbDiskInfo& d : disks)
      if (d.diskNumber == disk) known = &d;
    if (known) {
      const size_t used = std::wcslen(known->letters);
      // letters holds 64 wide characters; ",X" plus a terminator needs three slots. With used = 61
      // it writes indices 61 to 63; from 62 on, further letters are dropped.
      if (used + 2 < 64) {
        known->letters[used] = L',';
        known->letters[used + 1] = letter;
        known->letters[used + 2] = 0;
      }
    } else {
      UsbDiskInfo info;
      // Zeroing leaves letters and friendlyName terminated before anything is written.
      std::memset(&info, 0, sizeof info);
      info.letters[0] = letter;
      info.diskNumber = disk;
      disks.push_back(info);
      ++added;
    }
  }
  // Names are filled for every record in `disks`, not only the new ones. The count returned covers
  // only the records this call added.
  EnumDisks(disks);
  return added;
}

bool EnumDisks(std::vector<UsbDiskInfo>& disks) {
  bool any = false;
  for (const DiskDeviceFacts& device : DiskPlatform().DiskDevices()) {
    if (device.friendlyName.empty()) continue;
    for (UsbDiskInfo& d : disks) {
      if (d.diskNumber != device.diskNumber) continue;
      // Cut at 255 characters so the terminator at index n fits the 256-slot buffer.
      const size_t n = std::min<size_t>(device.friendlyName.size(), 255);
      std::wmemcpy(d.friendlyName, device.friendlyName.data(), n);
      d.friendlyName[n] = 0;
      any = true;
    }
  }
  return any;
}

bool GetVolumeDiskInfo(wchar_t letter, VolumeDiskInfo& info) {
  IDiskPlatform& platform = DiskPlatform();
  uint32_t disk = 0, partition = 0;
  if (!platform.VolumeDeviceNumber(letter, &disk, &partition)) {
    Log("err-getPt -2");
    return false;
  }
  // Stored one above the disk number: disk 0 gives 1.
  info.diskNumberPlus1 = disk + 1;
  info.partitionNumber = partition;
  info.isGpt = false;
  info.styleKnown = false;

  PartitionFacts facts;
  // Unreadable partition facts still give true, with styleKnown false and isGpt false.
  if (!platform.VolumePartition(letter, &facts)) {
    Log("-p1\n");
    return true;
  }
  info.styleKnown = facts.style == PartitionFacts::kGpt || facts.style == PartitionFacts::kMbr;
  if (facts.style == PartitionFacts::kGpt) {
    // The EFI system partition gives false with isBootOrEsp set and isGpt left false.
    if (IsEfiPartition(facts)) {
      info.isBootOrEsp = true;
      Log("-p2\n");
      return false;
    }
    info.isBootOrEsp = false;
    info.isGpt = true;
  } else if (facts.style == PartitionFacts::kMbr) {
    info.isBootOrEsp = facts.bootIndicator;
    info.isGpt = false;
  }

  int64_t size = 0;
  if (!platform.VolumeDiskSize(letter, &size)) {
    Log("-p3\n");
    return true;
  }
  char line[64];
  std::snprintf(line, sizeof line, "-%c:-%d\n", static_cast<char>(letter), static_cast<int32_t>(size));
  Log(line);
  // A zero disk size gives false, after the size line has been logged.
  if (size == 0) {
    Log("-p4\n");
    return false;
  }
  // For drive E on disk 1, partition 2, this logs "E-2:2".
  std::snprintf(line, sizeof line, "%c-%u:%u\r\n", static_cast<char>(letter), info.diskNumberPlus1,
                info.partitionNumber);
  Log(line);
  return true;
}

bool IsFixedLocalPartition(wchar_t letter, std::string* why) {
  // Sets `why` when given, and returns false, so each refusal is one statement.
  const auto refuse = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  // A non-letter such as '1' is refused before anything is asked of the machine.
  if (!std::iswalpha(letter)) return refuse("no drive letter");
  letter = static_cast<wchar_t>(std::towupper(letter));
  IDiskPlatform& platform = DiskPlatform();
  switch (platform.DriveType(std::wstring(1, letter) + L":\\")) {
    case DRIVE_FIXED:
      break;
    case DRIVE_CDROM:
      return refuse("a CD drive");
    case DRIVE_REMOTE:
      return refuse("a network drive");
    case DRIVE_REMOVABLE:
      return refuse("a removable drive");
    case DRIVE_RAMDISK:
      return refuse("a RAM disk");
    default:
      return refuse("nothing behind the letter");
  }
  uint32_t disk = 0, partition = 0;
  // A volume numbered with partition 0 is refused here.
  if (!platform.VolumeDeviceNumber(letter, &disk, &partition) || partition == 0)
    return refuse("no partition of a disk");
  if (!DriveHasMedia(letter)) return refuse("no media");
  // A USB disk that reports itself as fixed still passes the drive type check; it is refused by
  // its bus type.
  if (QueryDiskProperty(disk)) return refuse("a partition of a USB disk");
  return true;
}

bool SamePartition(wchar_t a, wchar_t b) {
  if (!std::iswalpha(a) || !std::iswalpha(b)) return false;
  a = static_cast<wchar_t>(std::towupper(a));
  b = static_cast<wchar_t>(std::towupper(b));
  // The same letter gives true before any query, even when nothing is behind it.
  if (a == b) return true;
  IDiskPlatform& platform = DiskPlatform();
  // Only disk drives: a CD drive's number counts among the CD drives.
  const auto numbered = [&platform](wchar_t letter, uint32_t* disk, uint32_t* partition) {
    const UINT type = platform.DriveType(std::wstring(1, letter) + L":\\");
    return (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) && platform.VolumeDeviceNumber(letter, disk, partition) &&
           *partition != 0;
  };
  uint32_t diskA = 0, partitionA = 0, diskB = 0, partitionB = 0;
  // For two different letters, both must be numbered; a failure on either side gives false.
  return numbered(a, &diskA, &partitionA) && numbered(b, &diskB, &partitionB) && diskA == diskB &&
         partitionA == partitionB;
}

int CountNonUsbDisks() {
  IDiskPlatform& platform = DiskPlatform();
  int count = 0;
  for (uint32_t disk : platform.DiskNumbers()) {
    uint32_t bus = 0;
    // A disk whose bus type cannot be read counts as non-USB.
    if (!platform.DiskBusType(disk, &bus) || bus != kBusTypeUsb) ++count;
  }
  return count;
}

uint32_t FindEfiPartition(uint32_t diskNumber) {
  IDiskPlatform& platform = DiskPlatform();
  const DWORD major = platform.WindowsMajorVersion();
  // From major version 6 on, partitions are asked by disk and number, without mounting.
  if (major >= 6) {
    for (uint32_t p = 1; p <= kMaxPartitions; ++p) {
      bool exists = false;
      PartitionFacts facts;
      const bool known = platform.DiskPartition(diskNumber, p, &exists, &facts);
      // The search stops at the first partition number that does not exist.
      if (!exists) return 0;
      if (known && IsEfiPartition(facts)) return p;
    }
    return 0;
  }
  // Major version 0 means the version query failed. It is logged, and the search falls through to
  // the mounting path.
  if (major == 0) Log(WideToAnsi(L"检查系统版本失败\n"));
  // Earlier systems have no partition device names: each partition is
  // mounted on a free letter in turn and looked at through its volume.
  for (uint32_t p = 1; p <= kMaxPartitions; ++p) {
    // Each mount is removed when `mount` leaves scope at the end of its iteration, before the next
    // partition is mounted.
    MountedPartition mount(diskNumber, p);
    // A partition that cannot be mounted ends the search with 0.
    if (!mount.mounted()) return 0;
    PartitionFacts facts;
    if (!platform.VolumePartition(mount.letter(), &facts)) return 0;
    if (IsEfiPartition(facts)) return p;
  }
  return 0;
}

bool IsDriveWritable(wchar_t letter) {
  if (!DriveHasMedia(letter)) return false;
  IDiskPlatform& platform = DiskPlatform();
  // Stops the system from showing error dialogs while the drive is probed; the old mode is
  // restored before returning.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::wstring probe;
  // Picks random names until one does not exist; rand() = 0x1A2B on drive E gives
  // "E:\00001A2B-ul".
  for (;;) {
    wchar_t name[32];
    std::swprintf(name, 32, L"%c:\\%08X-ul", letter, static_cast<unsigned>(std::rand()));
    probe = name;
    if (platform.FileAttributes(probe) == INVALID_FILE_ATTRIBUTES) break;
  }
  platform.CreateFolder(probe);
  // Writability is judged by whether the folder exists afterwards, not by CreateFolder's answer.
  const bool writable = platform.FileAttributes(probe) != INVALID_FILE_ATTRIBUTES;
  if (writable) platform.RemoveFolder(probe);
  SetErrorMode(oldMode);
  return writable;
}

bool MountPartition(uint32_t diskNumber, uint32_t partition, wchar_t& letter) {
  IDiskPlatform& platform = DiskPlatform();
  // The first letter of C..Y whose drive type is DRIVE_NO_ROOT_DIR counts as free.
  for (wchar_t l = L'C'; l <= L'Y'; ++l) {
    const std::wstring drive = DriveName(l);
    if (platform.DriveType(drive + L"\\") != DRIVE_NO_ROOT_DIR) continue;
    const std::wstring target =
        L"\\device\\Harddisk" + std::to_wstring(diskNumber) + L"\\Partition" + std::to_wstring(partition);
    Log("find zu Div=" + WideToAnsi(drive) + "\r\n");
    Log("RAW Device = " + WideToAnsi(target) + "\r\n");
    // Only the first free letter is tried: if defining or checking it fails, no later letter is.
    if (!platform.DefineRawDrive(l, target)) return false;
    // The new letter must now show a root; otherwise its definition is removed and the call fails.
    if (platform.DriveType(drive + L"\\") != DRIVE_NO_ROOT_DIR) {
      letter = l;
      return true;
    }
    platform.RemoveDriveDefinition(l);
    return false;
  }
  return false;
}

bool UnmountPartition(wchar_t letter) {
  Log("REMOVE Device = " + WideToAnsi(DriveName(letter)) + "\r\n");
  return DiskPlatform().RemoveDriveDefinition(letter);
}

// letter_ stays 0 when mounting fails, so mounted() is false and the destructor removes nothing.
MountedPartition::MountedPartition(uint32_t diskNumber, uint32_t partition) {
  wchar_t letter = 0;
  if (MountPartition(diskNumber, partition, letter)) letter_ = letter;
}

MountedPartition::~MountedPartition() {
  if (letter_) UnmountPartition(letter_);
}

bool VerifyUsbDiskChoice(wchar_t letter, uint32_t diskNumber) {
  IDiskPlatform& platform = DiskPlatform();
  uint32_t disk = 0, partition = 0;
  // The letter must still map to the same disk number before the bus and system-drive checks run.
  if (!platform.VolumeDeviceNumber(letter, &disk, &partition) || disk != diskNumber) return false;
  return QueryDiskProperty(diskNumber) && HoldsNoSystemDrive(diskNumber);
}

bool ChooseUsbStick(wchar_t letter, UsbStickChoice& choice) {
  uint32_t disk = 0;
  if (!GetDriveDiskNumber(letter, disk)) return false;
  DiskIdentityFacts identity;
  if (!DiskPlatform().DiskIdentity(disk, &identity)) return false;
  // The letter is stored upper-cased, so StickLetterNow can find it among the upper-case letters
  // EnumUsbDisks builds.
  choice.letter = static_cast<wchar_t>(std::towupper(letter));
  choice.diskNumber = disk;
  choice.identity = identity;
  return true;
}

wchar_t StickLetterNow(const UsbStickChoice& choice) {
  std::vector<UsbDiskInfo> disks;
  // All USB disks are enumerated again on each call.
  EnumUsbDisks(disks);
  for (const UsbDiskInfo& d : disks) {
    if (d.diskNumber != choice.diskNumber || !d.letters[0]) continue;
    // The chosen letter is kept while it is listed. With letters "F,G" and choice 'E', the answer
    // is 'F'.
    return std::wcschr(d.letters, choice.letter) ? choice.letter : d.letters[0];
  }
  return 0;
}

bool VerifyUsbStick(const UsbStickChoice& choice, wchar_t letter) {
  IDiskPlatform& platform = DiskPlatform();
  DiskIdentityFacts now;
  // A different stick now carrying the same disk number fails here when its identity differs.
  if (!platform.DiskIdentity(choice.diskNumber, &now) || now != choice.identity) return false;
  if (!QueryDiskProperty(choice.diskNumber)) return false;
  // A letter of 0 skips the drive check, for steps that use no drive letter.
  if (letter != 0) {
    uint32_t disk = 0, partition = 0;
    if (!platform.VolumeDeviceNumber(letter, &disk, &partition) || disk != choice.diskNumber) return false;
  }
  if (!HoldsNoSystemDrive(choice.diskNumber)) return false;
  // Without a layout, passing the earlier checks is enough.
  return !choice.layout || HoldsLayout(choice.diskNumber, *choice.layout);
}
