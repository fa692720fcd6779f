#include "usbmaker/boot_files.h"

#include <windows.h>

#include <boost/filesystem.hpp>

#include <cwctype>
#include <mutex>
#include <utility>
#include <vector>

#include "core/file_copier.h"
#include "core/files.h"
#include "core/seven_zip.h"
#include "core/sysinfo.h"
#include "engine/boot_prep.h"
#include "usbmaker/stick_listings.h"
#include "usbmaker/stick_partition.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/tool_windows.h"
#include "usbmaker/usb_cancel.h"

namespace {

// How often a copy to the stick looks at the cancel.
constexpr DWORD kCancelPollMs = 50;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Gdisk's listing of the stick's disk (Gdisk counts disks from 1).
bool ListStickDisk(const UsbStickChoice& stick, std::string& bytes) {
  return ListGdiskDisk(static_cast<int>(stick.diskNumber) + 1, bytes);
}

// A tool run in the tool folder, after the stick check when `letter` is
// given (0: the disk alone).
bool RunOnStick(const UsbStickChoice& stick, wchar_t letter, StickRun kind, const wchar_t* file,
                const wchar_t* folder, const wchar_t* format, const std::vector<CmdValue>& values) {
  return CheckStick(stick, letter) && RunStickCommand(kind, file, folder, format, values);
}

// The wanted partition's letter, bringing it up with bootice when Windows
// shows the other one.
bool ShowPartition(const UsbStickChoice& stick, bool efi, wchar_t& letter) {
  if (FindUsbPartition(stick, efi, letter)) return true;
  SetFirstPartition(stick, efi);
  if (g_usbCancel.IsSet()) return false;
  return FindUsbPartition(stick, efi, letter);
}

// 7-Zip, ended by the cancel like every tool run; true when it ended by
// itself and reported success.
bool RunSevenZip(const std::wstring& file, const std::wstring& parameters, const std::wstring& folder) {
  DWORD code = 1;
  return RunStickCommandLine(StickRun::kUnpack, file.c_str(), folder.empty() ? nullptr : folder.c_str(), parameters,
                             {}, &code) &&
         code == 0;
}

// Takes `folder` away with all it holds; true when it is gone.
bool RemoveFolder(const std::wstring& folder) {
  boost::system::error_code error;
  boost::filesystem::remove_all(boost::filesystem::path(folder), error);
  if (!Exists(folder)) return true;
  StickLog(L"cannot empty " + folder + L"\r\n");
  return false;
}

// The boot stores of the boot files (paths inside "kqd" and inside the boot
// ISO) and their WinPE entries, which start the WIM from a RAM disk.
struct BootStore {
  const wchar_t* path;
  const wchar_t* entry;
};
const BootStore kBootStores[] = {
    {L"boot\\BCD", L"{E2F00EF7-AF5F-48D4-99A2-7B1C6F57E63D}"},
    {L"efi\\microsoft\\boot\\BCD", L"{2b27e930-f7ab-11df-aeb8-c641fe7f0057}"},
};

// Where the stores of a built boot ISO are taken out to be read (a folder of
// the tool folder).
const wchar_t kIsoCheckFolder[] = L"Uiso-check";

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The WinPE entry of the store `store` (a path from the tool folder) starts
// the WIM from a RAM disk: bcdedit's listing of the entry, read back, names
// the WIM as the RAM disk of its device and of its OS device.
bool StoreStartsWim(const std::wstring& store, const wchar_t* entry) {
  const std::wstring listing = std::wstring(kIsoCheckFolder) + L"\\bcd.txt";
  std::wstring command;
  DWORD code = 1;
  if (!FormatCommandLine(command, L"/c bcdedit.dll /store %s /enum %s >%s", {store, entry, listing}) ||
      !RunStickCommandLine(StickRun::kBcdedit, L"cmd", StickToolFolder().c_str(), command, {}, &code) || code != 0)
    return false;
  const std::wstring wim = L"\\boot\\" + Lower(g_szWimName);
  bool device = false, osDevice = false;
  for (const auto& element : BcdListingElements(StickToolFile(listing.c_str()))) {
    const std::wstring value = Lower(element.second);
    const bool startsWim = value.compare(0, 8, L"ramdisk=") == 0 && value.find(wim) != std::wstring::npos;
    if (element.first == L"device") device = startsWim;
    if (element.first == L"osdevice") osDevice = startsWim;
  }
  return device && osDevice;
}

// The built boot ISO `iso` (a file of the tool folder) holds both boot
// stores, each taken out with 7-Zip; with `storesStartWim`, bcdedit reads in
// each that its WinPE entry starts the WIM. Nothing taken out is left.
bool BootIsoHoldsStores(const wchar_t* iso, bool storesStartWim) {
  const std::wstring folder = StickToolFolder();
  const std::wstring check = StickToolFile(kIsoCheckFolder);
  if (!RemoveFolder(check)) return false;
  bool held = true;
  for (const BootStore& store : kBootStores) {
    const std::wstring taken = std::wstring(kIsoCheckFolder) + L"\\" + store.path;
    std::wstring parameters;
    if (!FormatCommandLine(parameters, L"x %s -o%s %s -y", {iso, kIsoCheckFolder, store.path}) ||
        !RunSevenZip(StickToolFile(L"7z.exe"), parameters, folder) || !Exists(folder + L"\\" + taken)) {
      StickLog(std::wstring(store.path) + L" not found in " + iso + L"\r\n");
      held = false;
      break;
    }
    if (storesStartWim && !StoreStartsWim(taken, store.entry)) {
      StickLog(std::wstring(store.path) + L" in " + iso + L" does not start " + g_szWimName + L"\r\n");
      held = false;
      break;
    }
  }
  RemoveFolder(check);
  return held;
}

std::mutex g_copyLock;
CopyFileFunction g_copy;

}  // namespace

