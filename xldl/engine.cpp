// The engine's entry points: checks on what a caller passes, then the task table.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "xldl/resume_state.h"
#include "xldl/safety.h"
#include "xldl/task_table.h"
#include "xldl/xldl.h"

namespace {

// The task table lives on the heap and is never destroyed, so that nothing
// of the engine runs when the DLL is unloaded: XL_UnInit ends it all.
xldl::TaskTable& Table() {
  static auto* table = new xldl::TaskTable;
  return *table;
}

uintptr_t Id(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }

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

}  // namespace

extern "C" {

BOOL XL_API XL_Init(void) { return Table().Init() ? TRUE : FALSE; }

BOOL XL_API XL_UnInit(void) { return Table().UnInit() ? TRUE : FALSE; }

HANDLE XL_API XL_CreateTask(DownTaskParam& param) {
  const std::wstring url = Fixed(param.szTaskUrl, sizeof param.szTaskUrl / sizeof(wchar_t));
  xldl::TaskFiles files;
  if (!xldl::IsHttpUrl(url) || !FilesOf(param, files)) return nullptr;
  return reinterpret_cast<HANDLE>(Table().Create(url, files, param.isResume != FALSE));
}

BOOL XL_API XL_DeleteTask(HANDLE handle) { return Table().Delete(Id(handle)) ? TRUE : FALSE; }

BOOL XL_API XL_StartTask(HANDLE handle) { return Table().Start(Id(handle)) ? TRUE : FALSE; }

BOOL XL_API XL_StopTask(HANDLE handle) { return Table().Stop(Id(handle)) ? TRUE : FALSE; }

BOOL XL_API XL_QueryTaskInfoEx(HANDLE handle, DownTaskInfo& info) {
  return Table().Query(Id(handle), info) ? TRUE : FALSE;
}

BOOL XL_API XL_QueryTaskInfo(HANDLE handle, DownTaskInfo* info) {
  return info ? XL_QueryTaskInfoEx(handle, *info) : FALSE;
}

BOOL XL_API XL_DelTempFile(DownTaskParam& param) {
  xldl::TaskFiles files;
  if (!FilesOf(param, files)) return FALSE;
  return Table().DelTempFile(files) ? TRUE : FALSE;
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
