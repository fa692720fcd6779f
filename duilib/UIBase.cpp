/*
 * Ties a Win32 window to a C++ object and gives it a skinned, frameless form. CWindowWnd registers
 * a class (or a superclass copied from an existing one) or subclasses an existing window; the
 * object pointer rides in GWLP_USERDATA and RouteMessage hands every message to the virtual
 * HandleMessage. ShowModal pumps messages until WM_NCDESTROY marks the modal loop ended; Close
 * only posts WM_CLOSE, whose default handling stores the result and destroys the window.
 * WindowImplBase strips the caption on WM_CREATE, builds the control tree from the skin file into
 * its paint manager, and sends each message through its On* handlers, then HandleCustomMessage,
 * then the paint manager, then CWindowWnd's default.
 */
#include "duilib/UIBase.h"

#include <cwchar>

#include "duilib/UIControl.h"
#include "duilib/UIDlgBuilder.h"

namespace DuiLib {

// ---------------------------------------------------------------------------------------------
// CWindowWnd

CWindowWnd::CWindowWnd() = default;

// Clearing GWLP_USERDATA first means the WM_NCDESTROY that DestroyWindow sends finds no object: it
// goes to DefWindowProcW, and OnFinalMessage is not called on a half-destroyed object.
CWindowWnd::~CWindowWnd() {
  if (m_hWnd && IsWindow(m_hWnd)) {
    // The object is going: the window must not call back into it.
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
}

const wchar_t* CWindowWnd::GetSuperClassName() const { return nullptr; }
UINT CWindowWnd::GetClassStyle() const { return 0; }

// An already registered class counts as success, so several objects with the same class name can
// each call Create.
bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSW wc = {};
  wc.style = GetClassStyle();
  wc.lpfnWndProc = CWindowWnd::__WndProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = GetWindowClassName();
  return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The system classes are looked up first (null instance), then this module's. The found procedure
// is kept in m_OldWndProc; HandleMessage and WM_NCDESTROY forward to it, and the copy is
// registered under GetWindowClassName with __ControlProc.
bool CWindowWnd::RegisterSuperclass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  if (!GetClassInfoExW(nullptr, GetSuperClassName(), &wc) &&
      !GetClassInfoExW(CPaintManagerUI::GetInstance(), GetSuperClassName(), &wc))
    return false;
  m_OldWndProc = wc.lpfnWndProc;
  wc.lpfnWndProc = CWindowWnd::__ControlProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, const wchar_t* pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                        HMENU hMenu) {
  return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                hMenu);
}

// The modal state is reset so that an object whose earlier window has ended can run ShowModal
// again. Passing `this` as the create parameter is what RouteMessage picks up at WM_NCCREATE;
// messages that arrive before it go to DefWindowProcW.
HWND CWindowWnd::Create(HWND hwndParent, const wchar_t* pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y,
                        int cx, int cy, HMENU hMenu) {
  if (GetSuperClassName() ? !RegisterSuperclass() : !RegisterWindowClass()) return nullptr;
  m_bModalEnded = false;
  m_nModalResult = 0;
  m_hWnd = CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent, hMenu,
                           CPaintManagerUI::GetInstance(), this);
  return m_hWnd;
}

// SetWindowLongPtrW returns the previous procedure, so a null result means the swap failed and the
// object stays unattached. Messages that arrive between the swap and the GWLP_USERDATA store find
// no object and go to DefWindowProcW.
HWND CWindowWnd::Subclass(HWND hWnd) {
  m_OldWndProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hWnd, GWLP_WNDPROC,
                                                             reinterpret_cast<LONG_PTR>(__ControlProc)));
  if (!m_OldWndProc) return nullptr;
  m_bSubclassed = true;
  m_hWnd = hWnd;
  SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return m_hWnd;
}

