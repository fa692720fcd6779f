// A stand-in for CopyFileExW (a CopyFileFunction) that shows what Wine's does not: the target
// is opened first (one progress call for the stream), then written in chunks with a progress
// call after each; the cancel flag or a PROGRESS_CANCEL answer aborts with
// ERROR_REQUEST_ABORTED. On purpose it leaves whatever it wrote behind when it fails.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/handle.h"

struct FakeCopy {
  DWORD chunk = 64 * 1024;
  // Bytes after which the copy ends as a full disk would; -1: never.
  int64_t failAfter = -1;
  DWORD chunkPauseMs = 0;
  // Once this many bytes are written the copy waits, still reported, until `release` is
  // signalled or the copy is cancelled; -1: never.
  int64_t holdAt = -1;
  HANDLE release = nullptr;
  // On the copy thread after each progress call: bytes written so far and the file's size.
  std::function<void(int64_t done, int64_t total)> afterStep;

  BOOL operator()(const wchar_t* source, const wchar_t* target, LPPROGRESS_ROUTINE progress, void* context,
                  BOOL* cancel, DWORD) const {
    UniqueHandle in(CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!in) return FALSE;
    LARGE_INTEGER total = {};
    GetFileSizeEx(in.get(), &total);
    UniqueHandle out(CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!out) return FALSE;
    LARGE_INTEGER done = {};
    auto step = [&](DWORD reason) {
      const DWORD answer = progress(total, done, total, done, 1, reason, in.get(), out.get(), context);
      if (afterStep) afterStep(done.QuadPart, total.QuadPart);
      if (holdAt >= 0 && done.QuadPart >= holdAt)
        while (!*cancel && WaitForSingleObject(release, 10) == WAIT_TIMEOUT) {
        }
      return answer == PROGRESS_CONTINUE && !*cancel;
    };
    if (!step(CALLBACK_STREAM_SWITCH)) return Fail(ERROR_REQUEST_ABORTED);
    std::vector<char> buffer(chunk);
    for (;;) {
      DWORD read = 0;
      if (!ReadFile(in.get(), buffer.data(), chunk, &read, nullptr)) return FALSE;
      if (read == 0) return TRUE;
      if (failAfter >= 0 && done.QuadPart + read > failAfter) return Fail(ERROR_DISK_FULL);
      DWORD written = 0;
      WriteFile(out.get(), buffer.data(), read, &written, nullptr);
      done.QuadPart += written;
      if (chunkPauseMs) Sleep(chunkPauseMs);
      if (!step(CALLBACK_CHUNK_FINISHED)) return Fail(ERROR_REQUEST_ABORTED);
    }
  }
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }
};
