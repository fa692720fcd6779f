#include "engine/copy_task.h"

#include <algorithm>
#include <cwchar>

#include "core/disk_platform.h"
#include "core/files.h"
#include "core/global_param.h"
#include "core/handle.h"
#include "core/window_messages.h"

const wchar_t kCopyFolderName[] = L"Ko_Relm";

namespace {

// The window is told after every 101st chunk of 4 KiB, counted over the whole copy. The data moves
// in blocks of 32 chunks (the messages stay those of a chunk-by-chunk copy): 4 KiB at a time is
// about half as fast as the system's own copy under Wine, 128 KiB as fast.
constexpr DWORD kChunkBytes = 4096;
constexpr uint32_t kChunksPerProgress = 101;
constexpr DWORD kBlockBytes = 32 * kChunkBytes;

// The worker's own wait time before a late stop is logged.
constexpr DWORD kStopLogMs = 300;

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Size of an existing file; -1 when there is none (or a folder of that name).
int64_t ExistingFileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring WithBackslashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

void DropTrailingBackslash(std::wstring& path) {
  if (!path.empty() && path.back() == L'\\') path.pop_back();
}

// The files a copy of `source` (a folder or a single file) takes, and their total size.
int64_t ListSource(const std::wstring& source, std::vector<std::wstring>& files) {
  if (IsFolder(source)) {
    FileListing listing;
    ListFilesRecursive(listing, source);
    files = std::move(listing.files);
    return listing.bytes;
  }
  files.push_back(source);
  return std::max<int64_t>(ExistingFileSize(source), 0);
}

// Where a source file lands: the file with the source's path replaced by the target's. Both
// paths come without a trailing backslash; the listing of a folder starts every file with it.
std::wstring TargetOf(const std::wstring& file, const std::wstring& source, const std::wstring& target) {
  return target + file.substr(std::min(source.size(), file.size()));
}

// The file name of the running program.
std::wstring OwnFileName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const wchar_t* slash = wcsrchr(path, L'\\');
  return slash ? slash + 1 : path;
}

// "12.50 MB" or "3.20 GB", never less than 0.01.
std::wstring SizeText(int64_t bytes) {
  wchar_t text[64] = {};
  if (bytes >= (1LL << 30))
    swprintf(text, 64, L"%.2f GB", static_cast<double>(bytes) / (1LL << 30));
  else
    swprintf(text, 64, L"%.2f MB", std::max(0.01, static_cast<double>(bytes) / (1LL << 20)));
  return text;
}

const wchar_t kOneDiskText[] = L"检测到当前电脑只有一个本地磁盘，无法启动软件！";

}  // namespace

// --- CCopyThread ---------------------------------------------------------------------------

CCopyThread::CCopyThread(const std::wstring& source, const std::wstring& target, HWND window)
    : m_sSource(WithBackslashes(source)), m_sTarget(WithBackslashes(target)), m_hWindow(window) {}

CCopyThread::~CCopyThread() { StopAndWait(kStopLogMs); }

void CCopyThread::Stop() { StopAndWait(kStopLogMs); }

std::wstring CCopyThread::GetFailedPath() const { return m_sFailedPath; }

void CCopyThread::Fail(CopyFailure failure, const std::wstring& path) {
  m_sFailedPath = path;
  m_nFailure = failure;
}

void CCopyThread::Run() {
  if (!PathExists(m_sSource)) return;
  m_nCopiedBytes = 0;
  std::vector<std::wstring> files;
  const bool folder = IsFolder(m_sSource);
  m_nTotalBytes = ListSource(m_sSource, files);
  if (!folder && !m_sTarget.empty() && m_sTarget.back() == L'\\') {
    const size_t slash = m_sSource.find_last_of(L'\\');
    m_sTarget += slash == std::wstring::npos ? m_sSource : m_sSource.substr(slash + 1);
  }
  DropTrailingBackslash(m_sSource);
  DropTrailingBackslash(m_sTarget);
  if (m_hWindow) SendMessageW(m_hWindow, WM_DATACOPY_RANGE, static_cast<WPARAM>(m_nTotalBytes >> 12), 0);

  m_buffer.resize(kBlockBytes);
  m_nChunks = 0;
  for (const std::wstring& file : files) {
    if (IsStopRequested()) break;
    if (!CopyFileInChunks(file, TargetOf(file, m_sSource, m_sTarget))) break;
  }
  if (!IsStopRequested() && m_hWindow) PostMessageW(m_hWindow, WM_DATACOPY_DONE, m_nFailure.load(), 0);
}

