// Physical disks and volumes: which drive letters lie on which USB disk, the
// disk and partition behind a drive letter, the EFI system partition of a
// disk, writability, and mounting a partition on a free drive letter.
//
// All of them ask the machine through DiskPlatform() (core/disk_platform.h).
// Devices that cannot be opened or queried count as not on USB, without
// media or not found; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/disk_platform.h"

// One USB disk.
struct UsbDiskInfo {
  wchar_t letters[64];        // "E" or "E,F": the disk's drive letters
  wchar_t friendlyName[256];  // empty when unknown
  uint32_t diskNumber;
};

// Where a drive's volume lies.
struct VolumeDiskInfo {
  uint32_t diskNumberPlus1 = 0;
  uint32_t partitionNumber = 0;  // 1-based
  bool isBootOrEsp = false;      // MBR: boot indicator set; GPT: EFI system partition
  bool isGpt = false;
  // The partition facts were read and name MBR or GPT. When false, isGpt
  // says nothing: the style is unknown.
  bool styleKnown = false;
};

// Appends one record per USB disk that holds a drive with media (letters
// in A..Z order) and fills in friendly names. Returns the number added.
int EnumUsbDisks(std::vector<UsbDiskInfo>& disks);
// Fills friendlyName of the records whose disk SetupAPI lists. True when any
// name was filled.
bool EnumDisks(std::vector<UsbDiskInfo>& disks);

// The upper-cased letter of the system directory's drive; 0 when unknown.
wchar_t SystemDriveLetter();

// Windows XP exactly (5.1, as the machine's version answer says); Server
// 2003 (5.2) and later are not.
bool IsWindowsXpVersion();

// The drive has media: the geometry query succeeds with a non-zero size.
bool DriveHasMedia(wchar_t letter);
// The drive's disk is on the USB bus.
bool IsDriveOnUsbDisk(wchar_t letter);
// The disk's bus type is USB.
bool QueryDiskProperty(uint32_t diskNumber);
// For a drive on a USB disk: its physical disk number. False otherwise.
bool GetDriveDiskNumber(wchar_t letter, uint32_t& diskNumber);

// Disk and partition of a drive. False when the volume cannot be opened or
// numbered, when it is the EFI system partition (isBootOrEsp set), or when
// its disk reports a size of 0; true otherwise (also when the partition or
// geometry facts cannot be read). A caller that acts on the partition style
// looks at styleKnown first: true with styleKnown false means "style
// unknown", not MBR.
bool GetVolumeDiskInfo(wchar_t letter, VolumeDiskInfo& info);

// A partition of a local fixed disk with media: the only kind of drive a
// system is installed onto. Otherwise false, and `why` (may be null) says
// what the letter is instead, in a few words for the log ("a CD drive",
// "a network drive", "nothing behind the letter"...).
bool IsFixedLocalPartition(wchar_t letter, std::string* why = nullptr);

// The two letters name the same partition: the same letter, or two disk
// drives (fixed or removable) whose volumes give the same disk and partition
// numbers, as a second letter for a folder of a drive does (subst). When
// either cannot be numbered, only the letters count.
bool SamePartition(wchar_t a, wchar_t b);

// Every physical disk that is not on USB (or whose bus cannot be read).
int CountNonUsbDisks();

// Partition number of the disk's EFI system partition; 0 when none.
uint32_t FindEfiPartition(uint32_t diskNumber);

// A folder can be created (and is removed again) at the drive's root.
bool IsDriveWritable(wchar_t letter);

// Defines the first free letter of C..Y as the raw partition
// "\\device\\Harddisk<disk>\\Partition<partition>". False (and nothing left
// defined) when no letter is free or the letter shows no root.
bool MountPartition(uint32_t diskNumber, uint32_t partition, wchar_t& letter);
// Removes a drive-letter definition made by MountPartition.
bool UnmountPartition(wchar_t letter);

// A partition mounted for the lifetime of the object; the letter is removed
// again whichever way the holder leaves.
class MountedPartition {
 public:
  MountedPartition(uint32_t diskNumber, uint32_t partition);
  ~MountedPartition();
  MountedPartition(const MountedPartition&) = delete;
  MountedPartition& operator=(const MountedPartition&) = delete;

  bool mounted() const { return letter_ != 0; }
  wchar_t letter() const { return letter_; }

 private:
  wchar_t letter_ = 0;
};

// The check made right before a destructive step on a USB disk: the drive
// letter still lies on disk `diskNumber`, that disk is on USB, and the
// system drive is known not to be on it.
bool VerifyUsbDiskChoice(wchar_t letter, uint32_t diskNumber);

// What a job has left on its stick's disk since it wiped it: the partitions
// it made, by where they start and how long they are, and the labels each
// one's volume may show (empty: any).
struct StickLayout {
  struct Part {
    int64_t startingOffset = 0;  // bytes
    int64_t length = 0;          // bytes
    std::vector<std::wstring> labels;
  };
  std::vector<Part> parts;
};

// The stick the user chose, as it was when chosen. Kept by the controller
// and handed to every step that writes to a stick.
struct UsbStickChoice {
  wchar_t letter = 0;  // the drive letter chosen (upper case)
  uint32_t diskNumber = 0;
  DiskIdentityFacts identity;
  // Unset until the job's wipe; from then on what the job left on the disk,
  // which the disk must hold before each step that writes.
  std::optional<StickLayout> layout;
};

// The record of the stick behind `letter`: its disk number and identity.
// False when the drive is not on a USB disk or the disk cannot be asked who
// it is.
bool ChooseUsbStick(wchar_t letter, UsbStickChoice& choice);

// The letter the chosen stick's volume has now: `choice.letter` while it
// still lies on the stick's disk, else the first letter on that disk (a job's
// own partitioning may bring the volume up on another); 0 when the disk
// shows none.
wchar_t StickLetterNow(const UsbStickChoice& choice);

// The check made right before each step that writes to the chosen stick:
// disk `choice.diskNumber` still has the identity it had when chosen, is on
// USB, and holds no system drive; unless `letter` is 0, the drive `letter`
// (the one the step uses) lies on that disk; and once the job has wiped the
// disk (`choice.layout`), the disk holds exactly the partitions the job left
// there, each volume of it showing a label the job left. False on any doubt
// (another stick of the same model put in on the disk's number tells the
// same identity, but not the same partitions).
bool VerifyUsbStick(const UsbStickChoice& choice, wchar_t letter);
