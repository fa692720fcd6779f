// xldl.dll: the download engine's programming interface.
//
// The engine downloads files over HTTP and HTTPS on its own threads. Every
// entry point is exported under its plain name with the __stdcall convention
// and may be called from any thread once XL_Init has returned.
//
// A task writes into "<file>.vdpart" beside the final file and keeps what it
// needs to resume in "<file>.vdinfo"; the final name appears, by a rename,
// only once every byte is on disk.
//
// An error status that may pass (5xx, 429, 408) fails only the connection
// that got it: the bytes are asked for again later, not before the server's
// Retry-After (granted up to 30 s), with fewer connections at once. A task
// fails when its connections keep failing without data; any other error
// status fails it at once.
#pragma once

#include <windows.h>

#include <cstdint>

#define XL_API __stdcall
#ifdef XLDL_BUILDING
#define XLDL_DECL __declspec(dllexport)
#else
#define XLDL_DECL
#endif

// Task states as XL_QueryTaskInfoEx reports them.
enum XL_TASK_STATE : int32_t {
  XL_STATE_NONE = 0,
  XL_STATE_FAILED = 1,
  XL_STATE_PAUSED = 2,  // also a new task that was never started
  XL_STATE_DOWNLOADING = 3,
  XL_STATE_COMPLETE = 4,
};

// Why a task failed (DownTaskInfo::failCode).
enum XL_FAIL_CODE : int32_t {
  XL_FAIL_NONE = 0,
  XL_FAIL_NETWORK = 1,     // connections kept failing
  XL_FAIL_HTTP = 2,        // the server answered with an error status
  XL_FAIL_DISK = 3,        // the file could not be written (disk full, ...)
  XL_FAIL_FILE = 4,        // the file could not be created or renamed
};

constexpr int32_t XL_PARAM_RESERVED = 5;  // value of DownTaskParam::reserved

#pragma pack(push, 4)

// What a task is created from (and what XL_DelTempFile names).
struct DownTaskParam {
  int32_t reserved;            // XL_PARAM_RESERVED
  wchar_t szTaskUrl[2084];     // http:// or https:// only
  wchar_t szFilename[MAX_PATH];  // a plain file name: no folder, no drive
  wchar_t szSavePath[MAX_PATH];  // the folder the file is saved in
  BOOL isResume;               // 1: continue a partial download of the same URL
};

// One reading of a task.
struct DownTaskInfo {
  int32_t stat;                // XL_TASK_STATE
  int32_t failCode;            // XL_FAIL_CODE when stat is XL_STATE_FAILED
  wchar_t szFilename[MAX_PATH];  // the final file name the task writes
  int64_t nTotalSize;          // 0 while unknown
  int64_t nTotalDownload;      // bytes of the file already on disk
  float fPercent;              // 0..1; exactly 1 only when complete
  int32_t nSpeed;              // bytes per second over about the last second
  int32_t nHttpStatus;         // last HTTP status seen (0: none)
};

#pragma pack(pop)

extern "C" {

XLDL_DECL BOOL XL_API XL_Init(void);
XLDL_DECL BOOL XL_API XL_UnInit(void);
XLDL_DECL HANDLE XL_API XL_CreateTask(DownTaskParam& param);
XLDL_DECL BOOL XL_API XL_DeleteTask(HANDLE task);
XLDL_DECL BOOL XL_API XL_StartTask(HANDLE task);
XLDL_DECL BOOL XL_API XL_StopTask(HANDLE task);
XLDL_DECL BOOL XL_API XL_QueryTaskInfo(HANDLE task, DownTaskInfo* info);
XLDL_DECL BOOL XL_API XL_QueryTaskInfoEx(HANDLE task, DownTaskInfo& info);
XLDL_DECL BOOL XL_API XL_SetSpeedLimit(int32_t kilobytesPerSecond);
XLDL_DECL BOOL XL_API XL_SetUploadSpeedLimit(int32_t tcpKilobytesPerSecond, int32_t otherKilobytesPerSecond);
XLDL_DECL BOOL XL_API XL_DelTempFile(DownTaskParam& param);
XLDL_DECL BOOL XL_API XL_SetProxy(const void* proxy);
XLDL_DECL BOOL XL_API XL_SetUserAgent(const wchar_t* userAgent);
XLDL_DECL BOOL XL_API XL_GetFileSizeWithUrl(const wchar_t* url, int64_t* size);
XLDL_DECL BOOL XL_API XL_ParseThunderPrivateUrl(const wchar_t* privateUrl, wchar_t* url, int32_t urlLength);
XLDL_DECL BOOL XL_API XL_SetAdditionInfo(HANDLE task, const void* info);
XLDL_DECL BOOL XL_API XL_SetFileIdAndSize(HANDLE task, const char* fileId, int64_t size);

}  // extern "C"

// Pointer types for GetProcAddress.
using XL_Init_t = BOOL(XL_API*)(void);
using XL_UnInit_t = BOOL(XL_API*)(void);
using XL_CreateTask_t = HANDLE(XL_API*)(DownTaskParam&);
using XL_DeleteTask_t = BOOL(XL_API*)(HANDLE);
using XL_StartTask_t = BOOL(XL_API*)(HANDLE);
using XL_StopTask_t = BOOL(XL_API*)(HANDLE);
using XL_QueryTaskInfo_t = BOOL(XL_API*)(HANDLE, DownTaskInfo*);
using XL_QueryTaskInfoEx_t = BOOL(XL_API*)(HANDLE, DownTaskInfo&);
using XL_SetSpeedLimit_t = BOOL(XL_API*)(int32_t);
using XL_SetUploadSpeedLimit_t = BOOL(XL_API*)(int32_t, int32_t);
using XL_DelTempFile_t = BOOL(XL_API*)(DownTaskParam&);
using XL_SetProxy_t = BOOL(XL_API*)(const void*);
using XL_SetUserAgent_t = BOOL(XL_API*)(const wchar_t*);
using XL_GetFileSizeWithUrl_t = BOOL(XL_API*)(const wchar_t*, int64_t*);
using XL_ParseThunderPrivateUrl_t = BOOL(XL_API*)(const wchar_t*, wchar_t*, int32_t);
using XL_SetAdditionInfo_t = BOOL(XL_API*)(HANDLE, const void*);
using XL_SetFileIdAndSize_t = BOOL(XL_API*)(HANDLE, const char*, int64_t);
