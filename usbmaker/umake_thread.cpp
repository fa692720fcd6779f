/*
 * Runs one make job on a worker thread. Run calls the make step on the chosen stick and reports
 * its start and end to the sender. CopyQueued then takes paths that other threads add with AddFile
 * and AddEndMark, copying each one through CopyOne onto the stick's root until an empty path
 * arrives. The queue is shared under m_queueLock and signalled by a manual-reset event, and the
 * byte counters are atomic so GetMadeBytes can be read from any thread. Messages go to whichever
 * window m_target or the owner's openMakeBox holds at the moment of sending.
 */
#include "usbmaker/umake_thread.h"

#include <cstdio>
#include <cwchar>

#include "core/text.h"
#include "core/window_messages.h"
#include "engine/boot_prep.h"
#include "engine/os_list.h"
#include "stats/sender.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/usb_cancel.h"

namespace {

void Log(const std::wstring& text) { std::printf("%s", WideToAnsi(text).c_str()); }

int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // The high and low halves are joined here; the -1 above marks a missing or unreadable file,
  // which callers count as 0 bytes.
  return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

CUMakeThread::CUMakeThread(CUDiskSession* owner, HWND target, UsbMakeJob job, MakeUsbFunction make,
                           CopyFileFunction copy)
    : m_pOwner(owner),
      m_job(std::move(job)),
      m_make(std::move(make)),
      m_copy(std::move(copy)),
      m_target(target),
      m_queueEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CUMakeThread::~CUMakeThread() { StopAndWait(300); }

bool CUMakeThread::AddFile(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  m_queue.push_back(path);
  const int64_t size = FileSize(path);
  // A file that cannot be sized adds nothing, so the total sent with the begin message can be
  // below the real one.
  if (size > 0) m_totalBytes += static_cast<uint64_t>(size);
  SetEvent(m_queueEvent.get());
  return true;
}

bool CUMakeThread::AddEndMark() {
  std::lock_guard<std::mutex> lock(m_queueLock);
  // An empty path is the end mark; CopyQueued returns true when it pops one.
  m_queue.push_back(std::wstring());
  SetEvent(m_queueEvent.get());
  return true;
}

void CUMakeThread::PostProgress(bool force) {
  const DWORD now = GetTickCount();
  // Unsigned subtraction stays correct when GetTickCount wraps: last 0xFFFFFFF0 and now 0x10 give
  // 32 ms, which is under the period, so nothing is posted.
  if (!force && now - m_lastProgress.load() < kProgressPeriodMs) return;
  m_lastProgress = now;
  const HWND target = m_target;
  // Bytes are posted in 4 KiB units: 1,048,576 bytes posts 256.
  if (target) PostMessageW(target, WM_UMAKE_COPY_PROGRESS, static_cast<WPARAM>(GetMadeBytes() >> 12), 0);
}

bool CUMakeThread::CopyOne(const std::wstring& source) {
  const std::wstring name = FileNameOf(source);
  if (!IsPlainFileName(name, {L".gho", L".iso"})) {
    Log(L"不是可拷贝的文件名：" + source + L"\n");
    return false;
  }
  // The stick must still be the one chosen, on the letter the copy writes to.
  if (!VerifyUsbStick(m_job.stick, m_job.stick.letter)) {
    Log(L"U盘已更换或已拔出，停止拷贝\n");
    return false;
  }
  const int64_t size = FileSize(source);
  const std::wstring target = std::wstring(1, m_job.stick.letter) + L":\\" + name;
  // The receiver gets only a pointer to this member buffer; SendMessageW waits for the handler, so
  // the buffer is not changed while it is read.
  wcsncpy(m_currentTarget, target.c_str(), MAX_PATH - 1);
  m_currentTarget[MAX_PATH - 1] = 0;
  if (const HWND t = m_target) SendMessageW(t, WM_UMAKE_COPY_FILE, reinterpret_cast<WPARAM>(m_currentTarget), 0);

  m_currentBytes = 0;
  // copierPtr is filled only after construction; the callback checks it, so a call before then
  // leaves m_currentBytes at 0.
  CFileCopier* copierPtr = nullptr;
  auto copier = std::make_unique<CFileCopier>(
      source, target,
      [this, &copierPtr] {
        if (copierPtr) m_currentBytes = static_cast<uint64_t>(copierPtr->GetTotalBytesTransferred());
        PostProgress(false);
      },
      nullptr, m_copy);
  copierPtr = copier.get();
  if (!copier->Start()) return false;
  // Polls every 20 ms so that a stop request cancels the running copy instead of waiting for it to
  // end.
  while (!copier->WaitForEnd(20)) {
    if (IsStopRequested()) copier->Cancel();
  }
  // A copy that finished after a stop still counts as failed.
  const bool ok = copier->Succeeded() && !IsStopRequested();
  copier.reset();
  m_currentBytes = 0;
  if (!ok) {
    Log(L"拷贝失败：" + source + L"\n");
    return false;
  }
  // The current count was cleared above before the file's size is added, so GetMadeBytes does not
  // count the file twice.
  m_doneBytes += static_cast<uint64_t>(size > 0 ? size : 0);
  PostProgress(true);
  return true;
}

bool CUMakeThread::CopyQueued() {
  bool begun = false;
  const HANDLE waits[2] = {m_queueEvent.get(), StopEvent()};
  for (;;) {
    // Only the queue event (index 0, which wins when both are set) goes on; the stop event or a
    // failed wait ends the copy with false.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
    std::wstring path;
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      if (m_queue.empty()) {
        // The event is manual-reset, so it is cleared here under the lock once the queue is empty;
        // AddFile sets it under the same lock, so no path is missed.
        ResetEvent(m_queueEvent.get());
        continue;
      }
      path = m_queue.front();
      m_queue.pop_front();
    }
    if (path.empty()) return true;
    if (!begun) {
      begun = true;
      // Sent once, before the first file, with the total queued at that moment in 4 KiB units.
      if (const HWND t = m_target) SendMessageW(t, WM_UMAKE_COPY_BEGIN, static_cast<WPARAM>(m_totalBytes >> 12), 0);
    }
    if (!CopyOne(path)) return false;
  }
}

