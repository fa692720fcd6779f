// The program's self-copy: at a start from a USB disk or the system drive the whole program
// folder is copied to the folder "Ko_Relm" at the root of another local disk, and the program
// restarts from there.
//
// CopyTask chooses the target drive and owns the copy worker; CCopyThread copies the folder tree
// and reports to the copy window with WM_DATACOPY_RANGE (sent, before the first file),
// WM_DATACOPY_PROGRESS (posted after every 101st chunk of 4 KiB, counted over the whole copy)
// and WM_DATACOPY_DONE (posted once at the end unless the copy was stopped; wParam 0 when
// complete, a CopyFailure otherwise). Byte counts travel in 4 KiB units. A copy that fails or is
// stopped leaves the target as it was: the files of an earlier copy that it replaced are kept
// aside until the whole copy has succeeded and put back otherwise (a file held open by another
// program for a moment is waited for; what still cannot come back stays aside, and the failure
// text names where).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/handle.h"
#include "core/thread_base.h"

// The folder of the copy at the root of the chosen drive.
extern const wchar_t kCopyFolderName[];  // "Ko_Relm"

// Why a copy did not complete (wParam of WM_DATACOPY_DONE).
enum CopyFailure : int {
  kCopyComplete = 0,
  kCopyReadFailed = 1,    // a source file could not be opened or read
  kCopyWriteFailed = 2,   // a target file could not be created or written
  kCopyFolderFailed = 3,  // a target folder could not be made
  kCopyNotStarted = 4,    // the copy was refused before it began (the copy window's own use)
  kCopyFolderUnreadable = 5,  // a folder of the source could not be listed
  kCopyFolderLink = 6,        // a folder of the source is a link (junction, symbolic link), not followed
};

class CCopyThread : public CThreadBase {
 public:
  // "/" in either path counts as "\". The source is a folder (its files are copied below the
  // target folder) or a single file (copied to the target; a target ending in "\" receives the
  // file under its own name). A folder is copied only whole: one of its folders that is a link or
  // cannot be listed fails the copy before any file is written. Until the last file is in place,
  // the files the copy replaces wait in a folder of their own ("~replaced1" or the next free number)
  // in the target folder (a single file's: in the folder of the target file); a failure or a stop
  // removes the files and folders the copy put there and puts those back. A null window gets no
  // messages.
  CCopyThread(const std::wstring& source, const std::wstring& target, HWND window);
  ~CCopyThread() override;

  void Run() override;
  // Asks the body to stop and waits until it has ended, which includes the put-back of an
  // earlier copy's files (see SetPutBackWait). The destructor, run as the program ends, does not
  // wait for a held file.
  void Stop();

  // How long a put-back after a failure or a stop keeps trying a file that is held open (set
  // before Start).
  void SetPutBackWait(DWORD ms) { m_nPutBackWaitMs = ms; }

  // Once the body has ended: why it failed (kCopyComplete when it did not, or was stopped) and
  // the file or folder it could not read, write or make.
  int GetFailure() const { return m_nFailure; }
  std::wstring GetFailedPath() const;
  // Once the body has ended: the folder that keeps files of an earlier copy which could not be
  // put back after a failure or a stop; empty when none is kept.
  std::wstring GetKeptPath() const { return m_sKeptFolder; }

 private:
  // Copies one file, counting its 4 KiB chunks; false when the copy must end (failure or stop). The
  // target is replaced only by a whole file; a file cut short is deleted. A file it replaces is
  // moved aside first.
  bool CopyFileInChunks(const std::wstring& from, const std::wstring& to);
  // Makes a folder and its missing parents, noting each one made.
  bool MakeFolders(const std::wstring& folder);
  // Moves the file at `to` into the aside folder (made on the first call); false when it cannot.
  bool MoveAside(const std::wstring& to);
  // After a failed or stopped copy: the files placed go, those they replaced come back, the
  // folders made go. A file held open is tried again for the put-back's wait; an earlier copy's
  // file that still cannot come back stays in the aside folder, which is then kept.
  void PutBack();
  // After a whole copy: the replaced files kept aside go.
  void DropAside();
  void Fail(CopyFailure failure, const std::wstring& path);

  // A file the copy put in place, and where the file it replaced was kept (empty for a file new
  // to the target).
  struct Placed {
    std::wstring target;
    std::wstring aside;
    bool placed = false;  // false while the replaced file is aside and the new one not yet in place
  };
  // One try at putting one file back; true when it is done (the placed file gone, the replaced
  // one back).
  bool PutBackOne(Placed& placed);

  std::wstring m_sSource;
  std::wstring m_sTarget;
  // The folder whose files and sub-folders the aside folder mirrors (the target folder, or the
  // folder of a single target file), and the aside folder in it; empty until a file is replaced.
  std::wstring m_sAsideBase;
  std::wstring m_sAsideFolder;
  std::vector<Placed> m_placed;
  std::vector<std::wstring> m_madeFolders;  // in the order made
  int64_t m_nTotalBytes = 0;
  int64_t m_nCopiedBytes = 0;
  HWND m_hWindow;
  uint32_t m_nChunks = 0;  // chunks since the last progress message
  std::vector<char> m_buffer;
  std::wstring m_sFailedPath;
  std::atomic<int> m_nFailure{kCopyComplete};
  DWORD m_nPutBackWaitMs;
  std::wstring m_sKeptFolder;
  UniqueHandle m_endEvent;  // set as the program ends: a put-back stops waiting for a held file
};

class CopyTask {
 public:
  CopyTask();
  // Stops a copy still running.
  ~CopyTask();
  CopyTask(const CopyTask&) = delete;
  CopyTask& operator=(const CopyTask&) = delete;

  // Copies `folder` as if the program lived there, started from a USB disk or the system drive
  // when `removableStart` is set. Without it, the program folder and the start of the running
  // program count.
  void SetSource(const std::wstring& folder, bool removableStart);

  // Chooses the target drive and starts the copy worker, which reports to `window`. The drive is
  // the first local disk (not the system drive, not on USB) that already holds a folder
  // "Ko_Relm", else the one with the most free space (the earlier letter on a tie). False, with
  // nothing written, when no copy is due, there is no such drive, the program folder holds a
  // folder link or a folder that cannot be listed, or the drive lacks room for the whole copy (an
  // earlier copy's files keep their room until the new copy has succeeded); GetFailureText then
  // says why.
  bool Start(HWND window);

  // The chosen drive's root + "Ko_Relm\"; empty until Start chose one.
  std::wstring GetTargetPath() const { return m_sTarget; }
  // The copy of the running program in the target folder (same file name); empty until Start.
  std::wstring GetOpenPath() const { return m_sOpenPath; }

  // Stops the worker if it still runs, waits for it and deletes it, keeping what it reported.
  void EndWorker();
  bool HasWorker() const { return m_pWorker != nullptr; }

  // How long the next worker's put-back keeps trying a held file (CCopyThread::SetPutBackWait).
  void SetPutBackWait(DWORD ms) { m_nPutBackWaitMs = ms; }

  // What the user is told when Start refused, or when the ended worker failed or could not put
  // an earlier copy's files back after a stop; names the drive, the file, or the folder that
  // keeps the earlier copy's files. Empty when nothing failed.
  std::wstring GetFailureText() const { return m_sFailure; }

 private:
  std::unique_ptr<CCopyThread> m_pWorker;
  std::wstring m_sOpenPath;
  std::wstring m_sTarget;
  std::wstring m_sSourceOverride;
  bool m_bOverride = false;
  bool m_bRemovableOverride = false;
  std::wstring m_sFailure;
  DWORD m_nPutBackWaitMs;
};