void SetStickCopyFunction(CopyFileFunction copy) {
  std::lock_guard<std::mutex> lock(g_copyLock);
  g_copy = std::move(copy);
}

bool CopyToStick(const std::wstring& source, const std::wstring& target) {
  if (g_usbCancel.IsSet()) return false;
  CopyFileFunction copy;
  {
    std::lock_guard<std::mutex> lock(g_copyLock);
    copy = g_copy;
  }
  CFileCopier copier(source, target, nullptr, nullptr, copy);
  if (!copier.Start()) return false;
  while (!copier.WaitForEnd(kCancelPollMs))
    if (g_usbCancel.IsSet()) copier.Cancel();
  return copier.Succeeded() && !g_usbCancel.IsSet();
}

bool IsPartitionMounted(const UsbStickChoice& stick, bool efi) {
  std::string bytes;
  return ListStickDisk(stick, bytes) && ParsePartitionMounted(bytes, efi);
}

bool SetFirstPartition(const UsbStickChoice& stick, bool efi) {
  if (IsPartitionMounted(stick, efi)) return true;
  const std::wstring folder = StickToolFolder();
  for (int k = 1; k <= 4; ++k) {
    if (g_usbCancel.IsSet()) return false;
    if (!RunOnStick(stick, 0, StickRun::kBootice, L"cmd", folder.c_str(),
                    L"/c bootice.exe /device=%d:0 /partitions /firstpart=%d",
                    {static_cast<int>(stick.diskNumber), k}))
      return false;
    if (IsPartitionMounted(stick, efi)) return true;
  }
  return false;
}

bool FindUsbPartition(const UsbStickChoice& stick, bool efi, wchar_t& letter) {
  std::string bytes;
  wchar_t found = 0;
  if (!ListStickDisk(stick, bytes) || !ParseUsbPartitionLetter(bytes, efi, found)) return false;
  // Gdisk's numbers need not be Windows' plus one: the letter must be the
  // stick's.
  if (!CheckStick(stick, found)) return false;
  letter = found;
  return true;
}

