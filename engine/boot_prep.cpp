#include "engine/boot_prep.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <vector>

#include "core/disk_platform.h"
#include "core/disks.h"
#include "core/file_io.h"
#include "core/global_param.h"
#include "core/md5.h"
#include "core/process.h"
#include "core/seven_zip.h"
#include "core/text.h"
#include "engine/boot_record.h"
#include "engine/pe_files.h"

wchar_t g_szPeIsoPath[kImagePathChars] = L"";
wchar_t g_szWimPath[kImagePathChars] = L"";
wchar_t g_szWimName[kImagePathChars] = L"RORE64.WIM";
wchar_t g_szWimInIso[kImagePathChars] = L"RORE\\RORE64.WIM";
wchar_t g_szPeLabel[kImagePathChars] = L"Relm-10PE-1.0";

const wchar_t kPeEntryId[] = L"{ba50c1f0-3752-11de-90d5-cdf8d52a3200}";
const wchar_t kSupportEntryId[] = L"{ba50c1f0-3752-11de-90d5-cdf8d52a3211}";
const wchar_t kSupportEntryTitle[] = L"Vardelo技术支持群";

namespace {

const wchar_t kBcdedit[] = L"bcdedit.dll";
const wchar_t kRamDiskFile[] = L"Divez.SDI";

// Mounts the ISO in one virtual drive and writes that drive's description.
const wchar_t kMountIsoCommand[] =
    L"/c isoCmd -number 1&\t\tisoCmd -i&\t\tisoCmd -eject 0:&\t\tisoCmd -mount 0: \"%s\"&\t\tisoCmd -v >diskInfo.ini";

// The WinPE entry, booted from a RAM disk, made the default. One template per
// loader: the path piece holds blanks, so it is template text.
#define VARDELO_PE_ENTRY_COMMAND(loader)                                                                      \
  L"/c %s /delete  {ramdiskoptions} /f&%s /create  {ramdiskoptions}&%s /set   {ramdiskoptions} "              \
  L"ramdisksdidevice partition=%c:&%s /set  {ramdiskoptions} ramdisksdipath  \\%s&%s  /delete %s&%s  /create " \
  L"%s /d %s /application osloader&%s  /set  %s device ramdisk=[%c:]\"%s\",{ramdiskoptions}&%s  /set  %s "     \
  L"path \\windows\\system32\\boot\\" loader L"&%s  /set  %s osdevice ramdisk=[%c:]\"%s\",{ramdiskoptions}&%s " \
  L" /set  %s systemroot \\windows&%s  /set  %s detecthal Yes&%s  /set  %s winpe Yes&%s  /displayorder %s "    \
  L"/addlast&%s  /set {bootmgr} timeout 10&%s /default %s"
const wchar_t kPeEntryEfiCommand[] = VARDELO_PE_ENTRY_COMMAND(L"winload.efi");
const wchar_t kPeEntryBiosCommand[] = VARDELO_PE_ENTRY_COMMAND(L"winload.exe");
#undef VARDELO_PE_ENTRY_COMMAND

const wchar_t kSupportEntryCommand[] =
    L"/c %s  /delete %s&\t\t\t%s /create %s /d %s /application bootsector&\t\t\t%s /set  %s device "
    L"partition=%c:&\t\t\t%s /set  %s path \\jszc&\t\t\t%s /displayorder %s /addlast";

std::mutex g_settingsLock;
BootPrepSettings g_settings;

// Held while the machine's boot record (engine/boot_record.h) is read,
// changed and written.
std::mutex g_undoLock;

void Log(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
void Log(const std::wstring& text) { Log(WideToAnsi(text)); }

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Copies over an existing file of any attributes and marks the copy
// read-only, hidden and system. True when the copy is there.
bool PlaceBootFile(const std::wstring& source, const std::wstring& target) {
  if (!DeleteFileAnyway(target)) return false;
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) return false;
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return Exists(target);
}

std::wstring Root(wchar_t letter, const wchar_t* name) { return std::wstring(1, letter) + L":\\" + name; }

std::wstring ToolFolder() { return CurrentBootPrepSettings().programFolder + L"\\tool"; }

// Runs cmd.exe with the filled template in `folder`; false (and nothing
// runs) when a value is refused.
bool RunCmd(const wchar_t* format, const std::vector<CmdValue>& values, const std::wstring& folder,
            int* result = nullptr) {
  std::wstring parameters;
  if (!FormatCommandLine(parameters, format, values)) {
    Log("command line refused: a value holds a character it cannot carry\r\n");
    return false;
  }
  const int r = CurrentBootPrepSettings().runner(L"cmd.exe", parameters, folder, nullptr);
  if (result) *result = r;
  return true;
}

// The lines of a tool's answer (ANSI code page, CR LF or LF).
std::vector<std::wstring> ReadLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return lines;
  for (const std::string& line : SplitLines(bytes)) lines.push_back(AnsiToWide(line));
  return lines;
}

// The virtual drive IsoCmd described: the letter at index 14 of the sixth
// line, which must be a CD-ROM drive. 0 when the description is not that.
wchar_t VirtualDriveOf(const std::wstring& infoFile) {
  const std::vector<std::wstring> lines = ReadLines(infoFile);
  if (lines.size() < 6 || lines[5].size() <= 14) return 0;
  const wchar_t letter = static_cast<wchar_t>(std::towupper(lines[5][14]));
  if (letter < L'A' || letter > L'Z') return 0;
  if (DiskPlatform().DriveType(std::wstring(1, letter) + L":\\") != DRIVE_CDROM) return 0;
  return letter;
}

