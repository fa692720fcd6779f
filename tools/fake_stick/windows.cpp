// The window side of the fake ISO tool and the fake bootice: the ISO tool's
// write dialog ("TfrmUSBWrite", children superclassed from the standard
// controls as its own framework names them) and bootice's BCD editor. What
// is selected and clicked is written to "windows.log" beside the world.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/fake_stick/fake_stick.h"

namespace fake_stick {
namespace {

constexpr UINT kHang = WM_APP + 1;
constexpr UINT kDemo = WM_APP + 2;
constexpr UINT_PTR kProgressTimer = 1;

WNDPROC g_comboProc, g_staticProc, g_buttonProc;

// Forwards every message to the procedure of the standard class it was built from, so a TComboBox,
// TStaticText or TButton behaves exactly like a standard control and differs only in its class
// name.
LRESULT CALLBACK TComboBoxProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return CallWindowProcW(g_comboProc, w, m, wp, lp); }
LRESULT CALLBACK TStaticTextProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return CallWindowProcW(g_staticProc, w, m, wp, lp); }
LRESULT CALLBACK TButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return CallWindowProcW(g_buttonProc, w, m, wp, lp); }

// A class named as the tool's framework names it, working as a standard one.
void Superclass(const wchar_t* standard, const wchar_t* name, WNDPROC proc, WNDPROC* original) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  GetClassInfoExW(nullptr, standard, &wc);
  *original = wc.lpfnWndProc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

HFONT Font() {
  // A function-local static, so the font is created on the first call and then shared by every
  // control made through Child. The height of -12 asks for a character height of 12 units rather
  // than a cell height.
  static HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
  return font;
}

HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
  // A child window takes its control id through the menu argument, so the id is cast into that
  // slot. WM_COMMAND later reports this id.
  HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), TRUE);
  return c;
}

HWND Combo(HWND parent, const wchar_t* cls, const std::vector<std::wstring>& items, int selected, int x, int y,
           int w, int id) {
  // For a drop-down list, the height covers the opened list as well, so 200 sets how far the list
  // can drop, not the closed box.
  HWND c = Child(parent, cls, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, x, y, w, 200, id);
  for (const std::wstring& item : items) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  SendMessageW(c, CB_SETCURSEL, selected, 0);
  return c;
}

// Returns the text of the selected item, or an empty string when nothing is selected (CB_GETCURSEL
// gives -1). An item of 260 characters or more also comes back empty, because the zeroed buffer is
// never filled.
std::wstring ComboText(HWND combo) {
  const LRESULT i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (i < 0) return L"";
  wchar_t text[260] = {};
  if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) < 260) SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
  return text;
}

