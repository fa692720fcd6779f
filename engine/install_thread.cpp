#include "engine/install_thread.h"

#include <utility>

#include "core/disk_platform.h"
#include "core/restart.h"
#include "core/window_messages.h"
#include "engine/install_prep.h"
#include "stats/points.h"
#include "stats/sender.h"

namespace {

constexpr DWORD kStopLogMs = 300;

}  // namespace

CInstallThread::CInstallThread(InstallJob job) : m_job(std::move(job)) {}

CInstallThread::~CInstallThread() { StopAndWait(kStopLogMs); }

void CInstallThread::Run() {
  m_bInstalling = true;
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{m_bInstalling};
  // Nothing has been changed yet: a stop asked before the start ends here.
  if (IsStopRequested()) return;

  IInstallPreparer& preparer = m_job.preparer ? *m_job.preparer : RealInstallPreparer();
  std::shared_ptr<CFixedPoint> sender = m_job.sender ? m_job.sender : CFixedPoint::GetInstance();
  sender->AddPoint(new FixedDldInstall(m_job.osName));
  SetEvent(sender->WakeEvent());

  // The preparation is not interrupted by a stop: it runs to its end, so
  // the boot store is never left half made.
  const bool ok = preparer.InitImagePaths(m_job.peIsoPath) &&
                  preparer.PrepareInstallBoot(m_job.targetLetter, m_job.imagePath, m_job.extractedImagePath);

  // Sent at once: the PC may restart right after.
  sender->SendPoint(new FixedDldInstllEnd(m_job.osName, ok));
  // The success report the WinPE side posts after the install; never sent
  // from here.
  {
    FixedInstllSecced success(m_job.osName);
    preparer.WriteResetConfig(success.GetParam());
  }
  preparer.RemoveOtherConfigIni();

  if (!ok) {
    // What the failed preparation did make at boot is taken back, so the
    // next ordinary start does not run the install the user was told failed.
    // What could not be put back stays on record for a later undo, and the
    // user learns where the original is kept.
    if (!preparer.UndoInstallBoot(m_job.targetLetter) && m_job.bootNotRestored) {
      m_job.bootNotRestored(preparer.KeptBootFiles());
      return;
    }
    if (m_job.failureWindow) PostMessageW(m_job.failureWindow, WM_INSTALL_FAILED, 0, 0);
    return;
  }
  // Asked to stop (the program is ending): no restart; the prepared entries
  // stay, as after a refused restart.
  if (IsStopRequested()) return;
  if (DiskPlatform().WindowsMajorVersion() != 0 && RebootNow()) return;
  if (m_job.rebootFailed) m_job.rebootFailed();
}