// The partition style of the system drive's disk, read now. False when the
// disk or its style cannot be told.
bool ReadSystemDisk(wchar_t systemLetter, VolumeDiskInfo* info) {
  if (!GetVolumeDiskInfo(systemLetter, *info)) return false;
  if (!info->styleKnown) {
    Log("system disk partition style unknown\r\n");
    return false;
  }
  return true;
}

bool IsDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text)
    if (c < L'0' || c > L'9') return false;
  return true;
}

using Elements = std::vector<std::pair<std::wstring, std::wstring>>;

std::wstring ValueOf(const Elements& elements, const wchar_t* name) {
  for (const auto& e : elements)
    if (e.first == name) return e.second;
  return {};
}

// What bcdedit listed of the whole store: each object by its id (lower
// case) with its elements in order.
struct StoreListing {
  std::vector<std::pair<std::wstring, Elements>> objects;

  const Elements* Find(const std::wstring& id) const {
    const std::wstring wanted = Lower(id);
    for (const auto& o : objects)
      if (o.first == wanted) return &o.second;
    return nullptr;
  }
  // The program's WinPE entry is in the store: listed by its id, or (where
  // bcdedit shows it by another name, such as {default}) by its WIM.
  bool HasPeEntry() const {
    const std::wstring wim = Lower(g_szWimName);
    for (const auto& o : objects) {
      if (o.first == Lower(kPeEntryId)) return true;
      for (const auto& e : o.second)
        if (Lower(e.second).find(wim) != std::wstring::npos) return true;
    }
    return false;
  }
};

// True when the RAM-disk options name the program's RAM-disk file.
bool NamesRamDiskFile(const Elements* ramdisk) {
  return ramdisk && Lower(ValueOf(*ramdisk, L"ramdisksdipath")).find(Lower(kRamDiskFile)) != std::wstring::npos;
}

// The name of a well-known entry that bcdedit shows by its full id under
// /v; any other id as it is.
std::wstring WellKnownName(const std::wstring& id) {
  if (id == L"{9dea862c-5cdd-4e70-acc1-f32b344d4795}") return L"{bootmgr}";
  if (id == L"{ae5534e0-a924-466c-b836-758539a3ee3a}") return L"{ramdiskoptions}";
  return id;
}

// Reads a listing bcdedit wrote to `file`: an object starts at its
// identifier line ("identifier" or, on a Chinese system, "标识符", then the
// id in braces); an element line begins with its name (lower-case ASCII)
// and holds a value.
StoreListing ReadStoreListing(const std::wstring& file) {
  StoreListing listing;
  for (const std::wstring& line : ReadLines(file)) {
    const size_t nameEnd = line.find_first_of(L" \t");
    if (nameEnd == 0 || nameEnd == std::wstring::npos) continue;
    const size_t start = line.find_first_not_of(L" \t", nameEnd);
    if (start == std::wstring::npos) continue;
    const std::wstring name = line.substr(0, nameEnd);
    const std::wstring value = line.substr(start, line.find_last_not_of(L" \t") - start + 1);
    bool element = true;
    for (wchar_t c : name) element = element && c >= L'a' && c <= L'z';
    const bool id = value.size() > 2 && value.front() == L'{' && value.back() == L'}' &&
                    value.find_first_of(L" \t") == std::wstring::npos;
    if (id && (!element || name == L"identifier")) {
      listing.objects.emplace_back(WellKnownName(Lower(value)), Elements());
    } else if (element && !listing.objects.empty()) {
      listing.objects.back().second.emplace_back(name, value);
    }
  }
  return listing;
}

// Reads bcdedit's listing of the whole store. False when bcdedit produced
// no listing: one always names {bootmgr}.
bool ListStore(StoreListing* listing) {
  *listing = StoreListing();
  const std::wstring tools = ToolFolder();
  const std::wstring file = tools + L"\\bcdstore.txt";
  if (!DeleteFileAnyway(file)) return false;
  // /v: every id in full; without it bcdedit shows the default entry and
  // the boot manager's default as {default} and the running system as
  // {current}, which a later run cannot set back as they were.
  if (!RunCmd(L"/c %s /enum all /v>bcdstore.txt", {kBcdedit}, tools)) return false;
  *listing = ReadStoreListing(file);
  if (!listing->Find(L"{bootmgr}")) {
    Log("bcdedit gave no listing of the boot store\r\n");
    return false;
  }
  return true;
}

// Keeps what the boot manager (or boot.ini) held before this preparation:
// its default and timeout. Nothing is kept when the default is unknown or
// already ours (a second preparation keeps the first one's).
bool RememberBootManager(BootRecord& record, const std::wstring& defaultValue, const std::wstring& timeout,
                         const std::wstring& ours) {
  if (defaultValue.empty() || Lower(defaultValue) == Lower(ours)) return false;
  record.ForgetBootManager();
  record.previousDefault = defaultValue;
  record.timeoutKnown = timeout.empty() || IsDigits(timeout);
  record.previousTimeout = record.timeoutKnown ? timeout : std::wstring();
  return true;
}

// The program's own EFI boot manager, which a preparation puts on the EFI partition.
std::wstring OurBootManagerPath() { return ToolFolder() + L"\\bootmgfw.efi"; }

// The machine's record, read under g_undoLock. Logs a record that cannot be
// used, with where it is.
BootRecordState ReadRecord(wchar_t systemLetter, BootRecord* record, std::wstring* where) {
  const BootRecordState state = ReadBootRecord(systemLetter, ToolFolder(), record, where);
  if (state == BootRecordState::kUntrusted)
    Log(L"the boot record " + *where + L" is too large or not understood: it is not acted on\r\n");
  return state;
}