bool CCopyThread::CopyFileInChunks(const std::wstring& from, const std::wstring& to) {
  UniqueHandle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) {
    Fail(kCopyReadFailed, from);
    return false;
  }
  const size_t slash = to.find_last_of(L'\\');
  if (slash != std::wstring::npos) {
    const std::wstring folder = to.substr(0, slash);
    if (!IsFolder(folder) && (CreateDirectories(folder), !IsFolder(folder))) {
      Fail(kCopyFolderFailed, folder);
      return false;
    }
  }
  UniqueHandle out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) {
    Fail(kCopyWriteFailed, to);
    return false;
  }

  bool complete = false;
  while (!IsStopRequested()) {
    DWORD got = 0;
    if (!ReadFile(in.get(), m_buffer.data(), kBlockBytes, &got, nullptr)) {
      Fail(kCopyReadFailed, from);
      break;
    }
    if (got == 0) {
      complete = true;
      break;
    }
    DWORD written = 0;
    if (!WriteFile(out.get(), m_buffer.data(), got, &written, nullptr) || written != got) {
      Fail(kCopyWriteFailed, to);
      break;
    }
    // The block's chunks, each up to 4 KiB; a progress message carries the bytes copied up to
    // the end of its chunk.
    for (DWORD end = 0; m_hWindow && end < got;) {
      end = std::min(got, end + kChunkBytes);
      if (++m_nChunks >= kChunksPerProgress) {
        m_nChunks = 0;
        PostMessageW(m_hWindow, WM_DATACOPY_PROGRESS, static_cast<WPARAM>((m_nCopiedBytes + end) >> 12), 0);
      }
    }
    m_nCopiedBytes += got;
  }
  // The last writes may only fail as the file is closed.
  if (!CloseHandle(out.release()) && complete) {
    Fail(kCopyWriteFailed, to);
    complete = false;
  }
  // A file cut short by a failure or a stop must not look like a copy.
  if (!complete) DeleteFileW(to.c_str());
  return complete;
}

// --- CopyTask ------------------------------------------------------------------------------

CopyTask::CopyTask() = default;

CopyTask::~CopyTask() { m_pWorker.reset(); }

void CopyTask::SetSource(const std::wstring& folder, bool removableStart) {
  m_bOverride = true;
  m_sSourceOverride = folder;
  m_bRemovableOverride = removableStart;
}

bool CopyTask::Start(HWND window) {
  m_sFailure.clear();
  std::wstring source = m_sSourceOverride;
  bool removableStart = m_bRemovableOverride;
  if (!m_bOverride) {
    const std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
    source = param->m_sProgramFolder;
    removableStart = param->m_bFromUsbOrSystemDrive;
  }
  if (!removableStart) {
    m_sFailure = L"软件不在U盘或系统盘上，无需复制。";
    return false;
  }

  DriveList drives;
  EnumFixedDrives(drives);
  const DriveInfo* chosen = nullptr;
  if (drives.size() >= 2) {
    for (const DriveInfo* d : drives) {
      if (d->isSystem) continue;
      // An earlier copy's folder (a file of that name does not count).
      const DWORD attributes = DiskPlatform().FileAttributes(d->root + kCopyFolderName);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        chosen = d;
        break;
      }
      if (!chosen || d->freeBytes > chosen->freeBytes) chosen = d;
    }
  }
  if (!chosen) {
    FreeDriveList(drives);
    m_sFailure = kOneDiskText;
    return false;
  }
  const std::wstring root = chosen->root;
  const int64_t freeBytes = chosen->freeBytes;
  FreeDriveList(drives);
  const std::wstring target = root + kCopyFolderName + L"\\";

  // Room for what the copy adds, checked before the first byte: a file it replaces frees its
  // own size.
  const std::wstring from = WithBackslashes(source);
  if (!PathExists(from)) {
    m_sFailure = L"找不到软件所在的文件夹：" + from;
    return false;
  }
  std::vector<std::wstring> files;
  int64_t added = ListSource(from, files);
  std::wstring base = from;
  DropTrailingBackslash(base);
  std::wstring targetBase = target;
  DropTrailingBackslash(targetBase);
  if (IsFolder(from)) {
    for (const std::wstring& file : files) added -= std::max<int64_t>(ExistingFileSize(TargetOf(file, base, targetBase)), 0);
  }
  if (added > freeBytes) {
    m_sFailure = std::wstring(1, root[0]) + L"盘剩余空间不足，复制软件还需要 " + SizeText(added - freeBytes) +
                 L" 的空间，请清理后重试！";
    return false;
  }

  m_pWorker.reset();
  m_sTarget = target;
  m_pWorker = std::make_unique<CCopyThread>(source, target, window);
  if (!m_pWorker->Start()) {
    m_pWorker.reset();
    m_sFailure = L"无法启动复制任务，请重新打开软件！";
    return false;
  }
  m_sOpenPath = target + OwnFileName();
  return true;
}

void CopyTask::EndWorker() {
  if (!m_pWorker) return;
  m_pWorker->Stop();
  const std::wstring path = m_pWorker->GetFailedPath();
  switch (m_pWorker->GetFailure()) {
    case kCopyReadFailed:
      m_sFailure = L"复制软件失败，无法读取文件：\n" + path;
      break;
    case kCopyWriteFailed:
      m_sFailure = L"复制软件失败，无法写入文件：\n" + path;
      break;
    case kCopyFolderFailed:
      m_sFailure = L"复制软件失败，无法创建文件夹：\n" + path;
      break;
    default:
      break;
  }
  m_pWorker.reset();
}
