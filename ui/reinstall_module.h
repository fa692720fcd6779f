// The reinstall module of the main window: the three steps (check, choice of an image, download)
// in the tab layout "tabRS" with the step indicator above them. It makes and frees the step
// pages, hands their views to the install-flow controller and takes them back before the pages
// go, and passes step notifications to the step's page.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "duilib/UIlib.h"
#include "engine/records.h"

class CAppSession;
class CCheckPage;
class CSelectOsPage;
class CDownloadPage;

class CReinstallModule {
 public:
  CReinstallModule(CAppSession* app, HWND* window, DuiLib::CPaintManagerUI* pm);
  // Frees the pages still there.
  ~CReinstallModule();
  CReinstallModule(const CReinstallModule&) = delete;
  CReinstallModule& operator=(const CReinstallModule&) = delete;

  // Makes the step pages, hands their views to the controller and shows step 0; once.
  void CreatePages();
  // Shows a step (0 check, 1 choice, 2 download): the indicator up to it green, its page.
  void SetStep(int step);
  int GetStep() const { return m_nStep; }
  // A notification while the module is current: to the step's page. True when handled.
  bool Notify(DuiLib::TNotifyUI& msg);
  // Takes the views back from the controller, stops the workers that write to the pages and
  // waits for them, then frees the pages. Safe to call twice.
  void FreePages();

  // The image-only download box over the main window, its worker started by the controller
  // and stopped when the box closes; true unless it ended with 1 (its cancel button, or "完成").
  bool ShowDownloadBox1(const std::list<DownloadTaskRecord*>& tasks, const std::wstring& saveFolder);

  // The install worker reported a failure: shown by the download page while the module is at
  // step 2, whichever module is current. False when nothing showed it.
  bool OnInstallFailed();
  // A tick of the install countdown (timer 1 of the main window) on step 2. False when nothing
  // took it.
  bool OnInstallCountdown();

  // The backup worker found too little room in the backup folder for what it listed: as a
  // backup refused before its start, the download is stopped, the check page's message says
  // how much is missing and the flow goes back to step 0, where the backup's choice and folder
  // are made. UI thread.
  void OnBackupRefused(int64_t missingBytes);

  // The backup choice of the check page, for the choice page (bits: 1 desktop, 2 chat-program
  // files, 4 favourites, 8 documents).
  void SetBackupMask(uint32_t mask) { m_nBackupMask = mask; }
  uint32_t GetBackupMask() const { return m_nBackupMask; }

  CCheckPage* GetCheckPage() const { return m_pCheckPage.get(); }
  CSelectOsPage* GetSelectOsPage() const { return m_pSelectOsPage.get(); }
  CDownloadPage* GetDownloadPage() const { return m_pDownloadPage.get(); }

 private:
  std::unique_ptr<CCheckPage> m_pCheckPage;
  std::unique_ptr<CSelectOsPage> m_pSelectOsPage;
  std::unique_ptr<CDownloadPage> m_pDownloadPage;
  DuiLib::CTabLayoutUI* m_pTabRS = nullptr;
  CAppSession* m_pApp;
  int m_nStep = 0;
  HWND* m_pWindow;
  DuiLib::CPaintManagerUI* m_pPaintManager;
  uint32_t m_nBackupMask = 0;
};
