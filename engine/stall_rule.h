// The stall rule of the download workers: a task that delivers nothing for
// `limit` polls in a row has stalled; the first two stalls restart it, the
// third has it made anew. Any reading with a speed clears the count.
#pragma once

#include <cstdint>
#include <string>

#include "engine/file_check.h"
#include "engine/thunder.h"

class StallCounter {
 public:
  enum Action { kNone, kRestart, kRebuild };

  Action Poll(int64_t speed, int limit) {
    if (speed != 0) {
      polls_ = 0;
      stalls_ = 0;
      return kNone;
    }
    if (++polls_ < limit) return kNone;
    polls_ = 0;
    if (++stalls_ < 3) return kRestart;
    stalls_ = 0;
    return kRebuild;
  }

 private:
  int polls_ = 0;
  int stalls_ = 0;
};

// Carries out a stall's action on a task a worker made: logs it and restarts
// the task, or deletes it and has `newTask` make it again. Answers false when
// the task could not be made again (`task` is then null).
template <class NewTask>
bool ActOnStall(StallCounter::Action action, CThunder& thunder, DownTask*& task, const wchar_t* restartText,
                const std::wstring& name, NewTask newTask) {
  switch (action) {
    case StallCounter::kRebuild:
      // Only this task is made anew; other saved downloads stay.
      DownloadLog(L"长时间没有下载速度，重建任务：\n    " + name + L"\n");
      thunder.DeleteTask(task);
      task = newTask();
      return task != nullptr;
    case StallCounter::kRestart:
      DownloadLog(restartText + (L"\n    " + name + L"\n"));
      thunder.StopTask(task);
      thunder.StartTask(task);
      return true;
    case StallCounter::kNone:
      break;
  }
  return true;
}
