/*
 * Runs a derived class's Run on a _beginthreadex thread; RequestStop signals it, and StopAndWait
 * joins it without a time limit.
 */
#include "stats/pending_core.h"

#include <process.h>

bool CThreadBase::Start() {
  if (m_hThread) return false;
  // Set before the thread starts, so IsRunning is already true when Start returns.
  m_bRunning = true;
  unsigned id = 0;
  m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProc, this, 0, &id));
  if (!m_hThread) m_bRunning = false;
  return m_hThread != nullptr;
}

void CThreadBase::StopAndWait(DWORD) {
  RequestStop();
  if (!m_hThread) return;
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
}

unsigned __stdcall CThreadBase::ThreadProc(void* self) {
  auto* t = static_cast<CThreadBase*>(self);
  t->Run();
  t->m_bRunning = false;
  return 0;
}