std::wstring EditUsbBcdStores(wchar_t letter) {
  // The BIOS store's and the EFI store's WinPE entries; both stores come
  // with the boot files.
#define VARDELO_BS L"bcdedit.dll /store kqd\\boot\\BCD"
#define VARDELO_BE L"bcdedit.dll /store kqd\\efi\\microsoft\\boot\\BCD"
#define VARDELO_PS VARDELO_BS L" /set {E2F00EF7-AF5F-48D4-99A2-7B1C6F57E63D}"
#define VARDELO_PE VARDELO_BE L" /set {2b27e930-f7ab-11df-aeb8-c641fe7f0057}"
#define VARDELO_P L"[%c:]\\boot\\%s"
#define VARDELO_AND L"&\t\t\t\t\t"
#define VARDELO_AND_SPACE L"& \t\t\t\t\t"
  static const wchar_t kTemplate[] =
      L"/c " VARDELO_BS L" /timeout 1" VARDELO_AND_SPACE
      VARDELO_BS L" /set {bootmgr} locale zh-cn" VARDELO_AND
      VARDELO_PS L" device     ramdisk=" VARDELO_P L",{ramdiskoptions}" VARDELO_AND
      VARDELO_PS L" osdevice   ramdisk=" VARDELO_P L",{ramdiskoptions}" VARDELO_AND
      VARDELO_PS L" systemroot              \\WINDOWS" VARDELO_AND
      VARDELO_PS L" detecthal               Yes" VARDELO_AND
      VARDELO_PS L" winpe                   Yes" VARDELO_AND
      VARDELO_BE L" /timeout 0 " VARDELO_AND_SPACE
      VARDELO_PE L" device     ramdisk=" VARDELO_P L",{ramdiskoptions}" VARDELO_AND
      VARDELO_PE L" osdevice   ramdisk=" VARDELO_P L",{ramdiskoptions}" VARDELO_AND
      VARDELO_PE L" systemroot              \\WINDOWS" VARDELO_AND
      VARDELO_PE L" nx                      OptIn" VARDELO_AND
      VARDELO_PE L" pae                     ForceEnable" VARDELO_AND
      VARDELO_PE L" detecthal               Yes" VARDELO_AND
      VARDELO_PE L" winpe                   Yes";
#undef VARDELO_BS
#undef VARDELO_BE
#undef VARDELO_PS
#undef VARDELO_PE
#undef VARDELO_P
#undef VARDELO_AND
#undef VARDELO_AND_SPACE
  const std::wstring wim = g_szWimName;
  std::wstring command;
  FormatCommandLine(command, kTemplate, {letter, wim, letter, wim, letter, wim, letter, wim});
  return command;
}

bool UnpackBootFiles() {
  const std::wstring folder = StickToolFolder();
  const std::wstring sevenZip = StickToolFile(L"7z.exe");
  if (!Exists(sevenZip)) {
    StickLog(sevenZip + L" 工具丢失\r\n");
    return false;
  }
  // Unpacked afresh, by a run that reports success: no file that an earlier
  // run left (cut short, or edited for another stick) is kept.
  if (!RemoveFolder(folder + L"\\kqd")) return false;
  return RunSevenZip(sevenZip, L"x Udata.bak -y -aos -okqd", folder);
}

bool BuildBootIso(bool storesStartWim) {
  // Built under another name, which becomes Uiso.iso only when the build
  // ended by itself and the image holds the boot stores: a build that was
  // ended (cancel, stop, time limit) leaves a cut image, and one without the
  // ISO tool (missing, or taken away by an antivirus program) a plain copy of
  // Uiso.bak; neither may pass for a built one, now or at the next make.
  const std::wstring folder = StickToolFolder();
  const std::wstring iso = StickToolFile(L"Uiso.iso");
  const std::wstring building = StickToolFile(L"Uiso-building.iso");
  const bool built =
      RunStickCommand(StickRun::kIsoTool, L"cmd", folder.c_str(),
                      L"/c copy Uiso.bak Uiso-building.iso /y && iso.dll -silent -in Uiso-building.iso -f kqd\\*", {}) &&
      BootIsoHoldsStores(L"Uiso-building.iso", storesStartWim) &&
      MoveFileExW(building.c_str(), iso.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!built) {
    DeleteFileW(building.c_str());
    StickLog(L"Uiso.iso not built\r\n");
  }
  return built;
}

