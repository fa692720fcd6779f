// The backup worker: copies the files of the chosen folders (desktop,
// documents, favourites, chat files) into the backup folder before the
// system is reinstalled, and tells its owner how it went.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/file_copier.h"
#include "core/thread_base.h"

// Each source folder with the full paths of the files found under it.
using BackupList = std::map<std::wstring, std::vector<std::wstring>>;

// A file that was not backed up, and the system's reason.
struct BackupFailure {
  std::wstring path;
  std::wstring reason;
};

struct BackupResult {
  std::wstring backupFolder;
  int32_t copied = 0;
  std::vector<BackupFailure> failures;
  // The list of the failures saved in the backup folder (UTF-16 text);
  // empty when there were none or it could not be written.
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

  // `selection` is the mask of chosen folders (0: nothing to do, the body
  // returns at once without a finish). `copy` empty: CopyFileExW.
  CBackupThread(uint32_t selection, BackupList list, std::wstring backupFolder, ProgressFunction progress,
                FinishFunction finish, CopyFileFunction copy = CopyFileFunction());
  // Cancels the file being copied, asks the body to stop and waits for it.
  ~CBackupThread() override;

  void Run() override;

  // Where `file`, found under `sourceFolder`, goes: the backup folder plus
  // the path relative to the source folder's parent, so the folder's own
  // name is kept ("C:\\Users\\A\\Desktop\\x.txt" -> "<backup>\\Desktop\\x.txt";
  // "D:\\Desktop\\x.txt" -> "<backup>\\Desktop\\x.txt"). Letters compare
  // without case.
  static std::wstring Destination(const std::wstring& file, const std::wstring& sourceFolder,
                                  const std::wstring& backupFolder);
  // The form a path is handed to the file calls in: "\\\\?\\" in front once
  // it reaches MAX_PATH, so deep folders can be made and copied into.
  static std::wstring LongPathForm(const std::wstring& path);

 private:
  static DWORD CALLBACK CopyProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                                     HANDLE, HANDLE, LPVOID context);
  bool MakeFolder(const std::wstring& folder);
  // Copies one file; on a failure no partial target is left and `reason`
  // says why.
  bool CopyOne(const std::wstring& source, const std::wstring& target, std::wstring* reason);
  void SaveFailureList(BackupResult& result) const;

  const uint32_t m_nSelection;
  const BackupList m_list;
  const std::wstring m_sBackupFolder;
  const ProgressFunction m_progress;
  const FinishFunction m_finish;
  const CopyFileFunction m_copy;
  BOOL m_bCancel = FALSE;  // watched by the copy; written with interlocked calls
  std::set<std::wstring> m_madeFolders;  // folders known to exist
};
