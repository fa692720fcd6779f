// Downloads one file with the engine and waits for the end: the process the
// resume test kills in the middle of a download.
//   xldl_child <url> <folder> <file name>
// Exit code 0 when the file is complete, 1 when the task failed, 2 on bad use.
#include <windows.h>

#include "tests/xldl/engine_api.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  EngineApi api;
  if (!api.module || !api.Init || !api.Init()) return 2;
  DownTaskParam p = EngineApi::Param(argv[1], argv[2], argv[3]);
  HANDLE task = api.CreateTask(p);
  if (!task || !api.StartTask(task)) return 2;
  for (;;) {
    const int32_t stat = api.Query(task).stat;
    if (stat == XL_STATE_COMPLETE || stat == XL_STATE_FAILED) {
      api.DeleteTask(task);
      api.UnInit();
      return stat == XL_STATE_COMPLETE ? 0 : 1;
    }
    Sleep(20);
  }
}
