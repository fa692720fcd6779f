// The real program run as a child process by a test: its files laid out in a folder of the
// test's own, one run with the window probe on, waited for and driven through its windows with
// tools/uidriver.exe and the probe. A run still going at the end of a test ends through its
// windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/box_answerer.h"
#include "tests/support/file_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"
#include "tests/support/ui_driver.h"
#include "tests/support/ui_state.h"

// The folder of the test program (build\bin).
inline std::wstring TestProgramFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  return folder.erase(folder.find_last_of(L'\\'));
}

// Lays out the shipped program (build\dist) in `folder`: Vardelo.exe (a copy of `exe` when given),
// DuiLib.dll, xldl.dll unless `withEngine` is false, and the skin.
inline void InstallProgram(const std::wstring& folder, bool withEngine = true, const std::wstring& exe = L"") {
  namespace fs = boost::filesystem;
  const fs::path dist = fs::path(TestProgramFolder()) / L".." / L"dist";
  fs::copy_file(exe.empty() ? dist / L"Vardelo.exe" : fs::path(exe), fs::path(folder) / L"Vardelo.exe",
                fs::copy_options::overwrite_existing);
  std::vector<std::wstring> files = {L"DuiLib.dll"};
  if (withEngine) files.push_back(L"xldl.dll");
  for (const std::wstring& name : files)
    fs::copy_file(dist / name, fs::path(folder) / name, fs::copy_options::overwrite_existing);
  fs::create_directories(fs::path(folder) / L"skin");
  for (fs::recursive_directory_iterator it(dist / L"skin"), end; it != end; ++it) {
    const fs::path target = fs::path(folder) / L"skin" / fs::relative(it->path(), dist / L"skin");
    if (fs::is_directory(it->path())) fs::create_directories(target);
    else fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
  }
}

// The program's config.ini: statistics to `statsHost`, the catalogue from `catalogHost` (empty:
// the test server); `moreConfig`: lines added to the end.
inline void WriteProgramConfig(const std::wstring& folder, const std::string& statsHost,
                               const std::string& catalogHost = "", const std::string& moreConfig = "") {
  WriteFileAt(folder + L"\\config.ini", "[service]\r\nstats_host=" + statsHost + "\r\ncatalog_host=" +
                                            (catalogHost.empty() ? testserver::Address() : catalogHost) +
                                                "\r\n" + moreConfig);
}

// The test prefix's scratch fixed drive (a folder of the prefix): an ordinary data drive, neither
// the system drive nor a USB disk. A program run by a test lies there or on the system drive, never
// on Z: (the host's root folder), since some of its steps write at its drive's root.
constexpr wchar_t kScratchDataDrive[] = L"D:\\";

// A copy of the shipped program (build\dist) in a folder of its own, removed afterwards: on the
// scratch data drive D: or under the temp folder (C:, the system drive).
class ProgramFolder {
 public:
  enum Drive { kDataDrive, kSystemDrive };

  // `catalogHost` empty: the test server. `moreConfig`: lines added to config.ini.
  ProgramFolder(Drive drive, const std::string& statsHost, bool withEngine = true, const std::string& catalogHost = "",
                const std::string& moreConfig = "")
      : folder_(drive == kDataDrive ? kScratchDataDrive : L"") {
    InstallProgram(folder_.path(), withEngine);
    WriteProgramConfig(folder_.path(), statsHost, catalogHost, moreConfig);
  }
  std::wstring Exe() const { return folder_ / L"Vardelo.exe"; }
  const std::wstring& Path() const { return folder_.path(); }
  // A file of `bytes` bytes below the folder.
  void AddFile(const std::wstring& name, size_t bytes) const { WriteLargeFile(folder_ / name, bytes); }

 private:
  TempFolder folder_;
};

