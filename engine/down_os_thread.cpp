/*
 * Downloads the images of a list: Prepare sorts each image into one that is already present, one
 * left to the reinstall download, one to fetch, or one found unchecked that is checked first. Run
 * then calls Cycle every poll interval until no row is open. Each Item pairs a record shared with
 * other workers with this worker's task, so every read or write of a record's state happens under
 * the owner's mutex. Rows are written through the owner's image rows, and the destructor hands
 * unfinished records back and records the average speed.
 */
#include "engine/down_os_thread.h"

#include <cstdio>
#include <mutex>

#include "core/global_param.h"
#include "core/text.h"
#include "engine/file_check.h"
#include "engine/install_session.h"
#include "engine/stall_rule.h"
#include "engine/thunder.h"

// One image's progress; initialState is the record's state before this worker marked it as
// downloading, and Fail and the destructor restore it; badCopies is counted against kMaxCopies.
struct CDownOSThread::Item {
  DownloadTaskRecord* record = nullptr;
  DownTask* task = nullptr;
  StallCounter stall;
  int32_t initialState = 0;
  bool ownsTask = true;   // false: the reinstall download fetches this image
  bool finished = false;  // present, or failed for good
  bool failed = false;
  int badCopies = 0;
};

CDownOSThread::CDownOSThread(CInstallSession* owner, const std::list<DownloadTaskRecord*>& images,
                             std::wstring saveFolder)
    : m_pOwner(owner),
      m_sSaveFolder(std::move(saveFolder)),
      m_pollMs(owner->m_env.pollMs),
      m_stallPolls(owner->m_env.stallPolls) {
  for (DownloadTaskRecord* record : images) {
    auto item = std::make_unique<Item>();
    item->record = record;
    m_items.push_back(std::move(item));
  }
}

// The body is stopped first, so no cycle polls a task while it is removed; only tasks this worker
// owns are removed, because a shared task belongs to the reinstall download.
CDownOSThread::~CDownOSThread() {
  StopAndWait(300);
  CThunder& thunder = m_pOwner->Thunder();
  for (const auto& item : m_items) {
    if (!item->task || !item->ownsTask) continue;
    {
      std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
      // Only a record still marked as downloading is reset, so one marked present keeps that
      // state.
      if (item->record->state == DownloadTaskRecord::kDownloading) item->record->state = item->initialState;
    }
    // An unfinished image is set aside for a later resume; a finished one's
    // task is deleted.
    thunder.RemoveTask(item->task);
  }
  // An average speed of 0 is not recorded.
  const int64_t average = AverageSpeed(m_speedSum, m_speedSamples);
  if (average != 0) m_pOwner->Params().AddSpeed(average);
}

// A task that is made but cannot be started is deleted again, so the caller gets either a running
// task or null.
DownTask* CDownOSThread::NewTask(Item& item) {
  CThunder& thunder = m_pOwner->Thunder();
  DownTask* task = thunder.CreateTask(item.record->file_name, m_sSaveFolder, item.record->url);
  if (task && !thunder.StartTask(task)) {
    thunder.DeleteTask(task);
    task = nullptr;
  }
  return task;
}

// Setting finished and failed makes Cycle skip the item and keeps Run from calling AllRowsDone.
void CDownOSThread::Fail(Item& item, const wchar_t* text) {
  DownloadLog(std::wstring(text) + L"：" + item.record->file_name + L"\n");
  item.finished = true;
  item.failed = true;
  {
    std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
    if (item.record->state == DownloadTaskRecord::kDownloading) item.record->state = item.initialState;
  }
  m_pOwner->IsoRows().Call([&](IDownloadRows& rows) { rows.SetRowFailed(item.record, text); });
}

void CDownOSThread::Finish(Item& item) {
  item.finished = true;
  m_pOwner->IsoRows().Call([&](IDownloadRows& rows) { rows.SetRowDone(item.record, 0); });
}

