/*
 * Runs the download step on its own thread. Run counts the bytes still missing, fetches the WinPE
 * component, checks an image file found on disk, then fetches the chosen image, and reports one
 * outcome to the owner. RunPhase polls one engine task per cycle under the owner's mutex and
 * rereads which file it serves each time, so an image re-selected meanwhile is followed. The
 * owner's task pointers and records are shared with other threads and are touched only under that
 * mutex, except while a finished file is hashed. The destructor stops the body before it deletes
 * or keeps the tasks.
 */
#include "engine/download_thread.h"

#include <cstdio>
#include <mutex>

#include "core/global_param.h"
#include "core/text.h"
#include "engine/file_check.h"
#include "engine/install_session.h"
#include "engine/thunder.h"
#include "stats/sender.h"

namespace {

const wchar_t kPeKey[] = L"pe组件";
const wchar_t kWimName[] = L"RORE64.WIM";

}  // namespace

// What differs between the WinPE phase and the image phase.
struct CDownloadThread::Phase {
  bool isPe = false;
  std::wstring folder;
  // Bad copies fetched so far.
  int badCopies = 0;
};

// The poll period and the stall length come from the owner's environment and stay fixed for the
// worker's life.
CDownloadThread::CDownloadThread(CInstallSession* owner)
    : m_pOwner(owner), m_pollMs(owner->m_env.pollMs), m_stallPolls(owner->m_env.stallPolls) {}

CDownloadThread::~CDownloadThread() {
  // The body is stopped first, so no poll cycle can use a task that is deleted below.
  StopAndWait(350);
  CThunder& thunder = m_pOwner->Thunder();
  {
    std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
    if (m_pOwner->m_pPeTask) thunder.DeleteTask(m_pOwner->m_pPeTask);
    if (DownTask* image = m_pOwner->m_pImageTask) {
      const DownloadTaskRecord* record = m_pOwner->m_pImageDownload;
      if (record && record->state == DownloadTaskRecord::kPresent) thunder.DeleteTask(image);
      else thunder.RemoveTask(image);
    }
    // Both pointers are nulled so that no later reader of the owner finds a deleted task.
    m_pOwner->m_pPeTask = nullptr;
    m_pOwner->m_pImageTask = nullptr;
  }
  // A stopped Run leaves m_averageSpeed at 0, so the average is taken from the samples gathered so
  // far. A zero average is never added.
  if (m_averageSpeed == 0) m_averageSpeed = AverageSpeed(m_speedSum, m_speedSamples);
  if (m_averageSpeed != 0) m_pOwner->Params().AddSpeed(m_averageSpeed);
}

bool CDownloadThread::Pause(bool pause) {
  CThunder& thunder = m_pOwner->Thunder();
  std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
  const PeComponentInfo* pe = m_pOwner->m_pPeDownload;
  const DownloadTaskRecord* image = m_pOwner->m_pImageDownload;
  // A part counts as open only while it is not present and has a task. Resuming starts just one
  // task: the image's when it is open, otherwise the WinPE's.
  const bool imageOpen = image && image->state != DownloadTaskRecord::kPresent && m_pOwner->m_pImageTask;
  const bool peOpen = pe && pe->state != DownloadTaskRecord::kPresent && m_pOwner->m_pPeTask;
  if (pause) {
    if (imageOpen) thunder.StopTask(m_pOwner->m_pImageTask);
    if (peOpen) thunder.StopTask(m_pOwner->m_pPeTask);
  } else if (imageOpen) {
    thunder.StartTask(m_pOwner->m_pImageTask);
  } else if (peOpen) {
    thunder.StartTask(m_pOwner->m_pPeTask);
  }
  // RunPhase reads this flag under the same mutex. While it is true, it neither counts stalls nor
  // samples speed.
  m_bPaused = pause;
  return true;
}

DownTask* CDownloadThread::NewTask(const std::wstring& fileName, const std::wstring& folder,
                                   const std::wstring& url) {
  CThunder& thunder = m_pOwner->Thunder();
  DownTask* task = thunder.CreateTask(fileName, folder, url);
  // A task that cannot be started is deleted at once, so callers get either a started task or null
  // and never clean up after a half-made one.
  if (task && !thunder.StartTask(task)) {
    thunder.DeleteTask(task);
    task = nullptr;
  }
  return task;
}

