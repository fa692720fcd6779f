#include "engine/backup_thread.h"

#include <cwctype>
#include <utility>

const wchar_t kBackupFailureListName[] = L"未备份的文件.txt";

namespace {

// The reason given for a folder link the user made.
const wchar_t kLinkNotBackedUp[] = L"文件夹链接，未备份其中的文件";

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

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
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

// Windows' own compatibility junctions ("My Documents", "Application Data" inside a profile)
// carry the hidden and system attributes; they refuse every listing and hold nothing of their own.
bool IsWindowsJunction(const std::wstring& link) {
  const DWORD attributes = GetFileAttributesW(CBackupThread::LongPathForm(link).c_str());
  const DWORD both = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & both) == both;
}

bool SameFile(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
  return a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

}  // namespace

CBackupThread::CBackupThread(uint32_t selection, std::vector<std::wstring> sources, std::wstring backupFolder,
                             ProgressFunction progress, FinishFunction finish, CopyFileFunction copy,
                             ListedFunction listed, ListFilesFunction list)
    : m_nSelection(selection),
      m_sources(std::move(sources)),
      m_sBackupFolder(WithoutTrailingSlashes(std::move(backupFolder))),
      m_progress(std::move(progress)),
      m_finish(std::move(finish)),
      m_copy(std::move(copy)),
      m_listed(std::move(listed)),
      m_listFiles(std::move(list)) {}

CBackupThread::~CBackupThread() {
  // The copy in progress ends at its next step (CopyFileExW watches the
  // flag; its progress routine also looks at the stop request).
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&m_bCancel), TRUE);
  StopAndWait(kStopLogMs);
}

std::vector<std::wstring> CBackupThread::SourceTargets(const std::vector<std::wstring>& sourceFolders,
                                                        const std::wstring& backupFolder) {
  const std::wstring backup = WithoutTrailingSlashes(backupFolder);
  std::vector<std::wstring> targets;
  std::set<std::wstring> taken;  // the names in use, in lower case
  for (const std::wstring& folder : sourceFolders) {
    const std::wstring source = WithoutTrailingSlashes(folder);
    const size_t cut = source.find_last_of(L'\\');
    std::wstring name = cut == std::wstring::npos ? source : source.substr(cut + 1);
    if (name.empty()) {
      // A drive root ("D:\\") has no name of its own: alone it fills the
      // backup folder as it always has; beside other sources it would mix
      // its folders with theirs.
      if (sourceFolders.size() == 1) {
        targets.push_back(backup);
        continue;
      }
      name = source.substr(0, 1) + L"盘";
    }
    std::wstring unique = name;
    for (int n = 2; taken.count(Lower(unique)); ++n) unique = name + L" (" + std::to_wstring(n) + L")";
    taken.insert(Lower(unique));
    targets.push_back(backup + L"\\" + unique);
  }
  return targets;
}

