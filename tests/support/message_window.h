// A message-only window of the test's thread that counts the arrivals of one
// message, for code that reports to a window by posting or sending to it.
#pragma once

#include <windows.h>

#include <functional>

class MessageWindow {
 public:
  // `onMessage` (optional) runs on the test's thread at each arrival.
  explicit MessageWindow(UINT message, std::function<void()> onMessage = std::function<void()>())
      : message_(message), onMessage_(std::move(onMessage)) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VardeloTestMessageWindow";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~MessageWindow() { DestroyWindow(hwnd_); }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // `watch` also runs for every message the window gets, before the count.
  void WatchAll(std::function<void(UINT message, WPARAM wParam)> watch) { watch_ = std::move(watch); }

  HWND get() const { return hwnd_; }
  int Count() const { return count_; }
  void Reset() { count_ = 0; }
  // Handles the thread's messages until the message has arrived, or for at
  // most `timeoutMs`; true when it has arrived.
  bool Pump(int timeoutMs = 30000) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!count_ && GetTickCount64() < end) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return count_ > 0;
  }

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && self->watch_) self->watch_(m, w);
    if (self && m == self->message_) {
      ++self->count_;
      if (self->onMessage_) self->onMessage_();
    }
    return DefWindowProcW(h, m, w, l);
  }

  const UINT message_;
  const std::function<void()> onMessage_;
  std::function<void(UINT, WPARAM)> watch_;
  HWND hwnd_ = nullptr;
  int count_ = 0;
};
