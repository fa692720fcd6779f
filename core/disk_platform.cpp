/*
 * Answers IDiskPlatform's queries from Windows through one private WindowsDiskPlatform class.
 * Volume queries open "\\.\X:", while disk queries open "\\.\PhysicalDriveN" or
 * "\\?\HarddiskNPartitionM", each through OpenDevice. The handle is held in a UniqueHandle for
 * that one call, a DeviceIoControl is sent, and the Windows structures are turned into
 * PartitionFacts or DiskIdentityFacts by the shared helpers. The class keeps no state between
 * calls. DiskPlatform hands out whatever object SetDiskPlatform stored in the atomic pointer, and
 * falls back to the static Windows instance when that pointer is null.
 */
#include "core/disk_platform.h"

#include <windows.h>
#include <winioctl.h>
#include <setupapi.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <cwctype>

#include "core/handle.h"

// These are defined outside the anonymous namespace so that other files reach them through the
// header's extern declarations.
const GUID kEfiSystemPartitionType = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
const GUID kBasicDataPartitionType = {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};

namespace {

// GUID_DEVINTERFACE_DISK {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}.
const GUID kDiskInterface = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

// Disk numbers probed when Windows cannot list its physical drives by name.
constexpr uint32_t kProbedDisks = 64;

// 'E' gives \\.\E:, the volume device itself rather than its root folder.
std::wstring VolumePath(wchar_t letter) { return std::wstring(L"\\\\.\\") + letter + L":"; }

std::wstring DiskPath(uint32_t disk) { return L"\\\\.\\PhysicalDrive" + std::to_wstring(disk); }

// Opens an existing device with read and write sharing, so a disk or volume that others already
// hold open can still be queried. Access 0 is enough for the query-only control codes.
UniqueHandle OpenDevice(const std::wstring& path, DWORD access) {
  return UniqueHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
}

// The reset comes first so that fields of the other style keep their defaults: a GPT partition
// leaves mbrType 0 and bootIndicator false. Any style other than MBR or GPT is reported as kRaw.
void FillPartitionFacts(const PARTITION_INFORMATION_EX& info, PartitionFacts* facts) {
  *facts = PartitionFacts();
  facts->startingOffset = info.StartingOffset.QuadPart;
  facts->length = info.PartitionLength.QuadPart;
  facts->partitionNumber = info.PartitionNumber;
  switch (info.PartitionStyle) {
    case PARTITION_STYLE_MBR:
      facts->style = PartitionFacts::kMbr;
      facts->bootIndicator = info.Mbr.BootIndicator != FALSE;
      facts->mbrType = info.Mbr.PartitionType;
      break;
    case PARTITION_STYLE_GPT:
      facts->style = PartitionFacts::kGpt;
      facts->gptType = info.Gpt.PartitionType;
      break;
    default:
      facts->style = PartitionFacts::kRaw;
      break;
  }
}

bool QueryPartition(HANDLE h, PartitionFacts* facts) {
  PARTITION_INFORMATION_EX info = {};
  DWORD got = 0;
  if (!DeviceIoControl(h, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info, sizeof info, &got, nullptr))
    return false;
  FillPartitionFacts(info, facts);
  return true;
}

// The partitions of the disk's table in use: MBR entries of no type are left out.
bool QueryLayout(HANDLE h, std::vector<PartitionFacts>* partitions) {
  // Starts with room for 17 entries, since the header type already holds one.
  std::vector<unsigned char> buffer(sizeof(DRIVE_LAYOUT_INFORMATION_EX) + 16 * sizeof(PARTITION_INFORMATION_EX));
  DWORD got = 0;
  while (!DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                          static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    // When the buffer is too small, it grows fourfold and the call is retried. Any other error, or
    // a buffer already above 1 MiB, gives up.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 4);
  }
  const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  partitions->clear();
  for (DWORD i = 0; i < layout->PartitionCount; ++i) {
    const PARTITION_INFORMATION_EX& entry = layout->PartitionEntry[i];
    // Zero-length entries are skipped in both styles; MBR entries are also skipped when their type
    // is unused.
    if (entry.PartitionLength.QuadPart == 0) continue;
    if (entry.PartitionStyle == PARTITION_STYLE_MBR && entry.Mbr.PartitionType == PARTITION_ENTRY_UNUSED) continue;
    PartitionFacts facts;
    FillPartitionFacts(entry, &facts);
    partitions->push_back(facts);
  }
  return true;
}

bool QueryDeviceNumber(HANDLE h, uint32_t* disk, uint32_t* partition) {
  STORAGE_DEVICE_NUMBER number = {};
  DWORD got = 0;
  if (!DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got, nullptr))
    return false;
  *disk = number.DeviceNumber;
  // May be null for callers that need only the disk number.
  if (partition) *partition = number.PartitionNumber;
  return true;
}

// One text of a storage device descriptor: at `offset` (0: none), ANSI,
// blanks around it taken away.
std::wstring DescriptorText(const std::vector<unsigned char>& buffer, DWORD offset) {
  // An offset of 0 means the device gave no such text; an offset past the buffer is treated the
  // same way.
  if (offset == 0 || offset >= buffer.size()) return {};
  const char* begin = reinterpret_cast<const char*>(buffer.data()) + offset;
  const size_t room = buffer.size() - offset;
  // The count is bounded by the buffer's end, so a text without its zero byte stops there.
  size_t n = 0;
  while (n < room && begin[n]) ++n;
  std::string text(begin, n);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Trims spaces at both ends, so "  Disk 1 " becomes "Disk 1"; a text of spaces only gives empty.
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  std::wstring wide;
  // Each byte becomes the character with the same code, with no code-page conversion.
  for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

// The whole storage device descriptor of an open disk.
bool QueryDeviceDescriptor(HANDLE h, std::vector<unsigned char>* buffer) {
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_DESCRIPTOR_HEADER header = {};
  DWORD got = 0;
  // The header alone tells the descriptor's full size. The second call then reads the whole
  // descriptor into a buffer at least as large as the fixed descriptor, so its fields can be read
  // even when Size is smaller.
  if (!DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &header, sizeof header, &got, nullptr))
    return false;
  buffer->assign(std::max<size_t>(header.Size, sizeof(STORAGE_DEVICE_DESCRIPTOR)), 0);
  return DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer->data(),
                         static_cast<DWORD>(buffer->size()), &got, nullptr) != FALSE;
}

