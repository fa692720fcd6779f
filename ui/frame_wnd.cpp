#include "ui/frame_wnd.h"

#include <dbt.h>

#include "core/files.h"
#include "core/global_param.h"
#include "core/shell.h"
#include "stats/points.h"
#include "stats/sender.h"
#include "ui/app_session.h"
#include "ui/copy_box.h"
#include "ui/db_task.h"
#include "ui/msg_box.h"
#include "ui/os_list.h"
#include "ui/reinstall_module.h"
#include "ui/select_os_page.h"
#include "ui/tutorial_module.h"
#include "ui/web_browser_ex.h"

using DuiLib::CControlUI;
using DuiLib::COptionUI;
using DuiLib::CTabLayoutUI;
using DuiLib::TNotifyUI;

CFrameWnd::CFrameWnd(CAppSession* app) : CXMLWnd(L"skin\\", L"Frame.xml"), m_pApp(app) {}

CFrameWnd::~CFrameWnd() { FreeModules(); }

void CFrameWnd::InitWindow() {
  ApplyBoxStyle();
  if (CGlobalParam::GetInstance()->m_bFromUsbOrSystemDrive) {
    PostMessageW(WM_STARTUP_DISKCHECK, 0, 0);
    return;
  }
  m_pReinstall = std::make_unique<CReinstallModule>(m_pApp, &m_hWnd, &m_PaintManager);
  m_pUDisk = m_udiskFactory ? m_udiskFactory(*m_pApp, &m_hWnd, m_PaintManager)
                            : CreateUDiskModule(*m_pApp, &m_hWnd, m_PaintManager);
  m_pTutorial = std::make_unique<CTutorialModule>(&m_hWnd, &m_PaintManager);

  m_pTabUI = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"tabUI"));
  m_pOptReInstall = static_cast<COptionUI*>(m_PaintManager.FindControl(L"optReInstall"));
  m_pOptUDiskTool = static_cast<COptionUI*>(m_PaintManager.FindControl(L"optUDiskTool"));
  m_pOptTutorial = static_cast<COptionUI*>(m_PaintManager.FindControl(L"optTutorial"));

  m_pReinstall->CreatePages();
  if (m_pUDisk) m_pUDisk->InitUDiskList();
  if (CControlUI* ie = m_PaintManager.FindControl(L"ie"))
    m_pTutorial->SetWebControl(static_cast<CWebBrowserExUI*>(ie->GetInterface(L"WebBrowserEx")));

  // The check starts as soon as the window is built.
  m_pApp->m_install.StartSysCheck();
}

CControlUI* CFrameWnd::CreateControl(const wchar_t* pstrClass) {
  if (_wcsicmp(pstrClass, L"OsList") == 0) {
    auto* list = new COsListUI;
    list->SetAttribute(L"header", L"hidden");
    return list;
  }
  if (_wcsicmp(pstrClass, L"DbTask") == 0) return new CDbTaskUI;
  if (_wcsicmp(pstrClass, L"WebBrowserEx") == 0) return new CWebBrowserExUI;
  return nullptr;
}

COptionUI* CFrameWnd::ModuleOption(int index) const {
  switch (index) {
    case 0: return m_pOptReInstall;
    case 1: return m_pOptUDiskTool;
    case 2: return m_pOptTutorial;
    default: return nullptr;
  }
}

bool CFrameWnd::SwitchModule(int index) {
  if (index == m_nCurModule) return true;
  bool possible = true;
  if (index == 1) {
    // The USB tool needs the WinPE component the catalogue names.
    possible = m_pApp->HasPeComponentInfo();
  } else if (index == 2) {
    possible = IsCatalogueReachable();
    if (possible && m_pTutorial) m_pTutorial->NavigateOnce();
  }
  if (!possible) {
    ShowMsgBox1(GetHWND(), kNoNetworkText, L"提示", MsgBox::kIconExclamation, L"确定");
    if (COptionUI* option = ModuleOption(m_nCurModule)) option->Selected(true, false);
    return false;
  }
  if (m_pTabUI) m_pTabUI->SelectItem(index);
  m_nCurModule = index;
  // Images the USB tool downloaded meanwhile show as downloaded on the choice page.
  if (index == 0 && m_pReinstall && m_pReinstall->GetSelectOsPage()) m_pReinstall->GetSelectOsPage()->RefreshItemStates();
  // While the network test ran, another option may have been clicked.
  if (COptionUI* option = ModuleOption(index)) option->Selected(true, false);
  ReportPoint(new FixedSelModule(index + 1));
  return true;
}