std::wstring CBackupThread::Destination(const std::wstring& file, const std::wstring& sourceFolder,
                                        const std::wstring& sourceTarget) {
  const std::wstring source = WithoutTrailingSlashes(sourceFolder);
  std::wstring relative;
  if (StartsWithNoCase(file, source) && (file.size() == source.size() || source.back() == L'\\' ||
                                         file[source.size()] == L'\\')) {
    relative = file.substr(source.size());
  } else {
    // Not under the source folder: the path without its drive.
    const size_t colon = file.find(L':');
    relative = colon == std::wstring::npos ? file : file.substr(colon + 1);
  }
  while (!relative.empty() && relative.front() == L'\\') relative.erase(0, 1);
  return WithoutTrailingSlashes(sourceTarget) + L"\\" + relative;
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
  WIN32_FILE_ATTRIBUTE_DATA original = {};
  if (!GetFileAttributesExW(from.c_str(), GetFileExInfoStandard, &original)) {
    *reason = ErrorText(GetLastError());
    return false;
  }
  // The first name beside the target where nothing stands, unless one of the
  // names on the way already holds this file (an earlier backup into the
  // same folder).
  std::wstring destination = target;
  for (int n = 2;; ++n) {
    WIN32_FILE_ATTRIBUTE_DATA there = {};
    if (!GetFileAttributesExW(LongPathForm(destination).c_str(), GetFileExInfoStandard, &there)) break;
    if (!(there.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !m_written.count(Lower(destination)) &&
        SameFile(original, there))
      return true;
    destination = NumberedName(target, n);
  }

  const std::wstring to = LongPathForm(destination);
  // Never over a file that appeared meanwhile.
  const DWORD flags = COPY_FILE_FAIL_IF_EXISTS;
  const BOOL copied = m_copy ? m_copy(from.c_str(), to.c_str(), &CBackupThread::CopyProgress, this, &m_bCancel, flags)
                             : CopyFileExW(from.c_str(), to.c_str(), &CBackupThread::CopyProgress, this,
                                           &m_bCancel, flags);
  if (copied) {
    m_written.insert(Lower(destination));
    return true;
  }
  const DWORD error = GetLastError();
  *reason = IsStopRequested() ? std::wstring(L"备份已停止") : ErrorText(error);
  // What a failed copy left is a piece of this one: nothing stood there before.
  if (error != ERROR_FILE_EXISTS && GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(to.c_str());
  }
  return false;
}

void CBackupThread::SaveFailureList(BackupResult& result) const {
  if (result.failures.empty()) return;
  std::wstring text(1, L'\xFEFF');
  for (const BackupFailure& f : result.failures) text += f.path + L"\t" + f.reason + L"\r\n";
  // Never over a file that stands there (a drive root backed up alone fills the backup folder
  // with its own files): the first free name.
  const std::wstring first = m_sBackupFolder + L"\\" + kBackupFailureListName;
  for (int n = 1;; ++n) {
    const std::wstring path = n == 1 ? first : NumberedName(first, n);
    const std::wstring longForm = LongPathForm(path);
    HANDLE file = CreateFileW(longForm.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetFileAttributesW(longForm.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
      return;
    }
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
    CloseHandle(file);
    if (ok)
      result.failureListPath = path;
    else
      DeleteFileW(longForm.c_str());
    return;
  }
}

bool CBackupThread::ListSources(std::vector<Source>& list, int64_t& bytes, BackupResult& result) {
  const std::function<bool()> stop = [this] { return IsStopRequested(); };
  // A backup folder inside a source folder is not backed up into itself.
  const std::wstring inBackup = m_sBackupFolder + L"\\";
  std::set<std::wstring> listed;
  for (const std::wstring& folder : m_sources) {
    const std::wstring source = WithoutTrailingSlashes(folder);
    if (!listed.insert(Lower(source)).second) continue;
    FileListing listing;
    const bool whole = m_listFiles ? m_listFiles(listing, source, stop) : ListFilesRecursive(listing, source, stop);
    if (!whole || IsStopRequested()) return false;
    // A folder that exists but could not be listed is a failure of its own.
    for (const ListFailure& failure : listing.failures) {
      if (!StartsWithNoCase(failure.path + L"\\", inBackup))
        result.failures.push_back({failure.path, ErrorText(failure.error)});
    }
    // Links are not followed (one may lead into another source, or back up the tree): one the
    // user made holds files that are not backed up; Windows' own junctions stay silent.
    for (const std::wstring& link : listing.links) {
      if (!StartsWithNoCase(link + L"\\", inBackup) && !IsWindowsJunction(link))
        result.failures.push_back({link, kLinkNotBackedUp});
    }
    Source entry{source, {}};
    bytes += listing.bytes;
    for (std::wstring& file : listing.files) {
      if (!StartsWithNoCase(file, inBackup)) {
        entry.files.push_back(std::move(file));
        continue;
      }
      WIN32_FILE_ATTRIBUTE_DATA data = {};
      if (GetFileAttributesExW(LongPathForm(file).c_str(), GetFileExInfoStandard, &data))
        bytes -= static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    }
    list.push_back(std::move(entry));
  }
  return true;
}

void CBackupThread::Run() {
  if (m_nSelection == 0) return;
  BackupResult result;
  result.backupFolder = m_sBackupFolder;
  // First what there is to back up, then whether it may go on.
  std::vector<Source> list;
  int64_t bytes = 0;
  if (!ListSources(list, bytes, result)) return;
  if (m_listed && !m_listed(bytes)) return;
  if (IsStopRequested()) return;

  int32_t total = 0;
  for (const Source& source : list) total += static_cast<int32_t>(source.files.size());
  if (m_progress) m_progress(0, total);
  std::vector<std::wstring> folders;
  for (const Source& source : list) folders.push_back(source.folder);
  const std::vector<std::wstring> targets = SourceTargets(folders, m_sBackupFolder);
  int32_t done = 0;
  DWORD lastReport = GetTickCount();
  for (size_t index = 0; index < list.size(); ++index) {
    const Source& source = list[index];
    for (const std::wstring& file : source.files) {
      if (IsStopRequested()) return;
      const std::wstring target = Destination(file, source.folder, targets[index]);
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
