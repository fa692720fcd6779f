// The install-flow controller of the reinstall module: it starts and replaces
// the system check and the download workers, decides what must still be
// downloaded and keeps the pages in step with that, through the views the
// module hands it (engine/install_views.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/file_copier.h"
#include "core/thread_base.h"
#include "engine/backup_thread.h"
#include "engine/download_rows.h"
#include "engine/install_thread.h"
#include "engine/install_views.h"
#include "engine/records.h"

class CGlobalParam;
class CInstallSession;
class IInstallPreparer;
class CThunder;
class CFixedPoint;
class FixedPointBase;

// What the controller and its workers reach outside themselves. Null and
// empty members stand for the program's own: the singletons, the registry,
// the machine.
struct InstallEnvironment {
  std::shared_ptr<CGlobalParam> params;
  std::shared_ptr<CThunder> thunder;
  std::shared_ptr<CFixedPoint> sender;

  // The key the Windows product name and edition are read from.
  HKEY versionRoot = HKEY_LOCAL_MACHINE;
  std::wstring versionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  // The process runs under WOW64 (a 64-bit Windows); empty: IsWow64Process.
  std::function<bool()> isWow64;
  // Installed memory in bytes, -1 when unknown; empty: QueryPhysicalMemory.
  std::function<int64_t()> installedMemory;
  // The longest wait for the network test.
  DWORD networkTimeoutMs = 5000;

  // The download worker's poll period, and the zero-speed polls that count
  // as one stall.
  DWORD pollMs = 50;
  int stallPolls = 200;

  // -- Backup, install and image-only download --
  // The source folders of a backup by CSIDL number; empty:
  // GetSpecialFolderPath.
  std::function<std::wstring(int csidl)> specialFolder;
  // The copy of each backed-up file; empty: CopyFileExW.
  CopyFileFunction backupCopy;
  // The listing of each backup source folder; empty: ListFilesRecursive.
  ListFilesFunction backupListing;
  // The boot preparation and WinPE-side writers; null: the real ones.
  IInstallPreparer* preparer = nullptr;
  // Makes the image-only download worker for a list of images and a save
  // folder (not started); empty: CDownOSThread.
  std::function<std::unique_ptr<CThreadBase>(CInstallSession* owner, const std::list<DownloadTaskRecord*>& images,
                                             const std::wstring& folder)>
      isoDownloadWorker;

  // The shared objects above, the program's own ones when none was given.
  CGlobalParam& Params();
  CThunder& Thunder();
  CFixedPoint& Sender();
};

// A view slot: the page's view while the page exists, null otherwise. A call
// through the slot holds the slot's lock, so once Set(null) has returned no
// call reaches the old view any more. View calls never wait for the UI
// thread, so the lock is held only briefly.
template <class View>
class ViewSlot {
 public:
  void Set(View* view) {
    std::lock_guard<std::mutex> lock(mu_);
    view_ = view;
  }
  // Runs f(view) when a view is there; false otherwise.
  template <class F>
  bool Call(F&& f) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!view_) return false;
    f(*view_);
    return true;
  }
  // For the modal asks, on the UI thread only (which is the thread that sets
  // the slot): the view without the lock, so a worker's call is not held up
  // while the user answers.
  View* UiThreadView() {
    std::lock_guard<std::mutex> lock(mu_);
    return view_;
  }

 private:
  std::mutex mu_;
  View* view_ = nullptr;
};

class CSysCheckThread;
class CDownloadThread;
struct DownTask;

// How a download worker ended.
enum class DownloadOutcome {
  kComplete,  // the WinPE component and the image are on disk and checked
  kStopped,   // it was asked to stop
  kFailed,    // a task could not be made or started, or a file stayed bad
};

class CInstallSession {
 public:
  // `imageList` and `peInfo` are the application object's; they outlive the
  // controller.
  CInstallSession(std::list<DownloadTaskRecord*>* imageList, PeComponentInfo* peInfo,
                  InstallEnvironment environment = InstallEnvironment());
  // Stops and deletes the workers before anything they use goes.
  ~CInstallSession();
  CInstallSession(const CInstallSession&) = delete;
  CInstallSession& operator=(const CInstallSession&) = delete;

