// A test program that crashes: it prints a line, then runs an invalid instruction (a write to
// address 0 does not fault under Wine, which keeps the low memory mapped). Run through
// the tests' Wine wrapper, it must end at once with a failure and the line kept, as a crashing
// test does (tests/tools/crash_ends.sh).
#include <cstdio>

int wmain() {
  std::printf("crash_probe: before the crash\n");
  std::fflush(stdout);
  __builtin_trap();
  std::printf("crash_probe: after the crash\n");
  return 0;
}