class WindowsDiskPlatform : public IDiskPlatform {
 public:
  std::wstring SystemDirectory() override {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!GetSystemDirectoryW(buffer, MAX_PATH + 1)) return {};
    return buffer;
  }

  DWORD WindowsMajorVersion() override {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // Each version method makes its own GetVersionExW call, and a failure gives 0.
    if (!GetVersionExW(&info)) return 0;
    return info.dwMajorVersion;
  }

  DWORD WindowsMinorVersion() override {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) return 0;
    return info.dwMinorVersion;
  }

  DWORD LogicalDrives() override { return GetLogicalDrives(); }

  UINT DriveType(const std::wstring& root) override { return GetDriveTypeW(root.c_str()); }

  bool VolumeSpace(const std::wstring& root, int64_t* totalBytes, int64_t* freeBytes) override {
    ULARGE_INTEGER freeToCaller = {}, total = {}, totalFree = {};
    // The free space is what the caller may use, which can be less than the volume's total free
    // bytes.
    if (!GetDiskFreeSpaceExW(root.c_str(), &freeToCaller, &total, &totalFree)) return false;
    *totalBytes = static_cast<int64_t>(total.QuadPart);
    *freeBytes = static_cast<int64_t>(freeToCaller.QuadPart);
    return true;
  }

  bool VolumeInformation(const std::wstring& root, std::wstring* label, std::wstring* fileSystem) override {
    wchar_t name[MAX_PATH] = {};
    wchar_t fs[32] = {};
    if (!GetVolumeInformationW(root.c_str(), name, MAX_PATH, nullptr, nullptr, nullptr, fs, 32)) return false;
    *label = name;
    *fileSystem = fs;
    return true;
  }

  bool VolumeSerialNumber(const std::wstring& root, DWORD* serialNumber) override {
    return GetVolumeInformationW(root.c_str(), nullptr, 0, serialNumber, nullptr, nullptr, nullptr, 0) != FALSE;
  }

  bool DefineRawDrive(wchar_t letter, const std::wstring& target) override {
    const wchar_t drive[3] = {letter, L':', 0};
    // With DDD_RAW_TARGET_PATH, the target is taken as a device path as it stands, not as a DOS
    // path.
    return DefineDosDeviceW(DDD_RAW_TARGET_PATH, drive, target.c_str()) != FALSE;
  }

  bool RemoveDriveDefinition(wchar_t letter) override {
    const wchar_t drive[3] = {letter, L':', 0};
    return DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive, nullptr) != FALSE;
  }

  bool VolumeDeviceNumber(wchar_t letter, uint32_t* diskNumber, uint32_t* partitionNumber) override {
    // Access 0 is enough for the device-number query; no read right is needed.
    UniqueHandle h = OpenDevice(VolumePath(letter), 0);
    return h && QueryDeviceNumber(h.get(), diskNumber, partitionNumber);
  }

  bool VolumeSingleDisk(wchar_t letter, uint32_t* diskNumber) override {
    UniqueHandle h = OpenDevice(VolumePath(letter), GENERIC_READ);
    if (!h) return false;
    // 32 bytes hold the count, its padding and exactly one 24-byte DISK_EXTENT. alignas(8) matches
    // the 64-bit offsets inside.
    alignas(8) unsigned char buffer[32] = {};
    DWORD got = 0;
    if (!DeviceIoControl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer, sizeof buffer, &got,
                         nullptr))
      return false;
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer);
    // A zero count leaves the output untouched and fails.
    if (extents->NumberOfDiskExtents < 1) return false;
    *diskNumber = extents->Extents[0].DiskNumber;
    return true;
  }

  bool VolumeDiskSize(wchar_t letter, int64_t* diskSize) override {
    UniqueHandle h = OpenDevice(VolumePath(letter), 0);
    if (!h) return false;
    // 40 bytes cover the geometry, DiskSize and the padded first data byte; only DiskSize is read.
    alignas(8) unsigned char buffer[40] = {};
    DWORD got = 0;
    if (!DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer, sizeof buffer, &got,
                         nullptr))
      return false;
    *diskSize = reinterpret_cast<const DISK_GEOMETRY_EX*>(buffer)->DiskSize.QuadPart;
    return true;
  }

  bool VolumePartition(wchar_t letter, PartitionFacts* facts) override {
    UniqueHandle h = OpenDevice(VolumePath(letter), 0);
    return h && QueryPartition(h.get(), facts);
  }

  std::vector<uint32_t> DiskNumbers() override {
    std::vector<uint32_t> numbers;
    // Every DOS device name, NUL-separated; the physical drives among them.
    std::vector<wchar_t> names(1 << 16);
    // Starts with 65536 characters; on ERROR_INSUFFICIENT_BUFFER there are up to four tries, each
    // with four times the room.
    for (int tries = 0; tries < 4; ++tries) {
      const DWORD n = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
      if (n != 0) {
        static const wchar_t kPrefix[] = L"PhysicalDrive";
        // The list ends at an empty name (two zeros in a row) or at the returned count, whichever
        // comes first.
        for (const wchar_t* p = names.data(); p < names.data() + n && *p; p += std::wcslen(p) + 1) {
          // 13 is the length of "PhysicalDrive". The match ignores case and needs a digit right
          // after the prefix.
          if (_wcsnicmp(p, kPrefix, 13) != 0 || !std::iswdigit(p[13])) continue;
          wchar_t* end = nullptr;
          const unsigned long number = std::wcstoul(p + 13, &end, 10);
          // Only names whose digits run to the end count: "PhysicalDrive12" gives 12, and
          // "PhysicalDrive3x" is skipped.
          if (*end == 0) numbers.push_back(static_cast<uint32_t>(number));
        }
        break;
      }
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
      names.resize(names.size() * 4);
    }
    // When the list gave nothing, because the call failed or held no drives, disks 0 to 63 are
    // opened one by one.
    if (numbers.empty()) {
      for (uint32_t d = 0; d < kProbedDisks; ++d)
        if (DiskPresent(d)) numbers.push_back(d);
    }
    // Sorting and deduplicating makes the result ascending, with each number appearing once.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
  }

  bool DiskPresent(uint32_t diskNumber) override {
    // A disk that exists but refuses read access counts as absent.
    return static_cast<bool>(OpenDevice(DiskPath(diskNumber), GENERIC_READ));
  }

  bool DiskBusType(uint32_t diskNumber, uint32_t* busType) override {
    UniqueHandle h = OpenDevice(DiskPath(diskNumber), GENERIC_READ);
    std::vector<unsigned char> buffer;
    if (!h || !QueryDeviceDescriptor(h.get(), &buffer)) return false;
    *busType = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data())->BusType;
    return true;
  }

  bool DiskIdentity(uint32_t diskNumber, DiskIdentityFacts* identity) override {
    UniqueHandle h = OpenDevice(DiskPath(diskNumber), GENERIC_READ);
    std::vector<unsigned char> buffer;
    if (!h || !QueryDeviceDescriptor(h.get(), &buffer)) return false;
    const auto* d = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
    DiskIdentityFacts facts;
    facts.vendor = DescriptorText(buffer, d->VendorIdOffset);
    facts.product = DescriptorText(buffer, d->ProductIdOffset);
    facts.serial = DescriptorText(buffer, d->SerialNumberOffset);
    alignas(8) unsigned char geometry[40] = {};
    DWORD got = 0;
    // The geometry query comes after the descriptor. If it fails, nothing is written to identity,
    // although the texts were already read.
    if (!DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry, sizeof geometry, &got,
                         nullptr))
      return false;
    facts.size = reinterpret_cast<const DISK_GEOMETRY_EX*>(geometry)->DiskSize.QuadPart;
    *identity = facts;
    return true;
  }

  bool DiskPartition(uint32_t diskNumber, uint32_t partition, bool* exists, PartitionFacts* facts) override {
    // Partitions are counted from 1 here. exists is set by the open alone, before the partition
    // query runs.
    const std::wstring path =
        L"\\\\?\\Harddisk" + std::to_wstring(diskNumber) + L"Partition" + std::to_wstring(partition);
    UniqueHandle h = OpenDevice(path, GENERIC_READ);
    *exists = static_cast<bool>(h);
    return *exists && QueryPartition(h.get(), facts);
  }

  bool DiskLayout(uint32_t diskNumber, std::vector<PartitionFacts>* partitions) override {
    UniqueHandle h = OpenDevice(DiskPath(diskNumber), GENERIC_READ);
    return h && QueryLayout(h.get(), partitions);
  }

  std::vector<DiskDeviceFacts> DiskDevices() override {
    std::vector<DiskDeviceFacts> result;
    // Lists only present devices with the disk interface; each is visited by index until
    // SetupDiEnumDeviceInfo fails.
    HDEVINFO set = SetupDiGetClassDevsW(&kDiskInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return result;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
      wchar_t name[1023] = {};
      // The size passed keeps the buffer's last character out of reach, so the zero-filled name
      // stays terminated.
      if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                             reinterpret_cast<BYTE*>(name), sizeof name - sizeof(wchar_t), nullptr))
        continue;
      SP_DEVICE_INTERFACE_DATA iface = {};
      iface.cbSize = sizeof iface;
      for (DWORD j = 0; SetupDiEnumDeviceInterfaces(set, &device, &kDiskInterface, j, &iface); ++j) {
        DWORD needed = 0;
        // This first call only learns the size needed and is expected to fail with
        // ERROR_INSUFFICIENT_BUFFER. A need smaller than the fixed structure is skipped.
        SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &needed, nullptr);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
          continue;
        std::vector<unsigned char> buffer(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize is the fixed structure's size, not the buffer's.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, nullptr)) continue;
        // Adds one entry per interface whose device number can be read, so a device with several
        // disk interfaces may appear more than once.
        UniqueHandle h = OpenDevice(detail->DevicePath, 0);
        uint32_t disk = 0;
        if (h && QueryDeviceNumber(h.get(), &disk, nullptr)) result.push_back({disk, name});
      }
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
  }

  DWORD FileAttributes(const std::wstring& path) override { return GetFileAttributesW(path.c_str()); }
  bool CreateFolder(const std::wstring& path) override { return CreateDirectoryW(path.c_str(), nullptr) != FALSE; }
  bool RemoveFolder(const std::wstring& path) override { return RemoveDirectoryW(path.c_str()) != FALSE; }
};

// The default machine: a stateless object that lives for the whole program.
WindowsDiskPlatform g_windows;
// Null means Windows. The pointer is atomic so that a swap is seen whole by a concurrent
// DiskPlatform call.
std::atomic<IDiskPlatform*> g_platform{nullptr};

}  // namespace

IDiskPlatform& DiskPlatform() {
  IDiskPlatform* p = g_platform.load();
  return p ? *p : g_windows;
}

// exchange stores the new pointer and returns the previous one in one step; a null return means
// Windows was in place.
IDiskPlatform* SetDiskPlatform(IDiskPlatform* platform) { return g_platform.exchange(platform); }
