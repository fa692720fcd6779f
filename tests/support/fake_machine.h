// A described machine that the drive, disk and volume queries ask instead of
// Windows while the object lives.
//
//   FakeMachine m;                                   // in place from here on
//   m.AddDisk(0).Gpt().Size(256 * kGiB)
//       .Efi()                                       // partition 1, no letter
//       .Part(L'C', 100 * kGiB).Label(L"系统");       // partition 2
//   m.AddDisk(2).Usb().Removable().Name(L"Kingston DataTraveler")
//       .Part(L'E', 8 * kGiB).Fs(L"FAT32").Free(kGiB);
//   m.AddDisk(3).Usb().Removable().NoMedia().Reader(L'G');   // empty card reader
//
// Disks keep the numbers given (gaps allowed). Partitions are numbered from 1
// in the order added; each starts where the previous one ended unless
// FirstSector says otherwise. Letters of a removable disk are of drive type
// 2, all others 3. Not thread-safe for changes: describe the machine before
// the code under test runs (queries themselves may come from any thread, also
// while a followed world is read again).
//
// A USB disk must not sit on a letter that the Wine prefix really has (C:, D:,
// the prefix's scratch drive, or Z:, the host's root): a destructive step run
// through cmd on such a letter would reach real files. Nor on a letter that a
// test fixture links to scratch folders (tests/support/linked_letters.h): it
// exists while the tests that use it run, which may be at the same time.
// Asking about one fails the test, whether or not the letter is there now.
//
// FollowWorld(path) describes the machine by a stick world instead
// (tools/fake_stick/stick_world.h) and reads the file again whenever it
// changes, so that the fake tools' changes show: a USB disk there may only
// sit on a letter that leads to a scratch folder of the world, never on C:,
// D: or Z:.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/disk_platform.h"
#include "tests/support/linked_letters.h"
#include "tools/fake_stick/stick_world.h"

constexpr int64_t kMiB = 1024LL * 1024;
constexpr int64_t kGiB = 1024LL * kMiB;

class FakeMachine : public IDiskPlatform {
 public:
  struct Partition {
    uint32_t number = 0;
    int64_t firstSector = 2048;
    int64_t size = 0;
    bool boot = false;    // MBR boot indicator
    uint8_t mbrType = 7;  // MBR type (7: NTFS)
    GUID gptType = kBasicDataPartitionType;
    wchar_t letter = 0;
    std::wstring label;
    DWORD volumeSerial = 0;  // what GetVolumeInformationW gives as the serial number
    std::wstring fileSystem = L"NTFS";
    int64_t freeBytes = 0;
  };
  struct Disk {
    uint32_t number = 0;
    uint32_t busType = BusTypeSata;
    bool busReadable = true;  // false: the storage property cannot be read
    int64_t size = 500 * kGiB;
    PartitionFacts::Style style = PartitionFacts::kMbr;
    bool removable = false;
    bool media = true;
    bool writeProtected = false;
    bool listed = true;  // SetupAPI lists it
    std::wstring friendlyName;
    std::wstring vendor, product, serial;  // the storage descriptor's
    wchar_t readerLetter = 0;  // the letter of a reader without media
    std::vector<Partition> partitions;
  };

  // Describes one disk; calls chain. Partition setters act on the partition
  // added last.
  class DiskBuilder {
   public:
    explicit DiskBuilder(Disk& disk) : d_(disk) {}
    DiskBuilder& Usb() { return Bus(BusTypeUsb); }
    DiskBuilder& Bus(uint32_t busType) { d_.busType = busType; return *this; }
    DiskBuilder& BusUnreadable() { d_.busReadable = false; return *this; }
    DiskBuilder& Size(int64_t bytes) { d_.size = bytes; return *this; }
    DiskBuilder& Gpt() { d_.style = PartitionFacts::kGpt; return *this; }
    DiskBuilder& Mbr() { d_.style = PartitionFacts::kMbr; return *this; }
    DiskBuilder& Raw() { d_.style = PartitionFacts::kRaw; return *this; }
    DiskBuilder& Removable() { d_.removable = true; return *this; }
    DiskBuilder& NoMedia() { d_.media = false; return *this; }
    DiskBuilder& WriteProtected() { d_.writeProtected = true; return *this; }
    DiskBuilder& Unlisted() { d_.listed = false; return *this; }
    DiskBuilder& Name(const std::wstring& friendlyName) { d_.friendlyName = friendlyName; return *this; }
    DiskBuilder& Reader(wchar_t letter) { d_.readerLetter = Upper(letter); return *this; }
    DiskBuilder& Identity(const std::wstring& vendor, const std::wstring& product, const std::wstring& serial) {
      d_.vendor = vendor;
      d_.product = product;
      d_.serial = serial;
      return *this;
    }

