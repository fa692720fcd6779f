#include "ui/reinstall_module.h"

#include <cwchar>

#include "ui/app_session.h"
#include "ui/check_page.h"
#include "ui/download_box.h"
#include "ui/download_page.h"
#include "ui/select_os_page.h"

using DuiLib::CControlUI;
using DuiLib::TNotifyUI;

namespace {

// The step indicator: for the n-th step (1 to 3) its point, its icon, and from the second step
// on the dotted line that leads to it; each green once the step is reached.
struct Indicator {
  const wchar_t* nameFormat;
  int n;
  const wchar_t* green;
  const wchar_t* gray;
};
constexpr Indicator kIndicators[] = {
    {L"imgPt%d", 1, L"Point-green.png", L"Point-gray.png"},
    {L"imgPt%d", 2, L"Point-green.png", L"Point-gray.png"},
    {L"imgPt%d", 3, L"Point-green.png", L"Point-gray.png"},
    {L"imgStep%d", 1, L"SysCheck-green.png", L"SysCheck-gray.png"},
    {L"imgStep%d", 2, L"SelectOS-green.png", L"SelectOS-gray.png"},
    {L"imgStep%d", 3, L"DownloadOS-green.png", L"DownloadOS-gray.png"},
    {L"imgPt5_%d", 2, L"Point5-green.png", L"Point5-gray.png"},
    {L"imgPt5_%d", 3, L"Point5-green.png", L"Point5-gray.png"},
};
constexpr const wchar_t* kIndicatorFolder = L"skin\\r\\";

}  // namespace

CReinstallModule::CReinstallModule(CAppSession* app, HWND* window, DuiLib::CPaintManagerUI* pm)
    : m_pApp(app), m_pWindow(window), m_pPaintManager(pm) {}

CReinstallModule::~CReinstallModule() { FreePages(); }

void CReinstallModule::CreatePages() {
  m_pTabRS = static_cast<DuiLib::CTabLayoutUI*>(m_pPaintManager->FindControl(L"tabRS"));
  m_pCheckPage = std::make_unique<CCheckPage>(this, m_pWindow, m_pPaintManager, &m_pApp->m_install);
  m_pCheckPage->FindControls();
  m_pSelectOsPage = std::make_unique<CSelectOsPage>(this, m_pWindow, m_pPaintManager, &m_pApp->m_install);
  m_pSelectOsPage->FindControls();
  m_pDownloadPage = std::make_unique<CDownloadPage>(this, m_pWindow, m_pPaintManager, &m_pApp->m_install);
  m_pDownloadPage->FindControls();
  m_pApp->m_install.SetViews(m_pCheckPage.get(), m_pSelectOsPage.get(), m_pDownloadPage.get());
  SetStep(0);
}

void CReinstallModule::SetStep(int step) {
  for (const Indicator& indicator : kIndicators) {
    wchar_t name[32];
    swprintf(name, 32, indicator.nameFormat, indicator.n);
    if (CControlUI* control = m_pPaintManager->FindControl(name)) {
      const std::wstring image = std::wstring(kIndicatorFolder) + (indicator.n - 1 <= step ? indicator.green : indicator.gray);
      control->SetBkImage(image.c_str());
    }
  }
  m_nStep = step;
  if (m_pTabRS) m_pTabRS->SelectItem(step);
  if (step == 1 && m_pSelectOsPage) m_pSelectOsPage->FillOsList(m_pApp->m_imageList);
}

void CReinstallModule::OnBackupRefused(int64_t missingBytes) {
  m_pApp->m_install.AbandonRefusedBackup();
  if (m_pCheckPage) m_pCheckPage->ShowBackupSpaceShortage(missingBytes);
  SetStep(0);
}

bool CReinstallModule::Notify(TNotifyUI& msg) {
  switch (m_nStep) {
    case 0: return m_pCheckPage && m_pCheckPage->Notify(msg);
    case 1: return m_pSelectOsPage && m_pSelectOsPage->Notify(msg);
    case 2: return m_pDownloadPage && m_pDownloadPage->Notify(msg);
    default: return false;
  }
}

void CReinstallModule::FreePages() {
  // No worker reaches a page through the controller from here on...
  m_pApp->m_install.SetViews(nullptr, nullptr, nullptr);
  if (m_pCheckPage) {
    // ...and none that still runs holds on to one: the check ends before its page goes.
    m_pApp->m_install.DeleteSysCheckWorker();
    m_pCheckPage.reset();
  }
  // The download worker writes to the download page: it ends before the page goes.
  if (m_pDownloadPage) m_pApp->m_install.DeleteDownloadWorker();
  m_pDownloadPage.reset();
  m_pSelectOsPage.reset();
}

bool CReinstallModule::ShowDownloadBox1(const std::list<DownloadTaskRecord*>& tasks, const std::wstring& saveFolder) {
  CInstallSession& install = m_pApp->m_install;
  // The worker writes the box's rows through the controller: they are handed over before it
  // starts, and taken back before it is stopped and waited for, when the box closes.
  CDownloadBox1 box(
      tasks, saveFolder,
      [&install, tasks, saveFolder](IDownloadRows* rows) {
        install.IsoRows().Set(rows);
        return install.StartIsoDownload(tasks, saveFolder);
      },
      [&install] {
        install.IsoRows().Set(nullptr);
        install.DeleteIsoDownloadWorker();
      });
  if (!box.Create(*m_pWindow, kBoxCaption, kBoxStyle, kBoxExStyle)) return false;
  return ShowModalWithMask(&box) != 1;
}

bool CReinstallModule::OnInstallFailed() {
  if (!m_pDownloadPage) return false;
  m_pDownloadPage->ShowInstallFailed();
  return true;
}

bool CReinstallModule::OnInstallCountdown() {
  if (!m_pDownloadPage) return false;
  m_pDownloadPage->OnCountdown();
  return true;
}
