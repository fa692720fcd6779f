#include "usbmaker/multi_down_thread.h"

#include <cstdio>

#include "core/global_param.h"
#include "core/text.h"
#include "core/window_messages.h"
#include "engine/file_check.h"
#include "engine/stall_rule.h"
#include "engine/thunder.h"
#include "stats/sender.h"
#include "usbmaker/udisk_session.h"
#include "usbmaker/umake_thread.h"

namespace {

const wchar_t kPeKey[] = L"pe组件";
const wchar_t kWimName[] = L"RORE64.WIM";

// The lock the image records shared with the reinstall download change
// under: the install controller's.
std::mutex& RecordLock(CUDiskSession* owner) {
  static std::mutex alone;  // without an install controller no other worker shares them
  CInstallSession* install = owner->Install();
  return install ? install->RecordLock() : alone;
}

}  // namespace

struct CMultiDownThread::TaskState {
  DownloadTaskRecord* record = nullptr;
  DownTask* task = nullptr;
  bool isPe = false;
  std::wstring folder;  // where a task made here saves its file
  bool handedOver = false;
  StallCounter stall;
  int32_t savedState = 0;
  bool startedHere = true;
  bool finished = false;  // done or failed: the row is not polled any more
  bool failed = false;
  int badCopies = 0;
};

CMultiDownThread::CMultiDownThread(CUDiskSession* owner, const std::list<DownloadTaskRecord*>& tasks,
                                   IDownloadRows* rows)
    : m_pOwner(owner),
      m_pRows(rows),
      m_pollMs(owner->Environment().pollMs),
      m_stallPolls(owner->Environment().stallPolls) {
  for (DownloadTaskRecord* record : tasks) {
    auto t = std::make_unique<TaskState>();
    t->record = record;
    t->isPe = record->os_name == CUDiskSession::kPeRowName;
    m_tasks.push_back(std::move(t));
  }
}

CMultiDownThread::~CMultiDownThread() {
  StopAndWait(300);
  CThunder& thunder = m_pOwner->Thunder();
  for (const auto& t : m_tasks) {
    if (!t->task || !t->startedHere) continue;
    RestoreState(*t);
    if (t->isPe) thunder.DeleteTask(t->task);
    else thunder.RemoveTask(t->task);
  }
}

void CMultiDownThread::PushRequest(DownloadTaskRecord* record) {
  std::lock_guard<std::mutex> lock(m_requestLock);
  m_requests.push_back(record);
  m_bRequestPending = true;
}

DownTask* CMultiDownThread::NewTask(TaskState& t) {
  CThunder& thunder = m_pOwner->Thunder();
  DownTask* task = thunder.CreateTask(t.record->file_name, t.folder, t.record->url);
  if (task && !thunder.StartTask(task)) {
    thunder.DeleteTask(task);
    task = nullptr;
  }
  return task;
}

void CMultiDownThread::Fail(TaskState& t, const wchar_t* text) {
  DownloadLog(std::wstring(text) + L"：" + t.record->file_name + L"\n");
  t.finished = true;
  t.failed = true;
  RestoreState(t);
  if (m_pRows) m_pRows->SetRowFailed(t.record, text);
}

void CMultiDownThread::RestoreState(TaskState& t) {
  std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
  if (t.record->state == DownloadTaskRecord::kDownloading) t.record->state = t.savedState;
}

bool CMultiDownThread::IsPresent(const DownloadTaskRecord& record) {
  std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
  return record.state == DownloadTaskRecord::kPresent;
}

void CMultiDownThread::StartMake() {
  if (m_bMakeStarted) return;
  m_bMakeStarted = true;
  if (const HWND box = m_pOwner->openDownloadBox) SendMessageW(box, WM_START_MAKE, 0, 0);
}

void CMultiDownThread::FinishRow(TaskState& t, double speed) {
  t.finished = true;
  if (m_pRows) m_pRows->SetRowDone(t.record, speed);
}

void CMultiDownThread::SetUp() {
  CGlobalParam& params = m_pOwner->Params();
  m_imageFolder = params.m_sImageFolder;
  m_peFolder = params.m_sPeFolder;
  // Without a WinPE row the component is there: the make may begin while
  // the images download.
  if (m_tasks.empty() || !m_tasks.front()->isPe) StartMake();

  for (const auto& tp : m_tasks) {
    TaskState& t = *tp;
    DownloadTaskRecord& r = *t.record;
    t.folder = t.isPe ? m_peFolder : m_imageFolder;
    bool present = false, unchecked = false;
    {
      std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
      t.savedState = r.state;
      present = r.state == DownloadTaskRecord::kPresent;
      unchecked = !t.isPe && !r.uncheckedPath.empty();
    }
    if (present) {
      params.EnterFirstPage(r.os_name);
      params.EnterSecondPage(r.os_name);
      FinishRow(t, 0);
      continue;
    }
    // The reinstall download may fetch the same file: its task is shared,
    // and that download is made to run.
    if (Follows(t)) continue;
    // A file the start found unchecked is checked below, once the other
    // downloads run.
    if (unchecked) continue;
    Fetch(t);
  }
  for (const auto& tp : m_tasks) {
    TaskState& t = *tp;
    DownloadTaskRecord& r = *t.record;
    if (t.isPe || t.finished || t.task || !t.startedHere) continue;
    // The row shows the image's bytes as there while they are read (or
    // while another worker's check of them is waited for).
    if (m_pRows) m_pRows->SetRowProgress(&r, static_cast<int32_t>(r.size >> 12));
    switch (CheckFoundImage(r, RecordLock(m_pOwner), this, [this] { return IsStopRequested(); },
                            [this] { return SleepUnlessStopped(m_pollMs); })) {
      case FoundImageResult::kPresent:
        params.EnterFirstPage(r.os_name);
        params.EnterSecondPage(r.os_name);
        FinishRow(t, 0);
        break;
      case FoundImageResult::kStopped:
        return;
      case FoundImageResult::kFetch:
        // Bad: the worker that checked it may fetch it now.
        if (!Follows(t)) {
          std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
          t.savedState = r.state;
        }
        if (t.startedHere) Fetch(t);
        break;
    }
  }
}

bool CMultiDownThread::Follows(TaskState& t) {
  DownloadTaskRecord& r = *t.record;
  {
    std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
    if (!t.isPe && r.state != DownloadTaskRecord::kDownloading) return false;
    if (!m_pOwner->Thunder().FindActiveByUrl(r.url)) return false;
  }
  t.startedHere = false;
  if (CInstallSession* install = m_pOwner->Install()) install->PauseDownload(false);
  if (!t.isPe) m_pOwner->Params().EnterFirstPage(r.os_name);
  return true;
}

void CMultiDownThread::Fetch(TaskState& t) {
  CGlobalParam& params = m_pOwner->Params();
  t.task = NewTask(t);
  if (!t.task) {
    Fail(t, kRowDownloadFailed);
    return;
  }
  if (t.isPe) {
    CFixedPoint& sender = m_pOwner->Sender();
    params.EnterFirstPage(kPeKey);
    sender.AddPoint(new FixedDownPeStart());
    SetEvent(sender.WakeEvent());
  } else {
    {
      std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
      t.record->state = DownloadTaskRecord::kDownloading;
    }
    params.EnterFirstPage(t.record->os_name);
  }
}

void CMultiDownThread::HandleRequests() {
  std::list<DownloadTaskRecord*> requests;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (!m_bRequestPending) return;
    requests.swap(m_requests);
    m_bRequestPending = false;
  }
  CThunder& thunder = m_pOwner->Thunder();
  for (DownloadTaskRecord* record : requests) {
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
      TaskState& t = **it;
      if (t.record != record) continue;
      if (t.startedHere && t.task) {
        RestoreState(t);
        // Complete: deleted; otherwise stopped and kept for a later resume.
        thunder.RemoveTask(t.task);
      }
      m_tasks.erase(it);
      break;
    }
  }
}

bool CMultiDownThread::FollowSharedTask(TaskState& t) {
  CThunder& thunder = m_pOwner->Thunder();
  DownloadTaskRecord& r = *t.record;
  t.task = thunder.FindActiveByUrl(r.url);
  if (t.task) return true;
  CInstallSession* install = m_pOwner->Install();
  // That worker deletes a task and makes it anew under its lock: asked here,
  // it answers once the new task is there (found in the next cycle).
  if (install && install->HoldsDownloadTask(r.url)) return false;
  if (SharedFilePresent(t)) {
    // It finished and checked the file before its task went.
    FileDone(t, 0);
    return false;
  }
  // It gave the file up (or was ended): the download is this worker's now,
  // resumed from what was set aside when there is anything.
  t.startedHere = true;
  {
    std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
    t.savedState = TakeOverDownload(r);
  }
  t.task = NewTask(t);
  if (!t.task) {
    Fail(t, kRowDownloadFailed);
    return false;
  }
  if (!t.isPe) {
    std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
    r.state = DownloadTaskRecord::kDownloading;
  }
  return true;
}

