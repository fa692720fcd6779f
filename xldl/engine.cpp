// The engine's entry points: the task table and what each call does to it.
#include <windows.h>

#include <curl/curl.h>

#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "xldl/resume_state.h"
#include "xldl/safety.h"
#include "xldl/task.h"
#include "xldl/xldl.h"

namespace {

// The task table. It lives on the heap and is never destroyed, so that
// nothing of the engine runs when the DLL is unloaded: XL_UnInit ends it all.
struct Table {
  // Held briefly; XL_StartTask keeps it while its task starts, so that
  // XL_UnInit cannot miss a transfer that is just beginning.
  std::mutex mu;
  bool initialized = false;
  std::map<uintptr_t, std::shared_ptr<xldl::Task>> tasks;
  uintptr_t nextId = 1;
};

Table& T() {
  static Table* table = new Table;
  return *table;
}

#define g_mu T().mu
#define g_initialized T().initialized
#define g_tasks T().tasks
#define g_nextId T().nextId

std::shared_ptr<xldl::Task> Find(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_tasks.find(reinterpret_cast<uintptr_t>(handle));
  return it == g_tasks.end() ? nullptr : it->second;
}

std::wstring Fixed(const wchar_t* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return std::wstring(text, n);
}

// Folder and name of a task's files, or false when they are not acceptable.
bool FilesOf(const DownTaskParam& param, xldl::TaskFiles& files) {
  files.name = Fixed(param.szFilename, MAX_PATH);
  files.folder = Fixed(param.szSavePath, MAX_PATH);
  if (!xldl::IsSafeFileName(files.name) || files.folder.empty()) return false;
  for (auto& c : files.folder) {
    if (c == L'/') c = L'\\';
  }
  if (files.folder.back() != L'\\') files.folder += L'\\';
  // The longest path the task writes must stay within MAX_PATH.
  return files.info().size() + std::wcslen(xldl::kResumeStateNewSuffix) < MAX_PATH;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

extern "C" {

BOOL XL_API XL_Init(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_initialized) {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return FALSE;
    g_initialized = true;
  }
  return TRUE;
}

BOOL XL_API XL_UnInit(void) {
  std::map<uintptr_t, std::shared_ptr<xldl::Task>> tasks;
  {
    // From here on no task can be created or started until XL_Init.
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_initialized) return TRUE;
    g_initialized = false;
    tasks.swap(g_tasks);
  }
  for (auto& t : tasks) t.second->Stop();  // each keeps its resume state
  tasks.clear();
  std::lock_guard<std::mutex> lock(g_mu);
  curl_global_cleanup();  // libcurl counts: an XL_Init in between keeps it
  return TRUE;
}

HANDLE XL_API XL_CreateTask(DownTaskParam& param) {
  const std::wstring url = Fixed(param.szTaskUrl, sizeof param.szTaskUrl / sizeof(wchar_t));
  xldl::TaskFiles files;
  if (!xldl::IsHttpUrl(url) || !FilesOf(param, files)) return nullptr;
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_initialized) return nullptr;
  auto task = std::make_shared<xldl::Task>(url, files, param.isResume != FALSE);
  uintptr_t id = g_nextId++;
  if (id == 0) id = g_nextId++;
  g_tasks[id] = task;
  return reinterpret_cast<HANDLE>(id);
}

BOOL XL_API XL_DeleteTask(HANDLE handle) {
  std::shared_ptr<xldl::Task> task;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_tasks.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_tasks.end()) return FALSE;
    task = it->second;
    g_tasks.erase(it);
  }
  task->Stop();  // the partial file and its resume state stay
  return TRUE;
}

BOOL XL_API XL_StartTask(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_tasks.find(reinterpret_cast<uintptr_t>(handle));
  if (it == g_tasks.end()) return FALSE;
  // Two tasks never write one file at the same time.
  for (const auto& other : g_tasks) {
    if (other.second != it->second && other.second->Running() &&
        SamePath(other.second->files().final(), it->second->files().final())) {
      return FALSE;
    }
  }
  return it->second->Start() ? TRUE : FALSE;
}

BOOL XL_API XL_StopTask(HANDLE handle) {
  std::shared_ptr<xldl::Task> task = Find(handle);
  if (!task) return FALSE;
  task->Stop();
  return TRUE;
}

BOOL XL_API XL_QueryTaskInfoEx(HANDLE handle, DownTaskInfo& info) {
  std::shared_ptr<xldl::Task> task = Find(handle);
  if (!task) return FALSE;
  task->Query(info);
  return TRUE;
}

BOOL XL_API XL_QueryTaskInfo(HANDLE handle, DownTaskInfo* info) {
  return info ? XL_QueryTaskInfoEx(handle, *info) : FALSE;
}

BOOL XL_API XL_DelTempFile(DownTaskParam& param) {
  xldl::TaskFiles files;
  if (!FilesOf(param, files)) return FALSE;
  std::vector<std::shared_ptr<xldl::Task>> users;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (const auto& t : g_tasks) {
      if (SamePath(t.second->files().final(), files.final())) users.push_back(t.second);
    }
  }
  for (auto& t : users) t->Stop();
  DeleteFileW(files.info().c_str());
  DeleteFileW((files.info() + xldl::kResumeStateNewSuffix).c_str());  // left by a save that was cut short
  const bool gone = DeleteFileW(files.part().c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  return gone ? TRUE : FALSE;
}

// Not offered by this engine.
BOOL XL_API XL_SetSpeedLimit(int32_t) { return FALSE; }
BOOL XL_API XL_SetUploadSpeedLimit(int32_t, int32_t) { return FALSE; }
BOOL XL_API XL_SetProxy(const void*) { return FALSE; }
BOOL XL_API XL_SetUserAgent(const wchar_t*) { return FALSE; }
BOOL XL_API XL_GetFileSizeWithUrl(const wchar_t*, int64_t*) { return FALSE; }
BOOL XL_API XL_ParseThunderPrivateUrl(const wchar_t*, wchar_t*, int32_t) { return FALSE; }
BOOL XL_API XL_SetAdditionInfo(HANDLE, const void*) { return FALSE; }
BOOL XL_API XL_SetFileIdAndSize(HANDLE, const char*, int64_t) { return FALSE; }

}  // extern "C"