  // What the system check found; written by the check worker, read by the
  // pages once the check is done.
  std::wstring m_sBootMode;  // "UEFI", "MBR" or empty
  std::wstring m_sOsText;    // e.g. "Win10 64位 专业版"
  bool m_bNetwork = false;

  // The pages' views, handed in by the reinstall module when it has made its
  // pages and taken back (null) before it frees them. Any may be null. Once
  // this returns, no call reaches the views it replaced.
  void SetViews(ICheckView* check, IChoiceView* choice, IDownloadView* download);

  // -- The check step (UI thread) --
  // Starts a new system check; false while the previous one still runs.
  bool StartSysCheck();
  // Stops and deletes the check worker (the module does it when its pages go
  // before the check has ended).
  void DeleteSysCheckWorker();
  // The catalogue named a WinPE component.
  bool HasPeComponentInfo() const;

  // -- The choice step (UI thread) --
  // The image the choice page chose; the pages set it on their buttons.
  void SetChosenImage(DownloadTaskRecord* record) { m_pChosen = record; }
  DownloadTaskRecord* GetChosenImage() const { return m_pChosen; }
  // The record of the image list with the address `url`; null when none. A
  // page holds an image by its address across a message loop (the list may
  // be rebuilt meanwhile) and finds its record again with this.
  DownloadTaskRecord* FindImage(const std::wstring& url) const;
  // The WinPE component file lies in the PE folder with the catalogue's size.
  // A file of another size is deleted (with "RORE64.WIM") and false returned.
  bool IsPeComponentReady();
  // Enough free room on the program's drive for what must be downloaded (the
  // WinPE component too when `withPe`) and, when `withPe` (an install
  // follows), for what the install takes out of them there: the WinPE WIM
  // and, for an ISO image, its image (each counted at the size of its
  // archive). The free room is what the drive offers to this program (the
  // caller's free bytes). Otherwise the choice page says so and the download
  // set-up is cleared.
  bool CheckFreeSpace(bool withPe);
  // The BIOS-lock question for a Windows 7 image on a UEFI Windows 8 or 10
  // machine; true to go on.
  bool CheckOsChoice();

  // -- The download step --
  // Prepares the download page for the chosen image and starts the download
  // of what is missing (a running download worker is stopped first).
  bool BeginDownloadPage();
  // Stops and deletes a running download worker, then starts a new one.
  void StartDownload();
  // Stops and deletes the download worker (the module does it when its pages
  // go); its unfinished image is set aside for a later resume.
  void DeleteDownloadWorker();
  // Called by the download worker on its thread when it has ended. Only a
  // complete download marks the downloads complete; a stop changes nothing;
  // a failure is shown on the download page.
  void OnDownloadFinished(DownloadOutcome outcome);
  // The user picks another image on the download page.
  void ReselectOs();
  // Pauses or resumes the download; false when none was started.
  bool PauseDownload(bool pause);
  // Explorer on the finished image, or on the image folder.
  void OpenFolderInExplorer();

  // -- Completion (any thread) --
  // The download page's automatic-install option.
  void SetAutoInstall(bool autoInstall);
  // The backup step has ended (true) or has begun (false). The install
  // countdown is armed once, by whichever of download and backup completes
  // last, when automatic install is on.
  void SetBackupDone(bool done);

  // The WinPE component has been downloaded and checked under the engine's
  // file name `fileName`: the record marks it present and pe.json is
  // written. Any thread; the download workers write the record only under
  // the controller's lock.
  void SavePeComponent(const std::wstring& fileName);