void CFrameWnd::Notify(TNotifyUI& msg) {
  const DuiLib::CDuiString name = msg.pSender->GetName();
  if (wcscmp(msg.sType, DUI_MSGTYPE_SELECTCHANGED) == 0) {
    if (name == L"optReInstall") {
      SwitchModule(0);
      return;
    }
    if (name == L"optUDiskTool") {
      SwitchModule(1);
      return;
    }
    if (name == L"optTutorial") {
      SwitchModule(2);
      return;
    }
    if (name == L"optUsb") {
      if (m_pUDisk) m_pUDisk->Notify(msg);
      return;
    }
  }
  if (m_nCurModule == 0 && m_pReinstall && m_pReinstall->Notify(msg)) return;
  if (m_nCurModule == 1 && m_pUDisk && m_pUDisk->Notify(msg)) return;
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0 && name == L"btnService") OpenCustomerService();
  CXMLWnd::Notify(msg);
}

bool CFrameWnd::InstallBusy() const { return m_pApp->m_install.IsInstallBusy(); }

bool CFrameWnd::MayClose(WPARAM wParam) {
  // A box (or a system dialog, or a wait that keeps the window painting) opened from this window
  // is still on the stack: its code must find the modules where it left them.
  if (IsModalLoopAbove(this)) return false;
  if (InstallBusy()) {
    ShowMsgBox1(GetHWND(), kInstallBusyText, L"提示", MsgBox::kIconExclamation, L"确定");
    return false;
  }
  if (wParam == 0 || wParam == 1) {
    if (ShowMsgBox2(GetHWND(), kQuitQuestion, L"提示", L"确定", L"取消") != 1) return false;
    // An install may have become busy while the question was open.
    if (InstallBusy()) {
      ShowMsgBox1(GetHWND(), kInstallBusyText, L"提示", MsgBox::kIconExclamation, L"确定");
      return false;
    }
  }
  return true;
}

void CFrameWnd::FreeModules() {
  if (m_pReinstall) {
    m_pReinstall->FreePages();
    m_pReinstall.reset();
  }
  m_pUDisk.reset();
  m_pTutorial.reset();
}

LRESULT CFrameWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CLOSE:
      // Once decided, the close goes on alone: the wait for the workers below handles messages
      // sent to the window meanwhile.
      if (m_bClosing || !MayClose(wParam)) return 0;
      m_bClosing = true;
      FreeModules();
      break;
    case WM_DEVICECHANGE:
      // A disk without a volume (a stick between a job's wipe and its new partitions) comes and
      // goes with DBT_DEVNODES_CHANGED alone.
      if ((wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE || wParam == DBT_DEVNODES_CHANGED) &&
          m_pUDisk)
        m_pUDisk->RefreshUsbList();
      break;
    case WM_STARTUP_DISKCHECK:
      OnStartupDiskCheck();
      return 0;
    case WM_INSTALL_FAILED:
      // Shown whichever module is current: the install button waits for it.
      if (m_pReinstall && m_pReinstall->GetStep() == 2) m_pReinstall->OnInstallFailed();
      break;
    default:
      break;
  }
  if (m_nCurModule == 1 && m_pUDisk) m_pUDisk->OnUDiskState(uMsg, wParam);
  return CXMLWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CFrameWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL&) {
  if (uMsg == WM_TIMER && wParam == TIMER_INSTALL_COUNTDOWN && m_nCurModule == 0 && m_pReinstall &&
      m_pReinstall->GetStep() == 2)
    m_pReinstall->OnInstallCountdown();
  return 0;
}

LRESULT CFrameWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (m_nCurModule == 1 && m_pUDisk) m_pUDisk->OnUDiskMessage(uMsg, wParam, lParam);
  return CXMLWnd::MessageHandler(uMsg, wParam, lParam, bHandled);
}

void CFrameWnd::OnStartupDiskCheck() {
  DriveList drives;
  const bool listed = EnumFixedDrives(drives);
  const size_t count = drives.size();
  FreeDriveList(drives);
  if (!listed || count < 2) {
    ShowMsgBox1(GetHWND(), kOneDiskText, L"提示", MsgBox::kIconCross, L"确定");
    Close(1);
    return;
  }
  // The program copies itself to another local disk; 2 (copied) has the program entry start
  // the copy.
  CCopyBox box(&m_pApp->m_copyTask);
  box.Create(GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle);
  Close(ShowModalWithMask(&box));
}