// Does nothing when the object never subclassed or the window has already gone.
void CWindowWnd::Unsubclass() {
  if (!m_bSubclassed || !IsWindow(m_hWnd)) return;
  SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldWndProc));
  m_OldWndProc = nullptr;
  m_bSubclassed = false;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (!IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

// The loop ends only when this object's m_bModalEnded is set at WM_NCDESTROY, so nested loops each
// wait for their own window. WM_QUIT is posted again so that the outer loop ends too. For an
// invalid window, the result of the last Close is returned.
UINT CWindowWnd::ShowModal() {
  if (!IsWindow(m_hWnd)) return m_nModalResult;
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (owner) EnableWindow(owner, FALSE);
  m_bInModal = true;
  MSG msg;
  while (!m_bModalEnded) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // Hand the quit request on to whoever runs the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  m_bInModal = false;
  // The owner is reactivated only when nothing else, or this ended window, is active, so focus
  // does not move away from a window the user picked meanwhile.
  if (owner && IsWindow(owner)) {
    EnableWindow(owner, TRUE);
    if (GetActiveWindow() == nullptr || GetActiveWindow() == m_hWnd) SetActiveWindow(owner);
  }
  return m_nModalResult;
}

void CWindowWnd::Close(UINT nRet) {
  if (m_hWnd && IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, nRet, 0);
}

// The window is centred over its owner, or over the work area of its monitor when there is no
// owner or the owner is minimised. Example: a work area of 0..1920 by 0..1040 and an 800x600
// window give x = 960 - 400 = 560 and y = 520 - 300 = 220.
void CWindowWnd::CenterWindow() {
  if (!IsWindow(m_hWnd)) return;
  RECT rcDlg;
  GetWindowRect(m_hWnd, &rcDlg);
  MONITORINFO mi = {sizeof(mi)};
  GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT rcArea = mi.rcWork;
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  RECT rcCenter = rcArea;
  const bool overOwner = owner && !IsIconic(owner) && GetWindowRect(owner, &rcCenter);
  if (!overOwner) rcCenter = rcArea;
  const int w = rcDlg.right - rcDlg.left, h = rcDlg.bottom - rcDlg.top;
  int x = (rcCenter.left + rcCenter.right) / 2 - w / 2;
  int y = (rcCenter.top + rcCenter.bottom) / 2 - h / 2;
  // Right and bottom are clamped before left and top, so a window larger than the work area lines
  // up with its top-left corner. A window centred over its owner is not clamped and may stick out
  // past the screen.
  if (!overOwner) {
    // Keep a window centred on the screen inside the work area.
    if (x + w > rcArea.right) x = rcArea.right - w;
    if (y + h > rcArea.bottom) y = rcArea.bottom - h;
    if (x < rcArea.left) x = rcArea.left;
    if (y < rcArea.top) y = rcArea.top;
  }
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// One icon handle is sent as both the big and the small icon. LR_DEFAULTSIZE loads it at the
// system's default size.
void CWindowWnd::SetIcon(UINT nRes) {
  HICON icon = static_cast<HICON>(LoadImageW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(nRes), IMAGE_ICON,
                                             0, 0, LR_DEFAULTSIZE));
  if (icon) {
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
}

LRESULT CWindowWnd::SendMessageW(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessageW(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

// -1 keeps the current client width or height. AdjustWindowRectEx turns the wanted client size
// into the outer size for the window's styles, with no menu, and only the size changes.
void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc;
  if (!GetClientRect(m_hWnd, &rc)) return;
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  AdjustWindowRectEx(&rc, GetWindowLongW(m_hWnd, GWL_STYLE), FALSE, GetWindowLongW(m_hWnd, GWL_EXSTYLE));
  SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// Re-enabling the owner before DestroyWindow gives the system an enabled window to activate when
// this one goes; ShowModal re-enables it again afterwards. Every other message goes to the
// superclassed or subclassed procedure when there is one, otherwise to DefWindowProcW.
LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CLOSE) {
    // The end of a window: its modal loop returns the value Close was given.
    m_nModalResult = static_cast<UINT>(wParam);
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    if (m_bInModal && owner) EnableWindow(owner, TRUE);
    DestroyWindow(m_hWnd);
    return 0;
  }
  if (m_OldWndProc) return CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
  return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return RouteMessage(hWnd, uMsg, wParam, lParam, false);
}

LRESULT CALLBACK CWindowWnd::__ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return RouteMessage(hWnd, uMsg, wParam, lParam, true);
}

// At WM_NCCREATE, lpCreateParams must be the object that Create passed; it is stored so that every
// later message can find it.
LRESULT CWindowWnd::RouteMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, bool bControl) {
  CWindowWnd* pThis = nullptr;
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
    pThis = static_cast<CWindowWnd*>(cs->lpCreateParams);
    pThis->m_hWnd = hWnd;
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
  } else {
    pThis = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg == WM_NCDESTROY && pThis) {
      LRESULT result = 0;
      // A control first lets its earlier procedure handle WM_NCDESTROY, then puts that procedure
      // back.
      if (bControl) {
        result = CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
        if (pThis->m_bSubclassed) pThis->Unsubclass();
      } else {
        result = DefWindowProcW(hWnd, uMsg, wParam, lParam);
      }
      SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
      pThis->m_hWnd = nullptr;
      pThis->m_bModalEnded = true;
      // Ended inside a message sent from elsewhere, the loop may be waiting for a posted one.
      if (pThis->m_bInModal) PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
      // Runs last: after it, RouteMessage never touches pThis again, only returns the saved
      // result.
      pThis->OnFinalMessage(hWnd);
      return result;
    }
  }
  if (pThis) return pThis->HandleMessage(uMsg, wParam, lParam);
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// WindowImplBase

WindowImplBase::WindowImplBase() = default;

// Detaches and destroys the window in the same way as the CWindowWnd destructor, so OnFinalMessage
// does not run here.
WindowImplBase::~WindowImplBase() {
  if (m_hWnd && IsWindow(m_hWnd)) {
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }
}

UINT WindowImplBase::GetClassStyle() const { return CS_DBLCLKS; }

