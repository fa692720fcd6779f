#include "usbmaker/tool_windows.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <thread>

#include "core/handle.h"
#include "core/text.h"
#include "usbmaker/boot_files.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/usb_cancel.h"

const wchar_t kIsoToolClass[] = L"TfrmUSBWrite";
const wchar_t kIsoToolTitle[] = L"写入硬盘映像";
const wchar_t kDialogClass[] = L"#32770";
const wchar_t kIsoToolConfirmTitle[] = L"提示";
const wchar_t kBooticeBcdTitle[] = L"BCD (Boot Configuration Data) 编辑";
const wchar_t kBooticeSavedTitle[] = L"*_*";

namespace {

// A window that does not answer a message within this time is taken as hung.
constexpr UINT kAnswerMs = 1000;
// The longest wait for one of the tool's windows to appear (at most half the
// run's limit, so that the tool is asked to close before its run is ended).
constexpr DWORD kWindowWaitMs = 60 * 1000;
constexpr DWORD kPollMs = 100;
// How long a tool asked to close may take before its run is ended.
constexpr DWORD kCloseGraceMs = 2000;

uint64_t FileTimeValue(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

uint64_t Now() {
  FILETIME t;
  GetSystemTimeAsFileTime(&t);
  return FileTimeValue(t);
}

// A window of a program whose image lies in `folder` and that was started
// at `startedAfter` or later.
bool IsToolFolderWindow(HWND window, const std::wstring& folder, uint64_t startedAfter) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return false;
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user) || FileTimeValue(created) < startedAfter)
    return false;
  wchar_t image[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  if (!QueryFullProcessImageNameW(process.get(), 0, image, &size)) return false;
  std::wstring imageFolder(image, size);
  const size_t slash = imageFolder.find_last_of(L'\\');
  imageFolder.erase(slash == std::wstring::npos ? 0 : slash);
  return _wcsicmp(imageFolder.c_str(), folder.c_str()) == 0;
}