  // -- What the USB maker's download asks of this one (any thread) --
  // The lock under which every download worker (this one's, the image
  // download box's and the USB maker's) changes the image records it shares
  // with the others. Held briefly: never across a file check, an engine
  // wait or a call to the windows.
  std::mutex& RecordLock() { return m_mutex; }
  // The running download still holds an engine task for `url` (the WinPE
  // component's or the image's). Waits for the download worker's poll cycle,
  // so a task it is making anew counts as held; false once it has given the
  // file up or ended without a task for it.
  bool HoldsDownloadTask(const std::wstring& url);
  // The WinPE component is marked present (downloaded and checked, or found
  // ready).
  bool IsPeComponentPresent();

  // The rows of the open image download box: the box sets them before it
  // starts the image-only download and takes them back (null) when it
  // closes; the worker writes them.
  ViewSlot<IDownloadRows>& IsoRows() { return m_isoRows; }
  bool IsDownloadComplete() const;
  // The countdown armed by the end of the download or the backup may still run to the install:
  // it was armed for the image chosen now, the download and the backup are complete, automatic
  // install is on, nothing failed to be backed up and no install runs (UI thread).
  bool IsInstallCountdownDue() const;

  // -- Backup folder and install (any thread) --
  // The folder the backup goes to; the check page shows it and lets the user
  // choose another.
  std::wstring GetBackupFolder() const;
  void SetBackupFolder(const std::wstring& folder);
  // True from StartInstall's entry until the install worker has ended (or
  // StartInstall returned without one), and while marked busy from outside:
  // the main window may not close meanwhile.
  bool IsInstallBusy() const;
  void SetInstallBusy(bool busy) { m_bInstallBusy = busy; }

  // -- Backup, install and image-only download (install_session_install.cpp) --
  // The default backup folder: "beifenshuju" at the root of the non-USB
  // drive other than the system drive with the most free room (the USB
  // drives when fewer than two non-USB drives exist); empty when no drive
  // qualifies. Called by the constructor.
  bool ChooseBackupFolder();
  // Backs up the folders of `mask` (1 desktop, 8 documents, 2 chat files
  // unless 8 is set, 4 favourites) into the backup folder: the download
  // page shows the backup block at once, and the worker lists the folders,
  // then copies. False when the folder cannot be used (the check page says
  // why). A folder that lacks room for what was listed is refused by the
  // worker through the download page (IDownloadView::ShowBackupRefused).
  // Stops a backup still running first (UI thread).
  bool StartBackup(uint32_t mask);
  // The backup the worker refused for lack of room is dropped, as one
  // refused before its start: the download worker is stopped and no backup
  // counts as running any more. Nothing is armed: the flow goes back to the
  // first step (UI thread).
  void AbandonRefusedBackup();
  // The backup worker's end, on its thread.
  void OnBackupFinished(const BackupResult& result);
  // The install: moves the image off the drive the install overwrites,
  // asks for USB disks to be pulled out and starts the install worker.
  // Ignored while an install is starting or running (UI thread).
  void StartInstall();
  // The restart was refused: the page says so and the event is queued (the
  // install worker's thread).
  void ReportRebootFail();
  // The image download box for `images` (UI thread); the rows show the new
  // states afterwards. Always true.
  bool OpenIsoDownloadBox(const std::list<DownloadTaskRecord*>& images, const std::wstring& folder);
  // Starts the image-only download worker; false while one runs.
  bool StartIsoDownload(const std::list<DownloadTaskRecord*>& images, const std::wstring& folder);
  // Stops and deletes the image-only download worker (the box does it when
  // it closes).
  void DeleteIsoDownloadWorker();
  // Stops and deletes the backup, install and image-only download workers.
  void DeleteInstallWorkers();

  // -- What the re-select box shows (UI thread) --
  struct SavedDownload {
    std::wstring url;
    float percent = 0;  // 0..1
  };
  // The engine tasks set aside for a later resume, as copies.
  std::vector<SavedDownload> GetSavedDownloads();
  // Read under the download lock: the record's state and the download
  // worker's percent (0..100), -1 when no download worker exists.
  void ReadDownloadProgress(const DownloadTaskRecord* record, int32_t& state, float& percent);
  // The folder images are downloaded into.
  std::wstring GetImageFolder();

