#include "core/file_copier.h"

#include <process.h>

#include "core/thread_base.h"

namespace {

// Decrypted targets are allowed; a link is copied as the link.
constexpr DWORD kCopyFlags = COPY_FILE_ALLOW_DECRYPTED_DESTINATION | COPY_FILE_COPY_SYMLINK;

// The time after which a copy that has not stopped is logged.
constexpr DWORD kStopLogMs = 300;

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

CFileCopier::CFileCopier(std::wstring source, std::wstring target, ProgressCallback progress, FinishCallback finish,
                         CopyFileFunction copy)
    : m_sSource(std::move(source)),
      m_sTarget(std::move(target)),
      m_progress(std::move(progress)),
      m_finish(std::move(finish)),
      m_copy(std::move(copy)) {}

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
  // A target that was there before and that the copy never opened is left
  // alone when the copy fails (a missing source, for one).
  const bool targetExisted = FileExists(m_sTarget);
  BOOL ok;
  if (m_copy)
    ok = m_copy(m_sSource.c_str(), m_sTarget.c_str(), &CFileCopier::ProgressRoutine, this, &m_bCancel, kCopyFlags);
  else
    ok = CopyFileExW(m_sSource.c_str(), m_sTarget.c_str(), &CFileCopier::ProgressRoutine, this, &m_bCancel,
                     kCopyFlags);
  if (!ok) {
    const DWORD error = GetLastError();
    if ((m_bTargetOpened || !targetExisted) && FileExists(m_sTarget)) {
      SetFileAttributesW(m_sTarget.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(m_sTarget.c_str());
    }
    SetLastError(error);
  }
  m_bResult = ok != FALSE;
  if (m_finish) m_finish(ok != FALSE);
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