// One run of Vardelo.exe, with the window probe on. A run still going at the end of a test is
// ended through its windows (boxes closed, the main window closed without the quit question).
class Program {
 public:
  // A process already running (one the program started), known by its id.
  explicit Program(DWORD pid) {
    pi_.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    pi_.dwProcessId = pid;
  }
  explicit Program(const ProgramFolder& folder) : Program(folder.Exe(), folder.Path()) {}
  // `exe` started in `folder`; `environment` (a block as CreateProcessW takes it, wide) replaces
  // the test's own when given. The probe is on either way.
  Program(const std::wstring& exe, const std::wstring& folder, const std::wstring& environment = L"") {
    SetEnvironmentVariableW(L"VARDELO_UI_PROBE", L"1");
    std::wstring env = environment;
    if (!env.empty()) {
      env.pop_back();  // the block's closing zero
      env += L"VARDELO_UI_PROBE=1";
      env.append(2, L'\0');
    }
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW si = {sizeof(si)};
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, env.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                       env.empty() ? nullptr : &env[0], folder.c_str(), &si, &pi_))
      CloseHandle(pi_.hThread);
  }
  ~Program() {
    if (!pi_.hProcess) return;
    for (int round = 0; round < 40 && Running(); ++round) {
      for (HWND w : Windows()) {
        wchar_t title[64] = {};
        GetWindowTextW(w, title, 64);
        PostMessageW(w, WM_CLOSE, wcscmp(title, L"Vardelo") == 0 ? 2 : 0, 0);
      }
      WaitForSingleObject(pi_.hProcess, 500);
    }
    if (Running()) {
      ADD_FAILURE() << "Vardelo.exe did not end through its windows";
      TerminateProcess(pi_.hProcess, 99);  // the test's last resort, never the program's way
    }
    CloseHandle(pi_.hProcess);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return pi_.hProcess != nullptr; }
  DWORD Pid() const { return pi_.dwProcessId; }
  bool Running() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit code once the program ended within `capMs`; 999 while it runs.
  DWORD WaitForExit(DWORD capMs = 30000) const {
    DWORD code = 999;
    if (WaitForSingleObject(pi_.hProcess, capMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }
  // A visible window of the program with that class and title, waited for.
  HWND Wait(const wchar_t* cls, const wchar_t* title, DWORD capMs = 20000) const {
    return WaitForProcessWindow(Pid(), cls, title, capMs);
  }
  // The main window once it shows (the notice has the same class and title).
  HWND WaitForMainWindow(WindowState& state) const {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 20000) {
      HWND w = Wait(L"XMLWnd", L"Vardelo", 1000);
      if (w && ReadWindowState(w, state) && state.Find(L"tabUI")) return w;
      Sleep(50);
    }
    return nullptr;
  }
  // Clicks a control by name with the driver.
  DriverRun Click(const std::wstring& title, const std::wstring& control) const {
    return RunDriver(L"--pid " + std::to_wstring(Pid()) + L" click XMLWnd " + title + L" " + control);
  }
  // Clicks at a point of the client area of the program's window of that title with the driver,
  // which posts the press and the release together.
  DriverRun ClickAt(const std::wstring& title, POINT pt) const {
    return RunDriver(L"--pid " + std::to_wstring(Pid()) + L" clickat XMLWnd " + title + L" " + std::to_wstring(pt.x) +
                     L" " + std::to_wstring(pt.y));
  }
  // Posts a message to the program's window of that title with the driver.
  DriverRun Post(const std::wstring& title, UINT message, WPARAM wParam, LPARAM lParam) const {
    return RunDriver(L"--pid " + std::to_wstring(Pid()) + L" post XMLWnd " + title + L" " +
                     std::to_wstring(message) + L" " + std::to_wstring(wParam) + L" " + std::to_wstring(lParam));
  }
  // Passes the start-up notice once its button can be used.
  bool PassNotice() const {
    HWND notice = Wait(L"XMLWnd", L"Vardelo");
    for (DWORD start = GetTickCount(); notice && GetTickCount() - start < 15000; Sleep(100)) {
      WindowState state;
      if (!ReadWindowState(notice, state)) return false;
      const ControlState* button = state.Find(L"btnIKnow");
      if (!button) return state.Find(L"tabUI") != nullptr;  // no notice at this start
      if (button->enabled) return Click(L"Vardelo", L"btnIKnow").exitCode == 0;
    }
    return false;
  }
  // Past the notice to the main window, once its check has ended; null when it does not get there.
  HWND WaitForCheckedMainWindow(WindowState& main) const {
    if (!PassNotice()) return nullptr;
    HWND frame = WaitForMainWindow(main);
    if (!frame || !WaitForState(frame, [](const WindowState& s) { return s.Find(L"btnCheckNext")->enabled; }, main))
      return nullptr;
    return frame;
  }
  // The window's state once `done` holds for it (waited up to `capMs`); false when it never did.
  template <class Done>
  bool WaitForState(HWND window, Done done, WindowState& state, DWORD capMs = 30000) const {
    for (DWORD start = GetTickCount(); GetTickCount() - start < capMs; Sleep(100))
      if (ReadWindowState(window, state) && done(state)) return true;
    return false;
  }

 private:
  static BOOL CALLBACK Collect(HWND hwnd, LPARAM data) {
    auto* self = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == self->first && IsWindowVisible(hwnd)) self->second.push_back(hwnd);
    return TRUE;
  }
  std::vector<HWND> Windows() const {
    std::pair<DWORD, std::vector<HWND>> found(pi_.dwProcessId, {});
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&found));
    return found.second;
  }

  PROCESS_INFORMATION pi_ = {};
};
