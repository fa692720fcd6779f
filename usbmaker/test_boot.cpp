#include "usbmaker/test_boot.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "core/files.h"
#include "core/handle.h"
#include "core/process.h"
#include "usbmaker/stick_tools.h"

namespace {

const wchar_t* const kHelperTools[] = {L"GDisk.exe", L"fbinst.exe", L"bootice.exe",
                                       L"bcdedit.dll", L"7z.exe",    L"iso.dll"};

// Rounds of looking for tools to end (a tool ended may have been about to
// start another).
constexpr int kKillRounds = 3;

bool IsHelperName(const wchar_t* name) {
  for (const wchar_t* tool : kHelperTools)
    if (_wcsicmp(name, tool) == 0) return true;
  return false;
}

std::wstring FolderOf(HANDLE process) {
  wchar_t image[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  if (!QueryFullProcessImageNameW(process, 0, image, &size)) return {};
  std::wstring folder(image, size);
  const size_t slash = folder.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

// Ends the helper tools found in one look; false when there were none.
bool EndHelperToolsOnce(const std::wstring& toolFolder, const std::wstring& simuFolder) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  bool found = false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (!IsHelperName(entry.szExeFile)) continue;
    UniqueHandle process(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (!process) continue;
    const std::wstring folder = FolderOf(process.get());
    if (_wcsicmp(folder.c_str(), toolFolder.c_str()) != 0 && _wcsicmp(folder.c_str(), simuFolder.c_str()) != 0)
      continue;
    StickLog(std::wstring(L"end ") + entry.szExeFile + L"\r\n");
    EndProgramTree(process.get());
    found = true;
  }
  return found;
}

}  // namespace

void SimulateBoot(const UsbStickChoice& stick) {
  if (!CheckStick(stick, stick.letter)) return;
  std::wstring parameters;
  if (!FormatCommandLine(parameters, L"-L . -m 512 -boot c -hda //./PhysicalDrive%d -std-vga -snapshot",
                         {stick.diskNumber}))
    return;
  const std::wstring simu = GetExeDirString() + L"\\simu";
  RunProcess((simu + L"\\qemu.exe").c_str(), parameters.c_str(), simu.c_str(), false);
}

void KillHelperTools() {
  Sleep(300);
  const std::wstring program = GetExeDirString();
  for (int round = 0; round < kKillRounds; ++round)
    if (!EndHelperToolsOnce(program + L"\\tool", program + L"\\simu")) break;
}
