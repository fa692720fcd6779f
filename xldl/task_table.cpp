#include "xldl/task_table.h"

#include <curl/curl.h>

#include <vector>

#include "xldl/resume_state.h"

namespace xldl {

namespace {

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

// A call that stops tasks outside the lock: their transfers may still be
// inside libcurl, so UnInit waits for it before it releases libcurl.
class TaskTable::Busy {
 public:
  explicit Busy(TaskTable& table) : table_(table) {
    std::lock_guard<std::mutex> lock(table_.mu_);
    ++table_.busy_;
  }
  ~Busy() {
    std::lock_guard<std::mutex> lock(table_.mu_);
    if (--table_.busy_ == 0) table_.idle_.notify_all();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  TaskTable& table_;
};

bool TaskTable::Init() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!initialized_) {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
    initialized_ = true;
  }
  return true;
}

bool TaskTable::UnInit() {
  std::map<uintptr_t, std::shared_ptr<Task>> tasks;
  {
    // From here on no task can be created or started until Init.
    std::lock_guard<std::mutex> lock(mu_);
    if (!initialized_) return true;
    initialized_ = false;
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t.second->Stop();  // each keeps its resume state
  tasks.clear();
  // A delete or a stop that began before may still have its transfer inside
  // libcurl.
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] { return busy_ == 0; });
  curl_global_cleanup();  // libcurl counts: an Init in between keeps it
  return true;
}

uintptr_t TaskTable::Create(const std::wstring& url, const TaskFiles& files, bool resume) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!initialized_) return 0;
  auto task = std::make_shared<Task>(url, files, resume, TaskTuning(), storage_);
  uintptr_t id = nextId_++;
  if (id == 0) id = nextId_++;
  tasks_[id] = task;
  return id;
}

std::shared_ptr<Task> TaskTable::Find(uintptr_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second;
}

bool TaskTable::Delete(uintptr_t id) {
  Busy busy(*this);
  std::shared_ptr<Task> task;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return false;
    task = it->second;
    tasks_.erase(it);
  }
  task->Stop();
  return true;
}

bool TaskTable::Start(uintptr_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return false;
  // Two tasks never write one file at the same time.
  for (const auto& other : tasks_) {
    if (other.second != it->second && other.second->Running() &&
        SamePath(other.second->files().final(), it->second->files().final())) {
      return false;
    }
  }
  return it->second->Start();
}

bool TaskTable::Stop(uintptr_t id) {
  Busy busy(*this);
  std::shared_ptr<Task> task = Find(id);
  if (!task) return false;
  task->Stop();
  return true;
}

bool TaskTable::Query(uintptr_t id, DownTaskInfo& info) {
  std::shared_ptr<Task> task = Find(id);
  if (!task) return false;
  task->Query(info);
  return true;
}

bool TaskTable::DelTempFile(const TaskFiles& files) {
  Busy busy(*this);
  std::vector<std::shared_ptr<Task>> users;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& t : tasks_) {
      if (SamePath(t.second->files().final(), files.final())) users.push_back(t.second);
    }
  }
  for (auto& t : users) t->Stop();
  DeleteFileW(files.info().c_str());
  DeleteFileW((files.info() + kResumeStateNewSuffix).c_str());  // left by a save that was cut short
  return DeleteFileW(files.part().c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace xldl
