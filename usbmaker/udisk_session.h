// The USB maker's controller: the list of sticks the USB-tool page shows,
// the stick the user chose, what a make must download first, and the make
// and download workers. It runs on the UI thread; the page is reached only
// through IUDiskPage, the workers only message window handles and write
// download rows through IDownloadRows.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/disks.h"
#include "core/file_copier.h"
#include "core/files.h"
#include "engine/download_rows.h"
#include "engine/install_session.h"
#include "engine/records.h"
#include "usbmaker/format_thread.h"
#include "usbmaker/stick_tools.h"

class CUMakeThread;
class CMultiDownThread;

// The USB-tool page as the controller sees it (UI thread only). A row's key
// is the controller's record of the stick; it stays valid until RemoveRowOf.
class IUDiskPage {
 public:
  virtual ~IUDiskPage() = default;

  // -- "listUDisk" --
  // Adds a row at the end: `text`, the size shown from `totalBytes`, `key`.
  virtual void AddRow(const std::wstring& text, int64_t totalBytes, const DriveInfo* key) = 0;
  // Selects the row of `key` (the page then reports the selection back with
  // CUDiskSession::SelectStick); false when no row has it.
  virtual bool SelectRowByKey(const DriveInfo* key) = 0;
  // Removes the row of `key`; false when no row has it.
  virtual bool RemoveRowOf(const DriveInfo* key) = 0;
  // Shows `text` and the size from `totalBytes` in the row of `key` (the stick took other letters);
  // false when no row has it.
  virtual bool ChangeRow(const DriveInfo* key, const std::wstring& text, int64_t totalBytes) = 0;
  // The list's background image (empty: none).
  virtual void SetListBackground(const std::wstring& image) = 0;

  // -- The main window --
  virtual HWND MainWindow() = 0;
  // False while a modal box is open over it.
  virtual bool IsMainWindowEnabled() = 0;

  // -- Questions and boxes (modal) --
  // "请选择相应的U盘设备后重试！".
  virtual void AskSelectUDisk() = 0;
  // The formatting warning; true when the user goes on.
  virtual bool ConfirmMake() = 0;
  // The download box over `tasks`; true unless it was closed through its
  // cancel button.
  virtual bool ShowDownloadBox(const std::list<DownloadTaskRecord*>& tasks) = 0;
  // The make box; its result flag.
  virtual bool ShowMakeBox() = 0;
};

// One volume of a stick as GetVolumeInformationW tells it: two sticks of one
// model without a serial of their own still differ in these.
struct StickVolumeMark {
  std::wstring label;
  DWORD serialNumber = 0;
  bool read = false;  // false: the volume could not be read

  bool operator==(const StickVolumeMark& o) const {
    return read == o.read && (!read || (label == o.label && serialNumber == o.serialNumber));
  }
  bool operator!=(const StickVolumeMark& o) const { return !(*this == o); }
};

// Who a listed stick is: its letters, its disk number and who its disk said it
// is. A question about a stick keeps this, never the stick's record: the
// question's message loop may free the record, and a new one may take its
// address.
struct UsbStickKey {
  std::wstring root;
  uint32_t diskNumber = 0;
  bool identified = false;
  DiskIdentityFacts identity;
  // Its volumes, one per letter, as they were when the key was taken for a
  // question (KeyOf): the check after the question compares them too.
  std::vector<StickVolumeMark> volumes;

  // The same listed stick: the same letters, disk number and disk identity.
  bool SameStick(const UsbStickKey& o) const {
    return root == o.root && diskNumber == o.diskNumber && identified == o.identified &&
           (!identified || identity == o.identity);
  }
};

// The make step: makes the boot stick on the chosen stick, posting the step
// messages to the window `target` holds at each post. 1 is success.
using MakeUsbFunction = std::function<int(const UsbStickChoice& stick, std::atomic<HWND>* target)>;

// What the USB maker reaches outside itself; empty members stand for the
// program's own.
struct UDiskEnvironment {
  MakeUsbFunction makeUsb;             // empty: MakeUsb
  CopyFileFunction copy;               // the make worker's file copies; empty: CopyFileExW
  StickJobFunction restore;            // the format worker's jobs; empty: RestoreUsb
  StickJobFunction convert;            // empty: ConvertToNtfs
};

// What a make job works on, copied when the job starts: later changes of the
// list or the selection do not reach a running job.
struct UsbMakeJob {
  UsbStickChoice stick;  // the chosen stick, checked again before each step
  bool stickKnown = false;  // false: no stick was chosen, or it could not be told
  std::wstring label;    // the stick's volume label as listed
  bool peOnly = true;    // no images are copied after the make
  std::wstring peIsoPath;  // the WinPE ISO in the PE folder
};

class CUDiskSession {
 public:
  static constexpr const wchar_t* kPeRowName = L"PE组件";
  static constexpr const wchar_t* kNoStickBackground = L"skin\\u\\NoneUsb-bg.png";

  // `tasks`, `peInfo` and `install` are the application object's and
  // outlive the controller.
  CUDiskSession(std::list<DownloadTaskRecord*>* tasks, PeComponentInfo* peInfo, CInstallSession* install,
                InstallEnvironment environment = InstallEnvironment(), UDiskEnvironment usb = UDiskEnvironment());
  // Stops and deletes the workers, then frees the stick records.
  ~CUDiskSession();
  CUDiskSession(const CUDiskSession&) = delete;
  CUDiskSession& operator=(const CUDiskSession&) = delete;

  // The page, set by the main window while the page exists (null before it
  // goes).
  void SetPage(IUDiskPage* page) { m_pPage = page; }

  // Brings the rows in line with the USB sticks now attached: a stick that
  // went away, or was replaced on its letters by another, loses its row (the
  // chosen one also its selection); a new one gets a row. Selects the first
  // stick when none is selected. The stick of a running job is followed by
  // its disk (number and identity), whose letters the job itself changes:
  // its row takes the letters the disk has now and stays while it has none;
  // only when the disk went, or another stands on its number, does the row
  // go and the job get cancelled, for good: from then on no disk is followed
  // for the job. Called also on device changes that name no volume, so that
  // the job's disk is seen gone while it has none.
  void RefreshUsbList();
  // The page reports the row the user selected (null: none).
  void SelectStick(const DriveInfo* key);
  const DriveInfo* GetSelected() const { return m_pSelected; }
  std::list<const DriveInfo*> Sticks() const;
  // Who the stick of the row `key` is, its volumes read now; none when no
  // row has it.
  std::optional<UsbStickKey> KeyOf(const DriveInfo* key) const;

  // "btnMakeUDisk": asks, downloads the WinPE component when it is missing
  // and opens the make box. The stick is found again after the question; one
  // that went, or was replaced, gets the make box without a make. False when
  // nothing was started.
  bool StartMake();
  // True while the stick the user confirmed for the make is still listed as
  // it was (followed while the make runs), before the make begins also with
  // the volumes it had when the user was asked.
  bool HasMakeStick() const;
  // Starts a make worker for that stick, the cancel cleared first; false
  // without it, and while a worker exists (running or ended).
  bool StartMakeThread();
  // Bytes the make worker has copied onto the stick so far.
  uint64_t GetMadeBytes() const;
  // Bytes of the files queued for the make worker so far (0 without one).
  uint64_t GetQueuedBytes() const;

  // "btn1" of the format box: starts the initialise (`format`) or NTFS job on the stick the
  // question named (`stick`, taken before it), reporting to `box`. The stick is taken now, as
  // confirmed; one no longer listed as it was gets a job without a stick, which fails at once.
  // False while a job still runs.
  bool StartFormat(bool format, bool ntfs, const std::optional<UsbStickKey>& stick, HWND box);
  // The format worker's slot; the format box asks it whether a worker is held and stops it.
  CFormatSlot& Formats() { return m_format; }
  // Why the latest job (make or format) refused to write to the stick, when it did for a
  // reason the user can act on; the boxes name it with the failure.
  StickRefusal LastRefusal() const { return LastStickRefusal(); }

  // The make worker (null when none); the boxes retarget and end it.
  CUMakeThread* MakeWorker() const { return m_pMakeWorker.get(); }
  // Stops the make worker the way a box that is abandoned does: asks the
  // worker to stop, cancels (either ends the tool it runs, with what that
  // started), then waits for the worker and deletes it.
  void AbandonMake();

  // The download box's worker: made and started over `tasks` when none
  // exists; the box's rows get the worker's row updates. The box deletes it
  // when it closes.
  bool StartMultiDown(const std::list<DownloadTaskRecord*>& tasks, IDownloadRows* rows);
  CMultiDownThread* MultiDownWorker() const { return m_pMultiDown.get(); }
  void DeleteMultiDownWorker();

  // The download worker's hand-over to the make worker (its thread): a
  // finished image to copy, and the end of the list. False when no make
  // worker exists (yet).
  bool HandToMakeWorker(const std::wstring& path);
  bool EndMakeQueue();

  // The make state. Written by the make worker (done, result) and the main
  // window (uDiskState); read by the boxes.
  std::atomic<bool> makeDone{false};
  std::atomic<bool> makeResult{false};
  std::atomic<bool> peOnly{true};
  // 0 at the start of a make; 1 formatted, 2 partitioned, 3 boot files
  // written, 4 image copy begun.
  std::atomic<int32_t> uDiskState{0};
  // The windows of the open download and make boxes (null when closed); the
  // page sets them, the workers message them.
  std::atomic<HWND> openDownloadBox{nullptr};
  std::atomic<HWND> openMakeBox{nullptr};

  CInstallSession* Install() const { return m_pInstall; }
  CGlobalParam& Params();
  CThunder& Thunder();
  CFixedPoint& Sender();
  const InstallEnvironment& Environment() const { return m_env; }
  const UDiskEnvironment& UsbEnvironment() const { return m_usb; }

 private:
  struct Stick;
  // The listed stick that is `key`; null when none is.
  const Stick* FindStick(const UsbStickKey& key) const;
  // The record of a stick for a job, from its row: false when the stick
  // cannot be told (it is gone, or not on USB) or its volumes are not those
  // of `chosen` (another stick of the same model on its letters).
  bool ChooseStick(const Stick& stick, const UsbStickKey& chosen, UsbStickChoice& choice);
  // A make or format worker runs.
  bool JobRuns() const;
  // The running job's stick `stick` is not listed as it was: its row takes
  // the letters its disk has now (a stick of `now` that is that disk, which
  // is then taken out of `now`), or stays while the disk is there without
  // letters. False when the disk is gone or another stands on its number.
  bool FollowJobStick(Stick& stick, std::list<std::unique_ptr<Stick>>& now);
  // The record and the row of `stick` take what the list says of it now.
  void ShowAnew(Stick& stick, const DriveInfo& now);

  std::list<DownloadTaskRecord*>* const m_pTasks;
  PeComponentInfo* const m_pPeInfo;
  CInstallSession* const m_pInstall;
  InstallEnvironment m_env;
  UDiskEnvironment m_usb;
  IUDiskPage* m_pPage = nullptr;

  std::list<std::unique_ptr<Stick>> m_sticks;
  const DriveInfo* m_pSelected = nullptr;
  // The stick of the last confirmed make, and who it is.
  UsbMakeJob m_job;
  std::optional<UsbStickKey> m_jobStick;
  // The disk of the last job started (make or format), followed while it runs.
  std::optional<UsbStickChoice> m_jobDisk;

  // Workers last, so they stop before anything they use goes. The make
  // worker's slot is changed under m_makeLock, which the download worker's
  // hand-over takes; nothing waits under it.
  mutable std::mutex m_makeLock;
  std::unique_ptr<CUMakeThread> m_pMakeWorker;
  std::unique_ptr<CMultiDownThread> m_pMultiDown;
  CFormatSlot m_format;
};
