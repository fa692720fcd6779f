#include "core/thread_base.h"

#include <process.h>

#include <iostream>
#include <typeinfo>

namespace {

// Handles the messages sent to this thread's windows by other threads;
// posted messages stay queued for the thread's own loop.
void HandleSentMessages() {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// Waits for `thread` until `deadline` (a GetTickCount value) or for ever when
// `forever`; true when the thread has ended.
bool WaitHandlingSentMessages(HANDLE thread, DWORD start, DWORD limit, bool forever) {
  for (;;) {
    DWORD wait = INFINITE;
    if (!forever) {
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed >= limit) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
      wait = limit - elapsed;
    }
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &thread, wait, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) return true;
    if (r == WAIT_OBJECT_0 + 1) {
      HandleSentMessages();
      continue;
    }
    if (r == WAIT_TIMEOUT) continue;  // the loop decides with the clock
    // A failed wait: fall back to a plain one, which still lets the thread end.
    return WaitForSingleObject(thread, forever ? INFINITE : 0) == WAIT_OBJECT_0;
  }
}

}  // namespace

void WaitForThreadEnd(HANDLE thread, DWORD logAfterMs, const char* who) {
  if (!thread) return;
  const DWORD start = GetTickCount();
  if (WaitHandlingSentMessages(thread, start, logAfterMs, false)) return;
  std::cout << (who ? who : "worker") << ": not stopped after " << logAfterMs << " ms, still waiting" << std::endl;
  WaitHandlingSentMessages(thread, start, 0, true);
  std::cout << (who ? who : "worker") << ": stopped after " << (GetTickCount() - start) << " ms" << std::endl;
}

CThreadBase::CThreadBase() : m_stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CThreadBase::~CThreadBase() { StopAndWait(300); }

bool CThreadBase::Start() {
  if (m_hThread) return false;
  // Running from here on, so that nobody polling right after Start can take
  // the worker for finished before its body began.
  m_bRunning = true;
  unsigned id = 0;
  const uintptr_t thread = _beginthreadex(nullptr, 0, &CThreadBase::ThreadProc, this, 0, &id);
  if (thread == 0) {
    m_bRunning = false;
    return false;
  }
  m_hThread.reset(reinterpret_cast<HANDLE>(thread));
  return true;
}

bool CThreadBase::IsRunning() const { return m_bRunning; }

unsigned __stdcall CThreadBase::ThreadProc(void* self) {
  auto* worker = static_cast<CThreadBase*>(self);
  worker->Run();
  worker->m_bRunning = false;
  return 0;
}

void CThreadBase::Suspend() {
  if (!m_hThread) return;
  m_bSuspended = true;
  SuspendThread(m_hThread.get());
}

void CThreadBase::Resume() {
  if (!m_hThread) return;
  m_bSuspended = false;
  ResumeThread(m_hThread.get());
}

void CThreadBase::RequestStop() {
  m_bStop = true;
  if (m_stopEvent) SetEvent(m_stopEvent.get());
}

bool CThreadBase::SleepUnlessStopped(DWORD ms) const {
  if (m_bStop) return false;
  if (!m_stopEvent) {
    Sleep(ms);
    return !m_bStop;
  }
  return WaitForSingleObject(m_stopEvent.get(), ms) != WAIT_OBJECT_0;
}

void CThreadBase::StopAndWait(DWORD logAfterMs) {
  RequestStop();
  if (!m_hThread) return;
  // Thaw it completely, however often it was frozen (a thread that is not
  // frozen is left as it is).
  m_bSuspended = false;
  DWORD previous;
  do {
    previous = ResumeThread(m_hThread.get());
  } while (previous != static_cast<DWORD>(-1) && previous > 1);
  WaitForThreadEnd(m_hThread.get(), logAfterMs, typeid(*this).name());
  m_hThread.reset();
}