// Unhooks the window from the paint manager that OnCreate registered it with, so that nothing
// calls it after the window is gone.
void WindowImplBase::OnFinalMessage(HWND) {
  m_PaintManager.RemoveMessageFilter(this);
  m_PaintManager.RemoveNotifier(this);
}

void WindowImplBase::InitWindow() {}

// Buttons are told apart only by their skin names. Unknown names are ignored.
void WindowImplBase::OnClick(TNotifyUI& msg) {
  const CDuiString name = msg.pSender->GetName();
  if (name == L"closebtn") Close(0);
  else if (name == L"minbtn") ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == L"maxbtn") ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == L"restorebtn") ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

// Only Escape is taken, and it closes with 0. Enter returns FALSE, so it stays unhandled.
LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_ESCAPE) {
    Close(0);
    return TRUE;
  }
  return FALSE;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

// A minimised window gets the default frame drawing. Otherwise TRUE is returned while the message
// counts as handled, so no default frame is drawn.
LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (IsIconic(m_hWnd)) {
    bHandled = FALSE;
    return 0;
  }
  return TRUE;  // the whole window is client area: nothing to draw for activation
}

// Returning 0 while handled makes the client area the whole window rectangle.
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT WindowImplBase::OnWindowPosChanging(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// lParam holds screen coordinates as signed 16-bit values, so positions on a monitor left of or
// above the primary one stay negative. The caption's left and right are insets from the client
// edges; top and bottom are y values from the client top. Example: a caption of (0,0,0,30) drags
// anywhere in the top 30 pixels except on buttons, combos, lists, list items or web browsers.
LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ScreenToClient(m_hWnd, &pt);
  RECT client;
  GetClientRect(m_hWnd, &client);
  const RECT caption = m_PaintManager.GetCaptionRect();
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
      pt.y < caption.bottom) {
    // The caption drags the window, except where a control that takes clicks lies.
    CControlUI* control = m_PaintManager.FindControl(pt);
    const bool interactive =
        control && (control->GetInterface(DUI_CTR_BUTTON) || control->GetInterface(DUI_CTR_COMBO) ||
                    control->GetInterface(DUI_CTR_LIST) || control->GetInterface(DUI_CTR_LISTITEM) ||
                    control->GetInterface(DUI_CTR_WEBBROWSER));
    if (!interactive) return HTCAPTION;
  }
  return HTCLIENT;
}

// A minimum of zero or less in the skin leaves the system's own minimum in place. bHandled is
// cleared, so the message goes on through the rest of the chain.
LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  const SIZE min = m_PaintManager.GetMinInfo();
  if (min.cx > 0) info->ptMinTrackSize.x = min.cx;
  if (min.cy > 0) info->ptMinTrackSize.y = min.cy;
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

// SWP_FRAMECHANGED makes the system recompute the frame for the new style. The paint manager is
// initialised before the builder creates controls against it. Returning -1 makes CreateWindowExW
// fail, so Create returns null; the window is then destroyed and OnFinalMessage removes the filter
// added here. InitWindow runs last, when the control tree exists.
LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // A skinned window draws its own frame: no system caption, the whole window is client area.
  const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  m_PaintManager.Init(m_hWnd);
  m_PaintManager.AddMessageFilter(this);
  CDuiString skin = GetSkinFolder();
  skin += GetSkinFile();
  CDialogBuilder builder;
  CControlUI* root = builder.Create(skin, this, &m_PaintManager);
  if (!root) {
    CDuiString text;
    text.Format(L"DuiLib: cannot load the skin %s: %s\n", skin.GetData(), builder.GetLastError().GetData());
    OutputDebugStringW(text);
    return -1;
  }
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LONG WindowImplBase::GetStyle() {
  return WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}

CDuiString WindowImplBase::GetSkinFolder() { return CDuiString(); }

// Only click notifications are dispatched; every other type is ignored here.
void WindowImplBase::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0) OnClick(msg);
}

// Looks only at Enter and Escape key-downs, and marks them handled only when
// ResponseDefaultKeyEvent returns nonzero. Other messages leave bHandled as it was.
LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    const LRESULT result = ResponseDefaultKeyEvent(wParam);
    bHandled = result != FALSE;
    return result;
  }
  return 0;
}

CControlUI* WindowImplBase::CreateControl(const wchar_t*) { return nullptr; }

// Each On* handler starts with bHandled TRUE and clears it to pass the message on. A WM_CLOSE that
// reaches CWindowWnd::HandleMessage destroys the window, so an OnClose override that keeps
// bHandled TRUE keeps the window open. The paint manager's MessageHandler returning true ends the
// chain with its lRes.
LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = 0;
  BOOL bHandled = TRUE;
  switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
    case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
    case WM_WINDOWPOSCHANGING: lRes = OnWindowPosChanging(uMsg, wParam, lParam, bHandled); break;
    case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
  }
  if (bHandled) return lRes;
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