bool WriteRecord(wchar_t systemLetter, const BootRecord& record) {
  if (WriteBootRecord(systemLetter, ToolFolder(), record)) return true;
  Log("the boot undo record could not be written\r\n");
  return false;
}

std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const std::wstring& key) {
  wchar_t value[1024] = {};
  GetPrivateProfileStringW(section, key.c_str(), L"", value, 1024, file.c_str());
  return value;
}

// True when `letter`, just mounted, is partition `partition` of disk
// `disk` and that partition is an EFI system partition.
bool IsEfiPartitionLetter(wchar_t letter, uint32_t disk, uint32_t partition) {
  IDiskPlatform& platform = DiskPlatform();
  uint32_t seenDisk = 0, seenPartition = 0;
  PartitionFacts facts;
  return platform.VolumeDeviceNumber(letter, &seenDisk, &seenPartition) && seenDisk == disk &&
         seenPartition == partition && platform.VolumePartition(letter, &facts) &&
         facts.style == PartitionFacts::kGpt && IsEqualGUID(facts.gptType, kEfiSystemPartitionType);
}

std::wstring BootManagerOn(wchar_t letter) { return std::wstring(1, letter) + L":\\EFI\\Microsoft\\Boot\\bootmgfw.efi"; }

// Copies `source` to `target` under a passing name first; the target takes
// its name only when the copy is whole. False (and the target as it was)
// otherwise.
bool CopyWhole(const std::wstring& source, const std::wstring& target) {
  const std::wstring passing = target + L".part";
  const int64_t size = SizeOfFile(source);
  if (size < 0 || !DeleteFileAnyway(passing)) return false;
  if (!CopyFileW(source.c_str(), passing.c_str(), FALSE) || SizeOfFile(passing) != size) {
    DeleteFileAnyway(passing);
    return false;
  }
  // The old target stays until the whole copy replaces it.
  SetFileAttributesW(passing.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (Exists(target)) SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExW(passing.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileAnyway(passing);
    return false;
  }
  return true;
}

bool Placed(const BootRecord& record, const std::string& digest) {
  for (const std::string& d : record.efiPlaced)
    if (d == digest) return true;
  return false;
}

// The EFI boot manager goes to the EFI system partition of the system
// drive's own disk, after the mounted letter is seen to be that partition.
// Before it is replaced, the record names (by digest) what the program puts
// there and the original, kept beside the record; a boot manager the
// program placed before is never kept as the original, and a kept original
// is never overwritten. When that cannot be so, it is not replaced.
void CopyBootManagerToSystemEsp(wchar_t systemLetter) {
  VolumeDiskInfo info;
  if (!ReadSystemDisk(systemLetter, &info) || !info.isGpt) return;
  const uint32_t disk = info.diskNumberPlus1 - 1;
  const uint32_t partition = FindEfiPartition(disk);
  if (!partition) {
    Log("no EFI system partition on the system disk\r\n");
    return;
  }
  MountedPartition mount(disk, partition);
  if (!mount.mounted()) return;
  if (!IsEfiPartitionLetter(mount.letter(), disk, partition)) {
    Log("the mounted letter is not the system disk's EFI partition\r\n");
    return;
  }
  const std::wstring target = BootManagerOn(mount.letter());
  const std::wstring ours = OurBootManagerPath();
  std::string ourDigest;
  if (!Md5OfFile(ours, ourDigest)) {
    Log("the program's EFI boot manager cannot be read; it is not placed\r\n");
    return;
  }
  {
    std::lock_guard<std::mutex> guard(g_undoLock);
    BootRecord record;
    std::wstring where;
    if (ReadRecord(systemLetter, &record, &where) == BootRecordState::kUntrusted) return;
    const bool present = Exists(target);
    std::string now;
    if (present && !Md5OfFile(target, now)) {
      Log("the EFI boot manager cannot be read; it is not replaced\r\n");
      return;
    }
    if (record.efiReplaced && (record.efiDisk != disk || record.efiPartition != partition)) {
      Log("another EFI partition is on record; this one is not replaced\r\n");
      return;
    }
    if (record.efiReplaced && (!present || Placed(record, now))) {
      // An earlier preparation's boot manager is there (or none): what that
      // one kept stays the original.
    } else if (!record.efiReplaced && present && now == ourDigest) {
      // Ours is there with no record of it: an original kept beside the
      // record is taken up; else none is known, and it stays as it is.
      const std::wstring kept = KeptBootManagerFile(systemLetter);
      std::string keptDigest;
      if (!Md5OfFile(kept, keptDigest) || keptDigest == ourDigest) {
        Log("the program's EFI boot manager is in place and no original is known\r\n");
        return;
      }
      record.efiKeptPath = kept;
      record.efiKeptDigest = keptDigest;
    } else if (record.efiReplaced && !record.efiKeptPath.empty()) {
      Log("the EFI boot manager is not the program's and an original is kept for it; it is not replaced\r\n");
      return;
    } else if (present) {
      const std::wstring kept = KeptBootManagerFile(systemLetter);
      CreateDirectoryW(BootRecordFolder(systemLetter).c_str(), nullptr);
      SetFileAttributesW(BootRecordFolder(systemLetter).c_str(), FILE_ATTRIBUTE_HIDDEN);
      std::string keptDigest;
      if (!CopyWhole(target, kept) || !Md5OfFile(kept, keptDigest) || keptDigest != now) {
        Log("the EFI boot manager could not be kept; it is not replaced\r\n");
        return;
      }
      record.efiKeptPath = kept;
      record.efiKeptDigest = now;
    }
    record.efiReplaced = true;
    record.efiDisk = disk;
    record.efiPartition = partition;
    if (!Placed(record, ourDigest)) record.efiPlaced.push_back(ourDigest);
    if (!WriteRecord(systemLetter, record)) {
      Log("the EFI boot manager is not replaced\r\n");
      return;
    }
  }
  // A copy cut short must not stand in for the boot manager the PC starts.
  CopyWhole(ours, target);
}

// Puts the kept EFI boot manager back (or takes ours away when there was
// none) while the partition holds one the program placed, reads it back,
// and notes in `record` that it is done. One the program did not place is
// left, and so is the kept original (the record keeps it). True when
// nothing is left to put back.
bool RestoreBootManager(BootRecord& record) {
  if (!record.efiReplaced) return true;
  MountedPartition mount(record.efiDisk, record.efiPartition);
  if (!mount.mounted() || !IsEfiPartitionLetter(mount.letter(), record.efiDisk, record.efiPartition)) {
    Log("the EFI system partition could not be reached again\r\n");
    return false;
  }
  const std::wstring target = BootManagerOn(mount.letter());
  const bool present = Exists(target);
  std::string now;
  if (present && !Md5OfFile(target, now)) {
    Log("the EFI boot manager cannot be read\r\n");
    return false;
  }
  const bool kept = !record.efiKeptPath.empty();
  if (present && Placed(record, now)) {
    std::string check;
    if (kept) {
      if (record.efiKeptDigest.empty() || !Md5OfFile(record.efiKeptPath, check) || check != record.efiKeptDigest) {
        Log(L"the kept EFI boot manager " + record.efiKeptPath + L" is not the one kept; it is not put back\r\n");
        return false;
      }
      if (!CopyWhole(record.efiKeptPath, target) || !Md5OfFile(target, check) || check != record.efiKeptDigest) {
        Log("the EFI boot manager could not be put back\r\n");
        return false;
      }
    } else if (!DeleteFileAnyway(target) || Exists(target)) {
      Log("the program's EFI boot manager could not be taken away\r\n");
      return false;
    }
  } else if (kept && !(present && now == record.efiKeptDigest)) {
    Log(L"the EFI boot manager is not one the program placed; it and the original kept in " + record.efiKeptPath +
        L" are left\r\n");
    return false;
  }
  if (kept) DeleteFileAnyway(record.efiKeptPath);
  record.ForgetEfi();
  return true;
}

// Takes back, on Vista and later, what the record holds of the boot manager
// while it is still what a preparation set: the WinPE entry, the default
// while it is that entry, the timeout while it is 10, {ramdiskoptions}
// while it names the RAM-disk file. The user's own changes since are left.
// Each reversal is read back from a listing bcdedit produced; the RAM-disk
// file goes only once the listing shows it unused. True when all is back
// (the record then forgets the boot manager).
bool UndoBootStore(BootRecord& record, wchar_t systemLetter) {
  StoreListing before;
  // Unread, the store is taken for unchanged only when no preparation on
  // record changed it (the record is written before the first change).
  if (!ListStore(&before)) return !record.HoldsBootManager();
  const Elements& manager = *before.Find(L"{bootmgr}");
  const bool ourDefault = Lower(ValueOf(manager, L"default")) == Lower(kPeEntryId);
  const bool ourTimeout = record.timeoutKnown && ValueOf(manager, L"timeout") == L"10";
  const bool ourRamdisk = record.ramdiskKnown && NamesRamDiskFile(before.Find(L"{ramdiskoptions}"));
  const std::wstring& previous = record.previousDefault;
  // An earlier version's record may name the running system by bcdedit's
  // name for it, which a listing with full ids never shows.
  const bool previousRunning = Lower(previous) == L"{current}";
  if (ourDefault && (previous.empty() || (!previousRunning && !before.Find(previous)))) {
    Log("the WinPE entry is the default and the default before it is not known or gone; it is left\r\n");
    return false;
  }

  std::wstring command = L"/c ";
  const auto add = [&command](const wchar_t* format, const std::vector<CmdValue>& values) {
    std::wstring piece;
    if (!FormatCommandLine(piece, format, values)) {
      Log("undo step left out: a value holds a character it cannot carry\r\n");
      return;
    }
    if (command.size() > 3) command += L"&";
    command += piece;
  };
  // The entry goes only once the default is another: the boot manager is
  // never left without one.
  if (ourDefault) {
    add(L"%s /default %s&&%s /delete %s", {kBcdedit, previous, kBcdedit, kPeEntryId});
  } else if (before.HasPeEntry()) {
    add(L"%s /delete %s", {kBcdedit, kPeEntryId});
  }
  if (ourTimeout) {
    if (record.previousTimeout.empty()) {
      add(L"%s /deletevalue {bootmgr} timeout", {kBcdedit});
    } else {
      add(L"%s /set {bootmgr} timeout %s", {kBcdedit, record.previousTimeout});
    }
  }
  if (ourRamdisk) {
    // The preparation deleted the one there was and made its own.
    add(L"%s /delete {ramdiskoptions} /f", {kBcdedit});
    if (record.ramdiskExisted) {
      const std::wstring description = ValueOf(record.ramdiskElements, L"description");
      if (description.empty()) {
        add(L"%s /create {ramdiskoptions}", {kBcdedit});
      } else {
        add(L"%s /create {ramdiskoptions} /d \"%s\"", {kBcdedit, description});
      }
      for (const auto& e : record.ramdiskElements)
        if (e.first != L"description")
          add(L"%s /set {ramdiskoptions} %s \"%s\"", {kBcdedit, e.first, e.second});
    }
  }
  if (command.size() > 3) CurrentBootPrepSettings().runner(L"cmd.exe", command, ToolFolder(), nullptr);

  StoreListing after;
  if (!ListStore(&after)) return false;
  const Elements& now = *after.Find(L"{bootmgr}");
  const Elements* ramdisk = after.Find(L"{ramdiskoptions}");
  bool back = !after.HasPeEntry();
  if (ourDefault) {
    const std::wstring defaultNow = Lower(ValueOf(now, L"default"));
    back = back && (previousRunning ? !defaultNow.empty() && defaultNow != Lower(kPeEntryId) && after.Find(defaultNow)
                                    : defaultNow == Lower(previous));
  }
  if (ourTimeout) back = back && ValueOf(now, L"timeout") == record.previousTimeout;
  if (ourRamdisk) {
    back = back && (record.ramdiskExisted ? ramdisk && ValueOf(*ramdisk, L"ramdisksdipath") ==
                                                           ValueOf(record.ramdiskElements, L"ramdisksdipath")
                                          : !ramdisk);
  }
  // The RAM-disk file served only the entry taken away.
  if (!after.HasPeEntry()) {
    record.entryMade = false;
    if (!NamesRamDiskFile(ramdisk)) DeleteFileAnyway(Root(systemLetter, kRamDiskFile));
  }
  if (!back) {
    Log("the boot store does not read back as it was\r\n");
    return false;
  }
  record.ForgetBootManager();
  return true;
}

// The same on XP, in boot.ini: the entry, the default while it is the
// entry, the timeout while it is 10; the loader and the WinPE ISO once the
// entry is seen gone.
bool UndoBootIni(BootRecord& record, wchar_t systemLetter) {
  const std::wstring bootIni = Root(systemLetter, L"boot.ini");
  const std::wstring key = Root(systemLetter, L"koldr.mbr");
  const bool ourDefault = Lower(ReadIni(bootIni, L"boot loader", L"default")) == Lower(key);
  const bool ourTimeout = record.timeoutKnown && ReadIni(bootIni, L"boot loader", L"timeout") == L"10";
  const std::wstring& previous = record.previousDefault;
  if (ourDefault && previous.empty()) {
    Log("the WinPE entry is the default of boot.ini and the default before it is not known; it is left\r\n");
    return false;
  }
  SetFileAttributesW(bootIni.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (ourDefault) WritePrivateProfileStringW(L"boot loader", L"default", previous.c_str(), bootIni.c_str());
  WritePrivateProfileStringW(L"operating systems", key.c_str(), nullptr, bootIni.c_str());
  if (ourTimeout)
    WritePrivateProfileStringW(L"boot loader", L"timeout",
                               record.previousTimeout.empty() ? nullptr : record.previousTimeout.c_str(),
                               bootIni.c_str());
  SetFileAttributesW(bootIni.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  const bool entryGone = ReadIni(bootIni, L"operating systems", key).empty();
  bool back = entryGone;
  if (ourDefault) back = back && Lower(ReadIni(bootIni, L"boot loader", L"default")) == Lower(previous);
  if (ourTimeout) back = back && ReadIni(bootIni, L"boot loader", L"timeout") == record.previousTimeout;
  // The loader and the WinPE ISO served only the entry taken away.
  if (entryGone) {
    record.entryMade = false;
    for (const wchar_t* name : {L"koldr.mbr", L"koldr", L"Ko10pe.iso"}) DeleteFileAnyway(Root(systemLetter, name));
  }
  if (!back) {
    Log("boot.ini does not read back as it was\r\n");
    return false;
  }
  record.ForgetBootManager();
  return true;
}

// Puts on record, before the first change, what the undo needs of the boot
// as it is now: the boot manager's default and timeout and {ramdiskoptions}
// (boot.ini's default and timeout on XP), and where ghostPe.In goes. A
// preparation still in place (our entry the default) keeps what the record
// holds. False (and nothing to be changed) when the record cannot be
// used or written, or when the program's entry is there and no record says
// what the boot was before it.
bool RecordBootState(wchar_t systemLetter, bool isXp, wchar_t targetLetter) {
  std::wstring defaultValue, timeout, ours;
  bool entry = false;
  StoreListing listing;
  if (isXp) {
    const std::wstring bootIni = Root(systemLetter, L"boot.ini");
    defaultValue = ReadIni(bootIni, L"boot loader", L"default");
    timeout = ReadIni(bootIni, L"boot loader", L"timeout");
    ours = Root(systemLetter, L"koldr.mbr");
    entry = !ReadIni(bootIni, L"operating systems", ours).empty();
  } else {
    if (!ListStore(&listing)) return false;
    const Elements& manager = *listing.Find(L"{bootmgr}");
    defaultValue = ValueOf(manager, L"default");
    timeout = ValueOf(manager, L"timeout");
    ours = kPeEntryId;
    entry = listing.HasPeEntry();
  }
  std::lock_guard<std::mutex> guard(g_undoLock);
  BootRecord record;
  std::wstring where;
  if (ReadRecord(systemLetter, &record, &where) == BootRecordState::kUntrusted) return false;
  if (RememberBootManager(record, defaultValue, timeout, ours) && !isXp) {
    const Elements* ramdisk = listing.Find(L"{ramdiskoptions}");
    record.ramdiskKnown = true;
    record.ramdiskExisted = ramdisk != nullptr;
    if (ramdisk) record.ramdiskElements = *ramdisk;
  }
  if (entry && record.previousDefault.empty()) {
    Log("the program's WinPE entry is in the boot store and no record says what the boot was before it; "
        "nothing is changed\r\n");
    return false;
  }
  record.AddTarget(targetLetter);
  record.entryMade = true;
  return WriteRecord(systemLetter, record);
}

// ghostPe.In now lies at the root of `targetLetter` alone (it was removed
// from every other drive first): the record names that target alone.
void RecordTheOnlyTarget(wchar_t systemLetter, wchar_t targetLetter) {
  std::lock_guard<std::mutex> guard(g_undoLock);
  BootRecord record;
  std::wstring where;
  if (ReadRecord(systemLetter, &record, &where) != BootRecordState::kRead) return;
  record.targets.clear();
  record.AddTarget(targetLetter);
  WriteRecord(systemLetter, record);
}
}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> BcdListingElements(const std::wstring& listing) {
  const StoreListing read = ReadStoreListing(listing);
  return read.objects.empty() ? Elements() : read.objects.front().second;
}

void SetBootPrepSettings(const BootPrepSettings& settings) {
  std::lock_guard<std::mutex> guard(g_settingsLock);
  g_settings = settings;
}

BootPrepSettings CurrentBootPrepSettings() {
  BootPrepSettings s;
  {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    s = g_settings;
  }
  if (s.programFolder.empty() || s.reportKey.empty() || s.statsUrl.empty()) {
    const std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
    if (s.programFolder.empty()) s.programFolder = param->m_sProgramFolder;
    if (s.reportKey.empty()) s.reportKey = param->m_sReportKey;
    if (s.statsUrl.empty()) s.statsUrl = param->GetStatsUrl();
  }
  while (!s.programFolder.empty() && s.programFolder.back() == L'\\') s.programFolder.pop_back();
  if (!s.runner) {
    s.runner = [](const std::wstring& file, const std::wstring& parameters, const std::wstring& folder,
                  DWORD* exitCode) {
      return RunProcess(file.c_str(), parameters.c_str(), folder.empty() ? nullptr : folder.c_str(), true,
                        kRunProcessDefaultLimitMs, {}, exitCode);
    };
  }
  return s;
}

bool InitImagePaths(const wchar_t* peIsoPath) {
  if (!peIsoPath) return false;
  const std::wstring iso = peIsoPath;
  const std::wstring folder = iso.substr(0, iso.find_last_of(L'\\') + 1);
  const std::wstring wim = folder + g_szWimName;
  if (iso.size() >= kImagePathChars || wim.size() >= kImagePathChars) return false;
  wcscpy(g_szPeIsoPath, iso.c_str());
  wcscpy(g_szWimPath, wim.c_str());
  return true;
}

bool PrepareInstallBoot(wchar_t targetLetter, const wchar_t* imagePath, const std::wstring& extractedImagePath) {
  if (!imagePath || !IsLetter(targetLetter)) return false;
  // The WinPE side restores a partition of a local disk: a letter that has
  // become a CD drive, a network drive or nothing since it was chosen is not
  // prepared.
  const auto targetUsable = [targetLetter] {
    std::string why;
    if (IsFixedLocalPartition(targetLetter, &why)) return true;
    Log("the install target " + WideToAnsi(std::wstring(1, targetLetter)) + ": is no fixed local partition (" + why +
        ")\r\n");
    return false;
  };
  if (!targetUsable()) return false;
  const wchar_t system = SystemDriveLetter();
  if (!system) return false;
  const bool isXp = IsWindowsXpVersion();
  VolumeDiskInfo info;
  if (!ReadSystemDisk(system, &info)) return false;

  wchar_t resolved[kImagePathChars] = {};
  if (!ResolveImageFile(imagePath, resolved, extractedImagePath)) {
    Log("GetGHOSTFILE error\r\n");
    return false;
  }
  // The WinPE side restores the target's partition: the image must not lie
  // on it, under any of its letters.
  if (resolved[1] == L':' && SamePartition(resolved[0], targetLetter)) {
    Log(L"the image lies on the drive it would be installed to: " + std::wstring(resolved) + L"\r\n");
    return false;
  }
  // Resolving can take minutes: the system disk and the target are read
  // again right before the first change, and the disk's answer decides the
  // loader.
  if (!ReadSystemDisk(system, &info) || !targetUsable()) return false;

  if (!RecordBootState(system, isXp, targetLetter)) return false;
  AddSupportBootEntry(system, isXp);
  if (!CopyPeFiles(system, isXp)) return false;
  if (!WriteBootEntry(system, info.isGpt, isXp)) return false;
  if (!WriteGhostPeIn(targetLetter, resolved)) return false;
  RecordTheOnlyTarget(system, targetLetter);
  return true;
}

bool ResolveImageFile(const wchar_t* imagePath, wchar_t* out, const std::wstring& extractedImagePath) {
  if (!imagePath || !out) return false;
  const std::wstring path = Lower(imagePath);
  // An image deleted since its download (by the user, by an antivirus
  // program) is never handed to the WinPE side.
  const auto present = [&path] {
    if (SizeOfFile(path) >= 0) return true;
    Log(L"image file not found: " + path + L"\r\n");
    return false;
  };
  if (EndsWith(path, L".gho")) {
    if (path.size() >= kImagePathChars || !present()) return false;
    wcscpy(out, path.c_str());
    Log("file is gho\r\n");
    return true;
  }
  if (!EndsWith(path, L".iso")) {
    Log("file not iso\r\n");
    return false;
  }
  if (!present()) return false;
  const std::wstring tools = ToolFolder();
  if (!Exists(tools + L"\\IsoCmd.exe")) {
    Log("IsoCmd.exe Tool not Find.");
    return false;
  }
  // An earlier run's description is never read as this one's.
  const std::wstring infoFile = tools + L"\\diskInfo.ini";
  if (!DeleteFileAnyway(infoFile)) return false;
  if (!RunCmd(kMountIsoCommand, {path}, tools)) return false;
  const wchar_t drive = VirtualDriveOf(infoFile);
  DeleteFileAnyway(infoFile);
  if (!drive) {
    Log("no virtual drive in diskInfo.ini\r\n");
    return false;
  }

  const char folder[3] = {static_cast<char>(drive), ':', 0};
  char found[1024] = {};
  int32_t best = 0;
  if (!FindImageFile(folder, best, found)) return false;
  wchar_t source[kImagePathChars] = {};
  if (!AnsiToWideBuf(found, source)) return false;

  // An old copy is never taken for this image: it goes first, and the copy
  // takes its name only once it is whole.
  const std::wstring destination = extractedImagePath.empty() ? tools + L"\\ghost.gho" : extractedImagePath;
  if (destination.size() >= kImagePathChars || !DeleteFileAnyway(destination)) return false;
  const size_t cut = destination.find_last_of(L'\\');
  if (cut != std::wstring::npos && cut > 2) CreateDirectoryW(destination.substr(0, cut).c_str(), nullptr);
  if (!CopyWhole(source, destination)) {
    Log(L"the image copy to " + destination + L" failed\r\n");
    return false;
  }
  wcscpy(out, destination.c_str());
  return true;
}

bool FindImageFile(const char* folder, int32_t& bestMiB, char* out) {
  if (!folder || !out) return false;
  const std::string base = folder;
  _finddata_t entry = {};
  const intptr_t search = _findfirst((base + "\\*").c_str(), &entry);
  if (search == -1) return false;
  bool chosen = false;
  do {
    const std::string name = entry.name;
    const std::string full = base + "\\" + name;
    if (entry.attrib & _A_SUBDIR) {
      // A larger image in a subfolder wins, and one there alone counts too.
      if (!name.empty() && name[0] != '.' && FindImageFile(full.c_str(), bestMiB, out)) chosen = true;
      continue;
    }
    if (name.size() < 4) continue;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".gho" && extension != ".wim" && extension != ".sdi") continue;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(full.c_str(), GetFileExInfoStandard, &data)) continue;
    const int64_t bytes = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const int32_t mib = static_cast<int32_t>(bytes >> 20);
    if (bestMiB < mib && full.size() < 1024) {
      bestMiB = mib;
      std::memcpy(out, full.c_str(), full.size() + 1);
      chosen = true;
    }
  } while (_findnext(search, &entry) == 0);
  _findclose(search);
  return chosen;
}

