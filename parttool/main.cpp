// Dunmere: resizes partitions by driving diskpart.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  std::printf("usage: Dunmere <switch> <drive letters>\n");
  return 1;
}
