/*
 * Loads the engine library once, resolves its exports (any may be absent, and each use checks its
 * pointer first) and keeps each task in one of two lists: the active vector, or the set-aside
 * list, newest first and at most kMaxSaved long, mirrored in downlist.json. A task's own state
 * moves from 2 (stopped) to 3 on StartTask and back to 2 on StopTask; RemoveTask then deletes a
 * finished task or sets an unfinished one aside, and a later CreateTask with the same URL brings
 * it back. The lock is recursive because locked methods call one another, as RemoveTask calls
 * DeleteTask and AddSaved calls ReleaseTask.
 */
#include "engine/thunder.h"

#include <json/json.h>

#include <algorithm>
#include <ctime>
#include <iostream>

#include "core/file_io.h"
#include "core/global_param.h"
#include "core/singleton.h"
#include "core/text.h"
#include "engine/json_member.h"
#include "engine/os_list.h"

namespace {

SharedInstance<CThunder> g_instance;

// Whole seconds from std::time, the unit of startTime, stopTime and elapsedSeconds.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// The file name the engine reports for a task.
std::wstring EngineFileName(const DownTaskInfo& info) {
  // wcsnlen stops after MAX_PATH characters even when no null ends the engine's name.
  return std::wstring(info.szFilename, wcsnlen(info.szFilename, MAX_PATH));
}

// GetProcAddress yields null for an export the library lacks, so the matching member pointer stays
// null.
template <class F>
F Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool DownTask::AccumulateTime() {
  const int64_t now = Now();
  stopTime = now;
  // Example: started at 1000 and called at 1060, elapsedSeconds grows by 60 and stopTime becomes
  // 1060.
  elapsedSeconds += now - startTime;
  return true;
}

std::shared_ptr<CThunder> CThunder::GetInstance() { return g_instance.Get(); }

void CThunder::ReleaseInstance() { g_instance.Release(); }

CThunder::CThunder(Options options) : options_(std::move(options)) { Load(); }

CThunder::~CThunder() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Each active task is stopped, deleted from the engine and freed; a stop that times out does not
  // keep it from being deleted.
  for (DownTask* task : activeTasks_) {
    StopTask(task);
    if (XL_DeleteTask_) XL_DeleteTask_(task->handle);
    delete task;
  }
  activeTasks_.clear();
  // The engine keeps the partial files; downlist.json still names them.
  while (!savedTasks_.empty()) {
    DownTask* task = savedTasks_.front();
    // A task that ReleaseTask cannot release is still popped and freed here, so the loop always
    // ends.
    if (!ReleaseTask(task, false)) {
      savedTasks_.pop_front();
      delete task;
    }
  }
  // The engine is uninitialised before the library is unloaded, because every XL_ pointer points
  // into the module.
  if (XL_UnInit_) XL_UnInit_();
  module_.reset();
}

bool CThunder::Load() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // A second call after a successful one does nothing.
  if (loaded_) return true;
  if (!module_) {
    module_.reset(LoadLibraryW(options_.engineName.c_str()));
    if (!module_) {
      // The process ends here; Load never returns without the library.
      options_.messageBox(nullptr, kMissingEngineText, kMissingEngineTitle, MB_OK | MB_ICONERROR);
      ExitProcess(static_cast<UINT>(-1));
    }
    const HMODULE m = module_.get();
    XL_Init_ = Lookup<XL_Init_t>(m, "XL_Init");
    XL_UnInit_ = Lookup<XL_UnInit_t>(m, "XL_UnInit");
    XL_CreateTask_ = Lookup<XL_CreateTask_t>(m, "XL_CreateTask");
    XL_DeleteTask_ = Lookup<XL_DeleteTask_t>(m, "XL_DeleteTask");
    XL_StartTask_ = Lookup<XL_StartTask_t>(m, "XL_StartTask");
    XL_StopTask_ = Lookup<XL_StopTask_t>(m, "XL_StopTask");
    XL_QueryTaskInfo_ = Lookup<XL_QueryTaskInfo_t>(m, "XL_QueryTaskInfo");
    XL_QueryTaskInfoEx_ = Lookup<XL_QueryTaskInfoEx_t>(m, "XL_QueryTaskInfoEx");
    XL_SetSpeedLimit_ = Lookup<XL_SetSpeedLimit_t>(m, "XL_SetSpeedLimit");
    XL_SetUploadSpeedLimit_ = Lookup<XL_SetUploadSpeedLimit_t>(m, "XL_SetUploadSpeedLimit");
    XL_DelTempFile_ = Lookup<XL_DelTempFile_t>(m, "XL_DelTempFile");
    XL_SetProxy_ = Lookup<XL_SetProxy_t>(m, "XL_SetProxy");
    XL_SetUserAgent_ = Lookup<XL_SetUserAgent_t>(m, "XL_SetUserAgent");
    XL_GetFileSizeWithUrl_ = Lookup<XL_GetFileSizeWithUrl_t>(m, "XL_GetFileSizeWithUrl");
    XL_ParseThunderPrivateUrl_ = Lookup<XL_ParseThunderPrivateUrl_t>(m, "XL_ParseThunderPrivateUrl");
    XL_SetAdditionInfo_ = Lookup<XL_SetAdditionInfo_t>(m, "XL_SetAdditionInfo");
    XL_SetFileIdAndSize_ = Lookup<XL_SetFileIdAndSize_t>(m, "XL_SetFileIdAndSize");
  }
  // Without XL_Init_ loaded_ stays false, so NewEngineTask creates nothing and a later Load tries
  // the initialisation again without reloading the library.
  if (!XL_Init_) return false;
  XL_Init_();
  loaded_ = true;
  return true;
}