void CUMakeThread::Run() {
  m_bRunning = true;
  // The cancel was cleared when the job was started; a cancel set since is
  // this job's. The tool runs of the step end on the worker's stop too.
  StickJobStop jobStop(StopEvent());
  // With no images to copy, the end mark is queued at once, so CopyQueued returns true as soon as
  // the make succeeds.
  if (m_job.peOnly) AddEndMark();

  CFixedPoint& sender = m_pOwner->Sender();
  sender.AddPoint(new FixedMakeUsbStart());
  SetEvent(sender.WakeEvent());
  wcsncpy(g_szPeLabel, kPeLabel, kImagePathChars - 1);
  InitImagePaths(m_job.peIsoPath.c_str());

  int result = 0;
  // With no stick, result stays 0 and is still reported as a failed make end.
  if (!m_job.stickKnown) {
    Log(L"没有选定的U盘，不能制作\n");
  } else if (!IsStopRequested()) {
    result = m_make(m_job.stick, &m_target);
  }
  sender.AddPoint(new FixedMakeUsbEnd(result == 1, m_job.label));
  SetEvent(sender.WakeEvent());

  bool ok = result == 1 && !IsStopRequested();
  if (ok) ok = CopyQueued();

  m_bRunning = false;
  m_pOwner->makeResult = ok;
  m_pOwner->makeDone = true;
  // After a stop no result message is sent, but makeDone and makeResult are still set for the
  // boxes.
  if (IsStopRequested()) return;
  if (const HWND box = m_pOwner->openMakeBox) SendMessageW(box, WM_UMAKE_RESULT, ok ? 1 : 0, 0);
}