  // -- What the choice and download pages use (UI thread) --
  // The bounded network test against the catalogue service, handling the
  // thread's window messages while it waits.
  bool IsCatalogueReachable();
  // Queues a statistics point (taking it) and wakes the sender.
  void SendPoint(FixedPointBase* point);
  // The parameters the controller works with.
  CGlobalParam& GetParams() { return Params(); }

 private:
  friend class CSysCheckThread;
  friend class CDownloadThread;
  friend class CDownOSThread;

  CGlobalParam& Params();
  CThunder& Thunder();
  CFixedPoint& Sender();
  // The completion rule: "btnInstall" enabled exactly when the downloads are
  // complete and the backup is done; with `mayArm`, the countdown armed once.
  // Called under m_flagLock.
  void ApplyInstallRule(bool mayArm);

  std::list<DownloadTaskRecord*>* m_pImageList;
  PeComponentInfo* m_pPeInfo;
  InstallEnvironment m_env;

  std::unique_ptr<CSysCheckThread> m_pSysCheck;
  DownloadTaskRecord* m_pChosen = nullptr;

  // The running download: the WinPE and image records and their engine
  // tasks, and the worker's totals, are guarded by m_mutex, which the worker
  // holds for each poll cycle. The image records' download fields are
  // changed under it by the other download workers too (RecordLock).
  // Nothing waits for the UI thread under it.
  std::mutex m_mutex;
  PeComponentInfo* m_pPeDownload = nullptr;
  DownTask* m_pPeTask = nullptr;
  DownloadTaskRecord* m_pImageDownload = nullptr;
  DownTask* m_pImageTask = nullptr;
  // The running worker has reported how it ended; its thread may not have
  // returned yet.
  bool m_bDownloadEnded = false;
  // Made, replaced and deleted on the UI thread only (never under m_mutex,
  // which its worker needs to end).
  std::unique_ptr<CDownloadThread> m_pDownload;

  // The completion flags; guarded by m_flagLock, under which nothing waits.
  mutable std::mutex m_flagLock;
  bool m_bDownloadsComplete = false;
  bool m_bBackupDone = true;
  bool m_bAutoInstall = false;
  bool m_bCountdownArmed = false;

  mutable std::mutex m_backupFolderLock;
  std::wstring m_sBackupFolder;
  std::atomic<bool> m_bInstallBusy{false};

  ViewSlot<ICheckView> m_checkView;
  ViewSlot<IChoiceView> m_choiceView;
  ViewSlot<IDownloadView> m_downloadView;
  ViewSlot<IDownloadRows> m_isoRows;

  // -- Backup, install and image-only download --
  // The end of a StartInstall that started no worker.
  void EndInstallWithoutWorker();
  // Moves the chosen image off the drive the install overwrites, unless it
  // lies off it already; false when it could not be moved (the user was
  // told). For an ISO, `extractedImage` receives where the image inside it
  // is taken out to, on the same drive, which had room for both.
  bool MoveImageOffTarget(std::wstring& extractedImage);
  // The image with the address `url` in the image list, when it is the chosen image, the one the
  // download step completed and present on disk; null otherwise.
  DownloadTaskRecord* FindVerifiedImage(const std::wstring& url);
  // The image with the address `url` is on disk at its record's size. Otherwise it no longer
  // counts as downloaded (its record falls back, its check mark goes, the download is no longer
  // complete) and the install fails with its message; false.
  bool IsImageStillOnDisk(const std::wstring& url);
  IInstallPreparer& Preparer();

  // Files the last backup did not copy, and the list of them; guarded by
  // m_flagLock. While any are missing no countdown is armed.
  int32_t m_nBackupNotCopied = 0;
  std::wstring m_sBackupFailureList;
  std::atomic<bool> m_bInstallStarting{false};
  // The workers, declared last so they stop before anything they use goes.
  std::unique_ptr<CThreadBase> m_pIsoDownload;
  std::unique_ptr<CInstallThread> m_pInstall;
  std::unique_ptr<CBackupThread> m_pBackup;
};