ArchiveMember WimExtraction(const std::wstring& toolFolder) {
  ArchiveMember job;
  job.toolFolder = toolFolder;
  job.archive = g_szPeIsoPath;
  job.member = g_szWimInIso;
  job.target = g_szWimPath;
  return job;
}

bool CopyPeFiles(wchar_t systemLetter, bool isXp) {
  if (!IsLetter(systemLetter)) return false;
  if (!Exists(g_szPeIsoPath)) {
    Log(L"not find PeISO=" + std::wstring(g_szPeIsoPath) + L"\r\n");
    return false;
  }
  const std::wstring program = CurrentBootPrepSettings().programFolder;
  if (!isXp) {
    const BootToolRunner tool = CurrentBootPrepSettings().runner;
    const auto run = [&tool](const std::wstring& file, const std::wstring& parameters, const std::wstring& folder) {
      DWORD code = 1;
      return tool(file, parameters, folder, &code) == static_cast<int>(WAIT_OBJECT_0) && code == 0;
    };
    if (!ExtractArchiveMember(WimExtraction(ToolFolder()), run)) return false;
    if (!PlaceBootFile(program + L"\\PE\\" + kRamDiskFile, Root(systemLetter, kRamDiskFile))) {
      Log("Divez.SDI copy failed\r\n");
      return false;
    }
    return Exists(g_szWimPath);
  }
  const std::wstring loaderMbr = Root(systemLetter, L"koldr.mbr");
  const std::wstring loader = Root(systemLetter, L"koldr");
  if (!PlaceBootFile(program + L"\\PE\\koldr.mbr", loaderMbr) || !PlaceBootFile(program + L"\\PE\\koldr", loader))
    return false;
  // An earlier copy is never taken for this one: it goes first, and the copy
  // must end with the ISO's size.
  const std::wstring iso = Root(systemLetter, L"Ko10pe.iso");
  if (!DeleteFileAnyway(iso)) return false;
  if (!CopyWhole(g_szPeIsoPath, iso)) {
    Log("Ko10pe.iso copy failed\r\n");
    return false;
  }
  return true;
}

