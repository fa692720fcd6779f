// What the download benchmark programs print when they end: one line
//   bytes=<n> seconds=<s> peak_working_set=<bytes> ok=<0|1>
#pragma once

#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>

// Reads the process's peak working set from GetProcessMemoryInfo and prints it on the single
// report line with the byte count, seconds and ok flag, then flushes so the line is out before the
// process exits.
inline void PrintReport(int64_t bytes, double seconds, bool ok) {
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  std::printf("bytes=%lld seconds=%.3f peak_working_set=%lu ok=%d\n", static_cast<long long>(bytes), seconds,
              static_cast<unsigned long>(pmc.PeakWorkingSetSize), ok ? 1 : 0);
  std::fflush(stdout);
}

// Time since the caller's QueryPerformanceCounter reading, in seconds: 30,000,000 ticks at a 10
// MHz frequency gives 3.0.
inline double Seconds(LARGE_INTEGER from) {
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return static_cast<double>(now.QuadPart - from.QuadPart) / static_cast<double>(freq.QuadPart);
}
