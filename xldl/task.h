// One download task of the engine and the thread that runs it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "xldl/storage.h"
#include "xldl/xldl.h"

namespace xldl {

// How a task fetches its file; the defaults are the engine's.
struct TaskTuning {
  int maxConnections = 8;
  // Connections are added one at a time while the task is slower than this:
  // a faster single connection is not what limits the download.
  int64_t enoughSpeed = 40 * 1000 * 1000;
  unsigned growEveryMs = 50;            // pace of adding connections (after the first 200 ms)
  int64_t minSplit = 256 << 10;         // a piece in flight is split only above twice this
  long receiveBuffer = 1024 * 1024;      // libcurl's receive buffer per connection
  unsigned stallMs = 5000;              // a connection without data this long gives its piece away
  int maxFailures = 8;                  // failures in a row (without data) before the task fails
  unsigned retryAfterMaxMs = 30000;     // the longest wait a server's Retry-After is granted
  // A connection the server turned away lowers the number of connections to
  // those still receiving; one more is tried again after this long.
  unsigned regrowMs = 15000;
  // The resume state is written (after a flush of the partial file) this
  // often while data arrives, and sooner when a piece completes, but not
  // more often than savePieceMs.
  unsigned saveEveryMs = 2000;
  unsigned savePieceMs = 500;
  // ... and once this much arrived since the last save, so that the flush a
  // stop ends with has little left to write.
  int64_t saveEveryBytes = 32 << 20;
};

// Paths of a task's files.
struct TaskFiles {
  std::wstring folder;  // with a trailing backslash
  std::wstring name;
  std::wstring final() const { return folder + name; }
  std::wstring part() const { return folder + name + L".vdpart"; }
  std::wstring info() const { return folder + name + L".vdinfo"; }
};

class Task {
 public:
  Task(std::wstring url, TaskFiles files, bool resume, TaskTuning tuning = TaskTuning(),
       Storage& storage = Storage::Disk());
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Starts the transfer thread unless it runs or the file is complete.
  bool Start();
  // Asks the thread to stop and waits for it; the resume state is saved.
  void Stop();
  bool Running() const;
  void Query(DownTaskInfo& info) const;
  const TaskFiles& files() const { return files_; }

 private:
  friend class Transfer;

  // Called by the transfer thread.
  void Publish(int32_t state, int32_t failCode, int64_t total, int64_t done, int32_t speed, int32_t httpStatus);

  const std::wstring url_;
  const TaskFiles files_;
  const TaskTuning tuning_;
  Storage& storage_;
  bool resume_;  // false: the first start discards any partial data (Start alone uses it)

  std::mutex control_;  // serialises Start and Stop
  std::thread thread_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mu_;  // guards what Query reads and the wake-up target
  int32_t state_ = XL_STATE_PAUSED;
  int32_t failCode_ = XL_FAIL_NONE;
  int64_t total_ = -1;
  int64_t done_ = 0;
  int32_t speed_ = 0;
  int32_t httpStatus_ = 0;
  bool running_ = false;
  void* multi_ = nullptr;  // the running transfer's CURLM, to wake it
};

}  // namespace xldl
