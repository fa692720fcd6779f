/*
 * Implements the base control that every other control builds on: its setters, layout requests,
 * repainting, attribute parsing and painting. Most setters first pass through MarshalToUIThread.
 * Off the window's thread, it queues the same call with copied arguments and returns, so the
 * member is written only when the call runs again on the window's thread. A change then either
 * repaints the control's own clipped rectangle (Invalidate) or asks the parent to lay it out again
 * (NeedParentUpdate). SetAttribute maps attribute names onto these setters, and ApplyAttributeList
 * feeds it from a quoted name="value" list.
 */
#include "duilib/UIControl.h"

#include <cwchar>
#include <cwctype>
#include <string>

namespace DuiLib {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // Only a control attached to a window tells its manager, passing its own pointer before its
  // members are destroyed.
  if (m_pManager) {
    m_pManager->DropQueuedFor(this);
    m_pManager->ReapObjects(this);
  }
}

bool CControlUI::MarshalToUIThread(std::function<void()> call, std::function<void()> onDrop) {
  // Without a manager the call runs in place on whatever thread made it. What RunOnUIThread
  // returns is not checked, so true means only that the call was handed over.
  if (!m_pManager || m_pManager->IsUIThread()) return false;
  m_pManager->RunOnUIThread(this, std::move(call), std::move(onDrop));
  return true;
}

bool CControlUI::MarshalAddToUIThread(CControlUI* pControl, std::function<bool()> call, bool& added) {
  if (!pControl || !m_pManager || m_pManager->IsUIThread()) return false;
  // The queued lambdas keep this copy and never read this control's m_pManager again.
  CPaintManagerUI* manager = m_pManager;
  // Only a control that belonged to no window is handed over; one that already did stays with
  // whoever holds it now, as it would after a failed add on the window's thread.
  const bool handedOver = !pControl->GetManager();
  // No parent and bInit false, so Init does not run here. Because the new control now names the
  // manager, the worker's later setter calls on it are queued instead of running on the worker
  // thread.
  if (handedOver) pControl->SetManager(manager, nullptr, false);
  auto run = [manager, pControl, handedOver, call = std::move(call)] {
    // A handed-over control whose add failed goes to KeepUntilEnd; one that already had a manager
    // is left as it was.
    if (!call() && handedOver) manager->KeepUntilEnd(pControl);
  };
  std::function<void()> drop;
  // The drop action, for a call that never runs, likewise exists only for a handed-over control.
  if (handedOver) drop = [manager, pControl] { manager->KeepUntilEnd(pControl); };
  added = manager->RunOnUIThread(this, std::move(run), std::move(drop));
  return true;
}

CDuiString CControlUI::GetName() const { return m_sName; }
void CControlUI::SetName(const wchar_t* pstrName) {
  // The text is copied so the queued call does not read the caller's buffer after it returns; the
  // other string setters do the same.
  if (MarshalToUIThread([this, s = CDuiString(pstrName)] { SetName(s); })) return;
  m_sName = pstrName;
}
const wchar_t* CControlUI::GetClass() const { return L"ControlUI"; }
LPVOID CControlUI::GetInterface(const wchar_t* pstrName) {
  return wcscmp(pstrName, DUI_CTR_CONTROL) == 0 ? this : nullptr;
}
UINT CControlUI::GetControlFlags() const { return 0; }
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }
CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // A control handed over by a worker already names its window, and the worker may still read it.
  if (m_pManager != pManager) m_pManager = pManager;
  m_pParent = pParent;
  // Init runs only with bInit set and a parent, so a root control or one handed over with a null
  // parent is not initialized here.
  if (bInit && m_pParent) Init();
}
CControlUI* CControlUI::GetParent() const { return m_pParent; }

CDuiString CControlUI::GetText() const { return m_sText; }
void CControlUI::SetText(const wchar_t* pstrText) {
  if (MarshalToUIThread([this, s = CDuiString(pstrText)] { SetText(s); })) return;
  if (m_sText == pstrText) return;
  m_sText = pstrText;
  Invalidate();
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
  if (MarshalToUIThread([this, dwBackColor] { SetBkColor(dwBackColor); })) return;
  m_dwBackColor = dwBackColor;
  Invalidate();
}
void CControlUI::SetBkImage(const wchar_t* pStrImage) {
  if (MarshalToUIThread([this, s = CDuiString(pStrImage)] { SetBkImage(s); })) return;
  m_sBkImage = pStrImage;
  Invalidate();
}
// Both go through SetAndInvalidate, so they marshal like the hand-written setters and repaint
// after the write.
void CControlUI::SetBorderColor(DWORD dwBorderColor) { SetAndInvalidate(m_dwBorderColor, dwBorderColor); }
void CControlUI::SetBorderSize(int nSize) { SetAndInvalidate(m_nBorderSize, nSize); }

