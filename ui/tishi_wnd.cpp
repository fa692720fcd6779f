/*
 * Implements the start-up notice whose "btnIKnow" button counts down once per timer tick and
 * closes the box with 1.
 */
#include "ui/tishi_wnd.h"

#include <string>

CTishiWnd::CTishiWnd() : CXMLWnd(L"skin\\", L"tishi.xml") {}

CTishiWnd::~CTishiWnd() = default;

LRESULT CTishiWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CTishiWnd::InitWindow() {
  ApplyBoxStyle();
  // The countdown starts as the window is set up.
  SetTimer(GetHWND(), TIMER_TISHI_COUNTDOWN, TIMER_TISHI_COUNTDOWN_PERIOD, nullptr);
}

LRESULT CTishiWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The tick is counted, and the message still goes on to the base window.
  if (uMsg == WM_TIMER && wParam == TIMER_TISHI_COUNTDOWN) OnCountdown();
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CTishiWnd::OnCountdown() {
  if (m_nCountdown <= 0) return;  // a tick already queued when the timer was killed
  --m_nCountdown;
  DuiLib::CControlUI* button = m_PaintManager.FindControl(L"btnIKnow");
  if (button) {
    // From 5, the ticks show 4 to 1 in brackets; at 0 the plain text returns, the timer stops and
    // the button is enabled.
    const std::wstring text =
        m_nCountdown > 0 ? L"我知道了(" + std::to_wstring(m_nCountdown) + L")" : std::wstring(L"我知道了");
    button->SetText(text.c_str());
  }
  if (m_nCountdown == 0) {
    KillTimer(GetHWND(), TIMER_TISHI_COUNTDOWN);
    if (button) button->SetEnabled(true);
  }
}

void CTishiWnd::Notify(DuiLib::TNotifyUI& msg) {
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0 && msg.pSender->GetName() == L"btnIKnow") {
    // Set only here, before the close.
    m_bResult = true;
    Close(1);
  }
  WindowImplBase::Notify(msg);
}
