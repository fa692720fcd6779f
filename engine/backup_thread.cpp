#include "engine/backup_thread.h"

#include <cwctype>
#include <utility>

const wchar_t kBackupFailureListName[] = L"未备份的文件.txt";

namespace {

// The workers' wait before a slow end is logged.
constexpr DWORD kStopLogMs = 300;
// The progress is passed on at most this often (and at the end).
constexpr DWORD kProgressPeriodMs = 100;

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

std::wstring WithoutTrailingSlashes(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length && text ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L' '))
    reason.pop_back();
  const std::wstring code = L"错误 " + std::to_wstring(error);
  return reason.empty() ? code : reason + L" (" + code + L")";
}

bool SameFile(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
  return a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

}  // namespace

CBackupThread::CBackupThread(uint32_t selection, BackupList list, std::wstring backupFolder,
                             ProgressFunction progress, FinishFunction finish, CopyFileFunction copy)
    : m_nSelection(selection),
      m_list(std::move(list)),
      m_sBackupFolder(WithoutTrailingSlashes(std::move(backupFolder))),
      m_progress(std::move(progress)),
      m_finish(std::move(finish)),
      m_copy(std::move(copy)) {}

CBackupThread::~CBackupThread() {
  // The copy in progress ends at its next step (CopyFileExW watches the
  // flag; its progress routine also looks at the stop request).
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&m_bCancel), TRUE);
  StopAndWait(kStopLogMs);
}

std::wstring CBackupThread::Destination(const std::wstring& file, const std::wstring& sourceFolder,
                                        const std::wstring& backupFolder) {
  const std::wstring source = WithoutTrailingSlashes(sourceFolder);
  // The source folder's parent, with its backslash: "C:\\Users\\A\\" or "D:\\".
  const size_t cut = source.find_last_of(L'\\');
  const std::wstring base = cut == std::wstring::npos ? std::wstring() : source.substr(0, cut + 1);
  std::wstring relative;
  if (!base.empty() && StartsWithNoCase(file, base)) {
    relative = file.substr(base.size());
  } else {
    // Not under the source folder's parent: the path without its drive.
    const size_t colon = file.find(L':');
    relative = colon == std::wstring::npos ? file : file.substr(colon + 1);
  }
  while (!relative.empty() && relative.front() == L'\\') relative.erase(0, 1);
  return WithoutTrailingSlashes(backupFolder) + L"\\" + relative;
}

std::wstring CBackupThread::LongPathForm(const std::wstring& path) {
  // CreateDirectoryW already refuses from MAX_PATH - 12 on.
  if (path.size() < MAX_PATH - 12 || path.compare(0, 4, L"\\\\?\\") == 0) return path;
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

DWORD CALLBACK CBackupThread::CopyProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                           DWORD, HANDLE, HANDLE, LPVOID context) {
  return static_cast<CBackupThread*>(context)->IsStopRequested() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

bool CBackupThread::MakeFolder(const std::wstring& folder) {
  if (m_madeFolders.count(folder)) return true;
  const std::wstring longForm = LongPathForm(folder);
  bool ok = CreateDirectoryW(longForm.c_str(), nullptr) != FALSE;
  if (!ok) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
      ok = true;
    } else if (error == ERROR_PATH_NOT_FOUND) {
      const size_t cut = folder.find_last_of(L'\\');
      if (cut != std::wstring::npos && cut > 2 && MakeFolder(folder.substr(0, cut)))
        ok = CreateDirectoryW(longForm.c_str(), nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
    }
  }
  if (ok) m_madeFolders.insert(folder);
  return ok;
}

bool CBackupThread::CopyOne(const std::wstring& source, const std::wstring& target, std::wstring* reason) {
  const std::wstring from = LongPathForm(source);
  const std::wstring to = LongPathForm(target);
  // What stood at the target before: an older backup of the file is
  // replaced, but a failed copy must not leave a piece of the new one.
  WIN32_FILE_ATTRIBUTE_DATA before = {};
  const bool existed = GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &before) != FALSE;
  if (existed && (before.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(to.c_str(), before.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);

  const BOOL copied = m_copy ? m_copy(from.c_str(), to.c_str(), &CBackupThread::CopyProgress, this, &m_bCancel, 0)
                             : CopyFileExW(from.c_str(), to.c_str(), &CBackupThread::CopyProgress, this,
                                           &m_bCancel, 0);
  if (copied) return true;
  const DWORD error = GetLastError();
  *reason = IsStopRequested() ? std::wstring(L"备份已停止") : ErrorText(error);
  WIN32_FILE_ATTRIBUTE_DATA after = {};
  if (GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &after) && !(existed && SameFile(before, after))) {
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(to.c_str());
  }
  return false;
}

void CBackupThread::SaveFailureList(BackupResult& result) const {
  if (result.failures.empty()) return;
  std::wstring text(1, L'\xFEFF');
  for (const BackupFailure& f : result.failures) text += f.path + L"\t" + f.reason + L"\r\n";
  const std::wstring path = m_sBackupFolder + L"\\" + kBackupFailureListName;
  const std::wstring longForm = LongPathForm(path);
  HANDLE file = CreateFileW(longForm.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
  CloseHandle(file);
  if (ok) result.failureListPath = path;
}

void CBackupThread::Run() {
  if (m_nSelection == 0) return;
  int32_t total = 0;
  for (const auto& entry : m_list) total += static_cast<int32_t>(entry.second.size());
  if (m_progress) m_progress(0, total);

  BackupResult result;
  result.backupFolder = m_sBackupFolder;
  int32_t done = 0;
  DWORD lastReport = GetTickCount();
  for (const auto& entry : m_list) {
    for (const std::wstring& file : entry.second) {
      if (IsStopRequested()) return;
      const std::wstring target = Destination(file, entry.first, m_sBackupFolder);
      const size_t cut = target.find_last_of(L'\\');
      std::wstring reason;
      if (!MakeFolder(target.substr(0, cut))) {
        reason = ErrorText(GetLastError());
      } else if (CopyOne(file, target, &reason)) {
        ++result.copied;
      }
      // A stop during the copy: no finish, and the file is not reported.
      if (IsStopRequested()) return;
      if (!reason.empty()) result.failures.push_back({file, reason});
      ++done;
      const DWORD now = GetTickCount();
      if (m_progress && now - lastReport >= kProgressPeriodMs) {
        lastReport = now;
        m_progress(done, total);
      }
    }
  }
  if (IsStopRequested()) return;
  if (m_progress) m_progress(done, total);
  SaveFailureList(result);
  if (m_finish) m_finish(result);
}
