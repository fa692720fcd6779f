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
#include "core/process.h"
#include "core/seven_zip.h"
#include "core/text.h"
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

// What a preparation changed at boot and can be put back, for the undo. It
// holds the state before the first preparation that is still in place: a
// second one (the WinPE entry already the default, our boot manager on the
// EFI partition) keeps it. It lives only in its record in the tool folder,
// written whole before each change, so an undo in a later run of the
// program finds it; a whole undo removes the record.
struct BootUndo {
  std::wstring targets;          // the drive letters ghostPe.In was written to
  std::wstring previousDefault;  // the default before ours; empty: unknown
  bool timeoutKnown = false;     // the timeout below was read
  std::wstring previousTimeout;  // empty: there was none
  bool ramdiskKnown = false;     // {ramdiskoptions} was listed before the entry was made
  bool ramdiskExisted = false;
  std::vector<std::pair<std::wstring, std::wstring>> ramdiskElements;  // its elements then
  // The EFI boot manager on the system disk's EFI partition was replaced;
  // the original, when there was one, lies in the tool folder.
  bool efiReplaced = false;
  bool efiOriginalKept = false;
  uint32_t efiDisk = 0, efiPartition = 0;
};
// Held while the record is read, changed and written.
std::mutex g_undoLock;

const wchar_t kKeptBootManager[] = L"bootmgfw-original.efi";
const wchar_t kUndoRecord[] = L"boot-undo.txt";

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

// The record no longer holds what the boot manager was before a preparation.
void ForgetBootManager(BootUndo& undo) {
  undo.previousDefault.clear();
  undo.timeoutKnown = false;
  undo.previousTimeout.clear();
  undo.ramdiskKnown = false;
  undo.ramdiskExisted = false;
  undo.ramdiskElements.clear();
}

// Keeps what the boot manager (or boot.ini) held before this preparation:
// its default and timeout. Nothing is kept when the default is unknown or
// already ours (a second preparation keeps the first one's).
bool RememberBootManager(BootUndo& undo, const std::wstring& defaultValue, const std::wstring& timeout,
                         const std::wstring& ours) {
  if (defaultValue.empty() || Lower(defaultValue) == Lower(ours)) return false;
  ForgetBootManager(undo);
  undo.previousDefault = defaultValue;
  undo.timeoutKnown = timeout.empty() || IsDigits(timeout);
  undo.previousTimeout = undo.timeoutKnown ? timeout : std::wstring();
  return true;
}

std::wstring ValueOf(const std::vector<std::pair<std::wstring, std::wstring>>& elements, const wchar_t* name) {
  for (const auto& e : elements)
    if (e.first == name) return e.second;
  return {};
}

// True when a bcdedit listing names the object `id`.
bool ListingNames(const std::wstring& listing, const std::wstring& id) {
  for (const std::wstring& line : ReadLines(listing))
    if (Lower(line).find(id) != std::wstring::npos) return true;
  return false;
}

std::wstring UndoRecordPath() { return ToolFolder() + L"\\" + kUndoRecord; }
std::wstring KeptBootManagerPath() { return ToolFolder() + L"\\" + kKeptBootManager; }
// The program's own EFI boot manager, which a preparation puts on the EFI partition.
std::wstring OurBootManagerPath() { return ToolFolder() + L"\\bootmgfw.efi"; }

// The record: one "name=value" line for each thing kept, in code page 936
// (the values came from the tools' answers in it).
BootUndo ReadUndoRecord() {
  BootUndo undo;
  std::string bytes;
  if (!ReadWholeFile(UndoRecordPath(), bytes)) return undo;
  for (const std::string& text : SplitLines(bytes)) {
    const std::wstring line = AnsiToWide(text);
    const size_t cut = line.find(L'=');
    if (cut == std::wstring::npos) continue;
    const std::wstring name = line.substr(0, cut), value = line.substr(cut + 1);
    if (name == L"targets") {
      undo.targets = value;
    } else if (name == L"default") {
      undo.previousDefault = value;
    } else if (name == L"timeout") {
      undo.timeoutKnown = true;
      undo.previousTimeout = value;
    } else if (name == L"ramdisk") {
      undo.ramdiskKnown = true;
      undo.ramdiskExisted = value == L"1";
    } else if (name.compare(0, 8, L"ramdisk.") == 0) {
      undo.ramdiskElements.emplace_back(name.substr(8), value);
    } else if (name == L"efi") {
      int kept = 0;
      undo.efiReplaced =
          swscanf(value.c_str(), L"%u,%u,%d", &undo.efiDisk, &undo.efiPartition, &kept) == 3;
      undo.efiOriginalKept = undo.efiReplaced && kept == 1;
    }
  }
  return undo;
}

