// The stick world: one state file that describes the disks of a test
// machine for the USB maker's tests. The fake machine (tests/support) reads
// it to answer the disk queries; the fake outside tools (fake_stick.exe)
// change it as the real tools would change the disks.
//
// The file (UTF-8), one item a line, fields separated by "|":
//   system <system directory>               default C:\windows\system32
//   disk <number>|<bus usb or sata>|<Gdisk's number>|<vendor>|<product>|<serial>
//        |<size MiB>|<flags>|<letter or ->|<folder>
//        flags: removable, locked (the wipe cannot lock it), readonly
//        The letter shows the partition in MBR entry 1; <folder> is the
//        scratch folder that letter leads to (its C: path). A partition not
//        shown keeps its files in <folder>.p<first sector>, the fbinst area
//        in <folder>.fb.
//   part <disk>|<first sector>|<size MiB>|<file system>|<label>|<MBR entry>
//   fbinst <disk>|<formats so far>|<archive name>|<files added, comma-separated>
//   runs <tool runs so far>
//   swap <run>|<disk>|<serial>   at that run another stick (new serial) is put in
//   pull <run>|<disk>            at that run the disk is pulled out; Gdisk's
//                                numbers of the disks after it close up
//   putin <run>|<disk>|<label>|<file>|<text>  when the tool of that run (or,
//                                for "wipe", the Gdisk run that wipes) has
//                                done its work, the disk is pulled out and
//                                another stick of its model (the same vendor,
//                                product, serial and size) is put in on its
//                                number and letter: one FAT32 partition
//                                labelled <label> holding <file> with <text>,
//                                or, with no label, no partition at all
//   reletter <disk>|<letter>|<folder>  the disk's wipe gives its partitions
//                                that letter and folder from then on
//   notify <window>              the tools send WM_DEVICECHANGE to that
//                                window (a number) as volumes come and go
//                                (and DBT_DEVNODES_CHANGED as disks do), and
//                                wait until it has been handled
//   cancel <run>                 at that run the job is cancelled
//   hang <run>                   that run never ends
//   cut 1                        every 7-Zip extraction ("e") writes half of
//                                its file, then the job is cancelled
//   iso <file name>|<path>|<text>  7-Zip reads a file of that name that is not
//                                an archive of ours as one holding <text> at
//                                <path> (a downloaded ISO)
//   event <name>                 the event a "cancel" fault sets
//   isotool <variant>            normal, no-dialog, error-box, no-confirm, hung,
//                                index0, index2, missing; cancel-build: every
//                                build of an image (-silent) is cancelled before
//                                the tool adds anything to it
//   bootice <variant>            normal, no-dialog, index0, index2, missing, no-combo
// Sizes are in MiB, the unit Gdisk prints; sectors are 512 bytes.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/fake_tool/fake_tool_log.h"
#include "tools/text_lines.h"

namespace stick_world {

constexpr int64_t kSectorsPerMiB = 2048;

struct Partition {
  int64_t start = 2048;  // first sector
  int32_t sizeMiB = 0;
  std::wstring fs = L"FAT32";
  std::wstring label;
  int entry = 1;  // MBR table entry; Windows shows entry 1
};

struct Disk {
  uint32_t number = 0;
  bool usb = true;
  int gdisk = 0;  // Gdisk's number for it
  std::wstring vendor, product, serial;
  int32_t sizeMiB = 0;
  bool removable = true;
  bool locked = false;
  bool readOnly = false;
  wchar_t letter = 0;
  std::wstring folder;
  std::vector<Partition> parts;
  // fbinst area
  int fbFormats = 0;
  std::wstring fbArchive;
  std::vector<std::wstring> fbFiles;

  const Partition* Shown() const {
    for (const Partition& p : parts)
      if (p.entry == 1) return &p;
    return nullptr;
  }
  // The partition's place on the disk (1: the lowest first sector).
  int Place(const Partition& p) const {
    int place = 1;
    for (const Partition& q : parts)
      if (q.start < p.start) ++place;
    return place;
  }
  std::wstring PartFolder(const Partition& p) const {
    return p.entry == 1 ? folder : folder + L".p" + std::to_wstring(p.start);
  }
  std::wstring FbFolder() const { return folder + L".fb"; }
};

struct World {
  static constexpr int kAfterWipe = -1;
  std::wstring systemDirectory = L"C:\\windows\\system32";
  std::vector<Disk> disks;
  int runs = 0;
  int swapAt = 0;
  uint32_t swapDisk = 0;
  std::wstring swapSerial;
  int pullAt = 0;
  uint32_t pullDisk = 0;
  int putinAt = 0;  // kAfterWipe: after the wipe
  uint32_t putinDisk = 0;
  std::wstring putinLabel, putinFile, putinText;
  uint32_t reletterDisk = 0;
  wchar_t reletterLetter = 0;  // 0: no relettering
  std::wstring reletterFolder;
  uint64_t notify = 0;
  int cancelAt = 0;
  int hangAt = 0;
  bool cutExtract = false;
  struct IsoContent {
    std::wstring fileName, path, text;
  };
  std::vector<IsoContent> isos;
  std::wstring event;
  std::wstring isoTool = L"normal";
  std::wstring bootice = L"normal";

