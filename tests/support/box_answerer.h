// Answers a box of this process from another thread while the UI thread runs the box's modal
// loop: waits for the window, reads its state through the probe, clicks a control by name.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/window_messages.h"
#include "tests/support/ui_pump.h"
#include "tests/support/ui_state.h"

struct BoxFinder {
  const wchar_t* cls;
  const wchar_t* title;
  DWORD pid;
  HWND found = nullptr;
};

inline BOOL CALLBACK FindProcessWindow(HWND hwnd, LPARAM data) {
  auto* f = reinterpret_cast<BoxFinder*>(data);
  wchar_t text[256] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != f->pid || !IsWindowVisible(hwnd)) return TRUE;
  GetClassNameW(hwnd, text, 256);
  if (wcscmp(text, f->cls) != 0) return TRUE;
  GetWindowTextW(hwnd, text, 256);
  if (wcscmp(text, f->title) != 0) return TRUE;
  f->found = hwnd;
  return FALSE;
}

// A visible top-level window of that process, class and title; null when none shows within `capMs`.
inline HWND WaitForProcessWindow(DWORD pid, const wchar_t* cls, const wchar_t* title, DWORD capMs = 10000) {
  const DWORD start = GetTickCount();
  for (;;) {
    BoxFinder f{cls, title, pid};
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&f));
    if (f.found || GetTickCount() - start > capMs) return f.found;
    Sleep(20);
  }
}

inline BOOL CALLBACK CollectProcessBoxes(HWND hwnd, LPARAM data) {
  auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(data);
  wchar_t text[64] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != found->first || !IsWindowVisible(hwnd)) return TRUE;
  GetWindowTextW(hwnd, text, 64);
  if (wcscmp(text, L"Vardelo弹窗") == 0) found->second.push_back(hwnd);
  return TRUE;
}

// A visible box "Vardelo弹窗" of that process showing `control`, with the text `text` unless that is
// empty; null when none does within `capMs`. Tells apart boxes that open one after another.
inline HWND WaitForBoxShowing(DWORD pid, const std::wstring& control, const std::wstring& text = L"",
                              DWORD capMs = 10000) {
  for (DWORD start = GetTickCount();; Sleep(20)) {
    std::pair<DWORD, std::vector<HWND>> boxes(pid, {});
    EnumWindows(CollectProcessBoxes, reinterpret_cast<LPARAM>(&boxes));
    for (HWND w : boxes.second) {
      WindowState state;
      const ControlState* c = ReadWindowState(w, state) ? state.Find(control) : nullptr;
      if (c && (text.empty() || c->text == text)) return w;
    }
    if (GetTickCount() - start >= capMs) return nullptr;
  }
}

// Clicks a control of a skinned window by name; false when the window or control is not there.
inline bool ClickByName(HWND window, const std::wstring& name) {
  WindowState state;
  if (!ReadWindowState(window, state)) return false;
  const ControlState* c = state.Find(name);
  if (!c || !c->visible) return false;
  ClickAt(window, CenterOf(c->rc));
  return true;
}

// Starts a thread that answers the next boxes "Vardelo弹窗" of this process in turn: for each it
// keeps the box's state and clicks the next of `controls`, then waits for the box to go. Join it
// after the boxes' modal runs.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::vector<std::wstring> controls)
      : thread_([this, controls] {
          for (const std::wstring& control : controls) {
            HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗");
            WindowState state;
            if (!box || !ReadWindowState(box, state)) return;
            states.push_back(state);
            if (!ClickByName(box, control)) return;
            while (IsWindow(box)) Sleep(10);
            ++answered;
          }
        }) {}
  ~BoxAnswerer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // The text of a control in the n-th box answered ("<none>" when there is no such box or control).
  std::wstring Text(size_t box, const std::wstring& control) const {
    if (box >= states.size() || !states[box].Find(control)) return L"<none>";
    return states[box].Find(control)->text;
  }

  std::vector<WindowState> states;
  std::atomic<int> answered{0};

 private:
  std::thread thread_;
};

// The visible boxes "Vardelo弹窗" of this process.
inline std::vector<HWND> ProcessBoxes() {
  std::pair<DWORD, std::vector<HWND>> boxes(GetCurrentProcessId(), {});
  EnumWindows(CollectProcessBoxes, reinterpret_cast<LPARAM>(&boxes));
  return boxes.second;
}

// The text of a control of a box ("<none>" when it has no such control).
inline std::wstring BoxText(HWND box, const std::wstring& control) {
  WindowState state;
  const ControlState* c = ReadWindowState(box, state) ? state.Find(control) : nullptr;
  return c ? c->text : L"<none>";
}

// When a step did not come: the boxes of this process close without their questions
// (WM_CLOSE_NOASK), so that the test fails instead of waiting.
inline void CloseProcessBoxes() {
  for (HWND w : ProcessBoxes()) PostMessageW(w, WM_CLOSE_NOASK, 0, 0);
}