// Writes the record whole (or removes it when nothing is left to put back).
bool WriteUndoRecord(const BootUndo& undo) {
  std::wstring text;
  const auto line = [&text](const std::wstring& name, const std::wstring& value) {
    text += name + L"=" + value + L"\r\n";
  };
  if (!undo.targets.empty()) line(L"targets", undo.targets);
  if (!undo.previousDefault.empty()) line(L"default", undo.previousDefault);
  if (undo.timeoutKnown) line(L"timeout", undo.previousTimeout);
  if (undo.ramdiskKnown) {
    line(L"ramdisk", undo.ramdiskExisted ? L"1" : L"0");
    for (const auto& e : undo.ramdiskElements) line(L"ramdisk." + e.first, e.second);
  }
  if (undo.efiReplaced)
    line(L"efi", std::to_wstring(undo.efiDisk) + L"," + std::to_wstring(undo.efiPartition) + L"," +
                     (undo.efiOriginalKept ? L"1" : L"0"));
  if (text.empty()) return DeleteFileAnyway(UndoRecordPath());
  const std::string bytes = WideToAnsi(text);
  if (bytes.empty() || !ReplaceWholeFile(UndoRecordPath(), bytes)) {
    Log("the boot undo record could not be written\r\n");
    return false;
  }
  return true;
}

// Notes that ghostPe.In goes to (or lies on) `letter`.
void AddTarget(BootUndo& undo, wchar_t letter) {
  const wchar_t target = static_cast<wchar_t>(std::towupper(letter));
  if (undo.targets.find(target) == std::wstring::npos) undo.targets += target;
}

// True when both files can be read and hold the same bytes.
bool SameContent(const std::wstring& a, const std::wstring& b) {
  std::string x, y;
  return ReadWholeFile(a, x) && ReadWholeFile(b, y) && x == y;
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

// The EFI boot manager goes to the EFI system partition of the system
// drive's own disk, after the mounted letter is seen to be that partition.
// The original is kept in the tool folder first, for the undo; when it
// cannot be kept, it is not replaced.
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
  const std::wstring kept = KeptBootManagerPath();
  {
    std::lock_guard<std::mutex> guard(g_undoLock);
    BootUndo undo = ReadUndoRecord();
    if (Exists(target) && SameContent(target, ours)) {
      // Ours is there already (an earlier preparation still in place): it is
      // never taken for the original. What that one kept stays the original;
      // an original kept without a record is taken up; else none is known,
      // and the undo leaves the boot manager there.
      const bool recorded = undo.efiReplaced && undo.efiDisk == disk && undo.efiPartition == partition &&
                            (!undo.efiOriginalKept || Exists(kept));
      if (!recorded) {
        undo.efiReplaced = Exists(kept) && !SameContent(kept, ours);
        undo.efiOriginalKept = undo.efiReplaced;
      }
    } else {
      const bool original = Exists(target);
      if (original && !CopyWhole(target, kept)) {
        Log("the EFI boot manager could not be kept; it is not replaced\r\n");
        return;
      }
      undo.efiReplaced = true;
      undo.efiOriginalKept = original;
    }
    undo.efiDisk = disk;
    undo.efiPartition = partition;
    if (!WriteUndoRecord(undo)) {
      Log("the EFI boot manager is not replaced\r\n");
      return;
    }
  }
  // A copy cut short must not stand in for the boot manager the PC starts.
  CopyWhole(ours, target);
}

// Puts the kept EFI boot manager back (or takes ours away when there was
// none), and notes in `undo` that it is done. A boot manager that is no
// longer ours (replaced since) is left. True when nothing is left to put
// back.
bool RestoreBootManager(BootUndo& undo) {
  if (!undo.efiReplaced) return true;
  MountedPartition mount(undo.efiDisk, undo.efiPartition);
  if (!mount.mounted() || !IsEfiPartitionLetter(mount.letter(), undo.efiDisk, undo.efiPartition)) {
    Log("the EFI system partition could not be reached again\r\n");
    return false;
  }
  const std::wstring target = BootManagerOn(mount.letter());
  const std::wstring kept = KeptBootManagerPath();
  if (Exists(target) && !SameContent(target, OurBootManagerPath())) {
    Log("the EFI boot manager is no longer the program's; it is left\r\n");
  } else if (!(undo.efiOriginalKept ? CopyWhole(kept, target) : DeleteFileAnyway(target))) {
    Log("the EFI boot manager could not be put back\r\n");
    return false;
  }
  DeleteFileAnyway(kept);
  undo.efiReplaced = false;
  undo.efiOriginalKept = false;
  return true;
}