DownTaskParam CThunder::MakeParam(const std::wstring& url, const std::wstring& fileName,
                                  const std::wstring& savePath) {
  DownTaskParam p;
  ZeroMemory(&p, sizeof p);
  p.reserved = XL_PARAM_RESERVED;
  // isResume asks the engine to continue from a partial file in the save folder instead of
  // starting over.
  p.isResume = 1;
  // lstrcpynW truncates to the buffer and always writes a terminating null.
  lstrcpynW(p.szTaskUrl, url.c_str(), static_cast<int>(sizeof p.szTaskUrl / sizeof(wchar_t)));
  lstrcpynW(p.szFilename, fileName.c_str(), MAX_PATH);
  lstrcpynW(p.szSavePath, savePath.c_str(), MAX_PATH);
  return p;
}

bool CThunder::IsActive(const DownTask* task) const {
  // Membership is by pointer identity, so a freed or foreign pointer is never dereferenced by the
  // callers that check it; null gives false.
  return task && std::find(activeTasks_.begin(), activeTasks_.end(), task) != activeTasks_.end();
}

bool CThunder::IsKnown(const DownTask* task) const {
  return IsActive(task) || (task && std::find(savedTasks_.begin(), savedTasks_.end(), task) != savedTasks_.end());
}

void CThunder::Unlink(DownTask* task) {
  // Removes every copy of the pointer from both lists.
  activeTasks_.erase(std::remove(activeTasks_.begin(), activeTasks_.end(), task), activeTasks_.end());
  savedTasks_.remove(task);
}

bool CThunder::QueryEngine(const DownTask* task, DownTaskInfo& info) const {
  ZeroMemory(&info, sizeof info);
  info.stat = XL_STATE_PAUSED;
  // False when the export is missing or the engine refuses the query.
  return XL_QueryTaskInfoEx_ && XL_QueryTaskInfoEx_(task->handle, info) != FALSE;
}

DownTask* CThunder::CreateTask(const std::wstring& fileName, const std::wstring& savePath, const std::wstring& url) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // A set-aside task with the same URL is reused with its own file name and folder; the fileName
  // and savePath given here are then ignored.
  if (DownTask* saved = FindSavedByUrl(url)) {
    // Only the elapsed time restarts; the reused task keeps its percent and its engine handle.
    saved->elapsedSeconds = 0;
    activeTasks_.push_back(saved);
    savedTasks_.remove(saved);
    SaveDownList();
    return saved;
  }
  // A new engine task goes into the active list without rewriting downlist.json, which holds only
  // set-aside tasks.
  DownTask* task = NewEngineTask(fileName, savePath, url);
  if (task) activeTasks_.push_back(task);
  return task;
}

DownTask* CThunder::NewEngineTask(const std::wstring& fileName, const std::wstring& savePath,
                                  const std::wstring& url) {
  // An engine that was never initialised creates nothing.
  if (!loaded_ || !XL_CreateTask_) return nullptr;
  DownTaskParam param = MakeParam(url, fileName, savePath);
  const HANDLE handle = XL_CreateTask_(param);
  if (!handle) return nullptr;
  auto* task = new DownTask;
  task->fileName = fileName;
  task->savePath = savePath;
  task->url = url;
  task->handle = handle;
  return task;
}

bool CThunder::StartTask(DownTask* task) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!IsActive(task)) return false;
  // A task already downloading or complete counts as started without calling the engine.
  if (task->state == 3 || task->state == 4) return true;
  if (!XL_StartTask_) return false;
  // startTime is taken before the engine call so StopTask measures from this start.
  task->startTime = Now();
  task->stopTime = 0;
  if (!XL_StartTask_(task->handle)) return false;
  task->state = 3;
  return true;
}

// Asks the engine to stop the task and waits, within a limit, until it
// reports paused, complete or failed.
bool CThunder::WaitStopped(DownTask* task) {
  if (!XL_StopTask_ || !XL_QueryTaskInfoEx_) return false;
  XL_StopTask_(task->handle);
  DownTaskInfo info;
  const ULONGLONG until = GetTickCount64() + options_.stopWaitMs;
  for (;;) {
    // Polls every 10 ms; with stopWaitMs at 5000 that is about 500 queries before giving up.
    Sleep(10);
    if (QueryEngine(task, info) &&
        (info.stat == XL_STATE_PAUSED || info.stat == XL_STATE_COMPLETE || info.stat == XL_STATE_FAILED)) {
      break;
    }
    if (GetTickCount64() >= until) return false;
  }
  // The last reported progress is kept so RemoveTask can tell a finished download from an
  // unfinished one.
  task->percent = info.fPercent;
  return true;
}

bool CThunder::StopTask(DownTask* task) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // A pointer not in the active list, or a task already stopped or complete, needs nothing and
  // reports success.
  if (!IsActive(task) || task->state == 2 || task->state == 4) return true;
  if (!WaitStopped(task)) return false;
  task->state = 2;
  task->elapsedSeconds += Now() - task->startTime;
  return true;
}

bool CThunder::DeleteTask(DownTask* task) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!IsKnown(task)) return false;
  // A running task is stopped first, so the engine never deletes a task still downloading.
  if (task->state != 2 && task->state != 4) {
    if (!WaitStopped(task)) return false;
    task->state = 2;
  }
  if (!XL_DeleteTask_ || !XL_DeleteTask_(task->handle)) return false;
  // Only a task in the active list is taken out of it and freed here.
  auto it = std::find(activeTasks_.begin(), activeTasks_.end(), task);
  if (it != activeTasks_.end()) {
    activeTasks_.erase(it);
    delete task;
  }
  return true;
}

bool CThunder::RemoveTask(DownTask* task) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!IsActive(task)) return false;
  // Only a progress of exactly 1.0 counts as complete; anything less is kept for a resume.
  if (task->percent == 1.0f) return DeleteTask(task);
  StopTask(task);
  AddSaved(task);
  // False here means the task was set aside, not deleted; the caller's pointer now belongs to the
  // set-aside list.
  return false;
}

bool CThunder::QueryTask(DownTask* task, DownProgress& out) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!IsKnown(task) || !XL_QueryTaskInfoEx_) return false;
  DownTaskInfo info;
  if (!QueryEngine(task, info)) return false;
  out.downloaded = info.nTotalDownload;
  out.total = info.nTotalSize;
  out.speed = static_cast<int64_t>(info.nSpeed);
  out.stat = info.stat;
  out.percent = info.fPercent;
  // The task remembers the engine's progress so SaveDownList and RemoveTask use the latest value.
  task->percent = info.fPercent;
  return true;
}

std::wstring CThunder::GetTaskFileName(DownTask* task) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  DownTaskInfo info;
  if (!IsKnown(task) || !QueryEngine(task, info)) return std::wstring();
  // This is the name the engine uses on disk, which can differ from the name asked for.
  return EngineFileName(info);
}

std::wstring CThunder::GetTaskFolder(DownTask* task) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return IsKnown(task) ? task->savePath : std::wstring();
}

DownTask* CThunder::FindActiveByUrl(const std::wstring& url) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The first active task with that URL wins.
  for (DownTask* t : activeTasks_) {
    if (t->url == url) return t;
  }
  return nullptr;
}

DownTask* CThunder::FindSavedByUrl(const std::wstring& url) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (DownTask* t : savedTasks_) {
    if (t->url == url) return t;
  }
  return nullptr;
}

void CThunder::AddSaved(DownTask* task) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!IsKnown(task)) return;
  Unlink(task);
  // Pushed to the front, so the list stays newest first and the back is the oldest.
  savedTasks_.push_front(task);
  if (savedTasks_.size() > kMaxSaved) {
    // The oldest goes, and its partial download with it.
    DownTask* oldest = savedTasks_.back();
    // With kMaxSaved 3, setting a fourth task aside releases the one at the back; a failed release
    // still drops and frees it.
    if (!ReleaseTask(oldest, true)) {
      savedTasks_.pop_back();
      delete oldest;
    }
  }
  // Saved after every change so downlist.json always matches the list.
  SaveDownList();
}

