// The backup worker: copies the files of the chosen folders (desktop,
// documents, favourites, chat files) into the backup folder before the
// system is reinstalled, and tells its owner how it went.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/file_copier.h"
#include "core/files.h"
#include "core/thread_base.h"

// The listing of a folder, with ListFilesRecursive's arguments and answer
// (core/files.h). Empty: ListFilesRecursive.
using ListFilesFunction =
    std::function<bool(FileListing& out, const std::wstring& folder, const std::function<bool()>& stop)>;

// A file that was not backed up, and the system's reason.
struct BackupFailure {
  std::wstring path;
  std::wstring reason;
};

struct BackupResult {
  std::wstring backupFolder;
  int32_t copied = 0;
  std::vector<BackupFailure> failures;
  // The list of the failures saved in the backup folder (UTF-16 text), under
  // kBackupFailureListName or, when a file stands there, the first free
  // "name (n).txt"; empty when there were none or it could not be written.
  std::wstring failureListPath;
};

// The name of that list in the backup folder.
extern const wchar_t kBackupFailureListName[];

class CBackupThread : public CThreadBase {
 public:
  // Progress: files done of all files; called now and then and once at the
  // end, on the worker's thread.
  using ProgressFunction = std::function<void(int32_t done, int32_t total)>;
  // Called once on the worker's thread when every file was tried; never
  // after a stop.
  using FinishFunction = std::function<void(const BackupResult& result)>;
  // Called once on the worker's thread when the sources are listed, with the
  // total size of the files to back up. False ends the backup there, without
  // a finish (the owner has said why).
  using ListedFunction = std::function<bool(int64_t bytes)>;

  // `selection` is the mask of chosen folders (0: nothing to do, the body
  // returns at once without a finish). The body first lists `sources` (the
  // chosen folders, in order; a folder given twice is listed once), then
  // copies. `copy` empty: CopyFileExW; `list` empty: ListFilesRecursive.
  CBackupThread(uint32_t selection, std::vector<std::wstring> sources, std::wstring backupFolder,
                ProgressFunction progress, FinishFunction finish, CopyFileFunction copy = CopyFileFunction(),
                ListedFunction listed = ListedFunction(), ListFilesFunction list = ListFilesFunction());
  // Cancels the file being copied, asks the body to stop and waits for it.
  ~CBackupThread() override;

  void Run() override;

  // The folder each source folder goes to, in the order given: the backup
  // folder plus the source folder's own name ("C:\\Users\\A\\Desktop" ->
  // "<backup>\\Desktop"). Two sources never share one: a name an earlier
  // source took (letters compare without case) gets the first free
  // "name (2)", "name (3)"... A drive root keeps the backup folder itself
  // when it is the only source, else it gets "<letter>盘".
  static std::vector<std::wstring> SourceTargets(const std::vector<std::wstring>& sourceFolders,
                                                 const std::wstring& backupFolder);
  // Where `file`, found under `sourceFolder`, goes: `sourceTarget` plus the
  // path below the source folder.
  static std::wstring Destination(const std::wstring& file, const std::wstring& sourceFolder,
                                  const std::wstring& sourceTarget);
  // The form a path is handed to the file calls in: "\\\\?\\" in front once
  // it reaches MAX_PATH, so deep folders can be made and copied into.
  static std::wstring LongPathForm(const std::wstring& path);

 private:
  static DWORD CALLBACK CopyProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                                     HANDLE, HANDLE, LPVOID context);
  // One source folder and the files found under it.
  struct Source {
    std::wstring folder;
    std::vector<std::wstring> files;
  };
  // Lists the sources into `list` and `bytes`; the folders that could not be
  // listed and the folder links (not followed) other than Windows' own
  // compatibility junctions go to `result` as failures. False on a stop.
  bool ListSources(std::vector<Source>& list, int64_t& bytes, BackupResult& result);
  bool MakeFolder(const std::wstring& folder);
  // Backs up one file to `target`. Nothing at the destination is replaced:
  // a file there that this backup did not write and that has the source's
  // size and last-write time counts as its backup; otherwise the copy takes
  // the first free NumberedName. On a failure no partial copy is left and
  // `reason` says why.
  bool CopyOne(const std::wstring& source, const std::wstring& target, std::wstring* reason);
  void SaveFailureList(BackupResult& result) const;

  const uint32_t m_nSelection;
  const std::vector<std::wstring> m_sources;
  const std::wstring m_sBackupFolder;
  const ProgressFunction m_progress;
  const FinishFunction m_finish;
  const CopyFileFunction m_copy;
  const ListedFunction m_listed;
  const ListFilesFunction m_listFiles;
  BOOL m_bCancel = FALSE;  // watched by the copy; written with interlocked calls
  std::set<std::wstring> m_madeFolders;  // folders known to exist
  std::set<std::wstring> m_written;      // the copies this backup made, in lower case
};
