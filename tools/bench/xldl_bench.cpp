// Downloads one URL with xldl.dll and reports throughput and memory.
//   xldl_bench <url> <folder> <file name>
// With a fourth argument, stops the download that many milliseconds after
// its start instead and reports how long XL_StopTask took:
//   xldl_bench <url> <folder> <file name> <stop after ms>
//   -> stop_ms=<ms> bytes=<bytes on disk when the stop was asked>
#include <windows.h>

#include <cwchar>

#include "tools/bench/report.h"
#include "xldl/xldl.h"

template <class F>
F Entry(HMODULE m, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) return 2;
  const long stopAfterMs = argc == 5 ? std::wcstol(argv[4], nullptr, 10) : -1;
  HMODULE m = LoadLibraryW(L"xldl.dll");
  if (!m) return 2;
  auto init = Entry<XL_Init_t>(m, "XL_Init");
  auto uninit = Entry<XL_UnInit_t>(m, "XL_UnInit");
  auto create = Entry<XL_CreateTask_t>(m, "XL_CreateTask");
  auto start = Entry<XL_StartTask_t>(m, "XL_StartTask");
  auto stop = Entry<XL_StopTask_t>(m, "XL_StopTask");
  auto query = Entry<XL_QueryTaskInfoEx_t>(m, "XL_QueryTaskInfoEx");
  auto del = Entry<XL_DeleteTask_t>(m, "XL_DeleteTask");
  auto delTemp = Entry<XL_DelTempFile_t>(m, "XL_DelTempFile");
  if (!init || !init()) return 2;
  DownTaskParam p{};
  p.reserved = XL_PARAM_RESERVED;
  p.isResume = FALSE;
  lstrcpynW(p.szTaskUrl, argv[1], 2084);
  lstrcpynW(p.szSavePath, argv[2], MAX_PATH);
  lstrcpynW(p.szFilename, argv[3], MAX_PATH);
  LARGE_INTEGER began;
  QueryPerformanceCounter(&began);
  HANDLE task = create(p);
  if (!task || !start(task)) return 2;
  DownTaskInfo info{};
  if (stopAfterMs >= 0) {
    Sleep(static_cast<DWORD>(stopAfterMs));
    query(task, info);
    LARGE_INTEGER asked;
    QueryPerformanceCounter(&asked);
    stop(task);
    std::printf("stop_ms=%.1f bytes=%lld\n", Seconds(asked) * 1000.0, static_cast<long long>(info.nTotalDownload));
    std::fflush(stdout);
    del(task);
    delTemp(p);
    uninit();
    return 0;
  }
  for (;;) {
    query(task, info);
    if (info.stat == XL_STATE_COMPLETE || info.stat == XL_STATE_FAILED) break;
    Sleep(5);
  }
  const double seconds = Seconds(began);
  PrintReport(info.nTotalDownload, seconds, info.stat == XL_STATE_COMPLETE);
  del(task);
  uninit();
  return info.stat == XL_STATE_COMPLETE ? 0 : 1;
}