void CMultiDownThread::Completed(TaskState& t, int64_t speed) {
  CThunder& thunder = m_pOwner->Thunder();
  DownloadTaskRecord& r = *t.record;
  if (!t.startedHere) {
    // The reinstall download checks the file it fetched and marks it: the
    // row waits for that mark instead of reading the file beside it. A bad
    // copy is that download's to fetch again.
    if (SharedFilePresent(t)) FileDone(t, static_cast<double>(speed));
    return;
  }
  // A resumed task keeps the folder it was made with. A shared task is read
  // only through the wrapper: its owner may delete it meanwhile.
  std::wstring folder = thunder.GetTaskFolder(t.task);
  if (folder.empty()) return;  // gone: the next cycle sees what became of it
  if (folder.back() != L'\\') folder += L'\\';
  std::wstring name = thunder.GetTaskFileName(t.task);
  if (name.empty()) name = r.file_name;
  const std::wstring path = folder + name;
  // The WinPE component is checked by its size; an image also by its MD5.
  const std::string md5 = t.isPe ? std::string() : WideToAnsi(r.md5);
  const auto stopped = [this] { return IsStopRequested(); };
  const bool good =
      t.isPe ? CheckDownloadedFile(path, r.size, md5, stopped) : CheckImageFile(path, r.size, md5, stopped);
  if (IsStopRequested()) return;
  if (!good) {
    thunder.ReleaseTask(t.task, true);
    t.task = nullptr;
    DeleteFileW(path.c_str());
    if (t.isPe) DeleteFileW((folder + kWimName).c_str());
    if (++t.badCopies >= kMaxCopies) {
      Fail(t, kRowCheckFailed);
      return;
    }
    DownloadLog(L"重新下载：\n    " + r.url + L"\n");
    t.task = NewTask(t);
    if (!t.task) Fail(t, kRowDownloadFailed);
    return;
  }

  if (t.task->stopTime == 0) t.task->AccumulateTime();
  if (t.isPe) {
    if (CInstallSession* install = m_pOwner->Install()) install->SavePeComponent(name);
    CFixedPoint& sender = m_pOwner->Sender();
    sender.AddPoint(new FixedDownPeEnd(AverageSpeed(m_speedSum, m_cycles)));
    SetEvent(sender.WakeEvent());
  } else {
    std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
    r.localPath = path;
    r.state = DownloadTaskRecord::kPresent;
  }
  FileDone(t, static_cast<double>(speed));
}

bool CMultiDownThread::SharedFilePresent(TaskState& t) {
  CInstallSession* install = m_pOwner->Install();
  return t.isPe ? install && install->IsPeComponentPresent() : IsPresent(*t.record);
}

void CMultiDownThread::FileDone(TaskState& t, double speed) {
  m_pOwner->Params().EnterSecondPage(t.isPe ? std::wstring(kPeKey) : t.record->os_name);
  FinishRow(t, speed);
  if (t.isPe) StartMake();
}

bool CMultiDownThread::Cycle(bool refreshTexts) {
  CThunder& thunder = m_pOwner->Thunder();
  int64_t cycleSpeed = 0;
  bool allFinished = true;
  for (const auto& tp : m_tasks) {
    if (IsStopRequested()) return false;
    TaskState& t = *tp;
    if (t.finished) continue;
    allFinished = false;
    DownloadTaskRecord& r = *t.record;
    if (!t.startedHere && !FollowSharedTask(t)) continue;
    if (!t.task) continue;

    DownProgress p;
    thunder.QueryTask(t.task, p);
    cycleSpeed += p.speed;
    if (m_pRows) m_pRows->SetRowProgress(&r, static_cast<int32_t>(p.downloaded >> 12));
    if (refreshTexts && m_pRows)
      m_pRows->SetRowSpeed(&r, p.speed, p.percent < 0 ? -1 : static_cast<int>(p.percent * 100.0f));

    if (p.stat == XL_STATE_COMPLETE) {
      Completed(t, p.speed);
      continue;
    }
    // The stall rule, for the tasks made here: restarted twice, then made
    // anew (only this task; other saved downloads stay).
    if (!t.startedHere) continue;
    if (!ActOnStall(t.stall.Poll(p.speed, m_stallPolls), thunder, t.task, L"重启任务：", r.file_name,
                    [&] { return NewTask(t); }))
      Fail(t, kRowDownloadFailed);
  }
  m_speedSum += cycleSpeed;
  ++m_cycles;
  return allFinished;
}

void CMultiDownThread::Run() {
  SetUp();
  int refresh = 0;
  bool done = false;
  while (!done && SleepUnlessStopped(m_pollMs)) {
    HandleRequests();
    done = Cycle(refresh == 20);
    refresh = refresh == 20 ? 0 : refresh + 1;
    if (refresh == 0 || done) {
      for (const auto& t : m_tasks) {
        if (t->handedOver || t->isPe) continue;
        std::wstring path;
        {
          std::lock_guard<std::mutex> lock(RecordLock(m_pOwner));
          if (t->record->state == DownloadTaskRecord::kPresent) path = t->record->localPath;
        }
        if (!path.empty() && m_pOwner->HandToMakeWorker(path)) t->handedOver = true;
      }
    }
  }
  if (IsStopRequested()) return;
  m_pOwner->EndMakeQueue();
  bool failed = false;
  for (const auto& t : m_tasks) failed = failed || t->failed;
  if (failed) return;  // the box stays open and shows which rows failed
  if (const HWND box = m_pOwner->openDownloadBox) SendMessageW(box, WM_DOWNLOAD_DONE, 0, 0);
}
