// One file copied on a thread of its own, with progress and an end report.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/handle.h"

// The copy itself, with CopyFileExW's arguments and answer (false with the
// reason in GetLastError). Empty: CopyFileExW.
using CopyFileFunction = std::function<BOOL(const wchar_t* source, const wchar_t* target,
                                            LPPROGRESS_ROUTINE progress, void* context, BOOL* cancel, DWORD flags)>;

class CFileCopier {
 public:
  // What becomes of a file that stands at the target.
  enum class TargetRule {
    // It is overwritten.
    kOverwrite,
    // It is never touched. The copy is made under a free name of its own beside the target and
    // takes the target's name only once it is whole (the copy succeeded, has the source's size
    // and was not cancelled); a file at the target, there before or come meanwhile, makes the
    // copy fail (ERROR_FILE_EXISTS or ERROR_ALREADY_EXISTS). A failure removes only that copy.
    kNewFile,
  };

  // On the copy thread: after each step of the copy (read the sizes through
  // the copier)...
  using ProgressCallback = std::function<void()>;
  // ...and once at the end, whatever the end: true when the target is
  // complete. After a failed or cancelled copy no partial target is left.
  using FinishCallback = std::function<void(bool succeeded)>;

  // Either callback may be empty.
  CFileCopier(std::wstring source, std::wstring target, ProgressCallback progress, FinishCallback finish,
              CopyFileFunction copy = CopyFileFunction(), TargetRule rule = TargetRule::kOverwrite);
  // Cancels a copy still running and waits until its thread has ended (the
  // finish callback has then run).
  ~CFileCopier();
  CFileCopier(const CFileCopier&) = delete;
  CFileCopier& operator=(const CFileCopier&) = delete;

  // Starts the copy thread. False when it was started before or cannot be
  // created (no callback is called then).
  bool Start();
  // Asks the copy to stop at its next step; it then ends as failed.
  void Cancel();
  // True once the copy thread has ended, waiting up to `ms` for it. Sent
  // messages are not handled meanwhile: a window whose callbacks are reached
  // with SendMessageW polls with short waits (the destructor needs neither).
  bool WaitForEnd(DWORD ms) const;

  int64_t GetTotalFileSize() const { return m_nTotalFileSize; }
  int64_t GetTotalBytesTransferred() const { return m_nTotalBytesTransferred; }
  // Whether the copy succeeded; meaningful once it has ended.
  bool Succeeded() const { return m_bResult; }

 private:
  static unsigned __stdcall ThreadProc(void* self);
  static DWORD CALLBACK ProgressRoutine(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred,
                                        LARGE_INTEGER streamSize, LARGE_INTEGER streamBytesTransferred,
                                        DWORD streamNumber, DWORD callbackReason, HANDLE sourceFile,
                                        HANDLE targetFile, LPVOID context);
  void Copy();
  // A new file's last step: once `copy` is whole it takes the target's name. FALSE with the
  // reason in GetLastError otherwise.
  BOOL TakeTargetName(const std::wstring& copy);

  const std::wstring m_sSource;
  const std::wstring m_sTarget;
  std::atomic<int64_t> m_nTotalFileSize{0};
  std::atomic<int64_t> m_nTotalBytesTransferred{0};
  BOOL m_bCancel = FALSE;  // watched by the copy; written with interlocked calls
  std::atomic<bool> m_bResult{false};
  std::atomic<bool> m_bTargetOpened{false};
  UniqueHandle m_hThread;
  const ProgressCallback m_progress;
  const FinishCallback m_finish;
  const CopyFileFunction m_copy;
  const TargetRule m_rule;
};