  Disk* FindDisk(uint32_t number) {
    for (Disk& d : disks)
      if (d.number == number) return &d;
    return nullptr;
  }
  Disk* FindGdisk(int gdisk) {
    for (Disk& d : disks)
      if (d.gdisk == gdisk) return &d;
    return nullptr;
  }
  // The disk is pulled out: Gdisk numbers the disks after it one lower.
  void Pull(uint32_t number) {
    const Disk* d = FindDisk(number);
    if (!d) return;
    const int gdisk = d->gdisk;
    disks.erase(std::remove_if(disks.begin(), disks.end(), [number](const Disk& x) { return x.number == number; }),
                disks.end());
    for (Disk& x : disks)
      if (x.gdisk > gdisk) --x.gdisk;
  }
  Disk* FindLetter(wchar_t letter) {
    for (Disk& d : disks)
      if (d.letter && d.letter == static_cast<wchar_t>(towupper(letter))) return &d;
    return nullptr;
  }
};

inline std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return parts;
    start = end + 1;
  }
}

inline bool HasFlag(const std::wstring& flags, const wchar_t* flag) {
  for (const std::wstring& f : Split(flags, L','))
    if (f == flag) return true;
  return false;
}

inline bool Parse(const std::wstring& text, World* world) {
  *world = World();
  for (const std::wstring& line : SplitLines(text)) {
    const size_t space = line.find(L' ');
    if (line.empty() || line[0] == L';' || space == std::wstring::npos) continue;
    const std::wstring key = line.substr(0, space);
    const std::wstring value = line.substr(space + 1);
    const std::vector<std::wstring> f = Split(value, L'|');
    if (key == L"system") {
      world->systemDirectory = value;
    } else if (key == L"disk" && f.size() >= 10) {
      Disk d;
      d.number = static_cast<uint32_t>(_wtoi(f[0].c_str()));
      d.usb = f[1] == L"usb";
      d.gdisk = _wtoi(f[2].c_str());
      d.vendor = f[3];
      d.product = f[4];
      d.serial = f[5];
      d.sizeMiB = _wtoi(f[6].c_str());
      d.removable = HasFlag(f[7], L"removable");
      d.locked = HasFlag(f[7], L"locked");
      d.readOnly = HasFlag(f[7], L"readonly");
      d.letter = f[8] == L"-" || f[8].empty() ? 0 : static_cast<wchar_t>(towupper(f[8][0]));
      d.folder = f[9];
      world->disks.push_back(d);
    } else if (key == L"part" && f.size() >= 6) {
      Disk* d = world->FindDisk(static_cast<uint32_t>(_wtoi(f[0].c_str())));
      if (!d) continue;
      Partition p;
      p.start = _wtoi64(f[1].c_str());
      p.sizeMiB = _wtoi(f[2].c_str());
      p.fs = f[3];
      p.label = f[4];
      p.entry = _wtoi(f[5].c_str());
      d->parts.push_back(p);
    } else if (key == L"fbinst" && f.size() >= 4) {
      Disk* d = world->FindDisk(static_cast<uint32_t>(_wtoi(f[0].c_str())));
      if (!d) continue;
      d->fbFormats = _wtoi(f[1].c_str());
      d->fbArchive = f[2];
      d->fbFiles.clear();
      for (const std::wstring& name : Split(f[3], L','))
        if (!name.empty()) d->fbFiles.push_back(name);
    } else if (key == L"runs") {
      world->runs = _wtoi(value.c_str());
    } else if (key == L"swap" && f.size() >= 3) {
      world->swapAt = _wtoi(f[0].c_str());
      world->swapDisk = static_cast<uint32_t>(_wtoi(f[1].c_str()));
      world->swapSerial = f[2];
    } else if (key == L"pull" && f.size() >= 2) {
      world->pullAt = _wtoi(f[0].c_str());
      world->pullDisk = static_cast<uint32_t>(_wtoi(f[1].c_str()));
    } else if (key == L"putin" && f.size() >= 5) {
      world->putinAt = f[0] == L"wipe" ? World::kAfterWipe : _wtoi(f[0].c_str());
      world->putinDisk = static_cast<uint32_t>(_wtoi(f[1].c_str()));
      world->putinLabel = f[2];
      world->putinFile = f[3];
      world->putinText = f[4];
    } else if (key == L"reletter" && f.size() >= 3 && !f[1].empty()) {
      world->reletterDisk = static_cast<uint32_t>(_wtoi(f[0].c_str()));
      world->reletterLetter = static_cast<wchar_t>(towupper(f[1][0]));
      world->reletterFolder = f[2];
    } else if (key == L"notify") {
      world->notify = _wcstoui64(value.c_str(), nullptr, 10);
    } else if (key == L"cancel") {
      world->cancelAt = _wtoi(value.c_str());
    } else if (key == L"hang") {
      world->hangAt = _wtoi(value.c_str());
    } else if (key == L"cut") {
      world->cutExtract = _wtoi(value.c_str()) != 0;
    } else if (key == L"iso" && f.size() >= 3) {
      world->isos.push_back({f[0], f[1], f[2]});
    } else if (key == L"event") {
      world->event = value;
    } else if (key == L"isotool") {
      world->isoTool = value;
    } else if (key == L"bootice") {
      world->bootice = value;
    }
  }
  return true;
}

