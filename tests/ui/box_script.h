// A box of the program run modally over an owner window on the test's thread, while a script on a
// second thread drives it as a user would: reads its state through the probe, clicks its controls
// with mouse messages and sends it messages.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ui_pump.h"
#include "tests/support/ui_state.h"
#include "ui/xml_wnd.h"

// What a stand-in was asked, in order; written on the UI thread, read from either.
class CallLog {
 public:
  void Record(const std::wstring& call) {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.push_back(call);
  }
  std::vector<std::wstring> Calls() const {
    std::lock_guard<std::mutex> lock(lock_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::wstring> calls_;
};

// The window boxes are opened over. A marker posted to it (kSettled) sets its event once the
// thread has handled it, and with it everything posted to the thread's windows before.
class BoxOwnerWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kSettled = WM_APP + 77;
  BoxOwnerWnd() : settled_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~BoxOwnerWnd() override { CloseHandle(settled_); }
  const wchar_t* GetWindowClassName() const override { return L"BoxOwnerWnd"; }
  DuiLib::CDuiString GetSkinFile() override {
    return DuiLib::CDuiString(L"<Window size=\"700,460\"><VerticalLayout bkcolor=\"#FFFFFFFF\" /></Window>");
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    if (uMsg == kSettled) {
      SetEvent(settled_);
      bHandled = TRUE;
    }
    return 0;
  }
  HANDLE SettledEvent() const { return settled_; }

 private:
  HANDLE settled_;
};

// The driving side, on the script's thread.
class BoxDriver {
 public:
  BoxDriver(HWND box, HWND owner, HANDLE settled) : box_(box), owner_(owner), settled_(settled) {}
  HWND Window() const { return box_; }
  bool IsOpen() const { return IsWindow(box_) != FALSE; }

  WindowState State() const {
    WindowState state;
    ReadWindowState(box_, state);
    return state;
  }
  // A control's state; an empty record when the control is missing.
  ControlState Control(const std::wstring& name) const {
    const WindowState state = State();
    const ControlState* c = state.Find(name);
    return c ? *c : ControlState();
  }
  // The page "tab" shows, -1 when it cannot be read.
  int Page() const {
    const ControlState tab = Control(L"tab");
    return tab.value.empty() ? -1 : _wtoi(tab.value.c_str());
  }
  std::wstring Title() const { return Control(L"labTitle").text; }

  // Clicks the first visible control of that name and waits until the box has handled it.
  bool Click(const std::wstring& name) const {
    const WindowState state = State();
    for (const ControlState& c : state.controls) {
      if (c.name != name || !c.visible) continue;
      ClickAt(box_, CenterOf(c.rc));
      Settle();
      return true;
    }
    return false;
  }
  // The title-bar close.
  bool CloseByTitleBar() const { return Click(L"closebtn"); }

  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return SendMessageW(box_, message, wParam, lParam);
  }
  void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    PostMessageW(box_, message, wParam, lParam);
    Settle();
  }

  // Waits until `done` holds or `capMs` passed; true when it held.
  static bool WaitFor(const std::function<bool()>& done, DWORD capMs = 10000) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > capMs) return false;
      Sleep(20);
    }
    return true;
  }
  bool WaitForClosed(DWORD capMs = 10000) const {
    return WaitFor([this] { return !IsOpen(); }, capMs);
  }

 private:
  // Waits until what was posted to the box has been handled, and what that posted in turn.
  void Settle() const {
    for (int round = 0; round < 3; ++round) {
      PostMessageW(owner_, BoxOwnerWnd::kSettled, 0, 0);
      WaitForSingleObject(settled_, 5000);
    }
  }

  HWND box_;
  HWND owner_;
  HANDLE settled_;
};

// Creates `box` over `owner` with the box caption and runs it modally on this thread while
// `script` drives it from another. A box the script leaves open is closed without its questions
// (WM_CLOSE_NOASK). Returns the modal result.
inline UINT RunBoxWithScript(BoxOwnerWnd& owner, CXMLWnd& box, const std::function<void(BoxDriver&)>& script) {
  if (!box.Create(owner.GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT)) {
    ADD_FAILURE() << "the box could not be created";
    return 0;
  }
  const HWND hwnd = box.GetHWND();
  std::atomic<bool> scriptDone{false};
  std::thread driver([hwnd, &owner, &script, &scriptDone] {
    BoxDriver d(hwnd, owner.GetHWND(), owner.SettledEvent());
    script(d);
    if (d.IsOpen()) PostMessageW(hwnd, WM_CLOSE_NOASK, 0, 0);
    scriptDone = true;
  });
  const UINT result = ShowModalWithMask(&box);
  // The script may still wait for its last messages to be handled.
  PumpUntil([&] { return scriptDone.load(); }, 60000);
  driver.join();
  return result;
}
