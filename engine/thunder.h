// The program's one gateway to the download engine xldl.dll: loading it,
// tasks, and the short list of interrupted downloads kept for a later resume
// (downlist.json in the temp folder).
//
// CThunder is used by the UI thread and by several download workers at once;
// every operation takes the wrapper's lock. A DownTask pointer stays valid
// until the task is deleted or released; operations handed a pointer the
// wrapper no longer holds answer with their failure value instead of using it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/handle.h"
#include "xldl/xldl.h"

struct DownTask {
  std::wstring fileName;  // the name asked for
  std::wstring savePath;  // the folder it is saved in
  std::wstring url;       // identity of the task for resuming
  HANDLE handle = nullptr;
  int64_t startTime = 0;  // seconds since 1970, set at each start
  int64_t stopTime = 0;   // set by AccumulateTime; 0 after each start
  int64_t elapsedSeconds = 0;
  float percent = 0.0f;   // last reported progress, 0..1 (1 = complete)
  int state = 2;          // 2 stopped, 3 downloading, 4 complete

  // stopTime := now; elapsedSeconds += now - startTime.
  bool AccumulateTime();
};

struct DownProgress {
  int64_t downloaded = 0;
  int64_t total = 0;
  int64_t speed = 0;  // bytes per second
  int stat = 2;       // the engine's state: 1 failed, 2 paused, 3 downloading, 4 complete
  float percent = 0.0f;
};

// What the wrapper reaches outside itself.
struct ThunderOptions {
  std::wstring engineName = L"xldl.dll";
  std::wstring downListPath;  // empty: the temp folder's "downlist.json"
  // Shows the missing-engine message; the process then exits with -1.
  std::function<int(HWND, const wchar_t*, const wchar_t*, UINT)> messageBox = MessageBoxW;
  DWORD stopWaitMs = 5000;  // longest wait for the engine to report a stop
  // The folders a download may be saved in. Empty: the image and WinPE
  // folders of the process's parameters.
  std::vector<std::wstring> workFolders;
  // Where a line for the program's log goes. Empty: the standard output.
  std::function<void(const std::string&)> log;
};

class CThunder {
 public:
  using Options = ThunderOptions;

  static constexpr const wchar_t* kMissingEngineText = L"找不到 xldl.dll 下载组件，请重新安装软件！";
  static constexpr const wchar_t* kMissingEngineTitle = L"缺少组件";
  static constexpr std::size_t kMaxSaved = 3;

  // The one instance, created (and the engine loaded) on first use.
  static std::shared_ptr<CThunder> GetInstance();
  // Drops the instance; the engine is stopped when its last holder lets go.
  static void ReleaseInstance();

  explicit CThunder(Options options = Options());
  ~CThunder();
  CThunder(const CThunder&) = delete;
  CThunder& operator=(const CThunder&) = delete;

  bool Load();
  DownTask* CreateTask(const std::wstring& fileName, const std::wstring& savePath, const std::wstring& url);
  bool StartTask(DownTask* task);
  bool StopTask(DownTask* task);
  bool DeleteTask(DownTask* task);
  bool RemoveTask(DownTask* task);
  bool QueryTask(DownTask* task, DownProgress& out);
  std::wstring GetTaskFileName(DownTask* task);
  // The folder the task saves into; empty for a task the wrapper no longer
  // holds. Workers that share another's task read it only this way.
  std::wstring GetTaskFolder(DownTask* task) const;
  DownTask* FindActiveByUrl(const std::wstring& url) const;
  DownTask* FindSavedByUrl(const std::wstring& url) const;
  // Sets a task aside for a later resume (out of the active tasks); the
  // oldest of more than kMaxSaved is released with its partial download.
  void AddSaved(DownTask* task);
  // Deletes the task from the engine (first its partial download, when
  // asked) and frees it, whichever list held it.
  bool ReleaseTask(DownTask* task, bool deleteTempFile);
  // Writes the set-aside downloads to downlist.json: a whole new file that
  // then takes the old one's place. A failure leaves the old file and puts a
  // line on the log.
  void SaveDownList();
  // Reads the downloads set aside by an earlier run. An entry is taken only
  // when its folder is one of the work folders, its file name a plain
  // ".gho" or ".iso" name and its address an http or https one; any other is
  // skipped with a line on the log.
  void LoadDownList();

  // Copies of the saved tasks, most recently set aside first (for display).
  std::vector<DownTask> GetSavedTasks() const;

 private:
  static DownTaskParam MakeParam(const std::wstring& url, const std::wstring& fileName, const std::wstring& savePath);
  // A new engine task for the three values (not listed yet); null when the
  // engine is not initialised or refuses it.
  DownTask* NewEngineTask(const std::wstring& fileName, const std::wstring& savePath, const std::wstring& url);
  bool IsActive(const DownTask* task) const;
  bool IsKnown(const DownTask* task) const;
  // Takes the task out of whichever list holds it.
  void Unlink(DownTask* task);
  bool QueryEngine(const DownTask* task, DownTaskInfo& info) const;
  bool WaitStopped(DownTask* task);
  std::wstring DownListPath() const;
  // The work folder that `folder` names (letters' case and trailing
  // backslashes aside), as the program writes it; empty for any other folder.
  std::wstring FindWorkFolder(const std::wstring& folder) const;
  void Log(const std::string& line) const;

  Options options_;
  mutable std::recursive_mutex mu_;
  std::vector<DownTask*> activeTasks_;
  std::list<DownTask*> savedTasks_;
  UniqueModule module_;
  bool loaded_ = false;

  XL_Init_t XL_Init_ = nullptr;
  XL_UnInit_t XL_UnInit_ = nullptr;
  XL_CreateTask_t XL_CreateTask_ = nullptr;
  XL_DeleteTask_t XL_DeleteTask_ = nullptr;
  XL_StartTask_t XL_StartTask_ = nullptr;
  XL_StopTask_t XL_StopTask_ = nullptr;
  XL_QueryTaskInfo_t XL_QueryTaskInfo_ = nullptr;
  XL_QueryTaskInfoEx_t XL_QueryTaskInfoEx_ = nullptr;
  XL_SetSpeedLimit_t XL_SetSpeedLimit_ = nullptr;
  XL_SetUploadSpeedLimit_t XL_SetUploadSpeedLimit_ = nullptr;
  XL_DelTempFile_t XL_DelTempFile_ = nullptr;
  XL_SetProxy_t XL_SetProxy_ = nullptr;
  XL_SetUserAgent_t XL_SetUserAgent_ = nullptr;
  XL_GetFileSizeWithUrl_t XL_GetFileSizeWithUrl_ = nullptr;
  XL_ParseThunderPrivateUrl_t XL_ParseThunderPrivateUrl_ = nullptr;
  XL_SetAdditionInfo_t XL_SetAdditionInfo_ = nullptr;
  XL_SetFileIdAndSize_t XL_SetFileIdAndSize_ = nullptr;
};