// Posts WM_CLOSE to every write dialog that a program of the tool folder
// still shows (left by an earlier run or start).
BOOL CALLBACK CloseLeftIsoDialog(HWND window, LPARAM param) {
  const std::wstring& folder = *reinterpret_cast<const std::wstring*>(param);
  wchar_t cls[200] = {}, title[200] = {};
  GetClassNameW(window, cls, 200);
  InternalGetWindowText(window, title, 200);
  if (std::wcscmp(cls, kIsoToolClass) == 0 && std::wcscmp(title, kIsoToolTitle) == 0 &&
      IsToolFolderWindow(window, folder, 0))
    PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// One run of a tool whose windows are driven: what tells its windows from
// others', and the events between the thread that runs the tool and the
// thread that drives it.
class DrivenRun {
 public:
  explicit DrivenRun(StickRun kind)
      : folder_(StickToolFolder()),
        started_(Now()),
        deadline_(GetTickCount() + std::min<DWORD>(StickRunLimit(kind) / 2, kWindowWaitMs)),
        giveUp_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        ended_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  HANDLE giveUp() const { return giveUp_.get(); }
  // The tool's run is over (the runner's side).
  void SetEnded() { SetEvent(ended_.get()); }
  // The driver gives up: the tool, asked to close, is given a moment to
  // end by itself, then the run is ended.
  void GiveUp() {
    Pause(kCloseGraceMs);
    SetEvent(giveUp_.get());
  }
  bool hung() const { return hung_; }

  // A window of a program of the tool folder started after this run began.
  bool Owns(HWND window) const { return IsToolFolderWindow(window, folder_, started_); }

  // Waits for a shown top-level window of this run with that class and
  // title (a window is shown once its controls are made). Null when the run
  // ends, is cancelled or given up, or the wait passes its bound.
  HWND WaitForWindow(const wchar_t* cls, const wchar_t* title) {
    for (;;) {
      HWND found = Find(cls, title);
      if (found) return found;
      if (!Pause(kPollMs) || GetTickCount() - deadline_ < 0x80000000u) return nullptr;
    }
  }

  // Sleeps; false when the run ended, was cancelled or given up meanwhile.
  bool Pause(DWORD ms) {
    const HANDLE events[] = {g_usbCancel.Event(), ended_.get(), giveUp_.get()};
    return WaitForMultipleObjects(3, events, FALSE, ms) == WAIT_TIMEOUT;
  }

  bool TimeLeft() const { return GetTickCount() - deadline_ >= 0x80000000u; }

  // SendMessageTimeoutW: a tool that does not answer is marked hung, and
  // nothing more is sent to it. A window that has gone answers 0.
  LRESULT Send(HWND window, UINT message, WPARAM w, LPARAM l) {
    DWORD_PTR result = 0;
    if (hung_) return 0;
    if (!SendMessageTimeoutW(window, message, w, l, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerMs, &result)) {
      if (IsWindow(window)) hung_ = true;
      return 0;
    }
    return static_cast<LRESULT>(result);
  }

  std::wstring Text(HWND window) {
    wchar_t text[200] = {};
    Send(window, WM_GETTEXT, 200, reinterpret_cast<LPARAM>(text));
    return text;
  }

 private:
  struct Search {
    const DrivenRun* run;
    const wchar_t* cls;
    const wchar_t* title;
    HWND found;
  };
  static BOOL CALLBACK Match(HWND window, LPARAM param) {
    Search* s = reinterpret_cast<Search*>(param);
    wchar_t cls[200] = {}, title[200] = {};
    GetClassNameW(window, cls, 200);
    if (std::wcscmp(cls, s->cls) != 0) return TRUE;
    InternalGetWindowText(window, title, 200);
    if (std::wcscmp(title, s->title) != 0 || !IsWindowVisible(window) || !s->run->Owns(window)) return TRUE;
    s->found = window;
    return FALSE;
  }
  HWND Find(const wchar_t* cls, const wchar_t* title) const {
    Search s = {this, cls, title, nullptr};
    EnumWindows(Match, reinterpret_cast<LPARAM>(&s));
    return s.found;
  }

  std::wstring folder_;
  uint64_t started_;
  DWORD deadline_;
  UniqueHandle giveUp_;
  UniqueHandle ended_;
  bool hung_ = false;
};

std::wstring ClassOf(HWND window) {
  wchar_t cls[200] = {};
  GetClassNameW(window, cls, 200);
  return cls;
}

bool Has(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// Runs `body` on its own thread beside the tool run, which ends when the
// tool ends, the thread gives up or the job is cancelled; the thread is
// joined before this returns. False when the run did not end by itself.
template <typename Body>
bool RunDriven(DrivenRun& run, StickRun kind, const wchar_t* format, Body body) {
  std::thread driver(body);
  const std::wstring folder = StickToolFolder();
  const bool ended = RunStickCommand(kind, L"cmd", folder.c_str(), format, {}, {run.giveUp()});
  run.SetEnded();
  driver.join();
  return ended;
}

// ---- The ISO tool ----

struct IsoToolState {
  DrivenRun* run;
  const UsbStickChoice* stick;
  wchar_t letter;  // the drive to write to; 0 once the drive list was handled
  bool driveSelected = false;
  HWND writeButton = nullptr;
  HWND abortButton = nullptr;
  HWND progressText = nullptr;
  HWND hideCombo = nullptr;
};

BOOL CALLBACK EnumIsoToolChildProc(HWND window, LPARAM param) {
  IsoToolState& s = *reinterpret_cast<IsoToolState*>(param);
  DrivenRun& run = *s.run;
  const std::wstring text = run.Text(window);
  const std::wstring cls = ClassOf(window);
  if (Has(cls, L"Button") && Has(text, L"终止")) s.abortButton = window;
  if (Has(cls, L"Button") && Has(text, L"写入")) s.writeButton = window;
  if (Has(cls, L"Button") && Has(text, L"是")) run.Send(window, BM_CLICK, 0, 0);
  if (Has(cls, L"TStaticText") && Has(text, L"0%")) s.progressText = window;
  if (Has(cls, L"TComboBox") && Has(text, L"无")) s.hideCombo = window;
  if (Has(cls, L"TComboBox") && Has(text, L"USB-HDD+")) {
    if (run.Send(window, CB_SETCURSEL, 4, 0) == 4 && s.hideCombo) {
      const LRESULT added = run.Send(s.hideCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"深度隐藏"));
      run.Send(s.hideCombo, CB_SETCURSEL, added, 0);
    }
  }
  if (Has(cls, L"TComboBox") && Has(text, L"(") && s.letter) {
    // The stick's entry, wherever it stands; selected and read back. An
    // unlisted stick is never written.
    const wchar_t wanted[] = {L'(', s.letter, L':', 0};
    const LRESULT index = run.Send(window, CB_FINDSTRING, 200, reinterpret_cast<LPARAM>(wanted));
    if (index >= 0) {
      run.Send(window, CB_SETCURSEL, index, 0);
      wchar_t entry[260] = {};
      if (run.Send(window, CB_GETCURSEL, 0, 0) == index &&
          run.Send(window, CB_GETLBTEXTLEN, index, 0) < 260) {
        run.Send(window, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(entry));
        s.driveSelected = std::wcsncmp(entry, wanted, 3) == 0;
      }
    }
    s.letter = 0;
  }
  return TRUE;
}

// Drives one write; true when the tool reported it done.
bool IsoToolWriteThread(IsoToolState& s) {
  DrivenRun& run = *s.run;
  const HWND dialog = run.WaitForWindow(kIsoToolClass, kIsoToolTitle);
  if (!dialog) return false;
  EnumChildWindows(dialog, EnumIsoToolChildProc, reinterpret_cast<LPARAM>(&s));
  Sleep(100);
  ShowWindowAsync(dialog, SW_SHOW);
  ShowWindowAsync(dialog, SW_HIDE);
  bool written = false;
  if (!s.driveSelected || !s.writeButton || run.hung()) {
    StickLog(L"failed write \n");
  } else if (CheckStick(*s.stick, s.stick->letter)) {
    PostMessageW(s.writeButton, BM_CLICK, 0, 0);
    StickLog(L"b1\n");
    const HWND box = run.WaitForWindow(kDialogClass, kIsoToolConfirmTitle);
    if (box && run.Pause(100) && CheckStick(*s.stick, s.stick->letter)) {
      EnumChildWindows(box, EnumIsoToolChildProc, reinterpret_cast<LPARAM>(&s));
      StickLog(L"start write \n");
      run.Pause(100);
      std::wstring progress = s.progressText ? run.Text(s.progressText) : std::wstring();
      while (!progress.empty() && !run.hung() && run.TimeLeft()) {
        if (g_usbCancel.IsSet()) break;
        progress = progress.substr(0, progress.find(L'.'));
        if (progress == L"100") Sleep(1000);
        if (s.abortButton && (GetWindowLongW(s.abortButton, GWL_STYLE) & WS_DISABLED)) {
          written = true;
          break;
        }
        if (!run.Pause(300)) break;
        progress = run.Text(s.progressText);
      }
    }
  }
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  return written;
}

// ---- bootice ----

struct BooticeState {
  DrivenRun* run;
  int diskNumber = -1;
  HWND dialog = nullptr;
  HWND diskCombo = nullptr;
  HWND partitionCombo = nullptr;
  HWND saveButton = nullptr;
  HWND closeButton = nullptr;
  HWND okButton = nullptr;
  int combos = 0;
};

BOOL CALLBACK EnumBooticeChildProc(HWND window, LPARAM param) {
  BooticeState& s = *reinterpret_cast<BooticeState*>(param);
  const std::wstring text = s.run->Text(window);
  const std::wstring cls = ClassOf(window);
  if (Has(cls, L"ComboBox") && s.combos < 4) {
    ++s.combos;
    StickLog(L"c--" + std::to_wstring(s.combos) + L"\n");
    if (s.combos == 2) {
      s.diskCombo = window;
      StickLog(L"启动盘");
    } else if (s.combos == 3) {
      Sleep(100);
      s.partitionCombo = window;
      StickLog(L"\n--启动分区--\n");
    }
  }
  if (Has(cls, L"Button")) {
    if (Has(text, L"保存当前系统设置")) {
      s.saveButton = window;
      StickLog(L"--Find保存\n");
    } else if (Has(text, L"关闭")) {
      s.closeButton = window;
      StickLog(L"--Find关闭\n");
    } else if (Has(text, L"确定")) {
      s.okButton = window;
      StickLog(L"--Find确定\n");
    }
  }
  return TRUE;
}

void KeyStroke(DrivenRun& run, HWND window, UINT key) {
  run.Send(window, WM_KEYDOWN, key, 0);
  Sleep(100);
  run.Send(window, WM_KEYUP, key, 0);
}

// Points the dialog at the stick and saves; true when bootice confirmed.
bool DriveBooticeBcdDialog(BooticeState& s, const std::wstring& store) {
  DrivenRun& run = *s.run;
  if (!s.diskCombo || !s.partitionCombo || !s.saveButton || !s.closeButton) return false;
  const std::wstring disk = L"rm" + std::to_wstring(s.diskNumber) + L":";
  StickLog(L"b-" + disk + L"\n");
  const LRESULT index = run.Send(s.diskCombo, CB_FINDSTRING, 200, reinterpret_cast<LPARAM>(disk.c_str()));
  // The entry is reached by a keystroke from the one before it, as a user
  // would; at the top of the list there is none.
  if (index <= 0) return false;
  StickLog(L"b3\n");
  run.Send(s.diskCombo, CB_SETCURSEL, index - 1, 0);
  run.Send(s.diskCombo, WM_SETFOCUS, 0, 0);
  KeyStroke(run, s.diskCombo, VK_DOWN);
  if (run.Send(s.diskCombo, CB_GETCURSEL, 0, 0) != index) return false;
  const LRESULT added = run.Send(s.partitionCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"3:("));
  run.Send(s.partitionCombo, CB_SETCURSEL, added, 0);
  run.Send(s.partitionCombo, WM_SETFOCUS, 0, 0);
  KeyStroke(run, s.partitionCombo, VK_UP);
  KeyStroke(run, s.partitionCombo, VK_UP);
  if (run.hung()) return false;
  PostMessageW(s.saveButton, BM_CLICK, 0, 0);
  const HWND box = run.WaitForWindow(kDialogClass, kBooticeSavedTitle);
  if (!box) return false;
  StickLog(L"waitA--ok?");
  const HWND ok = FindWindowExW(box, nullptr, L"Button", L"确定");
  StickLog(L"ok--" + std::to_wstring(reinterpret_cast<uintptr_t>(ok) != 0) + L"\n");
  StickLog(ok ? L"\n----ok set---\n" : L"\n----ok error---\n");
  run.Send(box, WM_CLOSE, 0, 0);
  StickLog(L"--关闭\n");
  run.Send(s.closeButton, BM_CLICK, 0, 0);
  StickLog(L"\n----" + store + L"-----\n");
  return ok != nullptr && !run.hung();
}

