#include "engine/copy_task.h"

#include <algorithm>
#include <cwchar>
#include <functional>

#include <boost/filesystem.hpp>

#include "core/disk_platform.h"
#include "core/file_io.h"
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

// Added to a target file's name while it is written.
constexpr wchar_t kPartSuffix[] = L".copying";
// The folder that keeps the files a copy replaces until the copy is whole: this name and a number,
// the first that neither the target nor the source holds.
constexpr wchar_t kAsideName[] = L"~replaced";

// The worker's own wait time before a late stop is logged.
constexpr DWORD kStopLogMs = 300;

// A put-back keeps trying a file held open by another program (a scan of the new file, which
// ends within seconds) this long, every so often.
constexpr DWORD kPutBackWaitMs = 12000;
constexpr DWORD kPutBackStepMs = 250;

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring WithBackslashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

void DropTrailingBackslash(std::wstring& path) {
  if (!path.empty() && path.back() == L'\\') path.pop_back();
}

// The files a copy of `source` (a folder or a single file) takes, and their total size. A folder
// is taken only whole: a sub-folder that could not be listed, or a link (which the copy does not
// follow: the copy would miss what it leads to), gives a failure and names the folder.
struct SourceFiles {
  std::vector<std::wstring> files;
  int64_t bytes = 0;
  CopyFailure failure = kCopyComplete;
  std::wstring failedPath;
  bool stopped = false;  // the listing was stopped: it is incomplete
};

SourceFiles ListSource(const std::wstring& source, const std::function<bool()>& stop = {}) {
  SourceFiles result;
  if (!IsFolder(source)) {
    result.files.push_back(source);
    result.bytes = std::max<int64_t>(SizeOfFile(source), 0);
    return result;
  }
  FileListing listing;
  result.stopped = !ListFilesRecursive(listing, source, stop);
  result.files = std::move(listing.files);
  result.bytes = listing.bytes;
  if (!listing.failures.empty()) {
    result.failure = kCopyFolderUnreadable;
    result.failedPath = listing.failures.front().path;
  } else if (!listing.links.empty()) {
    result.failure = kCopyFolderLink;
    result.failedPath = listing.links.front();
  }
  return result;
}

// What the user is told of a failed copy.
std::wstring FailureText(int failure, const std::wstring& path) {
  switch (failure) {
    case kCopyReadFailed:
      return L"复制软件失败，无法读取文件：\n" + path;
    case kCopyWriteFailed:
      return L"复制软件失败，无法写入文件：\n" + path;
    case kCopyFolderFailed:
      return L"复制软件失败，无法创建文件夹：\n" + path;
    case kCopyFolderUnreadable:
      return L"复制软件失败，无法读取文件夹：\n" + path;
    case kCopyFolderLink:
      return L"复制软件失败，无法复制链接文件夹：\n" + path;
    default:
      return {};
  }
}