int Loop() {
  MSG msg;
  // Runs until WM_QUIT, which each window's WM_DESTROY posts. A GetMessageW failure (-1) also ends
  // the loop, because the test is "> 0".
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

// ---- The ISO tool ----

enum { kDrive = 101, kHide, kMode, kProgress, kFormat, kWrite, kAbort, kBack };

// State shared by RunIsoToolWindow, StartWrite and IsoToolProc. `target` is the drive letter read
// from the chosen entry, or 0 when that entry does not start with "(".
struct IsoTool {
  std::wstring iso, variant, demo;
  HWND dialog = nullptr, drive = nullptr, hide = nullptr, mode = nullptr, progress = nullptr, abort = nullptr;
  int percent = 0;
  wchar_t target = 0;
} g_iso;

void StartWrite(HWND dialog) {
  const std::wstring drive = ComboText(g_iso.drive);
  LogWindowEvent(L"iso.dll", L"click 写入 drive=" + drive + L" hide=" + ComboText(g_iso.hide) + L" mode=" +
                                 ComboText(g_iso.mode));
  // The no-confirm variant logs the click and then does nothing, and error-box shows only the
  // failure box. Neither starts a write.
  if (g_iso.variant == L"no-confirm") return;
  if (g_iso.variant == L"error-box") {
    MessageBoxW(dialog, L"写入失败：无法锁定设备。", L"错误", MB_OK | MB_ICONERROR);
    return;
  }
  // Takes the "(X:)" prefix of the entry, so "(P:) 7566 MB ..." puts "(P:)" into the question.
  const std::wstring question = L"警告！驱动器 " + drive.substr(0, 4) + L" 上的所有数据会丢失！\n确定继续吗？";
  const int answer = MessageBoxW(dialog, question.c_str(), L"提示", MB_YESNO | MB_ICONQUESTION);
  LogWindowEvent(L"iso.dll", answer == IDYES ? L"confirm 是" : L"confirm 否");
  if (answer != IDYES) return;
  // "(P:) ..." gives 'P'. An empty selection, or text not starting with "(", leaves target at 0.
  g_iso.target = drive.size() > 2 && drive[0] == L'(' ? drive[1] : 0;
  g_iso.percent = 0;
  EnableWindow(g_iso.abort, TRUE);
  // Progress advances on a 100 ms timer. The Abort button stays enabled until the timer reaches
  // 100.
  SetTimer(dialog, kProgressTimer, 100, nullptr);
}

void ShowPercent(int percent) {
  const std::wstring text = std::to_wstring(percent) + L".0%";
  SetWindowTextW(g_iso.progress, text.c_str());
}

LRESULT CALLBACK IsoToolProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COMMAND:
      if (LOWORD(wp) == kWrite && HIWORD(wp) == BN_CLICKED) StartWrite(w);
      // Abort is only logged. The timer keeps running and the write still completes.
      if (LOWORD(wp) == kAbort && HIWORD(wp) == BN_CLICKED) LogWindowEvent(L"iso.dll", L"click 终止");
      return 0;
    case WM_TIMER:
      // Each tick adds 20 and is capped at 100, so five ticks (about half a second) finish the
      // write. Only at 100 is the timer killed, the stick written through WriteIsoToStick and
      // "written (X:)" logged.
      g_iso.percent = std::min(100, g_iso.percent + 20);
      ShowPercent(g_iso.percent);
      if (g_iso.percent == 100) {
        KillTimer(w, kProgressTimer);
        WriteIsoToStick(g_iso.target, g_iso.iso);
        LogWindowEvent(L"iso.dll", L"written (" + std::wstring(1, g_iso.target) + L":)");
        EnableWindow(g_iso.abort, FALSE);
      }
      return 0;
    case kHang:
      // Blocks the window's own thread forever, so the dialog shows but never handles another
      // message.
      Sleep(INFINITE);
      return 0;
    case kDemo:
      // Puts the dialog into one fixed state named by `demo`, with no clicks needed: the confirm
      // box, the error box, 60% with Abort enabled, or 100% with Abort disabled.
      if (g_iso.demo == L"iso-confirm") {
        MessageBoxW(w, L"警告！驱动器 (P:) 上的所有数据会丢失！\n确定继续吗？", L"提示", MB_YESNO | MB_ICONQUESTION);
      } else if (g_iso.demo == L"iso-error") {
        MessageBoxW(w, L"写入失败：无法锁定设备。", L"错误", MB_OK | MB_ICONERROR);
      } else if (g_iso.demo == L"iso-progress" || g_iso.demo == L"iso-done") {
        ShowPercent(g_iso.demo == L"iso-done" ? 100 : 60);
        EnableWindow(g_iso.abort, g_iso.demo != L"iso-done");
      }
      return 0;
    // Logs "closed" before destroying the window. WM_DESTROY then ends Loop.
    case WM_CLOSE:
      LogWindowEvent(L"iso.dll", L"closed");
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

// The drive list, with the stick's entry where the variant puts it.
std::vector<std::wstring> DriveEntries(const std::wstring& variant) {
  // Used when the world file cannot be loaded or holds no USB disk with a letter. Otherwise the
  // first such disk in file order is used, with its size in MiB: for example, letter P, 7566 MiB
  // gives "(P:) 7566 MB <vendor> <product>".
  std::wstring stick = L"(P:) 7.4 GB Kingston DataTraveler";
  stick_world::World world;
  if (stick_world::Load(WorldPath(), &world))
    for (const stick_world::Disk& d : world.disks)
      if (d.usb && d.letter) {
        stick = L"(" + std::wstring(1, d.letter) + L":) " + std::to_wstring(d.sizeMiB) + L" MB " + d.vendor + L" " +
                d.product;
        break;
      }
  std::vector<std::wstring> entries = {L"(H:) 3.7 GB SD Card Reader", L"(K:) 14.6 GB SanDisk Cruzer"};
  if (variant == L"missing") return entries;
  // "index0" puts the stick first, "index2" puts it last of three, and any other variant puts it
  // in the middle.
  const size_t at = variant == L"index0" ? 0 : variant == L"index2" ? 2 : 1;
  entries.insert(entries.begin() + at, stick);
  return entries;
}

}  // namespace

