// Starts the download-engine wrapper with an engine that is not there. The
// message it would show is written to the file named by the argument instead.
#include <windows.h>

#include <cstdio>
#include <string>

#include "engine/thunder.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  CThunder::Options options;
  options.engineName = L"no-such-engine.dll";
  options.downListPath = std::wstring(argv[1]) + L".json";
  const std::wstring out = argv[1];
  options.messageBox = [out](HWND owner, const wchar_t* text, const wchar_t* title, UINT flags) {
    const std::wstring line = std::wstring(text) + L"|" + title + L"|" + std::to_wstring(flags) + L"|" +
                              (owner ? L"owner" : L"no owner");
    FILE* f = _wfopen(out.c_str(), L"wb");
    if (f) {
      fwrite(line.data(), sizeof(wchar_t), line.size(), f);  // UTF-16
      fclose(f);
    }
    return IDOK;
  };
  CThunder thunder(options);
  return 0;  // not reached: a missing engine ends the process
}
