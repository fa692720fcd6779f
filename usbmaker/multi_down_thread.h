// The USB maker's download worker: one engine task per row of the download
// box (the WinPE component "PE组件" and images), polled on a short period,
// with the stall rule and the check of each finished file. It tells the box
// when the make may start (WM_START_MAKE, once), hands finished images to
// the make worker and ends with WM_DOWNLOAD_DONE when every row is done.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "core/thread_base.h"
#include "engine/download_rows.h"
#include "engine/records.h"

class CUDiskSession;
struct DownTask;

class CMultiDownThread : public CThreadBase {
 public:
  // A bad copy of a file is fetched again from the start this many times in
  // all before its row fails.
  static constexpr int kMaxCopies = 3;

  // Downloads what `tasks` lists (the records outlive the worker); row
  // updates go to `rows` (may be null). Not started.
  CMultiDownThread(CUDiskSession* owner, const std::list<DownloadTaskRecord*>& tasks, IDownloadRows* rows);
  // Stops the body; the tasks it made are set aside for a later resume (the
  // WinPE component's deleted), records it marked as downloading get their
  // state back.
  ~CMultiDownThread() override;

  // The user deleted the row of `record` (UI thread).
  void PushRequest(DownloadTaskRecord* record);

 protected:
  void Run() override;

 private:
  struct TaskState;

  void SetUp();
  // One poll cycle over the rows; true when every row is finished.
  bool Cycle(bool refreshTexts);
  void HandleRequests();
  // A row whose file the reinstall download fetches: its task is looked up
  // afresh (that worker may make it anew). When the task is gone the row
  // ends with the file that worker finished, or this worker takes the
  // download over with a task of its own. True when `t.task` is to be polled
  // in this cycle.
  bool FollowSharedTask(TaskState& t);
  // The row's task has completed: the file is checked and the row finished
  // (or its download begun again).
  void Completed(TaskState& t, int64_t speed);
  void Fail(TaskState& t, const wchar_t* text);
  void FinishRow(TaskState& t, double speed);
  // The row's file is there and checked: the row is finished (the WinPE
  // component's also lets the make start).
  void FileDone(TaskState& t, double speed);
  // The reinstall download has marked the file of a row that shares its
  // task as there and checked.
  bool SharedFilePresent(TaskState& t);
  // A row whose file the reinstall download fetches follows that download's
  // task (made to run); false when there is none.
  bool Follows(TaskState& t);
  // A record the row marked as being downloaded gets its earlier state back.
  void RestoreState(TaskState& t);
  bool IsPresent(const DownloadTaskRecord& record);
  void StartMake();
  DownTask* NewTask(TaskState& t);
  // Makes and starts the row's task (an image is then being downloaded), or
  // fails the row.
  void Fetch(TaskState& t);

  CUDiskSession* const m_pOwner;
  IDownloadRows* const m_pRows;
  const DWORD m_pollMs;
  const int m_stallPolls;
  std::wstring m_imageFolder;
  std::wstring m_peFolder;

  std::list<std::unique_ptr<TaskState>> m_tasks;
  int64_t m_speedSum = 0;
  int m_cycles = 0;
  bool m_bMakeStarted = false;

  std::mutex m_requestLock;
  std::list<DownloadTaskRecord*> m_requests;
  bool m_bRequestPending = false;
};