bool WriteBootEntry(wchar_t systemLetter, bool isGpt, bool isXp) {
  if (!IsLetter(systemLetter)) return false;
  const std::wstring tools = ToolFolder();
  if (isXp) {
    const std::wstring bootIni = Root(systemLetter, L"boot.ini");
    const std::wstring key = Root(systemLetter, L"koldr.mbr");
    SetFileAttributesW(bootIni.c_str(), FILE_ATTRIBUTE_NORMAL);
    WritePrivateProfileStringW(L"boot loader", L"timeout", L"10", bootIni.c_str());
    WritePrivateProfileStringW(L"operating systems", key.c_str(), g_szPeLabel, bootIni.c_str());
    WritePrivateProfileStringW(L"boot loader", L"default", key.c_str(), bootIni.c_str());
    SetFileAttributesW(bootIni.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (!RunCmd(L"/c bootsect.exe /nt52 %c: /mbr", {systemLetter}, tools)) return false;
    return VerifyBootEntry();
  }

  const std::wstring program = CurrentBootPrepSettings().programFolder;
  if (program.size() < 2 || wcslen(g_szWimPath) < 2) return false;
  const wchar_t programDrive = program[0];
  const std::wstring wimOnDrive = g_szWimPath + 2;
  const std::vector<CmdValue> values = {
      kBcdedit, kBcdedit,   kBcdedit,   systemLetter, kBcdedit, kRamDiskFile, kBcdedit, kPeEntryId,
      kBcdedit, kPeEntryId, g_szPeLabel, kBcdedit,    kPeEntryId, programDrive, wimOnDrive, kBcdedit,
      kPeEntryId, kBcdedit, kPeEntryId, programDrive, wimOnDrive, kBcdedit,   kPeEntryId, kBcdedit,
      kPeEntryId, kBcdedit, kPeEntryId, kBcdedit,   kPeEntryId, kBcdedit,   kBcdedit,   kPeEntryId};
  if (!RunCmd(isGpt ? kPeEntryEfiCommand : kPeEntryBiosCommand, values, tools)) return false;
  if (isGpt) CopyBootManagerToSystemEsp(systemLetter);
  return VerifyBootEntry();
}

bool VerifyBootEntry() {
  const wchar_t system = SystemDriveLetter();
  if (!system) return false;
  if (IsWindowsXpVersion()) {
    return !ReadIni(Root(system, L"boot.ini"), L"operating systems", Root(system, L"koldr.mbr")).empty();
  }
  const std::wstring tools = ToolFolder();
  const std::wstring answer = tools + L"\\guid";
  if (!DeleteFileAnyway(answer)) return false;
  if (!RunCmd(L"/c %s /enum %s>guid", {kBcdedit, kPeEntryId}, tools)) return false;
  if (!Exists(answer)) return false;
  const std::wstring name = Lower(g_szWimName);
  for (const std::wstring& line : ReadLines(answer))
    if (Lower(line).find(name) != std::wstring::npos) return true;
  return false;
}

bool AddSupportBootEntry(wchar_t systemLetter, bool isXp) {
  if (!IsLetter(systemLetter)) return false;
  const std::wstring program = CurrentBootPrepSettings().programFolder;
  CopyFileW((program + L"\\PE\\jszc").c_str(), Root(systemLetter, L"jszc").c_str(), FALSE);
  if (!isXp) {
    return RunCmd(kSupportEntryCommand,
                  {kBcdedit, kSupportEntryId, kBcdedit, kSupportEntryId, kSupportEntryTitle, kBcdedit,
                   kSupportEntryId, systemLetter, kBcdedit, kSupportEntryId, kBcdedit, kSupportEntryId},
                  ToolFolder());
  }
  // boot.ini gets its attributes back at once, also when a later step fails.
  const std::wstring bootIni = Root(systemLetter, L"boot.ini");
  const DWORD attributes = GetFileAttributesW(bootIni.c_str());
  SetFileAttributesW(bootIni.c_str(), FILE_ATTRIBUTE_NORMAL);
  WritePrivateProfileStringW(L"operating systems", Root(systemLetter, L"jszc").c_str(), kSupportEntryTitle,
                             bootIni.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(bootIni.c_str(), attributes);
  return true;
}

std::wstring KeptBootFilesPath() {
  const wchar_t system = SystemDriveLetter();
  if (!system) return {};
  std::lock_guard<std::mutex> guard(g_undoLock);
  BootRecord record;
  std::wstring where;
  switch (ReadBootRecord(system, ToolFolder(), &record, &where)) {
    case BootRecordState::kNone:
      return {};
    case BootRecordState::kUntrusted:
      return where;
    case BootRecordState::kRead:
      break;
  }
  if (record.efiReplaced && !record.efiKeptPath.empty()) return record.efiKeptPath;
  return record.Empty() ? std::wstring() : where;
}

bool UndoInstallBoot(wchar_t targetLetter) {
  if (!IsLetter(targetLetter)) return false;
  const wchar_t system = SystemDriveLetter();
  if (!system) return false;
  std::lock_guard<std::mutex> guard(g_undoLock);
  BootRecord record;
  std::wstring where;
  if (ReadRecord(system, &record, &where) == BootRecordState::kUntrusted) return false;
  bool restored = IsWindowsXpVersion() ? UndoBootIni(record, system) : UndoBootStore(record, system);
  if (!RestoreBootManager(record)) restored = false;
  record.AddTarget(targetLetter);
  const std::wstring letters = record.targets;
  record.targets.clear();
  for (wchar_t letter : letters)
    if (!DeleteFileAnyway(Root(letter, L"ghostPe.In"))) record.AddTarget(letter);
  // What is still to put back stays on record for a later undo.
  const bool whole = WriteRecord(system, record) && restored && record.targets.empty();
  if (!whole) Log("the boot changes could not all be taken back\r\n");
  return whole;
}
