// backup_bench: one backup of a folder tree, timed.
//
//   backup_bench thread   <source> <backup>        the backup worker with the real copy
//   backup_bench copyfile <source> <backup>        CopyFileW for each file of the same list, same targets
//   backup_bench stop     <source> <backup> <ms>   the worker stopped <ms> after its start; prints the
//                                                  time from the stop request to the worker's end
//
// The list is made before the clock starts, as the controller makes it before
// the worker starts. Prints "bytes=<n> seconds=<s> peak_working_set=<bytes>
// ok=<0|1>" and, for stop, "stop_seconds=<s>".
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "engine/backup_thread.h"
#include "tools/bench/report.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const std::wstring mode = argv[1], source = argv[2], backup = argv[3];
  FileListing listing;
  ListFilesRecursive(listing, source);
  const std::vector<std::wstring>& files = listing.files;
  const int64_t bytes = listing.bytes;
  // The worker is handed the listing made above, so that each way copies the same list and the
  // figures compare the copies alone.
  const std::vector<std::wstring> sources{source};
  const ListFilesFunction listed = [&listing](FileListing& out, const std::wstring&, const std::function<bool()>&) {
    out = listing;
    return true;
  };
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  bool ok = true;
  if (mode == L"thread") {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int32_t copied = 0;
    CBackupThread worker(
        1, sources, backup, [](int32_t, int32_t) {},
        [&](const BackupResult& r) {
          copied = r.copied;
          SetEvent(done);
        },
        CopyFileFunction(), CBackupThread::ListedFunction(), listed);
    ok = worker.Start() && WaitForSingleObject(done, INFINITE) == WAIT_OBJECT_0 &&
         copied == static_cast<int32_t>(files.size());
    CloseHandle(done);
  } else if (mode == L"copyfile") {
    const std::wstring target = CBackupThread::SourceTargets(sources, backup).front();
    for (const std::wstring& file : files) {
      const std::wstring dest = CBackupThread::Destination(file, source, target);
      CreateDirectories(dest.substr(0, dest.find_last_of(L'\\')));
      ok = CopyFileW(file.c_str(), dest.c_str(), FALSE) && ok;
    }
  } else if (mode == L"stop" && argc == 5) {
    bool finished = false;
    auto worker = std::make_unique<CBackupThread>(1, sources, backup, nullptr,
                                                  [&](const BackupResult&) { finished = true; }, CopyFileFunction(),
                                                  CBackupThread::ListedFunction(), listed);
    ok = worker->Start();
    Sleep(static_cast<DWORD>(_wtoi(argv[4])));
    LARGE_INTEGER stop;
    QueryPerformanceCounter(&stop);
    worker.reset();
    std::printf("stop_seconds=%.3f finished=%d\n", Seconds(stop), finished ? 1 : 0);
  } else {
    return 2;
  }
  PrintReport(bytes, Seconds(start), ok);
  return ok ? 0 : 1;
}
