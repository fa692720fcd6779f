#include "ui/frame_wnd.h"

#include "core/files.h"
#include "core/global_param.h"
#include "ui/app_session.h"
#include "stats/points.h"
#include "ui/copy_box.h"
#include "ui/msg_box.h"

using DuiLib::COptionUI;
using DuiLib::CTabLayoutUI;
using DuiLib::TNotifyUI;

CFrameWnd::CFrameWnd(CAppSession* app) : CXMLWnd(L"skin\\", L"Frame.xml"), m_pApp(app) {}

CFrameWnd::~CFrameWnd() = default;

void CFrameWnd::InitWindow() {
  ApplyBoxStyle();
  if (CGlobalParam::GetInstance()->m_bFromUsbOrSystemDrive) {
    PostMessageW(WM_STARTUP_DISKCHECK, 0, 0);
    return;
  }
  m_pApp->m_pFrame = this;
  m_pTabUI = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"tabUI"));
  m_pOptReInstall = static_cast<COptionUI*>(m_PaintManager.FindControl(L"optReInstall"));
  m_pOptUDiskTool = static_cast<COptionUI*>(m_PaintManager.FindControl(L"optUDiskTool"));
  m_pOptTutorial = static_cast<COptionUI*>(m_PaintManager.FindControl(L"optTutorial"));
}

void CFrameWnd::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0 && msg.pSender->GetName() == L"btnService") OpenCustomerService();
  CXMLWnd::Notify(msg);
}

LRESULT CFrameWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CLOSE && (wParam == 0 || wParam == 1)) {
    // A close by the user (or after the refused disk check) is confirmed first.
    if (ShowMsgBox2(GetHWND(), kQuitQuestion, L"提示", L"确定", L"取消") != 1) return 0;
  } else if (uMsg == WM_STARTUP_DISKCHECK) {
    OnStartupDiskCheck();
    return 0;
  }
  return CXMLWnd::HandleMessage(uMsg, wParam, lParam);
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