void CDownOSThread::Prepare() {
  CGlobalParam& params = m_pOwner->Params();
  for (const auto& ip : m_items) {
    Item& item = *ip;
    DownloadTaskRecord& r = *item.record;
    params.EnterFirstPage(r.os_name);
    bool present = false, unchecked = false;
    {
      std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
      item.initialState = r.state;
      present = r.state == DownloadTaskRecord::kPresent;
      // The state is read and the reinstall download is looked up under one lock, so the state is
      // not changed by another worker in between.
      if (!present) LeftToReinstall(item);
      unchecked = !r.uncheckedPath.empty();
    }
    if (present) {
      params.EnterSecondPage(r.os_name);
      Finish(item);
    } else if (item.ownsTask && !unchecked) {
      Fetch(item);
    }
  }
  // Files the start found unchecked, once the other downloads run: checked
  // before they are fetched (or their check by another worker waited for).
  for (const auto& ip : m_items) {
    Item& item = *ip;
    DownloadTaskRecord& r = *item.record;
    // What is left is only the unchecked images this worker still owns.
    if (item.finished || item.task || !item.ownsTask) continue;
    // The row shows the image's bytes as there while they are read.
    const int32_t units = static_cast<int32_t>(r.size >> 12);
    m_pOwner->IsoRows().Call([&](IDownloadRows& rows) { rows.SetRowProgress(&r, units); });
    switch (CheckFoundImage(r, m_pOwner->m_mutex, this, [this] { return IsStopRequested(); },
                            [this] { return SleepUnlessStopped(m_pollMs); })) {
      case FoundImageResult::kPresent:
        params.EnterSecondPage(r.os_name);
        Finish(item);
        break;
      case FoundImageResult::kStopped:
        // A stop leaves the remaining unchecked images untouched.
        return;
      case FoundImageResult::kFetch:
        FollowOrFetch(item);
        break;
    }
  }
}

void CDownOSThread::FollowOrFetch(Item& item) {
  DownloadTaskRecord& r = *item.record;
  {
    // The check ran without the lock, so the reinstall download may have taken the image
    // meanwhile; the state is read again for the same reason.
    std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
    if (LeftToReinstall(item)) return;
    item.initialState = r.state;
  }
  Fetch(item);
}

// The caller holds the owner's mutex; only a record marked as downloading whose URL has an active
// task counts.
bool CDownOSThread::LeftToReinstall(Item& item) {
  const DownloadTaskRecord& r = *item.record;
  if (r.state != DownloadTaskRecord::kDownloading || !m_pOwner->Thunder().FindActiveByUrl(r.url)) return false;
  item.ownsTask = false;
  return true;
}

void CDownOSThread::Fetch(Item& item) {
  item.task = NewTask(item);
  if (!item.task) {
    Fail(item, kRowDownloadFailed);
    return;
  }
  // The record is marked as downloading only once a task exists; a failed start keeps the state
  // Fail restores.
  std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
  item.record->state = DownloadTaskRecord::kDownloading;
}

bool CDownOSThread::FollowSharedTask(Item& item) {
  DownloadTaskRecord& r = *item.record;
  item.task = m_pOwner->Thunder().FindActiveByUrl(r.url);
  if (item.task) return true;
  // That worker deletes a task and makes it anew under its lock: asked here,
  // it answers once the new task is there (found in the next cycle).
  if (m_pOwner->HoldsDownloadTask(r.url)) return false;
  {
    std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
    // When the record is not present, the download was given up, and this worker owns it from here
    // with the state TakeOverDownload returns.
    if (r.state != DownloadTaskRecord::kPresent) {
      // It gave the image up (or was ended): this worker fetches it now,
      // resumed from what was set aside when there is anything.
      item.ownsTask = true;
      item.initialState = TakeOverDownload(r);
    }
  }
  // Still not owned means the record is present, so the row ends as done without a task.
  if (!item.ownsTask) {
    Finish(item);
    return false;
  }
  Fetch(item);
  return item.task != nullptr;
}

bool CDownOSThread::IsPresent(const DownloadTaskRecord& record) {
  std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
  return record.state == DownloadTaskRecord::kPresent;
}