void CDownloadThread::CheckFoundImage() {
  CInstallSession& owner = *m_pOwner;
  DownloadTaskRecord* record = nullptr;
  {
    std::lock_guard<std::mutex> lock(owner.m_mutex);
    record = owner.m_pImageDownload;
    // There is nothing to check when no image is chosen, when it is already present, or when
    // FindDownloadedImages left no unchecked file for it.
    if (!record || record->state == DownloadTaskRecord::kPresent || record->uncheckedPath.empty()) return;
  }
  bool held = false;
  int32_t before = 0;
  int64_t done = 0;
  FoundImageSteps steps;
  steps.held = [&] {
    held = true;
    // The state is saved so that a failed or stopped check can restore what the record had before
    // it was marked as downloading.
    before = record->state;
    // Checked counts as fetched: a re-selection meanwhile abandons it as it
    // would a download.
    record->state = DownloadTaskRecord::kDownloading;
    done = m_finishedBytes + record->size;
    // The +1 keeps the divisor nonzero when nothing is left to fetch. For example, 0 finished
    // bytes plus a 4 GiB image against a 4 GiB total gives just under 100.
    m_percent = static_cast<float>(static_cast<double>(done) / static_cast<double>(m_totalBytes + 1) * 100.0);
  };
  // The page shows the image's bytes as there while they are read.
  steps.reading = [&] {
    owner.m_downloadView.Call([&](IDownloadView& v) {
      v.SetSpeed(0);
      // Shifting right by 12 gives the bar's 4 KiB units; for example, 8 MiB becomes 2048.
      v.SetProgressValue(static_cast<int32_t>(done >> 12));
      v.SetPercent(m_percent);
    });
  };
  steps.settled = [&](FoundImageResult result) {
    if (result == FoundImageResult::kPresent) {
      // Present, even when another image was chosen meanwhile.
      owner.Params().EnterSecondPage(record->os_name);
      // Only the current image's bytes join m_finishedBytes, because the bar counts toward this
      // worker's own total.
      if (record == owner.m_pImageDownload) m_finishedBytes += record->size;
      return;
    }
    // The state is restored only when this worker held the check and the record still says
    // downloading. Otherwise another worker or a new task owns that state.
    if (held && record->state == DownloadTaskRecord::kDownloading) record->state = before;
    if (result == FoundImageResult::kStopped) return;
    DownloadLog(L"文件校验失败，重新下载：\n    " + record->url + L"\n");
    // Fetched at once: a worker that waited for this check finds the task
    // and follows it instead of fetching the image beside it.
    if (record == owner.m_pImageDownload && !owner.m_pImageTask) {
      // settled runs under the records' lock, so reading and setting m_pImageTask here cannot race
      // with RunPhase or Pause.
      owner.m_pImageTask = NewTask(record->file_name, owner.Params().m_sImageFolder, record->url);
      if (owner.m_pImageTask) record->state = DownloadTaskRecord::kDownloading;
    }
  };
  ::CheckFoundImage(*record, owner.m_mutex, this, [this] { return IsStopRequested(); },
                    [this] { return SleepUnlessStopped(m_pollMs); }, steps);
}