int RunIsoToolWindow(const std::wstring& iso, const std::wstring& variant, const std::wstring& demo) {
  // The no-dialog variant waits 300 ms and returns without ever making a window.
  if (variant == L"no-dialog") {
    Sleep(300);
    return 0;
  }
  g_iso.iso = iso;
  g_iso.variant = variant;
  g_iso.demo = demo;
  // The superclasses must be registered before Child creates controls of these class names.
  Superclass(L"ComboBox", L"TComboBox", TComboBoxProc, &g_comboProc);
  Superclass(L"Static", L"TStaticText", TStaticTextProc, &g_staticProc);
  Superclass(L"Button", L"TButton", TButtonProc, &g_buttonProc);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = IsoToolProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"TfrmUSBWrite";
  RegisterClassExW(&wc);
  HWND d = CreateWindowExW(WS_EX_DLGMODALFRAME, L"TfrmUSBWrite", L"写入硬盘映像",
                           WS_POPUP | WS_CAPTION | WS_SYSMENU, 120, 120, 470, 300, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  g_iso.dialog = d;
  Child(d, L"TStaticText", L"硬盘驱动器:", 0, 16, 20, 90, 20, 0);
  // Entry 0 is preselected, which is the stick only under the index0 variant.
  g_iso.drive = Combo(d, L"TComboBox", DriveEntries(variant), 0, 110, 16, 330, kDrive);
  Child(d, L"TStaticText", L"隐藏启动分区:", 0, 16, 56, 90, 20, 0);
  g_iso.hide = Combo(d, L"TComboBox", {L"无", L"隐藏", L"高端隐藏"}, 0, 110, 52, 150, kHide);
  Child(d, L"TStaticText", L"写入方式:", 0, 16, 92, 90, 20, 0);
  // Index 2, "USB-HDD+", is preselected.
  g_iso.mode = Combo(d, L"TComboBox",
                     {L"USB-HDD", L"USB-ZIP", L"USB-HDD+", L"USB-ZIP+", L"USB-HDD+ v2", L"USB-ZIP+ v2", L"RAW"}, 2,
                     110, 88, 150, kMode);
  Child(d, L"TStaticText", L"完成比例:", 0, 16, 132, 90, 20, 0);
  // This is the static control that ShowPercent rewrites, for example to "60.0%".
  g_iso.progress = Child(d, L"TStaticText", L"0%", 0, 110, 132, 120, 20, kProgress);
  Child(d, L"TButton", L"格式化", BS_PUSHBUTTON, 30, 200, 90, 30, kFormat);
  Child(d, L"TButton", L"写入", BS_PUSHBUTTON, 130, 200, 90, 30, kWrite);
  g_iso.abort = Child(d, L"TButton", L"终止", BS_PUSHBUTTON, 230, 200, 90, 30, kAbort);
  Child(d, L"TButton", L"返回", BS_PUSHBUTTON, 330, 200, 90, 30, kBack);
  ShowWindow(d, SW_SHOW);
  // Posted messages wait in the queue and are handled once Loop starts, so the hang and the demo
  // state both come after the window is shown.
  if (variant == L"hung") PostMessageW(d, kHang, 0, 0);
  if (!demo.empty()) PostMessageW(d, kDemo, 0, 0);
  return Loop();
}

namespace {

// ---- bootice's BCD editor ----

enum { kType = 201, kDisk, kPartition, kTimeout, kSave, kCloseButton, kOk };

// State for the BCD editor. stickDisk numbers the stick's entry ("rm2:" by default) until
// RunBooticeWindow sets it.
struct Bootice {
  std::wstring store, variant, demo;
  uint32_t stickDisk = 2;
  HWND disk = nullptr, partition = nullptr;
} g_bootice;

std::vector<std::wstring> DiskEntries() {
  std::vector<std::wstring> entries = {L"HD0: WDC WD5000AAKX (465.8 GB)", L"rm3: Generic Card Reader (3.7 GB)"};
  if (g_bootice.variant == L"missing") return entries;
  // For example, stickDisk 3 gives "rm3: USB DISK 2.0 (7.4 GB)". It is placed by the same variant
  // rule as the ISO tool's drive list.
  const std::wstring stick = L"rm" + std::to_wstring(g_bootice.stickDisk) + L": USB DISK 2.0 (7.4 GB)";
  const size_t at = g_bootice.variant == L"index0" ? 0 : g_bootice.variant == L"index2" ? 2 : 1;
  entries.insert(entries.begin() + at, stick);
  return entries;
}

// Writes the chosen disk and partition texts to the store file, logs the save, and shows the modal
// success box. "saved box closed" is logged only after that box is dismissed.
void Save(HWND dialog) {
  const std::wstring line = L"bootice.edit disk=" + ComboText(g_bootice.disk) + L";partition=" +
                            ComboText(g_bootice.partition) + L"\n";
  fake_tool::WriteBytes(g_bootice.store, fake_tool::ToCodePage(CP_UTF8, line), true);
  LogWindowEvent(L"bootice.exe", L"save " + g_bootice.store);
  MessageBoxW(dialog, L"BCD 已成功保存！", L"*_*", MB_OK);
  LogWindowEvent(L"bootice.exe", L"saved box closed");
}

// A dialog procedure: returning TRUE marks a message as handled, and FALSE leaves it to the
// default dialog handling.
INT_PTR CALLBACK BooticeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_INITDIALOG: {
      SetWindowTextW(w, L"BCD (Boot Configuration Data) 编辑");
      Child(w, L"Static", L"BCD 文件:", 0, 16, 16, 80, 20, 0);
      // The no-combo variant builds only the BCD label and the three buttons. Its disk and
      // partition handles stay null.
      if (g_bootice.variant != L"no-combo") {
        Combo(w, L"ComboBox", {L"当前系统 BCD", L"其它 BCD 文件"}, 1, 100, 12, 300, kType);
        Child(w, L"Static", L"启动磁盘:", 0, 16, 52, 80, 20, 0);
        g_bootice.disk = Combo(w, L"ComboBox", DiskEntries(), 0, 100, 48, 300, kDisk);
        Child(w, L"Static", L"启动分区:", 0, 16, 88, 80, 20, 0);
        g_bootice.partition = Combo(w, L"ComboBox", {L"1:(NTFS, 7.3 GB)", L"2:(FAT32, 35 MB)"}, 0, 100, 84, 300,
                                    kPartition);
        Child(w, L"Static", L"超时:", 0, 16, 124, 80, 20, 0);
        Combo(w, L"ComboBox", {L"1", L"3", L"5"}, 0, 100, 120, 80, kTimeout);
      }
      Child(w, L"Button", L"保存当前系统设置", BS_PUSHBUTTON, 20, 170, 140, 30, kSave);
      Child(w, L"Button", L"确定", BS_PUSHBUTTON, 180, 170, 90, 30, kOk);
      Child(w, L"Button", L"关闭", BS_PUSHBUTTON, 290, 170, 90, 30, kCloseButton);
      if (!g_bootice.demo.empty()) PostMessageW(w, kDemo, 0, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (HIWORD(wp) == CBN_SELCHANGE && LOWORD(wp) == kDisk)
        LogWindowEvent(L"bootice.exe", L"disk " + ComboText(g_bootice.disk));
      if (HIWORD(wp) == CBN_SELCHANGE && LOWORD(wp) == kPartition)
        LogWindowEvent(L"bootice.exe", L"partition " + ComboText(g_bootice.partition));
      if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kSave) Save(w);
      // The Close button and IDCANCEL both log "close" and destroy the dialog. The OK button (kOk)
      // is not handled.
      if (HIWORD(wp) == BN_CLICKED && (LOWORD(wp) == kCloseButton || LOWORD(wp) == IDCANCEL)) {
        LogWindowEvent(L"bootice.exe", L"close");
        DestroyWindow(w);
      }
      return TRUE;
    case kDemo:
      if (g_bootice.demo == L"bootice-saved") MessageBoxW(w, L"BCD 已成功保存！", L"*_*", MB_OK);
      return TRUE;
    // Closing from the title bar destroys the dialog without logging "close".
    case WM_CLOSE:
      DestroyWindow(w);
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int RunBooticeWindow(const std::wstring& store, uint32_t stickDisk, const std::wstring& variant,
                     const std::wstring& demo) {
  if (variant == L"no-dialog") {
    Sleep(300);
    return 0;
  }
  g_bootice.store = store;
  g_bootice.variant = variant;
  g_bootice.demo = demo;
  g_bootice.stickDisk = stickDisk;
  // An empty dialog template; the controls are made in WM_INITDIALOG.
  struct {
    DLGTEMPLATE t;
    WORD menu, cls, title;
  } tmpl = {};
  tmpl.t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  tmpl.t.cx = 280;
  tmpl.t.cy = 150;
  // The template is passed with no parent, so the dialog is modeless and is driven by Loop. It
  // returns 3 if the dialog cannot be created.
  HWND d = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &tmpl.t, nullptr, BooticeProc, 0);
  if (!d) return 3;
  // Replaces the template's size, given in dialog units, with a fixed pixel size and position.
  SetWindowPos(d, nullptr, 140, 140, 430, 260, SWP_NOZORDER);
  ShowWindow(d, SW_SHOW);
  return Loop();
}

}  // namespace fake_stick
