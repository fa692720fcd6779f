// Temporary stand-in for the worker-thread base that is still being written,
// with the interface it will have. This file goes away as soon as the real
// one is in core/.
#pragma once

#include <windows.h>

#include <atomic>

class CThreadBase {
 public:
  CThreadBase() { m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  virtual ~CThreadBase() {
    StopAndWait(300);
    CloseHandle(m_stopEvent);
  }
  virtual bool Start();
  virtual void Run() = 0;
  virtual bool IsRunning() const { return m_bRunning; }
  void RequestStop() {
    m_bStop = true;
    SetEvent(m_stopEvent);
  }
  bool IsStopRequested() const { return m_bStop; }

 protected:
  HANDLE StopEvent() const { return m_stopEvent; }
  void StopAndWait(DWORD logAfterMs);

 private:
  static unsigned __stdcall ThreadProc(void* self);
  std::atomic<bool> m_bRunning{false};
  HANDLE m_hThread = nullptr;
  std::atomic<bool> m_bStop{false};
  HANDLE m_stopEvent = nullptr;
};