bool CDownloadThread::RunPhase(Phase& phase) {
  CInstallSession& owner = *m_pOwner;
  CThunder& thunder = owner.Thunder();
  CGlobalParam& params = owner.Params();
  // The phase writes its task pointer straight into the owner, so Pause, the destructor and
  // CheckFoundImage all see the same task.
  DownTask** const taskField = phase.isPe ? &owner.m_pPeTask : &owner.m_pImageTask;
  int refresh = 0;
  int stallPolls = 0;
  int stalls = 0;
  DownTask* lastTask = nullptr;

  // Each cycle begins with one poll period's sleep. The loop ends when the sleep reports a stop,
  // and a stop counts as success here, leaving the outcome to Run.
  while (SleepUnlessStopped(m_pollMs)) {
    std::unique_lock<std::mutex> lock(owner.m_mutex);
    // What this cycle downloads: the image may have been re-selected.
    std::wstring fileName, url;
    int64_t size = 0;
    std::string md5;
    DownloadTaskRecord* record = nullptr;
    if (phase.isPe) {
      // If the WinPE record is gone, the phase fails.
      if (!owner.m_pPeDownload) return false;
      fileName = owner.m_pPeDownload->sFileName;
      url = owner.m_pPeDownload->sUrl;
      size = owner.m_pPeDownload->nFileSize;
    } else {
      record = owner.m_pImageDownload;
      // If the image record is gone, the phase fails. If it is already present, for example
      // through another worker's check, the phase succeeds.
      if (!record || record->state == DownloadTaskRecord::kPresent) return record != nullptr;
      fileName = record->file_name;
      url = record->url;
      size = record->size;
      md5 = WideToAnsi(record->md5);
    }
    DownTask* task = *taskField;
    if (!task) {
      // The pointer is null here, for example after a re-selection cleared it, so a new task is
      // made. A new image task marks its record as downloading.
      task = *taskField = NewTask(fileName, phase.folder, url);
      if (!task) return false;
      if (record) record->state = DownloadTaskRecord::kDownloading;
    }
    // A different task, from a re-selection or a rebuild, starts a fresh stall count.
    if (task != lastTask) {
      lastTask = task;
      stallPolls = stalls = 0;
    }

    DownProgress p;
    thunder.QueryTask(task, p);
    // m_finishedBytes holds the bytes of parts already done, so the image's bar continues from
    // where the WinPE component ended.
    const int64_t done = m_finishedBytes + p.downloaded;
    // The bar and the percent show the same bytes: they are written together at every poll (a
    // resumed or fast download moves far within the speed's refresh). The speed is shown at the
    // refresh.
    m_percent = static_cast<float>(static_cast<double>(done) / static_cast<double>(m_totalBytes + 1) * 100.0);
    owner.m_downloadView.Call([&](IDownloadView& v) {
      v.SetProgressValue(static_cast<int32_t>(done >> 12));
      v.SetPercent(m_percent);
    });
    // refresh counts from 0 to 20, so the speed label changes only on every 21st poll.
    if (refresh == 20) {
      refresh = 0;
      owner.m_downloadView.Call([&](IDownloadView& v) { v.SetSpeed(p.speed); });
    } else {
      ++refresh;
    }

    if (p.stat == XL_STATE_COMPLETE) {
      std::wstring engineName = thunder.GetTaskFileName(task);
      // When the engine gives no file name, the requested name is used.
      if (engineName.empty()) engineName = fileName;
      const std::wstring path = phase.folder + engineName;
      // The check reads the whole file: the lock is not held meanwhile.
      lock.unlock();
      // Stoppable; an image's pass is remembered beside it.
      const auto stopped = [this] { return IsStopRequested(); };
      const bool good = phase.isPe ? CheckDownloadedFile(path, size, md5, stopped)
                                   : CheckImageFile(path, size, md5, stopped);
      lock.lock();
      // A stop during the hash ends the phase without judging the file.
      if (IsStopRequested()) return true;
      // Re-selected meanwhile: the new image is polled from the next cycle.
      if (!phase.isPe && (owner.m_pImageDownload != record || *taskField != task)) continue;
      if (!good) {
        thunder.DeleteTask(task);
        *taskField = nullptr;
        DeleteFileW(path.c_str());
        // A bad WinPE copy also takes the file named kWimName out of the WinPE folder.
        if (phase.isPe) DeleteFileW((phase.folder + kWimName).c_str());
        // With kMaxCopies at 3, the first and second bad copies are fetched again and the third
        // fails the phase, so three copies are fetched in all.
        if (++phase.badCopies >= kMaxCopies) {
          DownloadLog(L"文件多次校验失败，下载失败：\n    " + url + L"\n");
          return false;
        }
        DownloadLog(L"重新下载：\n    " + url + L"\n");
        *taskField = NewTask(fileName, phase.folder, url);
        if (!*taskField) return false;
        continue;
      }
      // This is the average over the samples so far, used for the statistics point. Run clears the
      // sums between the phases.
      const int64_t speed = AverageSpeed(m_speedSum, m_speedSamples);
      if (task->stopTime == 0) task->AccumulateTime();
      if (phase.isPe) {
        PeComponentInfo& pe = *owner.m_pPeDownload;
        // The WinPE component is fetched first, so its size is assigned rather than added.
        m_finishedBytes = pe.nFileSize;
        pe.state = DownloadTaskRecord::kPresent;
        pe.sFileName = engineName;
        PeComponentInfo::SaveTo(params.m_sTempFolder + L"pe.json", pe);
        owner.Sender().AddPoint(new FixedDownPeEnd(speed));
        SetEvent(owner.Sender().WakeEvent());
        params.EnterSecondPage(kPeKey);
      } else {
        owner.Sender().AddPoint(new FixedDldDownEnd(record->os_name, speed));
        SetEvent(owner.Sender().WakeEvent());
        owner.m_downloadView.Call([](IDownloadView& v) { v.SetPercent(100); });
        record->localPath = phase.folder + engineName;
        m_finishedBytes += record->size;
        record->state = DownloadTaskRecord::kPresent;
        params.EnterSecondPage(record->os_name);
      }
      return true;
    }

    // The stall rule: a task that delivers nothing for a while is restarted
    // twice, then made anew; it is never given up while a task exists.
    if (!m_bPaused && p.speed == 0) {
      // With m_stallPolls at N, N polls at zero speed restart the task, 2N restart it again, and
      // 3N rebuild it. Any poll with speed, or any poll while paused, resets both counts.
      if (++stallPolls >= m_stallPolls) {
        stallPolls = 0;
        if (++stalls >= 3) {
          DownloadLog(L"长时间没有下载速度，重建任务：\n    " + url + L"\n");
          stalls = 0;
          thunder.DeleteTask(task);
          *taskField = nullptr;
          DownTask* rebuilt = thunder.CreateTask(fileName, phase.folder, url);
          *taskField = rebuilt;
          if (!rebuilt) return false;
          thunder.StartTask(rebuilt);
          // lastTask is set so the next cycle does not treat the rebuilt task as a switch; both
          // counts are already zero.
          lastTask = rebuilt;
        } else {
          DownloadLog(L"重启下载任务：\n    " + url + L"\n");
          thunder.StopTask(task);
          thunder.StartTask(task);
        }
      }
    } else {
      stallPolls = 0;
      stalls = 0;
    }
    // Only unpaused polls with a nonzero speed are sampled, so the average leaves out waits and
    // stalls.
    if (!m_bPaused && p.speed != 0) {
      m_speedSum += p.speed;
      ++m_speedSamples;
    }
  }
  // This line is reached only when the sleep reports a stop.
  return true;
}