void CDownOSThread::Completed(Item& item) {
  CThunder& thunder = m_pOwner->Thunder();
  DownloadTaskRecord& r = *item.record;
  // For a shared task, the row finishes only once the record is marked present; otherwise later
  // cycles follow the task again.
  if (!item.ownsTask) {
    // The reinstall download checks its file and marks the record.
    if (IsPresent(r)) Finish(item);
    return;
  }
  std::wstring name = thunder.GetTaskFileName(item.task);
  if (name.empty()) name = r.file_name;
  // A resumed task keeps the folder it was made with.
  std::wstring folder = item.task->savePath;
  // A separator is added only when one is missing, so "D:\ISO" and "D:\ISO\" give the same path.
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  const std::wstring path = folder + name;
  const bool good = CheckImageFile(path, r.size, WideToAnsi(r.md5), [this] { return IsStopRequested(); });
  // A stop during the check leaves the record unmarked; the destructor then restores its state.
  if (IsStopRequested()) return;
  // A bad file is released, deleted and fetched anew; with kMaxCopies at 3, the third bad check
  // fails the row.
  if (!good) {
    thunder.ReleaseTask(item.task, true);
    item.task = nullptr;
    DeleteFileW(path.c_str());
    if (++item.badCopies >= kMaxCopies) {
      Fail(item, kRowCheckFailed);
      return;
    }
    DownloadLog(L"重新下载：\n    " + r.url + L"\n");
    item.task = NewTask(item);
    if (!item.task) Fail(item, kRowDownloadFailed);
    return;
  }
  if (item.task->stopTime == 0) item.task->AccumulateTime();
  {
    std::lock_guard<std::mutex> lock(m_pOwner->m_mutex);
    r.localPath = path;
    r.state = DownloadTaskRecord::kPresent;
  }
  m_pOwner->Params().EnterSecondPage(r.os_name);
  Finish(item);
}

// An item that finishes within this cycle still sets open, so Run polls once more before it leaves
// its loop.
bool CDownOSThread::Cycle(bool refreshTexts) {
  CThunder& thunder = m_pOwner->Thunder();
  int64_t cycleSpeed = 0;
  bool open = false;
  for (const auto& ip : m_items) {
    if (IsStopRequested()) return false;
    Item& item = *ip;
    if (item.finished) continue;
    open = true;
    DownloadTaskRecord& r = *item.record;
    if (!item.ownsTask && !FollowSharedTask(item)) continue;
    if (!item.task) continue;
    DownProgress p;
    thunder.QueryTask(item.task, p);
    cycleSpeed += p.speed;
    m_pOwner->IsoRows().Call([&](IDownloadRows& rows) {
      rows.SetRowProgress(&r, static_cast<int32_t>(p.downloaded >> 12));
      // The percentage is scaled by 100 and truncated, so 42.57 gives 4257; a negative value is
      // passed on as -1.
      if (refreshTexts) rows.SetRowSpeed(&r, p.speed, p.percent < 0 ? -1 : static_cast<int>(p.percent * 100.0f));
    });
    if (p.stat == XL_STATE_COMPLETE) {
      Completed(item);
      continue;
    }
    if (!item.ownsTask) continue;
    // Stalls are handled only for tasks this worker owns; when ActOnStall gives false, the row
    // fails.
    if (!ActOnStall(item.stall.Poll(p.speed, m_stallPolls), thunder, item.task, L"重启下载任务：", r.url,
                    [&] { return NewTask(item); }))
      Fail(item, kRowDownloadFailed);
  }
  m_speedSum += cycleSpeed;
  ++m_speedSamples;
  return open;
}

void CDownOSThread::Run() {
  Prepare();
  int refresh = 0;
  bool open = true;
  // refresh counts 0 to 20 before it resets, so row texts are refreshed on every 21st cycle.
  while (open && SleepUnlessStopped(m_pollMs)) {
    open = Cycle(refresh == 20);
    refresh = refresh == 20 ? 0 : refresh + 1;
  }
  // After a stop or any failed image, AllRowsDone is not sent.
  if (IsStopRequested()) return;
  for (const auto& item : m_items)
    if (item->failed) return;  // the box keeps showing which image failed
  m_pOwner->IsoRows().Call([](IDownloadRows& rows) { rows.AllRowsDone(); });
}
