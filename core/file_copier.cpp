#include "core/file_copier.h"

#include <process.h>

#include "core/files.h"
#include "core/thread_base.h"

namespace {

// Decrypted targets are allowed; a link is copied as the link.
constexpr DWORD kCopyFlags = COPY_FILE_ALLOW_DECRYPTED_DESTINATION | COPY_FILE_COPY_SYMLINK;

// Added to a new file's name while it is being copied.
const wchar_t kPartSuffix[] = L".part";

// The time after which a copy that has not stopped is logged.
constexpr DWORD kStopLogMs = 300;

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

CFileCopier::CFileCopier(std::wstring source, std::wstring target, ProgressCallback progress, FinishCallback finish,
                         CopyFileFunction copy, TargetRule rule)
    : m_sSource(std::move(source)),
      m_sTarget(std::move(target)),
      m_progress(std::move(progress)),
      m_finish(std::move(finish)),
      m_copy(std::move(copy)),
      m_rule(rule) {}

CFileCopier::~CFileCopier() {
  Cancel();
  WaitForThreadEnd(m_hThread.get(), kStopLogMs, "CFileCopier");
}

bool CFileCopier::Start() {
  if (m_hThread) return false;
  m_hThread.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CFileCopier::ThreadProc, this, 0, nullptr)));
  return static_cast<bool>(m_hThread);
}

void CFileCopier::Cancel() { InterlockedExchange(reinterpret_cast<volatile LONG*>(&m_bCancel), TRUE); }

bool CFileCopier::WaitForEnd(DWORD ms) const {
  return m_hThread && WaitForSingleObject(m_hThread.get(), ms) == WAIT_OBJECT_0;
}

unsigned __stdcall CFileCopier::ThreadProc(void* self) {
  static_cast<CFileCopier*>(self)->Copy();
  return 0;
}

void CFileCopier::Copy() {
  const bool newFile = m_rule == TargetRule::kNewFile;
  // A new file is copied under a free name of its own and takes the target's once whole.
  const std::wstring copyTo = newFile ? FreeName(m_sTarget + kPartSuffix) : m_sTarget;
  // A target that was there before and that the copy never opened is left alone when the copy
  // fails (a missing source, for one).
  const bool targetExisted = FileExists(copyTo);
  const DWORD flags = kCopyFlags | (newFile ? COPY_FILE_FAIL_IF_EXISTS : 0);
  BOOL ok;
  if (m_copy)
    ok = m_copy(m_sSource.c_str(), copyTo.c_str(), &CFileCopier::ProgressRoutine, this, &m_bCancel, flags);
  else
    ok = CopyFileExW(m_sSource.c_str(), copyTo.c_str(), &CFileCopier::ProgressRoutine, this, &m_bCancel, flags);
  // A file that came to the copy's own name meanwhile is not this copy's.
  const bool ownCopy = !(newFile && !ok && GetLastError() == ERROR_FILE_EXISTS);
  if (ok && newFile) ok = TakeTargetName(copyTo);
  if (!ok) {
    const DWORD error = GetLastError();
    if (ownCopy && (m_bTargetOpened || !targetExisted) && FileExists(copyTo)) {
      SetFileAttributesW(copyTo.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(copyTo.c_str());
    }
    SetLastError(error);
  }
  m_bResult = ok != FALSE;
  if (m_finish) m_finish(ok != FALSE);
}

BOOL CFileCopier::TakeTargetName(const std::wstring& copy) {
  if (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&m_bCancel), 0, 0)) {
    SetLastError(ERROR_REQUEST_ABORTED);
    return FALSE;
  }
  WIN32_FILE_ATTRIBUTE_DATA source = {}, made = {};
  if (!GetFileAttributesExW(m_sSource.c_str(), GetFileExInfoStandard, &source) ||
      !GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &made))
    return FALSE;
  if (source.nFileSizeHigh != made.nFileSizeHigh || source.nFileSizeLow != made.nFileSizeLow) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  // Without MOVEFILE_REPLACE_EXISTING: a file at the target stays, and the copy fails.
  return MoveFileExW(copy.c_str(), m_sTarget.c_str(), MOVEFILE_WRITE_THROUGH);
}

DWORD CALLBACK CFileCopier::ProgressRoutine(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred,
                                            LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE,
                                            LPVOID context) {
  auto* self = static_cast<CFileCopier*>(context);
  // The target is open (and already overwritten) by the first call.
  self->m_bTargetOpened = true;
  self->m_nTotalFileSize = totalFileSize.QuadPart;
  self->m_nTotalBytesTransferred = totalBytesTransferred.QuadPart;
  if (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&self->m_bCancel), 0, 0)) return PROGRESS_CANCEL;
  if (self->m_progress) self->m_progress();
  return PROGRESS_CONTINUE;
}