bool BooticeWindowThread(BooticeState& s, const std::wstring& store) {
  DrivenRun& run = *s.run;
  s.dialog = run.WaitForWindow(kDialogClass, kBooticeBcdTitle);
  if (!s.dialog) return false;
  ShowWindowAsync(s.dialog, SW_SHOW);
  ShowWindowAsync(s.dialog, SW_HIDE);
  Sleep(300);
  ShowWindowAsync(s.dialog, SW_HIDE);
  EnumChildWindows(s.dialog, EnumBooticeChildProc, reinterpret_cast<LPARAM>(&s));
  const bool saved = DriveBooticeBcdDialog(s, store);
  if (!saved) PostMessageW(s.dialog, WM_CLOSE, 0, 0);
  return saved;
}

}  // namespace

bool WriteImageWithIsoTool(const UsbStickChoice& stick) {
  const std::wstring folder = StickToolFolder();
  const std::wstring iso = StickToolFile(L"Uiso.iso");
  // Built when missing; a Uiso.iso there is whole (it takes that name only after a build that
  // ended by itself with the boot stores in it). The stores are not edited for a stick yet.
  if (GetFileAttributesW(iso.c_str()) == INVALID_FILE_ATTRIBUTES && !(UnpackBootFiles() && BuildBootIso(false)))
    return false;
  if (GetFileAttributesW(StickToolFile(L"iso.dll").c_str()) == INVALID_FILE_ATTRIBUTES) {
    StickLog(L"not find iso.dll file\r\n");
    return false;
  }
  EnumWindows(CloseLeftIsoDialog, reinterpret_cast<LPARAM>(&folder));
  if (g_usbCancel.IsSet() || !CheckStick(stick, stick.letter)) return false;
  DrivenRun run(StickRun::kIsoTool);
  IsoToolState state;
  state.run = &run;
  state.stick = &stick;
  state.letter = static_cast<wchar_t>(towupper(stick.letter));
  bool written = false;
  RunDriven(run, StickRun::kIsoTool, L"/c iso.dll -ini Uiso.iso -writeusb", [&] {
    written = IsoToolWriteThread(state);
    if (!written) run.GiveUp();
  });
  return written;
}

bool EditUsbBcdWithBootice(const UsbStickChoice& stick, wchar_t letter) {
  static const struct {
    const wchar_t* command;
    const wchar_t* store;
  } kStores[] = {
      {L"/c bootice.exe /edit_bcd /easymode /file=kqd\\boot\\bcd", L"kqd\\boot\\bcd"},
      {L"/c bootice.exe /edit_bcd /easymode /file=kqd\\efi\\microsoft\\boot\\bcd", L"kqd\\efi\\microsoft\\boot\\bcd"},
  };
  for (const auto& store : kStores) {
    DrivenRun run(StickRun::kBootice);
    BooticeState state;
    state.run = &run;
    state.diskNumber = static_cast<int>(stick.diskNumber);
    StickLog(L"parame inited\n");
    if (g_usbCancel.IsSet()) return false;
    bool saved = false;
    RunDriven(run, StickRun::kBootice, store.command, [&] {
      saved = BooticeWindowThread(state, store.store);
      if (!saved) run.GiveUp();
    });
    if (!saved) return false;
  }
  return true;
}
