// The one door between the drive, disk and volume queries and the machine.
//
// Everything those queries learn about drive letters, volumes, physical disks
// and their partitions comes through IDiskPlatform: device I/O control,
// SetupAPI, the drive-letter calls and the few file calls made on a drive's
// root. The default answers come from Windows itself; SetDiskPlatform puts
// another machine in its place (tests describe machines with it).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// What IOCTL_DISK_GET_PARTITION_INFO_EX tells about one partition.
struct PartitionFacts {
  enum Style { kMbr = 0, kGpt = 1, kRaw = 2 };
  Style style = kRaw;
  int64_t startingOffset = 0;  // bytes from the start of the disk
  int64_t length = 0;          // bytes
  uint32_t partitionNumber = 0;
  bool bootIndicator = false;  // MBR
  uint8_t mbrType = 0;         // MBR
  GUID gptType = {};           // GPT
};

// One disk device as SetupAPI lists it.
struct DiskDeviceFacts {
  uint32_t diskNumber = 0;
  std::wstring friendlyName;  // empty when the property cannot be read
};

// Who a physical disk is: what its storage descriptor says of the device,
// and its size. Two sticks of one model differ in the serial, if they have
// one, and usually in the size.
struct DiskIdentityFacts {
  std::wstring vendor;
  std::wstring product;
  std::wstring serial;
  int64_t size = 0;  // bytes
  bool operator==(const DiskIdentityFacts& o) const {
    return vendor == o.vendor && product == o.product && serial == o.serial && size == o.size;
  }
  bool operator!=(const DiskIdentityFacts& o) const { return !(*this == o); }
};

// The EFI system partition type {C12A7328-F81F-11D2-BA4B-00A0C93EC93B}.
extern const GUID kEfiSystemPartitionType;
// The GPT basic data partition type {EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}.
extern const GUID kBasicDataPartitionType;

class IDiskPlatform {
 public:
  virtual ~IDiskPlatform() = default;

  // -- Windows itself --
  // GetSystemDirectoryW; empty when it fails.
  virtual std::wstring SystemDirectory() = 0;
  // Major version from GetVersionExW; 0 when it fails.
  virtual DWORD WindowsMajorVersion() = 0;
  // Minor version from GetVersionExW (XP is 5.1, Server 2003 5.2); 0 when it
  // fails.
  virtual DWORD WindowsMinorVersion() = 0;

  // -- Drive letters --
  // GetLogicalDrives: bit 0 is A:.
  virtual DWORD LogicalDrives() = 0;
  // GetDriveTypeW of a root path such as "E:\\" (or any other text).
  virtual UINT DriveType(const std::wstring& root) = 0;
  // GetDiskFreeSpaceExW of a root path: total bytes and bytes free to the
  // caller. False when unreadable.
  virtual bool VolumeSpace(const std::wstring& root, int64_t* totalBytes, int64_t* freeBytes) = 0;
  // GetVolumeInformationW of a root path: label and file-system name.
  virtual bool VolumeInformation(const std::wstring& root, std::wstring* label, std::wstring* fileSystem) = 0;
  // GetVolumeInformationW of a root path: the volume serial number (a new one
  // with each format). False when unreadable.
  virtual bool VolumeSerialNumber(const std::wstring& root, DWORD* serialNumber) = 0;
  // DefineDosDeviceW(DDD_RAW_TARGET_PATH, "X:", target).
  virtual bool DefineRawDrive(wchar_t letter, const std::wstring& target) = 0;
  // DefineDosDeviceW(DDD_REMOVE_DEFINITION, "X:", NULL).
  virtual bool RemoveDriveDefinition(wchar_t letter) = 0;

  // -- The volume behind a drive letter ("\\\\.\\X:") --
  // IOCTL_STORAGE_GET_DEVICE_NUMBER.
  virtual bool VolumeDeviceNumber(wchar_t letter, uint32_t* diskNumber, uint32_t* partitionNumber) = 0;
  // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS with room for one extent: the disk
  // of that one extent. False when the volume cannot be opened, the call
  // fails (a volume over several disks) or it names no extent.
  virtual bool VolumeSingleDisk(wchar_t letter, uint32_t* diskNumber) = 0;
  // IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: the size of the disk holding the
  // volume (0 for a reader without media).
  virtual bool VolumeDiskSize(wchar_t letter, int64_t* diskSize) = 0;
  // IOCTL_DISK_GET_PARTITION_INFO_EX on the volume.
  virtual bool VolumePartition(wchar_t letter, PartitionFacts* facts) = 0;

  // -- Physical disks ("\\\\.\\PhysicalDrive%d") --
  // Numbers of the physical disks present, ascending (gaps possible).
  virtual std::vector<uint32_t> DiskNumbers() = 0;
  // Whether the disk can be opened.
  virtual bool DiskPresent(uint32_t diskNumber) = 0;
  // IOCTL_STORAGE_QUERY_PROPERTY (StorageDeviceProperty): the bus type
  // (STORAGE_BUS_TYPE). False when the disk cannot be opened or the
  // descriptor cannot be read.
  virtual bool DiskBusType(uint32_t diskNumber, uint32_t* busType) = 0;
  // Partition `partition` (1-based) of a disk ("\\\\?\\Harddisk%dPartition%d",
  // Vista and later): false in *exists when it cannot be opened; otherwise
  // the answer says whether IOCTL_DISK_GET_PARTITION_INFO_EX succeeded.
  virtual bool DiskPartition(uint32_t diskNumber, uint32_t partition, bool* exists, PartitionFacts* facts) = 0;
  // IOCTL_STORAGE_QUERY_PROPERTY (StorageDeviceProperty): vendor, product
  // and serial (blanks trimmed), and IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: the
  // size. False when the disk cannot be opened or either query fails.
  virtual bool DiskIdentity(uint32_t diskNumber, DiskIdentityFacts* identity) { return false; }
  // IOCTL_DISK_GET_DRIVE_LAYOUT_EX: the partitions of the disk's partition
  // table, in table order (MBR entries of no type left out). False when the
  // disk cannot be opened or its layout cannot be read.
  virtual bool DiskLayout(uint32_t diskNumber, std::vector<PartitionFacts>* partitions) { return false; }
  // The disk devices that SetupAPI lists (GUID_DEVINTERFACE_DISK) with their
  // device numbers and friendly names.
  virtual std::vector<DiskDeviceFacts> DiskDevices() = 0;

  // -- Files on a drive (the writability probe) --
  virtual DWORD FileAttributes(const std::wstring& path) = 0;
  virtual bool CreateFolder(const std::wstring& path) = 0;
  virtual bool RemoveFolder(const std::wstring& path) = 0;
};

// The machine the queries ask: Windows unless another one was put in place.
IDiskPlatform& DiskPlatform();
// Puts `platform` in place (null: Windows again) and returns the one it
// replaces (null for Windows). Meant to be called while no query runs.
IDiskPlatform* SetDiskPlatform(IDiskPlatform* platform);
