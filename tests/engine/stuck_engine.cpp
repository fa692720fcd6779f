// A download engine whose tasks never stop: every query says "downloading".
#include <windows.h>

#include "xldl/xldl.h"

extern "C" {
// Init and UnInit always succeed, so a wrapper loads this engine as it would a working one.
__declspec(dllexport) BOOL __stdcall XL_Init(void) { return TRUE; }
__declspec(dllexport) BOOL __stdcall XL_UnInit(void) { return TRUE; }
// Every task gets the same nonzero handle, so task creation never fails.
__declspec(dllexport) HANDLE __stdcall XL_CreateTask(DownTaskParam&) { return reinterpret_cast<HANDLE>(7); }
__declspec(dllexport) BOOL __stdcall XL_StartTask(HANDLE) { return TRUE; }
__declspec(dllexport) BOOL __stdcall XL_StopTask(HANDLE) { return TRUE; }
__declspec(dllexport) BOOL __stdcall XL_DeleteTask(HANDLE) { return TRUE; }
// Every query reports downloading and nothing else, so a caller waiting for the task to stop ends
// only by its own limit.
__declspec(dllexport) BOOL __stdcall XL_QueryTaskInfoEx(HANDLE, DownTaskInfo& info) {
  info.stat = XL_STATE_DOWNLOADING;
  return TRUE;
}
}