void CDownloadThread::Run() {
  CInstallSession& owner = *m_pOwner;
  CThunder& thunder = owner.Thunder();
  CGlobalParam& params = owner.Params();
  m_percent = 0;
  m_speedSum = 0;
  m_speedSamples = 0;

  bool peOpen = false;
  {
    std::lock_guard<std::mutex> lock(owner.m_mutex);
    const PeComponentInfo* pe = owner.m_pPeDownload;
    const DownloadTaskRecord* image = owner.m_pImageDownload;
    peOpen = pe && pe->state != DownloadTaskRecord::kPresent;
    // Only the parts not yet present count toward the total that the percent divides by.
    if (peOpen) m_totalBytes += pe->nFileSize;
    if (image && image->state != DownloadTaskRecord::kPresent) m_totalBytes += image->size;
  }

  bool failed = false;
  if (peOpen && !IsStopRequested()) {
    Phase phase;
    phase.isPe = true;
    phase.folder = params.m_sPeFolder;
    params.EnterFirstPage(kPeKey);
    {
      std::lock_guard<std::mutex> lock(owner.m_mutex);
      PeComponentInfo& pe = *owner.m_pPeDownload;
      // The task is made under the mutex, so Pause and the destructor never see a WinPE record
      // marked as downloading without its task.
      owner.m_pPeTask = NewTask(pe.sFileName, phase.folder, pe.sUrl);
      failed = owner.m_pPeTask == nullptr;
      if (!failed) pe.state = DownloadTaskRecord::kDownloading;
    }
    if (!failed) {
      owner.Sender().AddPoint(new FixedDownPeStart());
      SetEvent(owner.Sender().WakeEvent());
      failed = !RunPhase(phase);
    }
  }

  SleepUnlessStopped(10);
  // The sums are restarted after the WinPE phase, so the reported average covers the image phase
  // only.
  m_speedSum = 0;
  m_speedSamples = 0;

  // A file found on disk is checked before the image phase; a good one makes the phase below
  // unnecessary.
  if (!failed && !IsStopRequested()) CheckFoundImage();
  if (!failed && !IsStopRequested()) {
    std::wstring name;
    bool imageOpen = false;
    {
      std::lock_guard<std::mutex> lock(owner.m_mutex);
      const DownloadTaskRecord* image = owner.m_pImageDownload;
      // The state is read again after the check, because a good found file may have made the image
      // present.
      imageOpen = image && image->state != DownloadTaskRecord::kPresent;
      if (imageOpen) name = image->os_name;
    }
    if (imageOpen) {
      owner.Sender().AddPoint(new FixedDldDownStart(name));
      SetEvent(owner.Sender().WakeEvent());
      Phase phase;
      phase.folder = params.m_sImageFolder;
      failed = !RunPhase(phase);
    }
  }

  DownloadOutcome outcome = failed ? DownloadOutcome::kFailed : DownloadOutcome::kComplete;
  if (IsStopRequested()) {
    std::lock_guard<std::mutex> lock(owner.m_mutex);
    // A stop only halts the tasks; the destructor decides whether each one is deleted or kept.
    if (owner.m_pPeTask) thunder.StopTask(owner.m_pPeTask);
    if (owner.m_pImageTask) thunder.StopTask(owner.m_pImageTask);
    outcome = DownloadOutcome::kStopped;
  } else {
    m_averageSpeed = AverageSpeed(m_speedSum, m_speedSamples);
    // Shifting right by 10 prints KB/s; for example, 524288 bytes per second prints 512.
    std::printf("%s%sKB/s\n", WideToAnsi(L"平均速度：").c_str(), Int64ToString(m_averageSpeed >> 10).c_str());
  }
  // The percent is set to 100 on every outcome, stopped and failed included, so a reader of it
  // sees that the step has ended.
  m_percent = 100;
  owner.OnDownloadFinished(outcome);
}
