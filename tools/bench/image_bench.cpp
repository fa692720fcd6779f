// Resolving an ISO's image as the install does it: IsoCmd (the fake tool)
// names the virtual drive, the largest image there is found and copied to
// tool\ghost.gho. Prints one line per run: seconds and MB/s of the whole
// resolution and of the search and copy alone.
//
//   image_bench <program folder> <virtual drive letter> <runs>
// The letter is linked to a folder holding the image; the fake machine calls
// it a CD-ROM drive, as the virtual drive is.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "engine/boot_prep.h"
#include "tests/support/fake_machine.h"
#include "tests/support/fake_tool.h"

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int64_t SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: image_bench <program folder> <letter> <runs>\n");
    return 2;
  }
  const std::wstring program = argv[1];
  const wchar_t letter = argv[2][0];
  const int runs = _wtoi(argv[3]);
  const std::wstring tools = program + L"\\tool";
  CreateDirectoryW(tools.c_str(), nullptr);

  FakeMachine machine;
  machine.AddDisk(0).Part(program[0], 500 * kGiB);
  machine.OtherDrive(letter, DRIVE_CDROM);
  FakeTools fake(tools);
  if (!fake.Install(L"IsoCmd.exe")) {
    std::fprintf(stderr, "cannot install the fake IsoCmd.exe\n");
    return 1;
  }
  fake.SetScenario("[IsoCmd.exe ?-v]\nstdout=1\\r\\n2\\r\\n3\\r\\n4\\r\\n5\\r\\nVirtual drive " +
                   std::string(1, static_cast<char>(letter)) + ": [bench]\\r\\n\n");
  BootPrepSettings settings;
  settings.programFolder = program;
  settings.reportKey = "bench";
  settings.statsUrl = L"http://bench.invalid/";
  SetBootPrepSettings(settings);

  const std::wstring ghost = tools + L"\\ghost.gho";
  for (int run = 1; run <= runs; ++run) {
    SetFileAttributesW(ghost.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(ghost.c_str());
    wchar_t out[kImagePathChars] = {};
    LARGE_INTEGER t0, t1, t2, t3;
    QueryPerformanceCounter(&t0);
    const bool ok = ResolveImageFile((program + L"\\bench.iso").c_str(), out);
    QueryPerformanceCounter(&t1);
    const int64_t bytes = SizeOf(ghost);
    // The search and copy alone, without the tool runs.
    DeleteFileW(ghost.c_str());
    const char root[3] = {static_cast<char>(letter), ':', 0};
    char found[1024] = {};
    int32_t best = 0;
    QueryPerformanceCounter(&t2);
    const bool foundOne = FindImageFile(root, best, found);
    wchar_t source[kImagePathChars] = {};
    AnsiToWideBuf(found, source);
    const bool copied = foundOne && CopyFileW(source, ghost.c_str(), FALSE);
    QueryPerformanceCounter(&t3);
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("resolve run %d: %s, %lld bytes, %.2f s, %.1f MB/s; search+copy alone %.2f s, %.1f MB/s%s\n", run,
                ok ? "ok" : "FAILED", static_cast<long long>(bytes), Seconds(t0, t1), mb / Seconds(t0, t1),
                Seconds(t2, t3), mb / Seconds(t2, t3), copied ? "" : " (copy FAILED)");
    std::fflush(stdout);
  }
  SetBootPrepSettings(BootPrepSettings());
  return 0;
}
