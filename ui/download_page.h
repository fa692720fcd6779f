// Step 2 of the reinstall module: the download of the WinPE component and the chosen image on the
// task panel, the backup's progress, the automatic-install option and the install button with its
// countdown. The controller and its workers write to it through its download view, from any
// thread: plain control setters go through the library's thread rule, everything else (the
// countdown, boxes, steps that belong together) is posted to the window's thread as one closure.
#pragma once

#include <windows.h>

#include <atomic>
#include <list>
#include <string>

#include "duilib/UIlib.h"
#include "engine/install_views.h"

class CInstallSession;
class CReinstallModule;
class CDbTaskUI;

class CDownloadPage : public IDownloadView {
 public:
  CDownloadPage(CReinstallModule* module, HWND* window, DuiLib::CPaintManagerUI* pm, CInstallSession* controller);
  // Drops what is still queued for the page.
  ~CDownloadPage() override;
  CDownloadPage(const CDownloadPage&) = delete;
  CDownloadPage& operator=(const CDownloadPage&) = delete;

  // Finds "dbTask" and "btnInstall", shows the placeholders and turns automatic install on.
  void FindControls();
  // True only after "btnInstall" and "btnReSelOS".
  bool Notify(DuiLib::TNotifyUI& msg);
  // One tick of the install countdown (UI thread). While a box is open over the window the count
  // is held; the first tick after the box has closed goes on from the start when the install is
  // still due, and stops the countdown otherwise.
  void OnCountdown();
  // The install worker failed: says so (`message`, or the usual failure text) and offers
  // "立即重装" again. Answers 0.
  int ShowInstallFailed(const std::wstring& message = std::wstring());
  int GetCountdown() const { return m_nCountdown; }

  // IDownloadView.
  std::wstring ShowReSelectOSBox(const std::list<DownloadTaskRecord*>& images) override;
  void SetDownloadName(const std::wstring& name) override;
  void SetTotalSize(int64_t bytes) override;
  void SetPercent(float percent) override;
  void SetProgressValue(int32_t value) override;
  void SetProgressRange(int32_t maximum) override;
  void SetSpeed(int64_t bytesPerSecond) override;
  void SetDownButtonState(bool paused) override;
  void EnableInstall(bool enabled) override;
  void ArmInstallCountdown() override;
  void ShowDownloadFailed(const std::wstring& message) override;
  // The backup block, its bar and label.
  void ShowBackupProgress(const std::wstring& backupFolder) override;
  void SetBackupProgress(int32_t done, int32_t total) override;
  void SetBackupLabel(const std::wstring& text) override;
  void ShowBackupRefused(int64_t missingBytes) override;
  // "btnInstall"'s text.
  void SetInstallButtonText(const std::wstring& text) override;
  void StopInstallCountdown() override;
  // Posted to the window's thread: the install worker does not wait for the user.
  void ShowRebootFailed() override;
  // Posted too: the failure box naming where the original boot files are kept.
  void ShowBootNotRestored(const std::wstring& keptPath) override;
  // Modal asks on the window's thread.
  int AskRemoveUsb() override;
  void ShowNoRoomForImage() override;
  void ShowTargetNotUsable(wchar_t letter) override;
  bool AskInstallDespiteBackup(int32_t notCopied, const std::wstring& listPath) override;
  bool CopyImage(const std::wstring& source, const std::wstring& target) override;

  static constexpr UINT_PTR kCountdownTimer = 1;

 private:
  // Runs `call` on the window's thread, after what is queued before it; dropped with the page.
  void Post(std::function<void()> call);
  DuiLib::CControlUI* InstallButton() const;
  void StopCountdown();
  // The count starts over and waits; the button reads "立即重装".
  void HoldCountdown();
  void StartInstall();

  // The latest backup progress (done in the low half, total in the high half) and whether a
  // closure that shows it is queued: a backup of many small files posts one at a time.
  std::atomic<uint64_t> m_backupProgress{0};
  std::atomic<bool> m_bBackupProgressQueued{false};
  int m_nCountdown = 5;
  // The countdown's timer is set; a box held its count.
  bool m_bCountdownRunning = false;
  bool m_bCountdownHeld = false;
  CDbTaskUI* m_pTaskPanel = nullptr;
  DuiLib::CControlUI* m_pInstallButton = nullptr;
  CInstallSession* m_pController;
  CReinstallModule* m_pModule;
  HWND* m_pWindow;
  DuiLib::CPaintManagerUI* m_pPaintManager;
  // The target the page's closures are queued for: dropped when the page goes.
  DuiLib::CControlUI m_postTarget;
};
