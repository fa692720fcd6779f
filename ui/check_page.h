// Step 0 of the reinstall module: what the system check found (system, boot mode, system disk,
// network), the drive the new system goes to and the backup choice. The system check writes to
// it through its check view from its own thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "engine/install_views.h"

class CInstallSession;
class CReinstallModule;

class CCheckPage : public ICheckView {
 public:
  // The folder picker: the chosen folder, empty when cancelled.
  using BrowseFunction = std::function<std::wstring(HWND owner, const std::wstring& title)>;

  // The backup mask's bits.
  static constexpr uint32_t kBackupDesktop = 1;
  static constexpr uint32_t kBackupChat = 2;
  static constexpr uint32_t kBackupFavorites = 4;
  static constexpr uint32_t kBackupDocuments = 8;
  // The widest backup path label, in pixels.
  static constexpr int kBackupLabelWidth = 470;

  CCheckPage(CReinstallModule* module, HWND* window, DuiLib::CPaintManagerUI* pm, CInstallSession* controller);
  ~CCheckPage() override;
  CCheckPage(const CCheckPage&) = delete;
  CCheckPage& operator=(const CCheckPage&) = delete;

  // Looks the page's controls up and shows the controller's backup folder (UI thread).
  void FindControls();
  // A notification of step 0; true when the page handled it (UI thread).
  bool Notify(DuiLib::TNotifyUI& msg);

  // The check view: any thread; the work reaches the controls on the UI thread, in call order.
  void Reset() override;
  void ShowSoftware(const std::wstring& osText) override;
  void ShowHardware(const std::wstring& bootText) override;
  void ShowSystemDisks(wchar_t systemLetter, std::vector<DriveInfo> drives) override;
  void ShowNetwork(bool connected) override;
  void CheckDone() override;
  HWND FrameWindow() override;

  // The backup drive lacks `missingBytes`: a system message box over the main window (UI thread).
  void ShowBackupSpaceShortage(int64_t missingBytes) override;
  // The backup folder cannot be used: `message`, which asks for another one, in a system message
  // box over the main window (UI thread).
  void ShowBackupFolderRefused(const std::wstring& message) override;
  // Shows a backup folder on "btnBkDir", cut to the widest label (UI thread).
  void SetBackupPathLabel(const std::wstring& path);
  // The size of a text in the label's font (the default font without a label).
  SIZE MeasureText(const std::wstring& text, DuiLib::CLabelUI* label) const;

  bool IsCheckDone() const { return m_bCheckDone; }
  // Puts another folder picker in place of the system's (tests).
  void SetBrowseFunction(BrowseFunction browse) { m_browse = std::move(browse); }

  // The shortage's size text: "%.2f GB" above 1 GiB, "%.2f MB" above 1 MiB, "%.2f KB" above
  // 1 KiB, else empty.
  static std::wstring ShortageSizeText(int64_t bytes);

 private:
  // Runs `work` on the UI thread after what is queued there, unless the page is gone by then.
  void OnUIThread(std::function<void(CCheckPage&)> work);
  void OnBackupOptionChanged(DuiLib::CControlUI* sender);
  void OnCheckNext();
  void OnBackupFolder();

  DuiLib::CControlUI* m_pHardTitle = nullptr;
  DuiLib::CControlUI* m_pSoftTitle = nullptr;
  DuiLib::CControlUI* m_pSysDiskTitle = nullptr;
  DuiLib::CControlUI* m_pNetTitle = nullptr;
  DuiLib::CControlUI* m_pNetImage = nullptr;
  DuiLib::CLabelUI* m_pCheckHard = nullptr;
  DuiLib::CLabelUI* m_pCheckSoft = nullptr;
  DuiLib::CLabelUI* m_pSysDisk = nullptr;
  DuiLib::CComboUI* m_pInsDisk = nullptr;
  DuiLib::CLabelUI* m_pCheckNet = nullptr;
  DuiLib::CButtonUI* m_pCheckNext = nullptr;
  std::atomic<bool> m_bCheckDone{false};
  CInstallSession* m_pController;
  CReinstallModule* m_pModule;
  HWND* m_pWindow;
  DuiLib::CPaintManagerUI* m_pPaintManager;
  BrowseFunction m_browse;
  // Held by the page only: closures queued for the UI thread hold a weak copy and do nothing
  // once the page is gone.
  std::shared_ptr<CCheckPage*> m_self;
};