// The bcdedit commands that take the WinPE entry away and put back what the
// boot manager and {ramdiskoptions} held before. A piece whose value cannot
// reach a command line is left out.
std::wstring BcdUndoCommand(const BootUndo& undo) {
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
  add(L"%s /delete %s", {kBcdedit, kPeEntryId});
  if (!undo.previousDefault.empty()) add(L"%s /default %s", {kBcdedit, undo.previousDefault});
  if (undo.timeoutKnown) {
    if (undo.previousTimeout.empty()) {
      add(L"%s /deletevalue {bootmgr} timeout", {kBcdedit});
    } else {
      add(L"%s /set {bootmgr} timeout %s", {kBcdedit, undo.previousTimeout});
    }
  }
  if (undo.ramdiskKnown) {
    // The preparation deleted the one there was and made its own.
    add(L"%s /delete {ramdiskoptions} /f", {kBcdedit});
    if (undo.ramdiskExisted) {
      const std::wstring description = ValueOf(undo.ramdiskElements, L"description");
      if (description.empty()) {
        add(L"%s /create {ramdiskoptions}", {kBcdedit});
      } else {
        add(L"%s /create {ramdiskoptions} /d \"%s\"", {kBcdedit, description});
      }
      for (const auto& e : undo.ramdiskElements)
        if (e.first != L"description") add(L"%s /set {ramdiskoptions} %s \"%s\"", {kBcdedit, e.first, e.second});
    }
  }
  return command;
}

// Lists {bootmgr} and {ramdiskoptions} as they are into the tool folder;
// `listing` and `ramdiskListing` receive the files' paths.
bool ListBootManager(std::wstring& listing, std::wstring& ramdiskListing) {
  const std::wstring tools = ToolFolder();
  listing = tools + L"\\bootmgr.txt";
  ramdiskListing = tools + L"\\ramdisk.txt";
  if (!DeleteFileAnyway(listing) || !DeleteFileAnyway(ramdiskListing)) return false;
  return RunCmd(L"/c %s /enum {bootmgr}>bootmgr.txt&%s /enum {ramdiskoptions}>ramdisk.txt", {kBcdedit, kBcdedit},
                tools);
}

// Puts on record, before the first change, what the undo needs of the boot
// as it is now: the boot manager's default and timeout and {ramdiskoptions}
// (boot.ini's default and timeout on XP), and where ghostPe.In goes. A
// preparation still in place (our entry the default) keeps what the record
// holds. False (and nothing to be changed) when the record cannot be
// written.
bool RecordBootState(wchar_t systemLetter, bool isXp, wchar_t targetLetter) {
  std::wstring defaultValue, timeout, ours;
  std::wstring listing, ramdiskListing;
  if (isXp) {
    const std::wstring bootIni = Root(systemLetter, L"boot.ini");
    defaultValue = ReadIni(bootIni, L"boot loader", L"default");
    timeout = ReadIni(bootIni, L"boot loader", L"timeout");
    ours = Root(systemLetter, L"koldr.mbr");
  } else {
    if (!ListBootManager(listing, ramdiskListing)) return false;
    const auto manager = BcdListingElements(listing);
    defaultValue = ValueOf(manager, L"default");
    timeout = ValueOf(manager, L"timeout");
    ours = kPeEntryId;
  }
  std::lock_guard<std::mutex> guard(g_undoLock);
  BootUndo undo = ReadUndoRecord();
  if (RememberBootManager(undo, defaultValue, timeout, ours) && !isXp) {
    undo.ramdiskKnown = true;
    undo.ramdiskExisted = ListingNames(ramdiskListing, L"{ramdiskoptions}");
    if (undo.ramdiskExisted) undo.ramdiskElements = BcdListingElements(ramdiskListing);
  }
  AddTarget(undo, targetLetter);
  return WriteUndoRecord(undo);
}

}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> BcdListingElements(const std::wstring& listing) {
  std::vector<std::pair<std::wstring, std::wstring>> elements;
  for (const std::wstring& line : ReadLines(listing)) {
    size_t end = 0;
    while (end < line.size() && line[end] >= L'a' && line[end] <= L'z') ++end;
    if (end == 0 || end >= line.size() || (line[end] != L' ' && line[end] != L'\t')) continue;
    const size_t start = line.find_first_not_of(L" \t", end);
    if (start == std::wstring::npos) continue;
    const std::wstring name = line.substr(0, end);
    if (name == L"identifier") continue;
    elements.emplace_back(name, line.substr(start, line.find_last_not_of(L" \t") - start + 1));
  }
  return elements;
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
  return WriteGhostPeIn(targetLetter, resolved);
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
  std::lock_guard<std::mutex> guard(g_undoLock);
  const BootUndo undo = ReadUndoRecord();
  return undo.efiReplaced && undo.efiOriginalKept ? KeptBootManagerPath() : UndoRecordPath();
}

