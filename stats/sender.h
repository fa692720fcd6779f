// The statistics sender: one worker thread that takes points from a queue,
// posts each point's report to the statistics service and deletes the point.
//
// Reporting a point from any thread:
//   std::shared_ptr<CFixedPoint> sender = CFixedPoint::GetInstance();
//   sender->AddPoint(new FixedOpen());
//   SetEvent(sender->WakeEvent());
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "core/handle.h"
#include "core/thread_base.h"
#include "stats/points.h"

class CFixedPoint : public CThreadBase {
 public:
  // The queue entry that asks the sender to end once it has sent what is
  // queued (also what is queued behind the marker in the same pass).
  static FixedPointBase* StopMarker() { return reinterpret_cast<FixedPointBase*>(~static_cast<uintptr_t>(0)); }

  // The process's sender, created and started on first use; it posts to the
  // statistics address of the settings.
  static std::shared_ptr<CFixedPoint> GetInstance();
  // Program end, when a sender exists; it takes no longer than 10 s in all.
  // The sender has 9 s to send what is queued; then it is asked to stop,
  // which gives up a post in progress within about a second, and waited for.
  // A sender inside its network test, which nothing can interrupt, is not
  // waited for: it is left to the process's end (its thread is never
  // killed) and never posts again. Either way what is still queued is
  // dropped. Call it before libcurl is torn down. The stopped sender stays
  // the process's sender until ReleaseInstance: a point queued after the end
  // is freed unsent, and no new sender starts.
  static void StopAtProgramEnd();
  // Releases the process's sender (the last of the program's singletons but
  // the parameters). A sender left inside its network test is kept, not
  // freed, so that its thread never meets freed memory.
  static void ReleaseInstance();

  // A sender posting to `address` ("http://host/api-enhanced-reset/reset")
  // and writing its log lines to `log` (the program's log: standard output).
  // Not started.
  explicit CFixedPoint(const std::wstring& address);
  CFixedPoint(const std::wstring& address, std::ostream& log);
  // Gives a running sender up to 1 s to send what is queued, then asks it to
  // stop and waits until its thread has ended; what is still queued is
  // deleted unsent.
  ~CFixedPoint() override;
  CFixedPoint(const CFixedPoint&) = delete;
  CFixedPoint& operator=(const CFixedPoint&) = delete;

  // Appends a point (or the stop marker); the sender owns it from now on.
  // The caller sets the wake event afterwards.
  void AddPoint(FixedPointBase* point);
  HANDLE WakeEvent() const { return m_hWake.get(); }
  // Set when the thread has ended.
  HANDLE DoneEvent() const { return m_hDone.get(); }

  // Queues the stop marker, wakes the sender and waits up to `waitMs` for
  // its end. True when it has ended.
  bool Finish(DWORD waitMs);

  // Sends a point at once on the calling thread and deletes it. True when it
  // was posted or sending is switched off; false for a null point, without
  // network, or after three failed tries.
  bool SendPoint(FixedPointBase* point);

  // The readable view of a report: one "*- key=value" line per pair, in body
  // order, the values decrypted.
  static std::string FormatForPrint(const std::string& body);

 protected:
  void Run() override;

 private:
  enum class Outcome { Sent, NotSending, NoNetwork, Failed, Stopped };
  // One point, on the sender thread (`onSenderThread`; the dash line that
  // closes a point's log lines is then always printed) or on a caller's.
  Outcome Send(const FixedPointBase& point, bool onSenderThread);
  void Print(const std::string& text);
  // The program end's part once the queue has had its time: stops the
  // sender, or leaves it when it is inside its network test.
  void EndAfterItsTime();
  // The network test before a post (InternetCheckConnectionW, which cannot
  // be interrupted); marked while the sender thread is inside it.
  bool NetworkReachable(bool onSenderThread);
  // Takes no more points and drops those still queued.
  void Close();

  const std::wstring m_sAddressW;  // for the network test
  const std::string m_sAddress;    // for the POST
  std::ostream& m_log;
  std::mutex m_logLock;

  UniqueHandle m_hWake;
  UniqueHandle m_hDone;
  std::deque<FixedPointBase*> m_queue;
  bool m_bClosed = false;  // guarded by m_lock
  std::mutex m_lock;
  // True while the sender thread waits for its network test.
  std::atomic<bool> m_bInNetworkTest{false};
};

// Queues a point on the process's sender and wakes it; the sender owns the
// point from now on. Any thread.
void ReportPoint(FixedPointBase* point);
