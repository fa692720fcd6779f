// The make worker: makes the boot stick with the make step, then copies onto
// it the image files that the download worker queues, until the end mark.
//
// Its progress reaches the window its target holds (the main window, or the
// make box once it is open): the step messages through the make step, then
// WM_UMAKE_COPY_BEGIN, WM_UMAKE_COPY_FILE and WM_UMAKE_COPY_PROGRESS; the
// result goes to the open make box (WM_UMAKE_RESULT).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "core/file_copier.h"
#include "core/handle.h"
#include "core/thread_base.h"
#include "usbmaker/udisk_session.h"

class CUMakeThread : public CThreadBase {
 public:
  static constexpr const wchar_t* kPeLabel = L"Kavo-10PE-1.0";

  // Makes `job`'s stick with `make` and copies with `copy` (empty: the
  // program's own). Not started.
  CUMakeThread(CUDiskSession* owner, HWND target, UsbMakeJob job, MakeUsbFunction make, CopyFileFunction copy);
  // Stops the worker (a copy running is cancelled) and waits for it.
  ~CUMakeThread() override;

  // The window the progress goes to from the next message on; any thread.
  void SetTarget(HWND target) { m_target = target; }
  HWND Target() const { return m_target; }

  // Queues a downloaded file for the copy (any thread). Always true.
  bool AddFile(const std::wstring& path);
  // Queues the end mark: nothing more will come.
  bool AddEndMark();

  // The sum of the sizes of the files queued so far.
  uint64_t GetTotalBytes() const { return m_totalBytes; }
  // Bytes copied so far: the files done, by their size, and what the
  // current copy has moved.
  uint64_t GetMadeBytes() const { return m_doneBytes + m_currentBytes; }
  // True from the start of the body to its end.
  bool IsMaking() const { return m_bRunning; }

  // A progress message goes at most this often (the bar follows it).
  static constexpr DWORD kProgressPeriodMs = 100;

 protected:
  void Run() override;

 private:
  // Copies the queued files until the end mark; false on a failed or refused
  // copy, or a stop.
  bool CopyQueued();
  bool CopyOne(const std::wstring& source);
  void PostProgress(bool force);

  CUDiskSession* const m_pOwner;
  const UsbMakeJob m_job;
  const MakeUsbFunction m_make;
  const CopyFileFunction m_copy;
  std::atomic<HWND> m_target;

  std::mutex m_queueLock;
  std::list<std::wstring> m_queue;  // an empty path is the end mark
  UniqueHandle m_queueEvent;        // manual reset; set while the queue is not empty

  std::atomic<uint64_t> m_totalBytes{0};
  std::atomic<uint64_t> m_doneBytes{0};
  std::atomic<uint64_t> m_currentBytes{0};
  std::atomic<DWORD> m_lastProgress{0};
  std::atomic<bool> m_bRunning{false};
  // The target path of the file being copied: WM_UMAKE_COPY_FILE points at
  // it while the message is sent.
  wchar_t m_currentTarget[MAX_PATH] = {};
};