const RECT& CControlUI::GetPos() const { return m_rcItem; }
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // A reversed rectangle is clamped to zero width or height: {10,0,5,8} becomes {10,0,10,8}.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  // When the rectangle changes, old and new areas are both invalidated, so moving from {0,0,10,10}
  // to {20,0,30,10} repaints both places. Without a manager, or with bNeedInvalidate false, only
  // the member changes.
  if (bNeedInvalidate && m_pManager && !EqualRect(&rc, &m_rcItem)) {
    Invalidate();
    m_rcItem = rc;
    Invalidate();
  } else {
    m_rcItem = rc;
  }
  m_bUpdateNeeded = false;
}
int CControlUI::GetWidth() const { return m_rcItem.right - m_rcItem.left; }
int CControlUI::GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
RECT CControlUI::GetPadding() const { return m_rcPadding; }
void CControlUI::SetPadding(RECT rcPadding) {
  if (MarshalToUIThread([this, rcPadding] { SetPadding(rcPadding); })) return;
  m_rcPadding = rcPadding;
  NeedParentUpdate();
}
SIZE CControlUI::GetFixedXY() const { return m_cXY; }
void CControlUI::SetFixedXY(SIZE szXY) {
  if (MarshalToUIThread([this, szXY] { SetFixedXY(szXY); })) return;
  m_cXY = szXY;
  NeedParentUpdate();
}
int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }
void CControlUI::SetFixedWidth(int cx) {
  if (MarshalToUIThread([this, cx] { SetFixedWidth(cx); })) return;
  // The check runs after marshaling, so a negative width from another thread is queued and then
  // dropped; the same holds for the height.
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }
void CControlUI::SetFixedHeight(int cy) {
  if (MarshalToUIThread([this, cy] { SetFixedHeight(cy); })) return;
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}
// No range check here: each writes the limit and has the parent relayout.
void CControlUI::SetMinWidth(int cx) { SetAndRelayout(m_cxyMin.cx, cx); }
void CControlUI::SetMaxWidth(int cx) { SetAndRelayout(m_cxyMax.cx, cx); }
void CControlUI::SetMinHeight(int cy) { SetAndRelayout(m_cxyMin.cy, cy); }
void CControlUI::SetMaxHeight(int cy) { SetAndRelayout(m_cxyMax.cy, cy); }
bool CControlUI::IsFloat() const { return m_bFloat; }
void CControlUI::SetFloat(bool bFloat) {
  if (MarshalToUIThread([this, bFloat] { SetFloat(bFloat); })) return;
  m_bFloat = bFloat;
  NeedParentUpdate();
}
// Ignores the available size and returns the fixed size, zero where never set.
SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }
void CControlUI::SetVisible(bool bVisible) {
  if (MarshalToUIThread([this, bVisible] { SetVisible(bVisible); })) return;
  if (m_bVisible == bVisible) return;
  const bool wasVisible = IsVisible();
  m_bVisible = bVisible;
  if (m_bFocused && !bVisible) m_bFocused = false;
  // Relayout is asked only when the effective visibility changes: hiding a control its parent
  // already hid changes no layout.
  if (IsVisible() != wasVisible) NeedParentUpdate();
}
// Unlike SetVisible, this neither marshals nor requests a layout.
void CControlUI::SetInternVisible(bool bVisible) { m_bInternVisible = bVisible; }
bool CControlUI::IsEnabled() const { return m_bEnabled; }
void CControlUI::SetEnabled(bool bEnable) {
  if (MarshalToUIThread([this, bEnable] { SetEnabled(bEnable); })) return;
  if (m_bEnabled == bEnable) return;
  m_bEnabled = bEnable;
  Invalidate();
}
bool CControlUI::IsMouseEnabled() const { return m_bMouseEnabled; }
void CControlUI::SetMouseEnabled(bool bEnable) {
  if (MarshalToUIThread([this, bEnable] { SetMouseEnabled(bEnable); })) return;
  m_bMouseEnabled = bEnable;
}
bool CControlUI::IsFocused() const { return m_bFocused; }
void CControlUI::SetFocus() {
  if (MarshalToUIThread([this] { SetFocus(); })) return;
  if (m_pManager) m_pManager->SetFocus(this);
}
void CControlUI::SetTag(UINT_PTR pTag) {
  if (MarshalToUIThread([this, pTag] { SetTag(pTag); })) return;
  m_pTag = pTag;
}
void CControlUI::SetUserData(const wchar_t* pstrText) {
  if (MarshalToUIThread([this, s = CDuiString(pstrText)] { SetUserData(s); })) return;
  m_sUserData = pstrText;
}
void CControlUI::SetToolTip(const wchar_t* pstrText) {
  if (MarshalToUIThread([this, s = CDuiString(pstrText)] { SetToolTip(s); })) return;
  m_sToolTip = pstrText;
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  // With UIFIND_HITTEST, pData must point to a POINT; a control with the mouse disabled is never
  // hit.
  if ((uFlags & UIFIND_HITTEST) &&
      (!m_bMouseEnabled || !PtInRect(&m_rcItem, *static_cast<const POINT*>(pData))))
    return nullptr;
  return Proc(this, pData);
}

