// Helpers for tests that open windows: pump messages until a condition holds.
#pragma once

#include <windows.h>

#include <functional>

// Dispatches messages until `done` holds or `capMs` passed; true when it held.
inline bool PumpUntil(const std::function<bool()>& done, DWORD capMs = 10000) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount() - start > capMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// Dispatches what is queued now (and what that queues in turn, a few rounds).
inline void PumpPending() {
  for (int round = 0; round < 5; ++round) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// A left click at a client point, as the mouse would deliver it.
inline void ClickAt(HWND window, POINT pt) {
  const LPARAM pos = MAKELPARAM(pt.x, pt.y);
  PostMessageW(window, WM_MOUSEMOVE, 0, pos);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, pos);
  PostMessageW(window, WM_LBUTTONUP, 0, pos);
}

inline POINT CenterOf(const RECT& rc) { return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }
