/*
 * Reads, atomically replaces, sizes and deletes whole files by wide path; UniqueHandle closes each
 * opened handle when its scope ends. Replacement writes a flushed sibling ".new" file and renames
 * it over the target, so any failure leaves the target as it was.
 */
#include "core/file_io.h"

#include <windows.h>

#include "core/handle.h"

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size = {};
  // Sizes over 0x7FFFFFFF fail, so each read length fits a DWORD.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) return false;
  std::string data(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(data.size() - done);
    if (!ReadFile(file.get(), &data[done], want, &got, nullptr)) return false;
    if (got == 0) break;  // the file shrank while we read it
    done += got;
  }
  data.resize(done);
  // Swapping only at the end leaves the caller's bytes unchanged on every failure path above.
  bytes.swap(data);
  return true;
}

bool ReplaceWholeFile(const std::wstring& path, const std::string& bytes) {
  const std::wstring temp = path + L".new";
  {
    UniqueHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
      DWORD put = 0;
      // Writes go in 1 MiB pieces and a short write is a failure; 2.5 MiB goes as 1, 1 and 0.5
      // MiB.
      const std::size_t chunk = bytes.size() - done > 0x100000 ? 0x100000 : bytes.size() - done;
      ok = WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(chunk), &put, nullptr) && put == chunk;
      done += put;
    }
    if (ok) ok = FlushFileBuffers(file.get()) != 0;
    if (!ok) {
      // Opened with no sharing, the temporary file can only be deleted once its handle is closed.
      file.reset();
      DeleteFileW(temp.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

int64_t SizeOfFile(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool DeleteFileAnyway(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
  // Success is judged by whether anything still answers to the path, not by DeleteFileW's return.
  return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}
