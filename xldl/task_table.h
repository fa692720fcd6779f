// The engine's tasks by handle, and what each entry point does to them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "xldl/storage.h"
#include "xldl/task.h"
#include "xldl/xldl.h"

namespace xldl {

class TaskTable {
 public:
  explicit TaskTable(Storage& storage = Storage::Disk()) : storage_(storage) {}
  TaskTable(const TaskTable&) = delete;
  TaskTable& operator=(const TaskTable&) = delete;

  bool Init();
  // Stops every task (each keeps its resume state) and releases libcurl
  // once no call that stops a task is still at work.
  bool UnInit();
  // 0 when the engine is not initialised.
  uintptr_t Create(const std::wstring& url, const TaskFiles& files, bool resume);
  bool Delete(uintptr_t id);  // the partial file and its resume state stay
  bool Start(uintptr_t id);
  bool Stop(uintptr_t id);
  bool Query(uintptr_t id, DownTaskInfo& info);
  // Stops the tasks that write the file, then removes its partial data.
  bool DelTempFile(const TaskFiles& files);

 private:
  class Busy;
  std::shared_ptr<Task> Find(uintptr_t id);

  Storage& storage_;
  // Held briefly; Start keeps it while its task starts, so that UnInit
  // cannot miss a transfer that is just beginning.
  std::mutex mu_;
  std::condition_variable idle_;
  int busy_ = 0;  // calls that stop tasks outside the lock
  bool initialized_ = false;
  std::map<uintptr_t, std::shared_ptr<Task>> tasks_;
  uintptr_t nextId_ = 1;
};

}  // namespace xldl