bool WriteUdArea(const UsbStickChoice& stick, wchar_t letter) {
  if (!CheckStick(stick, letter)) return false;
  if (!UnpackBootFiles()) return false;
  if (IsWinXP()) {
    if (!EditUsbBcdWithBootice(stick, letter)) return false;
  } else {
    const std::wstring command = EditUsbBcdStores(letter);
    if (command.empty() || g_usbCancel.IsSet()) return false;
    if (!RunStickCommandLine(StickRun::kBcdedit, L"cmd", StickToolFolder().c_str(), command)) return false;
  }
  if (g_usbCancel.IsSet()) return false;
  // bcdedit reads the edited stores back; on XP, where it does not run,
  // bootice's own save is what tells.
  return BuildBootIso(!IsWinXP());
}

bool LabelUsbAndCopyNotes(const UsbStickChoice& stick, wchar_t letter) {
  if (!CheckStick(stick, letter)) return false;
  RunStickCommand(StickRun::kShell, L"cmd", nullptr, L"/c label %c: %s", {letter, L"Vardelo"});
  const std::wstring notes = std::wstring(1, letter) + L":\\注意事项.txt";
  CopyFileW(StickToolFile(L"注意事项.txt").c_str(), notes.c_str(), FALSE);
  return true;
}

bool WriteUsb(const UsbStickChoice& stick) {
  if (!CheckStick(stick, 0) || g_usbCancel.IsSet()) return false;
  const int n = static_cast<int>(stick.diskNumber);
  const std::wstring folder = StickToolFolder();
  const std::wstring program = GetExeDirString();

  wchar_t data = stick.letter;
  if (!ShowPartition(stick, false, data)) return false;
  if (!WriteUdArea(stick, data)) return false;

  StickLog(L"write to ud--\r\n");
  const std::wstring archive = program + L"\\PE\\data.Ty";
  if (!RunOnStick(stick, 0, StickRun::kFbinst, L"cmd", folder.c_str(), L"/c fbinst.exe (hd%d) format", {n}) ||
      !RunOnStick(stick, 0, StickRun::kFbinst, L"cmd", folder.c_str(),
                  L"/c fbinst.exe (hd%d) format --archive \"%s\"", {n, archive}) ||
      !RunOnStick(stick, 0, StickRun::kFbinst, L"cmd", folder.c_str(),
                  L"/c fbinst.exe (hd%d) add x64Pe.iso Uiso.iso", {n}))
    return false;

  StickLog(L"write to data--\r\n");
  if (!RunOnStick(stick, data, StickRun::kCheckDisk, L"cmd", nullptr, L"/c chkdsk %c: /f /y", {data})) return false;
  const std::wstring wim = g_szWimPath;
  if (!ExtractArchiveMember(WimExtraction(folder), RunSevenZip)) {
    StickLog(L"not find " + wim + L"\r\n");
    return false;
  }
  if (g_usbCancel.IsSet() || !CheckStick(stick, data)) return false;
  const std::wstring bootFolder = std::wstring(1, data) + L":\\boot";
  CreateDirectoryW(bootFolder.c_str(), nullptr);
  const std::wstring copy = bootFolder + L"\\" + g_szWimName;
  if (!CopyToStick(wim, copy)) {
    StickLog(L"not find " + copy + L"\r\n");
    return false;
  }
  SetFileAttributesW(bootFolder.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  if (g_usbCancel.IsSet()) return false;
  wchar_t efi = 0;
  if (!ShowPartition(stick, true, efi)) return false;
  StickLog(L"write to efi--\r\n");
  std::wstring unpack;
  if (!RunOnStick(stick, efi, StickRun::kShell, L"cmd", nullptr, L"/c rd /s /q %c:", {efi}) ||
      !FormatCommandLine(unpack, L"x \"%s\\Uiso.iso\" -y -aos -o%c:\\", {folder, efi}) || !CheckStick(stick, efi) ||
      !RunSevenZip(program + L"\\tool\\7z.exe", unpack, L""))
    return false;

  if (!ShowPartition(stick, false, data) || g_usbCancel.IsSet()) return false;
  return LabelUsbAndCopyNotes(stick, data);
}