inline std::wstring Format(const World& w) {
  std::wstring out = L"system " + w.systemDirectory + L"\n";
  for (const Disk& d : w.disks) {
    std::wstring flags;
    if (d.removable) flags += L"removable,";
    if (d.locked) flags += L"locked,";
    if (d.readOnly) flags += L"readonly,";
    out += L"disk " + std::to_wstring(d.number) + L"|" + (d.usb ? L"usb" : L"sata") + L"|" +
           std::to_wstring(d.gdisk) + L"|" + d.vendor + L"|" + d.product + L"|" + d.serial + L"|" +
           std::to_wstring(d.sizeMiB) + L"|" + flags + L"|" + (d.letter ? std::wstring(1, d.letter) : L"-") + L"|" +
           d.folder + L"\n";
  }
  for (const Disk& d : w.disks) {
    for (const Partition& p : d.parts)
      out += L"part " + std::to_wstring(d.number) + L"|" + std::to_wstring(p.start) + L"|" +
             std::to_wstring(p.sizeMiB) + L"|" + p.fs + L"|" + p.label + L"|" + std::to_wstring(p.entry) + L"\n";
    std::wstring files;
    for (const std::wstring& f : d.fbFiles) files += (files.empty() ? L"" : L",") + f;
    out += L"fbinst " + std::to_wstring(d.number) + L"|" + std::to_wstring(d.fbFormats) + L"|" + d.fbArchive + L"|" +
           files + L"\n";
  }
  out += L"runs " + std::to_wstring(w.runs) + L"\n";
  if (w.swapAt)
    out += L"swap " + std::to_wstring(w.swapAt) + L"|" + std::to_wstring(w.swapDisk) + L"|" + w.swapSerial + L"\n";
  if (w.pullAt) out += L"pull " + std::to_wstring(w.pullAt) + L"|" + std::to_wstring(w.pullDisk) + L"\n";
  if (w.putinAt)
    out += L"putin " + (w.putinAt == World::kAfterWipe ? std::wstring(L"wipe") : std::to_wstring(w.putinAt)) + L"|" + std::to_wstring(w.putinDisk) + L"|" + w.putinLabel + L"|" +
           w.putinFile + L"|" + w.putinText + L"\n";
  if (w.reletterLetter)
    out += L"reletter " + std::to_wstring(w.reletterDisk) + L"|" + std::wstring(1, w.reletterLetter) + L"|" +
           w.reletterFolder + L"\n";
  if (w.notify) out += L"notify " + std::to_wstring(w.notify) + L"\n";
  if (w.cancelAt) out += L"cancel " + std::to_wstring(w.cancelAt) + L"\n";
  if (w.hangAt) out += L"hang " + std::to_wstring(w.hangAt) + L"\n";
  if (w.cutExtract) out += L"cut 1\n";
  for (const World::IsoContent& iso : w.isos) out += L"iso " + iso.fileName + L"|" + iso.path + L"|" + iso.text + L"\n";
  if (!w.event.empty()) out += L"event " + w.event + L"\n";
  out += L"isotool " + w.isoTool + L"\n";
  out += L"bootice " + w.bootice + L"\n";
  return out;
}

inline bool Load(const std::wstring& path, World* world) {
  const std::string bytes = fake_tool::ReadBytes(path);
  if (bytes.empty()) return false;
  return Parse(fake_tool::FromUtf8(bytes), world);
}

inline bool Save(const std::wstring& path, const World& world) {
  // Written beside and moved in place: a reader sees the old or the new file.
  const std::wstring temp = path + L".new";
  if (!fake_tool::WriteBytes(temp, fake_tool::ToCodePage(CP_UTF8, Format(world)), false)) return false;
  return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The one lock of the world file across the fake tools and the tests.
class Lock {
 public:
  Lock() : mutex_(CreateMutexW(nullptr, FALSE, L"vardelo-stick-world")) { WaitForSingleObject(mutex_, 10000); }
  ~Lock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace stick_world
