#include "usbmaker/format_thread.h"

#include "core/window_messages.h"
#include "usbmaker/stick_partition.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/usb_cancel.h"

namespace {
constexpr DWORD kWaitLogMs = 300;
}

CFormatThread::CFormatThread(bool format, bool ntfs, std::optional<UsbStickChoice> stick, HWND box,
                             StickJobFunction restore, StickJobFunction convert)
    : m_bFormat(format),
      m_bNtfs(ntfs),
      m_stick(std::move(stick)),
      m_box(box),
      m_restore(std::move(restore)),
      m_convert(std::move(convert)) {}

CFormatThread::~CFormatThread() { StopAndWait(kWaitLogMs); }

bool CFormatThread::StickStillChosen(const UsbStickChoice& stick) { return CheckStick(stick, stick.letter); }

void CFormatThread::Run() {
  // The cancel was cleared before this worker started: a cancel set since is
  // this job's (the slot asks the stop before it cancels). The tool runs end
  // on the stop too.
  StickJobStop jobStop(StopEvent());
  if (IsStopRequested()) return;  // abandoned before it began: nobody waits for its result
  if (!m_stick) {
    PostMessageW(m_box, WM_FORMAT_RESULT, 0, 0);
    return;
  }
  bool ok = true;
  LPARAM failed = 0;
  UsbStickChoice stick = *m_stick;
  if (m_bFormat) {
    ok = StickStillChosen(stick) && m_restore(stick);
    if (!ok) failed = kInitFailed;
    // The initialise's new partition may have come up on another letter.
    if (ok) stick.letter = StickLetterNow(stick);
  }
  if (ok && m_bNtfs && !IsStopRequested()) {
    ok = StickStillChosen(stick) && m_convert(stick);
    if (!ok) failed = kNtfsFailed;
  }
  // A box that stopped the job is closing and reads nothing more.
  if (IsStopRequested()) return;
  PostMessageW(m_box, WM_FORMAT_RESULT, ok ? 1 : 0, failed);
}

CFormatSlot::CFormatSlot(StickJobFunction restore, StickJobFunction convert)
    : m_restore(restore ? std::move(restore) : StickJobFunction(RestoreUsb)),
      m_convert(convert ? std::move(convert) : StickJobFunction(ConvertToNtfs)) {}

CFormatSlot::~CFormatSlot() { Stop(); }

bool CFormatSlot::Start(bool format, bool ntfs, std::optional<UsbStickChoice> stick, HWND box) {
  if (m_worker) {
    if (m_worker->IsRunning()) return false;
    m_worker.reset();
  }
  // Cleared here, before the worker exists: a cancel from now on (the box
  // closed, the stick pulled out) is this job's and stays, even when it comes
  // before the worker's first step.
  g_usbCancel.Clear();
  m_worker = std::make_unique<CFormatThread>(format, ntfs, std::move(stick), box, m_restore, m_convert);
  return m_worker->Start();
}

void CFormatSlot::Stop() {
  if (!m_worker) return;
  std::unique_ptr<CFormatThread> worker = std::move(m_worker);
  if (worker->IsRunning()) {
    // Asked first, so that a job ended by the cancel reports nothing to the box that goes; the
    // stop and the cancel end the tool that runs, with what it started, before the wait.
    worker->RequestStop();
    g_usbCancel.Set();
  }
  worker.reset();
}

bool CFormatSlot::Running() const { return m_worker && m_worker->IsRunning(); }
