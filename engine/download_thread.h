// The download step's worker: the WinPE component, then the chosen image,
// as download-engine tasks polled on a short period, with the stall rule,
// the check of each finished file, and the four statistics points.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/thread_base.h"

class CInstallSession;
struct DownTask;

class CDownloadThread : public CThreadBase {
 public:
  // Downloads what the owner's WinPE and image downloads name and are not
  // complete. Not started.
  explicit CDownloadThread(CInstallSession* owner);
  // Stops the body, deletes the WinPE task and sets an unfinished image
  // aside for a later resume (a finished one's task is deleted), and adds
  // the average speed to the parameters' list.
  ~CDownloadThread() override;

  // Stops (true) or restarts (false) the running tasks; while paused the
  // stall rule and the speed average rest. Always true.
  bool Pause(bool pause);

  // A bad copy of a file is fetched again from the start this many times in
  // all before the download fails.
  static constexpr int kMaxCopies = 3;

 protected:
  void Run() override;

 private:
  friend class CInstallSession;
  struct Phase;

  // One phase's poll loop; false when it failed (a task that cannot be made
  // or started, or a file that stayed bad).
  bool RunPhase(Phase& phase);
  // An image file the start found without a passed check is checked before
  // anything is fetched: a good one counts as downloaded, a bad one is
  // deleted. A stop leaves it as it was.
  void CheckFoundImage();
  DownTask* NewTask(const std::wstring& fileName, const std::wstring& folder, const std::wstring& url);

  CInstallSession* const m_pOwner;
  const DWORD m_pollMs;
  const int m_stallPolls;

  // Guarded by the owner's mutex.
  bool m_bPaused = false;
  int64_t m_totalBytes = 0;
  int64_t m_finishedBytes = 0;

  // The body's own.
  int64_t m_averageSpeed = 0;
  // Read by the re-select box through the controller while the body writes it.
  std::atomic<float> m_percent{0};
  int64_t m_speedSum = 0;
  int m_speedSamples = 0;
};
