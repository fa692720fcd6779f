// Dunmere: resizes partitions by driving diskpart.
//
//   Dunmere -H <letter>                       largest possible shrink in MB (also the exit code)
//   Dunmere -A <letter> <size MB> <new letter> shrink and make a new lettered partition
//   Dunmere -E <delete letter> <extend letter> delete one volume, extend another
//
// Exit codes: -3 wrong arguments or Windows XP, -1 "faile", 0 not enough room
// to shrink, 1 "OK!", and for -H the size itself.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "diskpart.h"

namespace {

const int kRefused = -3;
const int kFailed = -1;

bool IsWindowsXP() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) return false;
  return info.dwMajorVersion == 5 && info.dwMinorVersion == 1;
}

bool IsSwitch(const wchar_t* arg, const wchar_t* upper, const wchar_t* lower) {
  return std::wcscmp(arg, upper) == 0 || std::wcscmp(arg, lower) == 0;
}

// A drive letter as the caller may write it: "D", "d", "D:" or "d:". The
// letter ends up in diskpart scripts, so nothing else is accepted.
bool ParseLetter(const wchar_t* arg, wchar_t* letter) {
  const size_t length = std::wcslen(arg);
  if (length < 1 || length > 2) return false;
  if (length == 2 && arg[1] != L':') return false;
  wchar_t ch = arg[0];
  if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
  if (ch < L'A' || ch > L'Z') return false;
  *letter = ch;
  return true;
}

// A size in megabytes: decimal digits only, above 0, within a signed 32-bit number.
bool ParseSize(const wchar_t* arg, int* size) {
  const size_t length = std::wcslen(arg);
  if (length < 1 || length > 10) return false;
  long long value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (arg[i] < L'0' || arg[i] > L'9') return false;
    value = value * 10 + (arg[i] - L'0');
  }
  if (value <= 0 || value > 0x7FFFFFFFLL) return false;
  *size = static_cast<int>(value);
  return true;
}

int ReportShrink(const wchar_t* letterArg) {
  wchar_t letter = 0;
  if (!ParseLetter(letterArg, &letter)) return kRefused;
  const std::wstring text = QueryMaxShrink(letter);
  if (text.empty()) {
    std::printf("faile\r\n");
    return kFailed;
  }
  const int size = _wtoi(text.c_str());
  std::printf("%d\r\n", size);
  return size;
}

int ShrinkAndCreate(const wchar_t* letterArg, const wchar_t* sizeArg, const wchar_t* newLetterArg) {
  wchar_t letter = 0;
  wchar_t newLetter = 0;
  int wanted = 0;
  if (!ParseLetter(letterArg, &letter) || !ParseSize(sizeArg, &wanted) || !ParseLetter(newLetterArg, &newLetter)) {
    return kRefused;
  }
  int volume = -1;
  const int possible = _wtoi(QueryMaxShrink(letter, &volume).c_str());
  if (possible <= wanted) return 0;
  if (CreatePartitionOnVolume(letter, wanted, newLetter, volume)) {
    std::printf("OK!\r\n");
    return 1;
  }
  std::printf("faile\r\n");
  return kFailed;
}

int DeleteAndExtend(const wchar_t* deleteArg, const wchar_t* extendArg) {
  wchar_t deleteLetter = 0;
  wchar_t extendLetter = 0;
  if (!ParseLetter(deleteArg, &deleteLetter) || !ParseLetter(extendArg, &extendLetter) ||
      deleteLetter == extendLetter) {
    return kRefused;
  }
  if (DeleteAndExtendVolume(deleteLetter, extendLetter)) {
    std::printf("OK!\r\n");
    return 1;
  }
  std::printf("faile\r\n");
  return kFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (IsWindowsXP()) return kRefused;
  switch (argc) {
    case 3:
      if (!IsSwitch(argv[1], L"-H", L"-h")) return kRefused;
      return ReportShrink(argv[2]);
    case 5:
      if (!IsSwitch(argv[1], L"-A", L"-a")) return kRefused;
      return ShrinkAndCreate(argv[2], argv[3], argv[4]);
    case 4:
      if (!IsSwitch(argv[1], L"-E", L"-e")) return kRefused;
      return DeleteAndExtend(argv[2], argv[3]);
    default:
      return kRefused;
  }
}
