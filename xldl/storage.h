// How a transfer puts its data on the disk: the partial file's writes and
// flushes, and the resume state. The engine's own makes the Windows calls;
// tests put one in place that watches the order of these calls.
#pragma once

#include <windows.h>

#include <string>

#include "xldl/resume_state.h"

namespace xldl {

class Storage {
 public:
  virtual ~Storage() = default;
  // Writes all of `data` at the file pointer.
  virtual bool Write(HANDLE file, const char* data, DWORD size);
  // Returns once every byte written to `file` so far is on the disk for good.
  virtual bool Flush(HANDLE file);
  virtual bool SaveState(const std::wstring& path, const ResumeState& state);
  // Marks the file sparse or plain; false where the file system has no
  // sparse files.
  virtual bool SetSparse(HANDLE file, bool sparse);

  // The engine's own.
  static Storage& Disk();
};

}  // namespace xldl
