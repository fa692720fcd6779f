// The download engine as its users reach it: xldl.dll loaded by name, its
// entry points looked up by their plain names.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "xldl/xldl.h"

// Loads the library once in the constructor, fills each function pointer from its exports, and
// frees it in the destructor; copying is deleted so only one object owns the module handle. A
// pointer stays null when the library or that export is missing. Param builds a task request,
// Query reads a task's state, and WaitFor and WaitState poll until a condition holds or time runs
// out.
struct EngineApi {
  HMODULE module = nullptr;
  XL_Init_t Init = nullptr;
  XL_UnInit_t UnInit = nullptr;
  XL_CreateTask_t CreateTask = nullptr;
  XL_DeleteTask_t DeleteTask = nullptr;
  XL_StartTask_t StartTask = nullptr;
  XL_StopTask_t StopTask = nullptr;
  XL_QueryTaskInfoEx_t QueryTaskInfoEx = nullptr;
  XL_DelTempFile_t DelTempFile = nullptr;

  EngineApi() {
    module = LoadLibraryW(L"xldl.dll");
    // With no module, every entry point is left null.
    if (!module) return;
    Init = Get<XL_Init_t>("XL_Init");
    UnInit = Get<XL_UnInit_t>("XL_UnInit");
    CreateTask = Get<XL_CreateTask_t>("XL_CreateTask");
    DeleteTask = Get<XL_DeleteTask_t>("XL_DeleteTask");
    StartTask = Get<XL_StartTask_t>("XL_StartTask");
    StopTask = Get<XL_StopTask_t>("XL_StopTask");
    QueryTaskInfoEx = Get<XL_QueryTaskInfoEx_t>("XL_QueryTaskInfoEx");
    DelTempFile = Get<XL_DelTempFile_t>("XL_DelTempFile");
  }
  ~EngineApi() {
    if (module) FreeLibrary(module);
  }
  EngineApi(const EngineApi&) = delete;
  EngineApi& operator=(const EngineApi&) = delete;

  template <class F>
  F Get(const char* name) const {
    // Casting through void* turns the FARPROC into the requested function type; a missing export
    // gives null.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }

  // lstrcpynW cuts each string to the given count, terminator included, so an overlong URL or name
  // arrives shortened rather than overrunning its field; isResume is on, so a task continues saved
  // progress by default.
  static DownTaskParam Param(const std::wstring& url, const std::wstring& folder, const std::wstring& name) {
    DownTaskParam p{};
    p.reserved = XL_PARAM_RESERVED;
    p.isResume = TRUE;
    lstrcpynW(p.szTaskUrl, url.c_str(), 2084);
    lstrcpynW(p.szFilename, name.c_str(), MAX_PATH);
    lstrcpynW(p.szSavePath, folder.c_str(), MAX_PATH);
    return p;
  }

  DownTaskInfo Query(HANDLE task) const {
    DownTaskInfo info{};
    // The query's result is not checked, so a call that fills nothing reports paused rather than
    // stat 0.
    info.stat = XL_STATE_PAUSED;
    QueryTaskInfoEx(task, info);
    return info;
  }

  // Polls every 20 ms until the task reaches `state` (or fails); false on time-out.
  bool WaitState(HANDLE task, int32_t state, int timeoutMs) const {
    return WaitFor([&] { return Query(task).stat == state; }, timeoutMs);
  }

  // The condition is checked before the deadline is, so one already true returns true even with a
  // time-out of 0. After a sleep that passes the deadline it is checked once more before giving
  // up: with 30 ms, checks fall near 0, 20 and 40 ms.
  static bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
};

// Each char becomes one wchar_t unchanged, so only ASCII text comes through as written; UTF-8
// bytes are not decoded.
inline std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }
