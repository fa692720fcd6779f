// What the install-flow controller and its workers tell the reinstall pages,
// and the two questions they ask through them. engine/ cannot see the
// windows: each page implements its view in ui/, and the reinstall module
// hands the views to the controller (CInstallSession::SetViews) while the
// pages exist, and takes them back (null) before the pages go.
//
// Rules for every view:
// - Any thread may call a method, except the modal asks (AskBiosUnlock,
//   ShowLowDiskSpace, ShowReSelectOSBox and those marked so below), which
//   only the UI thread calls.
// - No method waits for the UI thread. A plain control setter goes through
//   the DirectUI layer's thread rule; anything else (a timer, a message box,
//   several steps that belong together) is posted to the UI thread by the
//   page as one closure.
// - A method does not call back into the controller: the controller may hold
//   one of its locks while it calls a view (the modal asks excepted).
// - Arguments are values; a page that keeps something keeps its own copy.
//   The only pointers are the image records, which the application object
//   owns for as long as the pages exist.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "core/files.h"
#include "engine/records.h"

// The check page: what the system check found.
class ICheckView {
 public:
  virtual ~ICheckView() = default;

  // Before every check: results hidden, the drive list emptied, the
  // check-done flag cleared and "btnCheckNext" disabled.
  virtual void Reset() = 0;
  // "labCheckSoft": the installed system, e.g. "Win10 64位 专业版"; shown.
  virtual void ShowSoftware(const std::wstring& osText) = 0;
  // "labCheckHard": the boot mode, e.g. "UEFI 启动" or "未知启动方式"; shown.
  virtual void ShowHardware(const std::wstring& bootText) = 0;
  // "labSysDisk" with the system drive letter, and the install-drive choice
  // filled with the drives (the system drive preselected).
  virtual void ShowSystemDisks(wchar_t systemLetter, std::vector<DriveInfo> drives) = 0;
  // "labCheckNet" ("网络已连接" / "网络连接失败") and "imgCheckNet".
  virtual void ShowNetwork(bool connected) = 0;
  // The check has ended: "btnCheckNext" enabled, the check-done flag set.
  virtual void CheckDone() = 0;
  // The main window, which the check worker sends WM_SYSCHECK_DONE to.
  virtual HWND FrameWindow() = 0;

  // -- The backup: modal, UI thread only --
  // The backup folder lacks room: the system's message box naming the
  // missing bytes.
  virtual void ShowBackupSpaceShortage(int64_t missingBytes) = 0;
  // The backup folder cannot be used; `message` asks for another one.
  virtual void ShowBackupFolderRefused(const std::wstring& message) = 0;
};

// The choice page: its questions and the image download box (UI thread only).
class IChoiceView {
 public:
  virtual ~IChoiceView() = default;

  // The BIOS-unlock question: 2 when the user confirms the BIOS is unlocked,
  // else 0.
  virtual int AskBiosUnlock() = 0;
  // "磁盘容量不足，请检查磁盘空间".
  virtual void ShowLowDiskSpace() = 0;

  // -- The image-only download --
  // The image download box over `images`, saving into `folder`; returns when
  // it has closed. Its window sets the controller's image rows
  // (CInstallSession::IsoRows) and calls CInstallSession::StartIsoDownload.
  virtual void ShowIsoDownloadBox(const std::list<DownloadTaskRecord*>& images, const std::wstring& folder) {}
  // The image rows show their records' states again.
  virtual void RefreshItemStates() {}
};

// The download page and its task panel.
class IDownloadView {
 public:
  virtual ~IDownloadView() = default;

  // The re-select box over the image list (UI thread only): the address of
  // the image the user picked, or empty.
  virtual std::wstring ShowReSelectOSBox(const std::list<DownloadTaskRecord*>& images) = 0;

  // The panel's name label.
  virtual void SetDownloadName(const std::wstring& name) = 0;
  // The panel's total label ("%.2fMB").
  virtual void SetTotalSize(int64_t bytes) = 0;
  // The panel's percent label ("%2.02f%%"); values outside 0..100 leave it.
  virtual void SetPercent(float percent) = 0;
  // The panel's progress bar, in the units given (4 KiB units or percent).
  virtual void SetProgressValue(int32_t value) = 0;
  virtual void SetProgressRange(int32_t maximum) = 0;
  // The panel's speed label, from bytes per second.
  virtual void SetSpeed(int64_t bytesPerSecond) = 0;
  // The pause/start button: paused shows "btnDownStart", else "btnDownPause".
  virtual void SetDownButtonState(bool paused) = 0;
  // "btnInstall" enabled or disabled.
  virtual void EnableInstall(bool enabled) = 0;
  // Arms the install countdown: the page's counter := 6 and timer 1 of
  // 1000 ms on the main window, set on the UI thread.
  virtual void ArmInstallCountdown() = 0;
  // The download has failed and will not go on by itself; `message` says
  // what to do. "btnInstall" stays disabled.
  virtual void ShowDownloadFailed(const std::wstring& message) = 0;

  // -- The backup, the install and the image-only download --
  // A page that does not carry one of these yet shows nothing, and its
  // asks answer no (the install does not start).
  // The panel's backup block, naming the backup folder.
  virtual void ShowBackupProgress(const std::wstring& backupFolder) {}
  // The backup progress bar: `done` files of `total`.
  virtual void SetBackupProgress(int32_t done, int32_t total) {}
  // The backup block's label ("备份成功！", or what was not backed up).
  virtual void SetBackupLabel(const std::wstring& text) {}
  // The backup folder lacks `missingBytes` for what the backup found: the
  // same refusal as before a backup starts (the check page's message), and
  // the flow goes back to the first step with the download stopped; on the
  // UI thread.
  virtual void ShowBackupRefused(int64_t missingBytes) {}
  // "btnInstall"'s text ("等待安装...", "立即重装").
  virtual void SetInstallButtonText(const std::wstring& text) {}
  // Stops the install countdown (timer 1 of the main window), on the UI
  // thread.
  virtual void StopInstallCountdown() {}
  // "重启失败，请手动重启电脑", shown on the UI thread.
  virtual void ShowRebootFailed() {}
  // The install failed and what it changed at boot could not all be put
  // back: the install's failure box says so and names `keptPath`, what a
  // later restore needs (the original boot manager, or else the record of
  // the changes; empty: nothing is kept); "立即重装" is offered again. On the
  // UI thread.
  virtual void ShowBootNotRestored(const std::wstring& keptPath) {}

  // Modal asks (UI thread only):
  // "请拔出U盘或移动硬盘！": 0 when the box was closed without its button.
  virtual int AskRemoveUsb() { return 0; }
  // The install target's letter no longer names a partition of a local
  // hard disk (a CD drive, a network drive, a removable drive, or nothing):
  // the box says so and the install does not start.
  virtual void ShowTargetNotUsable(wchar_t letter) {}
  // No drive has room for the image copy: "磁盘空间不足，请保证除软件所在磁盘
  // 外的至少有5G的剩余空间！".
  virtual void ShowNoRoomForImage() {}
  // Some files were not backed up: the box names their count and the list
  // saved in the backup folder; true when the user installs all the same.
  virtual bool AskInstallDespiteBackup(int32_t notCopied, const std::wstring& listPath) { return false; }
  // Copies the image to `target` in the image-copy box; true when it was
  // copied.
  virtual bool CopyImage(const std::wstring& source, const std::wstring& target) { return false; }
};
