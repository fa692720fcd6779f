// selfcopy_bench: one copy of a folder tree, timed.
//
//   selfcopy_bench thread   <source> <target>   the program-copy worker, without a window
//   selfcopy_bench copyfile <source> <target>   CopyFileW for each file, folders made as needed
//
// Prints "bytes=<n> seconds=<s> peak_working_set=<bytes> ok=<0|1>".
#include <windows.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "engine/copy_task.h"
#include "tools/bench/report.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const std::wstring mode = argv[1], source = argv[2], target = argv[3];
  FileListing listing;
  ListFilesRecursive(listing, source);
  const std::vector<std::wstring>& files = listing.files;
  const int64_t bytes = listing.bytes;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  bool ok = true;
  if (mode == L"thread") {
    CCopyThread worker(source, target, nullptr);
    ok = worker.Start();
    while (ok && worker.IsRunning()) Sleep(1);
    ok = ok && worker.GetFailure() == kCopyComplete;
  } else if (mode == L"copyfile") {
    const std::wstring base = source.back() == L'\\' ? source : source + L"\\";
    const std::wstring to = target.back() == L'\\' ? target : target + L"\\";
    for (const std::wstring& file : files) {
      const std::wstring dest = to + file.substr(base.size());
      CreateDirectories(dest.substr(0, dest.find_last_of(L'\\')));
      ok = CopyFileW(file.c_str(), dest.c_str(), FALSE) && ok;
    }
  } else {
    return 2;
  }
  PrintReport(bytes, Seconds(start), ok);
  return ok ? 0 : 1;
}
