// The base of every long-running worker, and the one way a worker is stopped.
//
// A worker is stopped by asking it and waiting for it; its thread is never
// killed. The owner asks through RequestStop (the derived destructor does it
// through StopAndWait); the body checks IsStopRequested between its steps and
// makes every blocking call either wait on StopEvent as well or with a time
// limit, so that it returns soon after the request. StopAndWait then waits
// until the body has really ended. While it waits it still handles messages
// sent to the waiting thread's windows, so a body blocked in SendMessageW to
// its owner's window can finish. A body that has not ended after the class's
// wait time is reported on the log and waited for further.
//
// Every derived destructor calls StopAndWait(its wait time) first, before it
// frees anything the body uses (after queueing its own stop marker, if it has
// one).
#pragma once

#include <windows.h>

#include <atomic>

#include "core/handle.h"

// Waits until `thread` has ended, handling messages sent to the calling
// thread meanwhile. When the thread is still running after `logAfterMs`, a
// line naming `who` goes to the log and the wait goes on. Returns at once for
// a null handle. Does not close the handle.
void WaitForThreadEnd(HANDLE thread, DWORD logAfterMs, const char* who);

class CThreadBase {
 public:
  CThreadBase();
  // Stops and waits for a body still running if the derived destructor did
  // not (it should: by now the derived part is gone).
  virtual ~CThreadBase();
  CThreadBase(const CThreadBase&) = delete;
  CThreadBase& operator=(const CThreadBase&) = delete;

  // Creates the thread, which runs Run once. False when a thread was already
  // created (a worker runs at most once) or when it cannot be created (a later
  // Start may try again). IsRunning is true from a successful Start until Run
  // has returned.
  virtual bool Start();
  // The body, on the worker thread.
  virtual void Run() = 0;
  virtual bool IsRunning() const;

  // Freezes and thaws the thread as it is, wherever it is. A thread frozen
  // while it holds a lock (the heap's, the C runtime's, one of ours) blocks
  // every other thread that needs that lock: pause a worker through an event
  // it waits on between steps instead, and keep these for what nothing else
  // can do. Both do nothing before Start.
  void Suspend();
  void Resume();
  bool IsSuspended() const { return m_bSuspended; }

  // Asks the body to stop; it returns at its next check. Any thread may ask,
  // at any time, also before Start (the body then sees the request at once).
  void RequestStop();
  bool IsStopRequested() const { return m_bStop; }

 protected:
  // Manual-reset event, signalled by RequestStop: for bodies that block in a
  // wait of their own.
  HANDLE StopEvent() const { return m_stopEvent.get(); }
  // Sleeps `ms` unless a stop is requested first. False when a stop was
  // requested.
  bool SleepUnlessStopped(DWORD ms) const;

  // The teardown: asks the body to stop, thaws a frozen thread, waits until
  // the body has ended (logging after `logAfterMs`) and closes the thread.
  // Called by the owner's thread, never by the body itself. Doing it twice is
  // harmless.
  void StopAndWait(DWORD logAfterMs);

 private:
  static unsigned __stdcall ThreadProc(void* self);

  std::atomic<bool> m_bRunning{false};
  UniqueHandle m_hThread;
  std::atomic<bool> m_bSuspended{false};
  std::atomic<bool> m_bStop{false};
  UniqueHandle m_stopEvent;
};