bool CThunder::ReleaseTask(DownTask* task, bool deleteTempFile) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!IsKnown(task)) return false;
  if (deleteTempFile) {
    // Deleting the partial file needs the engine's current file name, so without the query export
    // nothing is released and false is returned.
    if (!XL_QueryTaskInfoEx_) return false;
    DownTaskInfo info;
    // When the query fails the partial file stays, but the task is still deleted from the engine
    // and freed.
    if (QueryEngine(task, info)) {
      DownTaskParam param = MakeParam(task->url, EngineFileName(info), task->savePath);
      if (!XL_DelTempFile_) return false;
      XL_DelTempFile_(param);
    }
  }
  // Without the delete export the task stays listed and false is returned.
  if (!XL_DeleteTask_) return false;
  XL_DeleteTask_(task->handle);
  Unlink(task);
  delete task;
  return true;
}

std::wstring CThunder::FindWorkFolder(const std::wstring& folder) const {
  std::vector<std::wstring> folders = options_.workFolders;
  if (folders.empty()) {
    const std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
    folders = {param->m_sImageFolder, param->m_sPeFolder};
  }
  // Strips trailing backslashes: "D:\Images\\" becomes "D:\Images"; a path of only backslashes
  // becomes empty.
  auto trimmed = [](const std::wstring& path) { return path.substr(0, path.find_last_not_of(L'\\') + 1); };
  const std::wstring wanted = trimmed(folder);
  for (const std::wstring& ours : folders) {
    const std::wstring candidate = trimmed(ours);
    // Case-insensitive ordinal comparison; an empty request never matches, even when a configured
    // folder trims to empty.
    if (!wanted.empty() && CompareStringOrdinal(wanted.c_str(), static_cast<int>(wanted.size()), candidate.c_str(),
                                                static_cast<int>(candidate.size()), TRUE) == CSTR_EQUAL)
      return ours;
  }
  return std::wstring();
}

void CThunder::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
  else std::cout << line << std::endl;
}

std::wstring CThunder::DownListPath() const {
  if (!options_.downListPath.empty()) return options_.downListPath;
  return CGlobalParam::GetInstance()->m_sTempFolder + L"downlist.json";
}

void CThunder::SaveDownList() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // With no set-aside tasks the file holds the JSON literal null.
  Json::Value list;  // null when empty
  for (const DownTask* t : savedTasks_) {
    Json::Value item;
    // Percent is stored as a double; LoadDownList narrows it back to float.
    item["fPer"] = static_cast<double>(t->percent);
    item["sFileName"] = WideToAnsi(t->fileName);
    item["sSavePath"] = WideToAnsi(t->savePath);
    item["sUrl"] = WideToAnsi(t->url);
    list.append(item);
  }
  // The texts are in code page 936 and stand in the file byte for byte.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  // A whole new file takes the old one's place: a write cut short leaves
  // the old list as it was, never a part of either.
  if (!ReplaceWholeFile(DownListPath(), Json::writeString(builder, list) + "\n"))
    Log("downlist.json: the list of set-aside downloads could not be saved");
}

void CThunder::LoadDownList() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::string bytes;
  // A missing or unreadable file leaves the set-aside list as it was.
  if (!ReadWholeFile(DownListPath(), bytes)) return;
  Json::Value list;
  // Anything but a JSON array is ignored whole; entries that are not objects are skipped one by
  // one without a log line.
  if (!ParseJson(bytes, list) || !list.isArray()) return;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const Json::Value& item = list[i];
    if (!item.isObject()) continue;
    auto text = [&](const char* key) {
      const Json::Value& v = item[key];
      return v.isString() ? AnsiToWide(v.asString()) : std::wstring();
    };
    const std::wstring fileName = text("sFileName"), url = text("sUrl");
    // A missing or non-numeric "fPer" loads as 0.
    const float percent = item["fPer"].isNumeric() ? static_cast<float>(item["fPer"].asDouble()) : 0.0f;
    // The file is outside input: an entry is taken only for a download that
    // the program itself could have set aside.
    const std::wstring savePath = FindWorkFolder(text("sSavePath"));
    const char* refused = savePath.empty()                               ? "folder"
                          : !IsPlainFileName(fileName, {L".gho", L".iso"}) ? "file name"
                          : !IsWebUrl(url)                                ? "address"
                                                                          : nullptr;
    if (refused) {
      Log("downlist.json: entry " + std::to_string(i) + " skipped, its " + refused + " is not one of ours");
      continue;
    }
    DownTask* task = NewEngineTask(fileName, savePath, url);
    // The first entry the engine refuses ends the reading; the entries after it are not loaded.
    if (!task) return;
    task->percent = percent;
    // Appended at the back, keeping the file's newest-first order; neither kMaxSaved nor a rewrite
    // of the file is applied here.
    savedTasks_.push_back(task);
  }
}

std::vector<DownTask> CThunder::GetSavedTasks() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<DownTask> copies;
  // Whole copies, handle included, so the display holds no pointer into the lists.
  for (const DownTask* t : savedTasks_) copies.push_back(*t);
  return copies;
}