// What the user is told when a failed or stopped copy could not put an earlier copy's files
// back: `kept` is the folder that keeps them; `failure` the failure's own text, empty after a
// stop. Short enough for the message box's four lines with paths of a usual length.
std::wstring NotRestoredText(const std::wstring& failure, const std::wstring& kept) {
  return (failure.empty() ? L"复制软件已停止。" : failure) + L"\n原有软件未能恢复，文件保存在：\n" + kept;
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
    : m_sSource(WithBackslashes(source)),
      m_sTarget(WithBackslashes(target)),
      m_hWindow(window),
      m_nPutBackWaitMs(kPutBackWaitMs),
      m_endEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CCopyThread::~CCopyThread() {
  // The program ends: a put-back still waiting for a held file gives up at once.
  if (m_endEvent) SetEvent(m_endEvent.get());
  StopAndWait(kStopLogMs);
}

void CCopyThread::Stop() { StopAndWait(kStopLogMs); }

std::wstring CCopyThread::GetFailedPath() const { return m_sFailedPath; }

void CCopyThread::Fail(CopyFailure failure, const std::wstring& path) {
  m_sFailedPath = path;
  m_nFailure = failure;
}

void CCopyThread::Run() {
  m_placed.clear();
  m_madeFolders.clear();
  m_sAsideFolder.clear();
  m_sKeptFolder.clear();
  if (!PathExists(m_sSource)) return;
  m_nCopiedBytes = 0;
  const bool folder = IsFolder(m_sSource);
  const SourceFiles source = ListSource(m_sSource, [this] { return IsStopRequested(); });
  if (source.stopped) return;
  if (source.failure != kCopyComplete) {
    // Nothing is written: an earlier copy stays as it was.
    Fail(source.failure, source.failedPath);
    if (m_hWindow) PostMessageW(m_hWindow, WM_DATACOPY_DONE, source.failure, 0);
    return;
  }
  m_nTotalBytes = source.bytes;
  if (!folder && !m_sTarget.empty() && m_sTarget.back() == L'\\') {
    const size_t slash = m_sSource.find_last_of(L'\\');
    m_sTarget += slash == std::wstring::npos ? m_sSource : m_sSource.substr(slash + 1);
  }
  DropTrailingBackslash(m_sSource);
  DropTrailingBackslash(m_sTarget);
  m_sAsideBase = folder ? m_sTarget : m_sTarget.substr(0, std::min(m_sTarget.find_last_of(L'\\'), m_sTarget.size()));
  if (m_hWindow) SendMessageW(m_hWindow, WM_DATACOPY_RANGE, static_cast<WPARAM>(m_nTotalBytes >> 12), 0);

  m_buffer.resize(kBlockBytes);
  m_nChunks = 0;
  bool whole = true;
  for (const std::wstring& file : source.files) {
    if (IsStopRequested() || !CopyFileInChunks(file, TargetOf(file, m_sSource, m_sTarget))) {
      whole = false;
      break;
    }
  }
  // The target holds the new copy whole, or, after a failure or a stop, what it held before.
  const bool stopped = IsStopRequested();
  if (whole && !stopped) DropAside();
  else PutBack();
  if (!stopped && m_hWindow) PostMessageW(m_hWindow, WM_DATACOPY_DONE, m_nFailure.load(), 0);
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
    if (!MakeFolders(folder)) {
      Fail(kCopyFolderFailed, folder);
      return false;
    }
  }
  // The file is written under a name of its own beside the target and takes the target's name
  // only once it is whole. An earlier copy's file of that name is moved aside just before (a
  // rename: the aside folder is on the same drive) and kept until the whole copy has succeeded:
  // a copy that fails or is stopped puts it back.
  const std::wstring part = to + kPartSuffix;
  UniqueHandle out(CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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
  if (complete) {
    const bool replaces = SizeOfFile(to) >= 0;
    if ((replaces && !MoveAside(to)) || !MoveFileExW(part.c_str(), to.c_str(), 0)) {
      Fail(kCopyWriteFailed, to);
      complete = false;
    } else if (replaces) {
      m_placed.back().placed = true;
    } else {
      m_placed.push_back({to, std::wstring(), true});
    }
  }
  if (!complete) DeleteFileW(part.c_str());
  return complete;
}

bool CCopyThread::MakeFolders(const std::wstring& folder) {
  if (IsFolder(folder)) return true;
  const size_t slash = folder.find_last_of(L'\\');
  if (slash != std::wstring::npos && slash > 0) {
    std::wstring parent = folder.substr(0, slash);
    if (parent.back() == L':') parent += L'\\';  // a drive's root
    if (parent != folder && !MakeFolders(parent)) return false;
  }
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return IsFolder(folder);
  m_madeFolders.push_back(folder);
  return true;
}

bool CCopyThread::MoveAside(const std::wstring& to) {
  for (int n = 1; m_sAsideFolder.empty() && n < 1000; ++n) {
    const std::wstring name = L"\\" + std::wstring(kAsideName) + std::to_wstring(n);
    if (PathExists(m_sAsideBase + name) || (IsFolder(m_sSource) && PathExists(m_sSource + name))) continue;
    if (CreateDirectoryW((m_sAsideBase + name).c_str(), nullptr)) m_sAsideFolder = m_sAsideBase + name;
    else if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  if (m_sAsideFolder.empty() || to.compare(0, m_sAsideBase.size(), m_sAsideBase) != 0) return false;
  const std::wstring aside = m_sAsideFolder + to.substr(m_sAsideBase.size());
  const std::wstring folder = aside.substr(0, aside.find_last_of(L'\\'));
  if (!IsFolder(folder)) CreateDirectories(folder);
  if (!MoveFileExW(to.c_str(), aside.c_str(), 0)) return false;
  m_placed.push_back({to, aside, false});
  return true;
}

bool CCopyThread::PutBackOne(Placed& placed) {
  if (placed.placed && DeleteFileAnyway(placed.target)) placed.placed = false;
  if (!placed.aside.empty()) {
    // Replaces a placed file that could not be deleted once it is free again.
    if (!MoveFileExW(placed.aside.c_str(), placed.target.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    placed.aside.clear();
    placed.placed = false;
  }
  return !placed.placed;
}

void CCopyThread::PutBack() {
  // The newest first. A file held open by another program (a scan of a new file) cannot be
  // deleted or replaced until it is let go: it is tried again for a while, also after a stop
  // (the stop is what the put-back finishes); only the end of the program cuts the wait short.
  std::vector<Placed> left(m_placed.rbegin(), m_placed.rend());
  m_placed.clear();
  const DWORD start = GetTickCount();
  for (;;) {
    std::vector<Placed> still;
    for (Placed& p : left)
      if (!PutBackOne(p)) still.push_back(p);
    left.swap(still);
    if (left.empty() || GetTickCount() - start >= m_nPutBackWaitMs) break;
    if (!m_endEvent || WaitForSingleObject(m_endEvent.get(), kPutBackStepMs) == WAIT_OBJECT_0) break;
  }
  // A file that could not come back stays in the aside folder rather than be lost, and the user
  // is told where. A new file that stays is only left over: the earlier copy's files are whole.
  const bool allBack = std::none_of(left.begin(), left.end(), [](const Placed& p) { return !p.aside.empty(); });
  if (allBack) DropAside();
  else m_sKeptFolder = m_sAsideFolder;
  // Deepest first; a folder that still holds something stays.
  for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it) RemoveDirectoryW(it->c_str());
  m_madeFolders.clear();
}

void CCopyThread::DropAside() {
  if (m_sAsideFolder.empty()) return;
  boost::system::error_code error;
  boost::filesystem::remove_all(boost::filesystem::path(m_sAsideFolder), error);
  m_sAsideFolder.clear();
}

// --- CopyTask ------------------------------------------------------------------------------

CopyTask::CopyTask() : m_nPutBackWaitMs(kPutBackWaitMs) {}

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

  // Room for the copy, checked before the first byte. The files of an earlier copy stay (aside)
  // until the whole copy has succeeded: their room is not free for it.
  const std::wstring from = WithBackslashes(source);
  if (!PathExists(from)) {
    m_sFailure = L"找不到软件所在的文件夹：" + from;
    return false;
  }
  const SourceFiles files = ListSource(from);
  if (files.failure != kCopyComplete) {
    m_sFailure = FailureText(files.failure, files.failedPath);
    return false;
  }
  const int64_t needed = files.bytes;
  if (needed > freeBytes) {
    m_sFailure = std::wstring(1, root[0]) + L"盘剩余空间不足，复制软件还需要 " + SizeText(needed - freeBytes) +
                 L" 的空间，请清理后重试！";
    return false;
  }

  m_pWorker.reset();
  m_sTarget = target;
  m_pWorker = std::make_unique<CCopyThread>(source, target, window);
  m_pWorker->SetPutBackWait(m_nPutBackWaitMs);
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
  std::wstring text = FailureText(m_pWorker->GetFailure(), m_pWorker->GetFailedPath());
  if (!m_pWorker->GetKeptPath().empty()) text = NotRestoredText(text, m_pWorker->GetKeptPath());
  if (!text.empty()) m_sFailure = text;
  m_pWorker.reset();
}
