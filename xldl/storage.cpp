/*
 * Default Storage: each operation calls Win32 directly, and Disk hands out one shared
 * function-local instance.
 */
#include "xldl/storage.h"

#include <winioctl.h>

namespace xldl {

bool Storage::Write(HANDLE file, const char* data, DWORD size) {
  DWORD put = 0;
  // Succeeds only when every byte was written, not just some.
  return WriteFile(file, data, size, &put, nullptr) && put == size;
}

bool Storage::Flush(HANDLE file) { return FlushFileBuffers(file) != FALSE; }

bool Storage::SetSparse(HANDLE file, bool sparse) {
  FILE_SET_SPARSE_BUFFER set{};
  set.SetSparse = sparse ? TRUE : FALSE;
  DWORD returned = 0;
  // Needs no output buffer; fails where the file system lacks sparse support.
  return DeviceIoControl(file, FSCTL_SET_SPARSE, &set, sizeof set, nullptr, 0, &returned, nullptr) != FALSE;
}

bool Storage::SaveState(const std::wstring& path, const ResumeState& state) { return SaveResumeState(path, state); }

Storage& Storage::Disk() {
  static Storage disk;
  return disk;
}

}  // namespace xldl