bool UndoInstallBoot(wchar_t targetLetter) {
  if (!IsLetter(targetLetter)) return false;
  const wchar_t system = SystemDriveLetter();
  if (!system) return false;
  std::lock_guard<std::mutex> guard(g_undoLock);
  BootUndo undo = ReadUndoRecord();
  bool restored = true;
  if (IsWindowsXpVersion()) {
    const std::wstring bootIni = Root(system, L"boot.ini");
    const std::wstring key = Root(system, L"koldr.mbr");
    SetFileAttributesW(bootIni.c_str(), FILE_ATTRIBUTE_NORMAL);
    WritePrivateProfileStringW(L"operating systems", key.c_str(), nullptr, bootIni.c_str());
    if (Lower(ReadIni(bootIni, L"boot loader", L"default")) == Lower(key)) {
      const std::wstring& previous = undo.previousDefault;
      WritePrivateProfileStringW(L"boot loader", L"default", previous.empty() ? nullptr : previous.c_str(),
                                 bootIni.c_str());
      if (undo.timeoutKnown)
        WritePrivateProfileStringW(L"boot loader", L"timeout",
                                   undo.previousTimeout.empty() ? nullptr : undo.previousTimeout.c_str(),
                                   bootIni.c_str());
    }
    SetFileAttributesW(bootIni.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // The loader and the WinPE ISO served only the entry taken away.
    for (const wchar_t* name : {L"koldr.mbr", L"koldr", L"Ko10pe.iso"}) DeleteFileAnyway(Root(system, name));
  } else {
    // What the record holds of the boot manager is put back only while a
    // preparation's changes are in it (its entry, or its RAM-disk options);
    // else that part is out of date (the system was installed since, say).
    std::wstring listing, ramdiskListing;
    if (ListBootManager(listing, ramdiskListing) && ListingNames(listing, L"{bootmgr}") &&
        !ListingNames(listing, kPeEntryId) && !ListingNames(ramdiskListing, Lower(kRamDiskFile))) {
      Log("the boot manager holds no preparation: what the record kept of it is dropped\r\n");
      ForgetBootManager(undo);
    }
    CurrentBootPrepSettings().runner(L"cmd.exe", BcdUndoCommand(undo), ToolFolder(), nullptr);
    restored = RestoreBootManager(undo);
    // The RAM-disk file served only the entry taken away, unless the options
    // put back name it.
    const bool named = undo.ramdiskKnown && undo.ramdiskExisted &&
                       Lower(ValueOf(undo.ramdiskElements, L"ramdisksdipath")).find(Lower(kRamDiskFile)) !=
                           std::wstring::npos;
    if (!named) DeleteFileAnyway(Root(system, kRamDiskFile));
  }
  const bool entryGone = !VerifyBootEntry();
  // Put back: the next preparation reads the boot manager afresh.
  if (entryGone) ForgetBootManager(undo);
  AddTarget(undo, targetLetter);
  const std::wstring letters = undo.targets;
  undo.targets.clear();
  for (wchar_t letter : letters)
    if (!DeleteFileAnyway(Root(letter, L"ghostPe.In"))) undo.targets += letter;
  const bool whole = restored && entryGone && undo.targets.empty();
  // What is still to put back stays on record for a later undo.
  WriteUndoRecord(whole ? BootUndo() : undo);
  if (!whole) Log("the boot changes could not all be taken back\r\n");
  return whole;
}