void CControlUI::Invalidate() {
  // It reads the positions of the parents, which only the window's thread may.
  if (MarshalToUIThread([this] { Invalidate(); })) return;
  if (!IsVisible() || !m_pManager) return;
  RECT rc = m_rcItem;
  // Clip against every parent so scrolled-out parts stay untouched.
  for (CControlUI* parent = m_pParent; parent; parent = parent->GetParent()) {
    RECT parentRc = parent->GetPos();
    // A rectangle wholly outside some ancestor invalidates nothing. An item at {0,100,50,130} in a
    // parent at {0,0,50,110} invalidates only {0,100,50,110}.
    if (!IntersectRect(&rc, &rc, &parentRc)) return;
  }
  m_pManager->Invalidate(rc);
}
void CControlUI::NeedUpdate() {
  if (MarshalToUIThread([this] { NeedUpdate(); })) return;
  // A hidden control neither sets the flag nor tells the manager.
  if (!IsVisible()) return;
  m_bUpdateNeeded = true;
  Invalidate();
  if (m_pManager) m_pManager->NeedUpdate();
}
void CControlUI::NeedParentUpdate() {
  if (MarshalToUIThread([this] { NeedParentUpdate(); })) return;
  // With a parent, the parent is marked and repainted; a root control marks itself. The manager is
  // told either way, even when a hidden parent ignores the request.
  if (m_pParent) {
    m_pParent->NeedUpdate();
    m_pParent->Invalidate();
  } else {
    NeedUpdate();
  }
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Init() { DoInit(); }
void CControlUI::DoInit() {}
void CControlUI::Event(TEventUI& event) { DoEvent(event); }
void CControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    Invalidate();
    return;
  }
  // Every other event goes to the parent's DoEvent, so one no control handles climbs to the root.
  if (m_pParent) m_pParent->DoEvent(event);
}

DWORD CControlUI::ParseColor(const wchar_t* value) {
  if (!value) return 0;
  while (*value == L'#' || iswspace(*value)) ++value;
  if (value[0] == L'0' && (value[1] == L'x' || value[1] == L'X')) value += 2;
  return static_cast<DWORD>(wcstoul(value, nullptr, 16));
}

RECT CControlUI::ParseRect(const wchar_t* value) {
  RECT rc = {0, 0, 0, 0};
  if (!value) return rc;
  wchar_t* end = nullptr;
  LONG* parts[] = {&rc.left, &rc.top, &rc.right, &rc.bottom};
  const wchar_t* p = value;
  // Up to four integers, separated by commas or spaces, fill left, top, right and bottom. Reading
  // stops at the first non-number and the rest stay 0: "4, 2,6" gives {4,2,6,0}.
  for (LONG* part : parts) {
    *part = wcstol(p, &end, 10);
    if (end == p) break;
    p = end;
    while (*p == L',' || iswspace(*p)) ++p;
  }
  return rc;
}

// Only "true", in any case, counts; "1" and null are false.
bool CControlUI::ParseBool(const wchar_t* value) { return value && _wcsicmp(value, L"true") == 0; }

void CControlUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  // The whole call is queued with copies of both strings; on the window's thread, the setters
  // below then run directly.
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); }))
    return;
  const std::wstring name = pstrName;
  if (name == L"pos") {
    const RECT rc = ParseRect(pstrValue);
    // Position is always set; width and height change only when right or bottom is greater.
    // "10,20,110,50" gives position (10,20) and size 100x30, while "10,20,0,0" leaves the size
    // alone.
    m_cXY = {rc.left, rc.top};
    if (rc.right > rc.left) m_cxyFixed.cx = rc.right - rc.left;
    if (rc.bottom > rc.top) m_cxyFixed.cy = rc.bottom - rc.top;
    NeedParentUpdate();
  } else if (name == L"padding") {
    SetPadding(ParseRect(pstrValue));
  } else if (name == L"bkcolor" || name == L"bkcolor1") {
    SetBkColor(ParseColor(pstrValue));
  } else if (name == L"bordercolor") {
    SetBorderColor(ParseColor(pstrValue));
  } else if (name == L"bordersize") {
    // _wtoi gives 0 for non-numeric text. Names matching no branch are ignored.
    SetBorderSize(_wtoi(pstrValue));
  } else if (name == L"bkimage") {
    SetBkImage(pstrValue);
  } else if (name == L"width") {
    SetFixedWidth(_wtoi(pstrValue));
  } else if (name == L"height") {
    SetFixedHeight(_wtoi(pstrValue));
  } else if (name == L"minwidth") {
    SetMinWidth(_wtoi(pstrValue));
  } else if (name == L"minheight") {
    SetMinHeight(_wtoi(pstrValue));
  } else if (name == L"maxwidth") {
    SetMaxWidth(_wtoi(pstrValue));
  } else if (name == L"maxheight") {
    SetMaxHeight(_wtoi(pstrValue));
  } else if (name == L"name") {
    SetName(pstrValue);
  } else if (name == L"text") {
    SetText(pstrValue);
  } else if (name == L"tooltip") {
    SetToolTip(pstrValue);
  } else if (name == L"userdata") {
    SetUserData(pstrValue);
  } else if (name == L"enabled") {
    SetEnabled(ParseBool(pstrValue));
  } else if (name == L"mouse") {
    SetMouseEnabled(ParseBool(pstrValue));
  } else if (name == L"visible") {
    SetVisible(ParseBool(pstrValue));
  } else if (name == L"float") {
    SetFloat(ParseBool(pstrValue));
  }
}

CControlUI* CControlUI::ApplyAttributeList(const wchar_t* pstrList) {
  const wchar_t* p = pstrList;
  // Accepts pairs like name="a" text='b' with either quote kind, and returns this for chaining. A
  // null list does nothing.
  while (p && *p) {
    while (*p && iswspace(*p)) ++p;
    std::wstring name;
    while (*p && *p != L'=' && !iswspace(*p)) name += *p++;
    while (*p && *p != L'=') ++p;
    // A pair without '=' or without a quoted value stops parsing; attributes already applied stay.
    if (*p != L'=') break;
    ++p;
    while (*p && iswspace(*p)) ++p;
    if (*p != L'"' && *p != L'\'') break;
    const wchar_t quote = *p++;
    std::wstring value;
    while (*p && *p != quote) value += *p++;
    // An unclosed quote takes the rest of the string as the value.
    if (*p) ++p;
    SetAttribute(name.c_str(), value.c_str());
  }
  return this;
}

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  // m_rcPaint keeps the part being repainted for the steps below; a control outside rcPaint draws
  // nothing.
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  // Each step draws over the earlier ones, so the border ends up on top.
  PaintBkColor(hDC);
  PaintBkImage(hDC);
  PaintStatusImage(hDC);
  PaintText(hDC);
  PaintBorder(hDC);
}
void CControlUI::PaintBkColor(HDC hDC) {
  if (m_dwBackColor != 0) {
    RECT rc;
    IntersectRect(&rc, &m_rcItem, &m_rcPaint);
    CRenderEngine::DrawColor(hDC, rc, m_dwBackColor);
  }
}
void CControlUI::PaintBkImage(HDC hDC) {
  if (!m_sBkImage.IsEmpty()) DrawImage(hDC, m_sBkImage);
}
void CControlUI::PaintStatusImage(HDC) {}
void CControlUI::PaintText(HDC) {}
void CControlUI::PaintBorder(HDC hDC) {
  // A border needs both a positive size and a non-zero color.
  if (m_nBorderSize > 0 && m_dwBorderColor != 0) CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, m_dwBorderColor);
}

bool CControlUI::DrawImage(HDC hDC, const wchar_t* pStrImage, const wchar_t* pStrModify) {
  // Hands the item rectangle and the m_rcPaint left by the latest DoPaint to the render engine, so
  // it belongs inside the painting steps.
  return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, pStrImage, pStrModify);
}

}  // namespace DuiLib
