// A download engine that lacks XL_Init; its XL_CreateTask would hand out a
// task if anyone called it.
#include <windows.h>

extern "C" __declspec(dllexport) HANDLE __stdcall XL_CreateTask(void*) { return reinterpret_cast<HANDLE>(1); }