    // A partition with a letter (0: none), its size, free space half of it.
    DiskBuilder& Part(wchar_t letter, int64_t size) {
      Partition p;
      p.number = static_cast<uint32_t>(d_.partitions.size() + 1);
      if (!d_.partitions.empty()) {
        const Partition& last = d_.partitions.back();
        p.firstSector = last.firstSector + last.size / 512;
      }
      p.size = size;
      p.letter = Upper(letter);
      p.freeBytes = size / 2;
      d_.partitions.push_back(p);
      return *this;
    }
    // An EFI system partition of 100 MiB without a letter (GPT disks).
    DiskBuilder& Efi(wchar_t letter = 0) {
      Part(letter, 100 * kMiB);
      Type(kEfiSystemPartitionType);
      return Fs(L"FAT32");
    }
    DiskBuilder& Label(const std::wstring& label) { Last().label = label; return *this; }
    DiskBuilder& VolumeSerial(DWORD serial) { Last().volumeSerial = serial; return *this; }
    DiskBuilder& Fs(const std::wstring& fileSystem) { Last().fileSystem = fileSystem; return *this; }
    DiskBuilder& Free(int64_t bytes) { Last().freeBytes = bytes; return *this; }
    DiskBuilder& Boot() { Last().boot = true; return *this; }
    DiskBuilder& MbrType(uint8_t type) { Last().mbrType = type; return *this; }
    DiskBuilder& Type(const GUID& gptType) { Last().gptType = gptType; return *this; }
    DiskBuilder& FirstSector(int64_t sector) { Last().firstSector = sector; return *this; }

   private:
    Partition& Last() { return d_.partitions.back(); }
    Disk& d_;
  };

  // D: counts as real even before Wine lists it (it does once its server has restarted).
  FakeMachine() : realDrives_(::GetLogicalDrives() | (1u << (L'D' - L'A'))) { previous_ = SetDiskPlatform(this); }
  ~FakeMachine() override { SetDiskPlatform(previous_); }
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  // -- Describing the machine --
  DiskBuilder AddDisk(uint32_t number) {
    Disk& d = disks_[number];
    d = Disk();
    d.number = number;
    return DiskBuilder(d);
  }
  // The disk is pulled out (nothing when it is not there).
  void RemoveDisk(uint32_t number) { disks_.erase(number); }
  // A letter that is no disk volume, e.g. DRIVE_CDROM or DRIVE_REMOTE.
  void OtherDrive(wchar_t letter, UINT driveType) { others_[Upper(letter)] = driveType; }
  // A volume that spans several disks (its extents cannot be read as one).
  void Spanned(wchar_t letter) { spanned_.insert(Upper(letter)); }
  // A second letter for a folder of `of`'s drive, as subst makes one: its
  // queries answer as `of`'s volume does.
  void Subst(wchar_t letter, wchar_t of) { substs_[Upper(letter)] = Upper(of); }
  void SetSystemDirectory(const std::wstring& dir) { systemDirectory_ = dir; }
  // A file (not a folder) at `path`, as FileAttributes tells it.
  void AddFile(const std::wstring& path) { files_.insert(UpperText(path)); }
  // 0: GetVersionExW fails.
  void SetWindowsMajor(DWORD major) { major_ = major; }
  // Both numbers, e.g. 5.1 for XP, 5.2 for Server 2003 (0.0: GetVersionExW
  // fails).
  void SetWindowsVersion(DWORD major, DWORD minor) {
    major_ = major;
    minor_ = minor;
  }

  // Mounts may take only these letters (say, ones linked to scratch folders,
  // so that files written on a mounted letter land there): every other letter
  // the machine does not describe counts as taken.
  void MountOnlyOn(const std::wstring& letters) { mountLetters_ = UpperText(letters); }

  // Follows the stick world in `path` from now on (see above).
  void FollowWorld(const std::wstring& path) {
    worldPath_ = path;
    worldText_.clear();
    Sync();
  }

  // -- What the code under test did --
  // Letters defined by DefineDosDeviceW and not removed, with their targets.
  std::map<wchar_t, std::wstring> Definitions() const { return defined_; }
  int DefineCalls() const { return defineCalls_; }
  // Every target given to DefineDosDeviceW, oldest first.
  std::vector<std::wstring> DefinedTargets() const { return definedTargets_; }
  // Folders created on the drive and not removed.
  std::vector<std::wstring> FoldersOn(wchar_t letter) const {
    std::vector<std::wstring> found;
    for (const std::wstring& f : folders_)
      if (f[0] == Upper(letter)) found.push_back(f);
    return found;
  }

  // -- IDiskPlatform --
  std::wstring SystemDirectory() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    return systemDirectory_;
  }
  DWORD WindowsMajorVersion() override { return major_; }
  DWORD WindowsMinorVersion() override { return minor_; }

  DWORD LogicalDrives() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    DWORD bits = 0;
    for (wchar_t l = L'A'; l <= L'Z'; ++l)
      if (!Blocked(l) && DriveType(std::wstring(1, l) + L":\\") != DRIVE_NO_ROOT_DIR) bits |= 1u << (l - L'A');
    return bits;
  }

  UINT DriveType(const std::wstring& root) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const wchar_t letter = RootLetter(root);
    if (!letter) return DRIVE_NO_ROOT_DIR;
    const auto other = others_.find(letter);
    if (other != others_.end()) return other->second;
    const Volume v = Find(letter);
    if (!v.disk) return Blocked(letter) ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
    return v.disk->removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
  }

  bool VolumeSpace(const std::wstring& root, int64_t* totalBytes, int64_t* freeBytes) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const Volume v = Find(RootLetter(root));
    if (!v.partition || !v.disk->media) return false;
    *totalBytes = v.partition->size;
    *freeBytes = v.partition->freeBytes;
    return true;
  }

  bool VolumeInformation(const std::wstring& root, std::wstring* label, std::wstring* fileSystem) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const Volume v = Find(RootLetter(root));
    if (!v.partition || !v.disk->media) return false;
    *label = v.partition->label;
    *fileSystem = v.partition->fileSystem;
    return true;
  }

  bool VolumeSerialNumber(const std::wstring& root, DWORD* serialNumber) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const Volume v = Find(RootLetter(root));
    if (!v.partition || !v.disk->media) return false;
    *serialNumber = v.partition->volumeSerial;
    return true;
  }

  bool DefineRawDrive(wchar_t letter, const std::wstring& target) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ++defineCalls_;
    definedTargets_.push_back(target);
    defined_[Upper(letter)] = target;
    return true;
  }

  bool RemoveDriveDefinition(wchar_t letter) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return defined_.erase(Upper(letter)) != 0;
  }

  bool VolumeDeviceNumber(wchar_t letter, uint32_t* diskNumber, uint32_t* partitionNumber) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const Volume v = Find(Upper(letter));
    if (!v.disk) return false;
    *diskNumber = v.disk->number;
    *partitionNumber = v.partition ? v.partition->number : 0;
    return true;
  }

  bool VolumeSingleDisk(wchar_t letter, uint32_t* diskNumber) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (spanned_.count(Upper(letter))) return false;
    uint32_t partition = 0;
    return VolumeDeviceNumber(letter, diskNumber, &partition);
  }

  bool VolumeDiskSize(wchar_t letter, int64_t* diskSize) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const Volume v = Find(Upper(letter));
    if (!v.disk || !v.disk->media) return false;
    *diskSize = v.disk->size;
    return true;
  }

  bool VolumePartition(wchar_t letter, PartitionFacts* facts) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const Volume v = Find(Upper(letter));
    if (!v.partition || !v.disk->media) return false;
    *facts = Facts(*v.disk, *v.partition);
    return true;
  }

  std::vector<uint32_t> DiskNumbers() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    std::vector<uint32_t> numbers;
    for (const auto& d : disks_) numbers.push_back(d.first);
    return numbers;
  }

  bool DiskPresent(uint32_t diskNumber) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    return disks_.count(diskNumber) != 0;
  }

  bool DiskBusType(uint32_t diskNumber, uint32_t* busType) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const auto d = disks_.find(diskNumber);
    if (d == disks_.end() || !d->second.busReadable) return false;
    *busType = d->second.busType;
    return true;
  }

  bool DiskPartition(uint32_t diskNumber, uint32_t partition, bool* exists, PartitionFacts* facts) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    *exists = false;
    const auto d = disks_.find(diskNumber);
    if (d == disks_.end()) return false;
    for (const Partition& p : d->second.partitions) {
      if (p.number != partition) continue;
      *exists = true;
      *facts = Facts(d->second, p);
      return true;
    }
    return false;
  }

  bool DiskLayout(uint32_t diskNumber, std::vector<PartitionFacts>* partitions) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const auto d = disks_.find(diskNumber);
    if (d == disks_.end() || !d->second.media) return false;
    partitions->clear();
    for (const Partition& p : d->second.partitions) partitions->push_back(Facts(d->second, p));
    std::sort(partitions->begin(), partitions->end(),
              [](const PartitionFacts& a, const PartitionFacts& b) { return a.partitionNumber < b.partitionNumber; });
    return true;
  }

  std::vector<DiskDeviceFacts> DiskDevices() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    std::vector<DiskDeviceFacts> devices;
    for (const auto& d : disks_)
      if (d.second.listed) devices.push_back({d.first, d.second.friendlyName});
    return devices;
  }

  bool DiskIdentity(uint32_t diskNumber, DiskIdentityFacts* identity) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const auto d = disks_.find(diskNumber);
    if (d == disks_.end() || !d->second.media) return false;
    identity->vendor = d->second.vendor;
    identity->product = d->second.product;
    identity->serial = d->second.serial;
    identity->size = d->second.size;
    return true;
  }

  DWORD FileAttributes(const std::wstring& path) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const std::wstring p = UpperText(path);
    if (folders_.count(p)) return FILE_ATTRIBUTE_DIRECTORY;
    if (files_.count(p)) return FILE_ATTRIBUTE_ARCHIVE;
    if (p.size() == 3 && DriveType(p) != DRIVE_NO_ROOT_DIR) return FILE_ATTRIBUTE_DIRECTORY;
    return INVALID_FILE_ATTRIBUTES;
  }

  bool CreateFolder(const std::wstring& path) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Sync();
    const std::wstring p = UpperText(path);
    if (p.size() < 4 || p[1] != L':' || p[2] != L'\\') return false;
    const Volume v = Find(p[0]);
    if (!v.partition || !v.disk->media || v.disk->writeProtected) return false;
    return folders_.insert(p).second;
  }

  bool RemoveFolder(const std::wstring& path) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return folders_.erase(UpperText(path)) != 0;
  }

 private:
  struct Volume {
    const Disk* disk = nullptr;
    const Partition* partition = nullptr;  // null for a reader without media
  };

  static wchar_t Upper(wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); }
  static std::wstring UpperText(std::wstring s) {
    for (wchar_t& c : s) c = Upper(c);
    return s;
  }
  // "E:\\" -> 'E'; anything else -> 0.
  static wchar_t RootLetter(const std::wstring& root) {
    if (root.size() != 3 || root[1] != L':' || root[2] != L'\\' || !std::iswalpha(root[0])) return 0;
    return Upper(root[0]);
  }

  Volume Find(wchar_t letter) const {
    Volume v;
    if (!letter) return v;
    const auto def = defined_.find(letter);
    if (def != defined_.end()) {
      unsigned disk = 0, part = 0;
      if (swscanf(def->second.c_str(), L"\\device\\Harddisk%u\\Partition%u", &disk, &part) == 2) {
        const auto d = disks_.find(disk);
        if (d != disks_.end())
          for (const Partition& p : d->second.partitions)
            if (p.number == part) return Volume{&d->second, &p};
      }
      return v;
    }
    if (others_.count(letter)) return v;
    const auto subst = substs_.find(letter);
    if (subst != substs_.end()) return subst->second == letter ? v : Find(subst->second);
    for (const auto& d : disks_) {
      if (d.second.readerLetter == letter) return Usable(letter, Volume{&d.second, nullptr});
      for (const Partition& p : d.second.partitions)
        if (p.letter == letter) return Usable(letter, Volume{&d.second, &p});
    }
    return v;
  }

  // A letter that mounts may not take (see MountOnlyOn).
  bool Blocked(wchar_t letter) const {
    return !mountLetters_.empty() && mountLetters_.find(letter) == std::wstring::npos && !others_.count(letter) &&
           !Find(letter).disk;
  }

  Volume Usable(wchar_t letter, Volume v) const {
    if (v.disk->busType != BusTypeUsb || !worldPath_.empty()) return v;
    if (IsFixtureLetter(letter))
      ADD_FAILURE() << "USB disk " << v.disk->number << " is described on " << static_cast<char>(letter)
                    << ":, a letter that a test fixture links to scratch folders";
    else if (realDrives_ & (1u << (letter - L'A')))
      ADD_FAILURE() << "USB disk " << v.disk->number << " is described on " << static_cast<char>(letter)
                    << ":, a drive that really exists here";
    return v;
  }

  static PartitionFacts Facts(const Disk& d, const Partition& p) {
    PartitionFacts f;
    f.style = d.style;
    f.startingOffset = p.firstSector * 512;
    f.length = p.size;
    f.partitionNumber = p.number;
    f.bootIndicator = d.style == PartitionFacts::kMbr && p.boot;
    f.mbrType = p.mbrType;
    if (d.style == PartitionFacts::kGpt) f.gptType = p.gptType;
    return f;
  }

  // Reads the world again when its file changed.
  void Sync() {
    if (worldPath_.empty()) return;
    stick_world::Lock lock;
    const std::string text = fake_tool::ReadBytes(worldPath_);
    if (text.empty() || text == worldText_) return;
    worldText_ = text;
    stick_world::World world;
    stick_world::Parse(fake_tool::FromUtf8(text), &world);
    disks_.clear();
    systemDirectory_ = world.systemDirectory;
    for (const stick_world::Disk& w : world.disks) {
      Disk& d = disks_[w.number];
      d = Disk();
      d.number = w.number;
      d.busType = w.usb ? BusTypeUsb : BusTypeSata;
      d.size = w.sizeMiB * kMiB;
      d.removable = w.removable;
      d.writeProtected = w.readOnly;
      d.vendor = w.vendor;
      d.product = w.product;
      d.serial = w.serial;
      d.friendlyName = w.vendor + L" " + w.product;
      wchar_t letter = w.letter;
      if (letter && w.usb && (letter == L'C' || letter == L'D' || letter == L'Z' || w.folder.empty())) {
        ADD_FAILURE() << "USB disk " << w.number << " is described on " << static_cast<char>(letter)
                      << ":, which leads to no scratch folder";
        letter = 0;
      }
      for (const stick_world::Partition& wp : w.parts) {
        Partition p;
        p.number = static_cast<uint32_t>(wp.entry);
        p.firstSector = wp.start;
        p.size = wp.sizeMiB * kMiB;
        p.letter = wp.entry == 1 ? letter : 0;
        p.label = wp.label;
        p.fileSystem = wp.fs;
        p.freeBytes = p.size / 2;
        d.partitions.push_back(p);
      }
    }
  }

  // The queries may come from several threads (a worker's and the UI thread's) while the world
  // is read again.
  std::recursive_mutex lock_;
  const DWORD realDrives_;
  std::wstring worldPath_;
  std::string worldText_;
  IDiskPlatform* previous_ = nullptr;
  std::map<uint32_t, Disk> disks_;
  std::map<wchar_t, UINT> others_;
  std::set<wchar_t> spanned_;
  std::map<wchar_t, wchar_t> substs_;
  std::map<wchar_t, std::wstring> defined_;
  std::set<std::wstring> folders_;
  std::set<std::wstring> files_;
  int defineCalls_ = 0;
  std::vector<std::wstring> definedTargets_;
  std::wstring mountLetters_;
  std::wstring systemDirectory_ = L"C:\\Windows\\system32";
  DWORD major_ = 6;
  DWORD minor_ = 1;
};
