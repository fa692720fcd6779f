#include "xldl/storage.h"

namespace xldl {

bool Storage::Write(HANDLE file, const char* data, DWORD size) {
  DWORD put = 0;
  return WriteFile(file, data, size, &put, nullptr) && put == size;
}

bool Storage::Flush(HANDLE file) { return FlushFileBuffers(file) != FALSE; }

bool Storage::SaveState(const std::wstring& path, const ResumeState& state) { return SaveResumeState(path, state); }

Storage& Storage::Disk() {
  static Storage disk;
  return disk;
}

}  // namespace xldl
