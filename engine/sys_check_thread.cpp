/*
 * Runs the system check on a worker thread and stores each finding on the owning CInstallSession
 * and CGlobalParam. It reads the installed system's name and bitness, the system disk's boot mode,
 * the fixed drives, network reachability and memory, showing each result on the check view as it
 * goes. It then loads the catalogue with the boot mode and system text gathered earlier, matches
 * images already downloaded, and reconciles the saved WinPE record. A stop request is checked
 * between steps and is also passed to the catalogue request. At the end the view is told and the
 * frame window gets WM_SYSCHECK_DONE.
 */
#include "engine/sys_check_thread.h"

#include <cstdio>
#include <vector>

#include "core/disks.h"
#include "core/files.h"
#include "core/global_param.h"
#include "core/handle.h"
#include "core/network.h"
#include "core/sysinfo.h"
#include "core/text.h"
#include "core/window_messages.h"
#include "engine/image_list.h"
#include "engine/install_session.h"
#include "engine/os_list.h"

namespace {

bool IsWow64() {
  using IsWow64Process_t = BOOL(WINAPI*)(HANDLE, PBOOL);
  const HMODULE kernel = GetModuleHandleW(L"kernel32");
  const auto query =
      kernel ? reinterpret_cast<IsWow64Process_t>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
             : nullptr;
  BOOL wow64 = FALSE;
  // True only when IsWow64Process exists in kernel32, succeeds and reports that the process runs
  // under WOW64. Otherwise the result is false.
  return query && query(GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace

std::wstring DetectOsVersion(const std::wstring& productName, int32_t bits) {
  static const struct {
    const wchar_t* contains;
    const wchar_t* label;
  } kFamilies[] = {
      {L"windows 10", L"Win10 "},      {L"windows 7", L"Win7 "}, {L"windows vista", L"Win7 "},
      {L"windows xp", L"Windows XP"}, {L"windows 8.1", L"Win8.1 "}, {L"windows 8", L"Win8 "},
  };
  std::wstring label = L"其他系统";
  for (const auto& family : kFamilies) {
    if (ContainsNoCaseW(productName, family.contains)) {
      label = family.label;
      break;
    }
  }
  // XP gets no bitness, giving just "Windows XP".
  if (ContainsNoCaseW(productName, L"windows xp")) return label;
  wchar_t bitsText[16];
  // The bitness is appended, e.g. "Windows 10 Pro" with 64 gives "Win10 64位", and an unknown name
  // with 32 gives "其他系统32位".
  swprintf(bitsText, 16, L"%d位", bits);
  return label + bitsText;
}

std::wstring GetSystemDiskBootMode() {
  const wchar_t letter = SystemDriveLetter();
  if (!letter) return std::wstring();
  VolumeDiskInfo info;
  // No system drive or an unknown partition style gives empty text, which Run shows as an unknown
  // boot mode; GPT maps to "UEFI".
  if (!GetVolumeDiskInfo(letter, info) || !info.styleKnown) return std::wstring();
  return info.isGpt ? L"UEFI" : L"MBR";
}

void ReconcilePeComponent(const PeComponentInfo& saved, PeComponentInfo& catalogue, const std::wstring& peFolder) {
  // Without the catalogue's record there is nothing to compare with.
  if (catalogue.sFileName.empty() || catalogue.nFileSize <= 0) return;
  // The saved name must be a plain ".iso" name before it is joined to peFolder for a lookup or a
  // deletion below.
  if (!IsPlainFileName(saved.sFileName, {L".iso"})) return;
  // With equal sizes the saved file is kept and used under its own name if it exists. With
  // different sizes it is deleted as stale, even when its name matches the catalogue's.
  if (saved.nFileSize == catalogue.nFileSize) {
    if (saved.sFileName != catalogue.sFileName && PathExists(peFolder + saved.sFileName))
      catalogue.sFileName = saved.sFileName;
    return;
  }
  DeleteFileW((peFolder + saved.sFileName).c_str());
  DeleteFileW((peFolder + L"RORE64.WIM").c_str());
}

CSysCheckThread::~CSysCheckThread() { StopAndWait(200); }

void CSysCheckThread::Run() {
  CInstallSession& owner = *m_pOwner;
  CGlobalParam& params = owner.Params();
  const InstallEnvironment& env = owner.m_env;

  // The installed system.
  wchar_t product[128] = {};
  wchar_t edition[64] = {};
  UniqueRegKey key;
  if (RegOpenKeyExW(env.versionRoot, env.versionKey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
    GetWindowsProductName(key.get(), product, 128);
    GetWindowsEditionName(key.get(), edition, 64);
  }
  // env.isWow64, when set, replaces the WOW64 query.
  const int32_t bits = (env.isWow64 ? env.isWow64() : IsWow64()) ? 64 : 32;
  owner.m_sOsText = DetectOsVersion(product, bits) + L" " + edition;
  params.SetOsInfo(owner.m_sOsText, bits);
  owner.m_checkView.Call([&](ICheckView& v) { v.ShowSoftware(owner.m_sOsText); });
  if (IsStopRequested()) return;

  // How it boots.
  owner.m_sBootMode = GetSystemDiskBootMode();
  params.SetBootMode(owner.m_sBootMode);
  const std::wstring bootText = owner.m_sBootMode.empty() ? L"未知启动方式" : owner.m_sBootMode + L" 启动";
  owner.m_checkView.Call([&](ICheckView& v) { v.ShowHardware(bootText); });

  // The fixed drives.
  DriveList drives;
  EnumFixedDrives(drives);
  std::vector<DriveInfo> values;
  // The entries are copied before FreeDriveList frees them, so the view only receives copies.
  for (const DriveInfo* d : drives) values.push_back(*d);
  FreeDriveList(drives);
  owner.m_checkView.Call([&](ICheckView& v) { v.ShowSystemDisks(params.m_cSystemDrive, values); });
  if (IsStopRequested()) return;

  // The network, on the catalogue's own address.
  owner.m_bNetwork = IsNetworkReachable(params.GetCatalogUrl(), env.networkTimeoutMs);
  owner.m_checkView.Call([&](ICheckView& v) { v.ShowNetwork(owner.m_bNetwork); });
  if (IsStopRequested()) return;

  const int64_t memory = env.installedMemory ? env.installedMemory() : QueryPhysicalMemory();
  // A negative memory reading is stored as 0.
  params.SetInstalledMemory(memory < 0 ? 0 : memory);
  if (IsStopRequested()) return;

  // The catalogue and the images already downloaded.
  OsListMachine machine;
  machine.bootMode = owner.m_sBootMode;
  machine.osText = owner.m_sOsText;
  machine.osBits = bits;
  // This must come after the boot mode and system text are set, because LoadOsList uses them to
  // filter and order images. Without network it reads the kept "os.json".
  LoadOsList(owner.m_bNetwork, params, machine, *owner.m_pImageList, *owner.m_pPeInfo,
             [this] { return IsStopRequested(); });
  if (IsStopRequested()) return;
  FindDownloadedImages(params.m_sImageFolder, *owner.m_pImageList);

  PeComponentInfo saved;
  // Reconciliation happens only when "pe.json" loads; otherwise the catalogue's record stays as
  // read.
  if (PeComponentInfo::LoadFrom(params.m_sTempFolder + L"pe.json", saved))
    ReconcilePeComponent(saved, *owner.m_pPeInfo, params.m_sPeFolder);
  if (IsStopRequested()) return;

  HWND frame = nullptr;
  owner.m_checkView.Call([&](ICheckView& v) {
    v.CheckDone();
    frame = v.FrameWindow();
  });
  // SendMessageW waits for the frame to handle the message, and is skipped when the view gave no
  // frame window.
  if (frame) SendMessageW(frame, WM_SYSCHECK_DONE, 0, 0);
}
