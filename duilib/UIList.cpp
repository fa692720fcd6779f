/*
 * Implements the list, its two row classes and the combo box, which share row bookkeeping through
 * the helpers in the anonymous namespace. A list or combo owns a TListInfoUI of item styles and a
 * current selection index. Each row stores its index, its owner (found through the IListOwner
 * name) and a selected flag, and paints itself from its owner's TListInfoUI. Insertions and
 * removals go through InsertRow and RemoveRow, so row indexes and the owner's selection index stay
 * in line with child order. Selection passes from the owner's SelectItem to the row's Select and
 * back, so the owner sets its index before calling the row. The combo shows its rows in a
 * CComboWnd popup that paints them itself and reports a click back through SelectItem.
 */
#include "duilib/UIList.h"

#include <algorithm>
#include <cwchar>

#include "duilib/UIBase.h"

namespace DuiLib {

namespace {

// Applies one shared item attribute to info. handled starts as true and is reset only when no name
// matches, so the caller can fall back to its own attributes. Names are compared exactly, and
// numbers go through _wtoi, so bad text reads as 0.
void SetListInfoAttribute(TListInfoUI& info, const CDuiString& name, const wchar_t* value, bool& handled) {
  handled = true;
  if (name == L"itemfont") info.nFont = _wtoi(value);
  else if (name == L"itemalign") {
    // Clearing the three horizontal bits first stops repeated itemalign values from combining.
    // center is searched for before right: "center" gives DT_CENTER, "right" gives DT_RIGHT, and
    // anything else gives DT_LEFT.
    info.uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    info.uTextStyle |= wcsstr(value, L"center") ? DT_CENTER : wcsstr(value, L"right") ? DT_RIGHT : DT_LEFT;
  } else if (name == L"itemtextpadding") info.rcTextPadding = CControlUI::ParseRect(value);
  else if (name == L"itemtextcolor") info.dwTextColor = CControlUI::ParseColor(value);
  else if (name == L"itembkcolor") info.dwBkColor = CControlUI::ParseColor(value);
  else if (name == L"itembkimage") info.sBkImage = value;
  else if (name == L"itemaltbk") info.bAlternateBk = CControlUI::ParseBool(value);
  else if (name == L"itemselectedtextcolor") info.dwSelectedTextColor = CControlUI::ParseColor(value);
  else if (name == L"itemselectedbkcolor") info.dwSelectedBkColor = CControlUI::ParseColor(value);
  else if (name == L"itemselectedimage") info.sSelectedImage = value;
  else if (name == L"itemhottextcolor") info.dwHotTextColor = CControlUI::ParseColor(value);
  else if (name == L"itemhotbkcolor") info.dwHotBkColor = CControlUI::ParseColor(value);
  else if (name == L"itemhotimage") info.sHotImage = value;
  else if (name == L"itemdisabledtextcolor") info.dwDisabledTextColor = CControlUI::ParseColor(value);
  else if (name == L"itemdisabledbkcolor") info.dwDisabledBkColor = CControlUI::ParseColor(value);
  else if (name == L"itemdisabledimage") info.sDisabledImage = value;
  else if (name == L"itemlinecolor") info.dwLineColor = CControlUI::ParseColor(value);
  else if (name == L"itemheight") info.nItemHeight = _wtoi(value);
  else handled = false;
}

IListItemUI* AsItem(CControlUI* control) {
  // A null control, or one that does not answer the ListItem interface, gives null; callers then
  // treat that child as a plain control.
  return control ? static_cast<IListItemUI*>(control->GetInterface(DUI_CTR_LISTITEM)) : nullptr;
}

IListOwnerUI* AsOwner(CControlUI* control) {
  // CListUI and CComboUI answer the "IListOwner" name with their IListOwnerUI base; any other
  // control gives null.
  return control ? static_cast<IListOwnerUI*>(control->GetInterface(L"IListOwner")) : nullptr;
}

TListInfoUI* InfoOf(IListOwnerUI* owner) { return owner ? owner->GetListInfo() : nullptr; }

// Rows of a list or a combo: each row knows its own index.
void ReindexRows(CContainerUI* box, int from) {
  // Row indexes equal child positions: children that are not rows are skipped but still take up a
  // position. from is clamped at 0. Inserting at 2 into six children renumbers positions 2 to 5.
  for (int i = std::max(0, from); i < box->GetCount(); ++i)
    if (IListItemUI* item = AsItem(box->GetItemAt(i))) item->SetIndex(i);
}

// Adds a row to a list or a combo, keeping the indexes and the selection in step.
bool InsertRow(CContainerUI* box, int& curSel, CControlUI* control, int index) {
  // The owner is set before the add, so the row already knows its owner while it is attached; the
  // owner is reset if the add fails.
  IListItemUI* item = AsItem(control);
  if (item) item->SetOwner(box);
  // The qualified call skips the virtual AddAt, which for a list or combo would lead back into
  // this helper.
  if (!box->CContainerUI::AddAt(control, index)) {
    if (item) item->SetOwner(nullptr);
    return false;
  }
  ReindexRows(box, index);
  // Rows at or after the insert point move down by one, and so does the selection. With row 3
  // selected, inserting at 1 or at 3 makes the selection 4.
  if (curSel >= index) ++curSel;
  return true;
}

bool RemoveRow(CContainerUI* box, int& curSel, CControlUI* control, bool bDoNotDestroy) {
  // The position is read before removal because the removal may destroy the control. A control
  // that is not in the box gives -1 and returns false.
  const int index = box->GetItemIndex(control);
  if (index < 0 || !box->CContainerUI::Remove(control, bDoNotDestroy)) return false;
  ReindexRows(box, index);
  // Removing the selected row leaves nothing selected, and removing an earlier row shifts the
  // selection. With row 4 selected, removing row 1 makes the selection 3.
  if (index == curSel) curSel = -1;
  else if (index < curSel) --curSel;
  return true;
}

// Selecting a row, the same for every row class; false when the row is disabled.
bool SelectRow(CControlUI* row, IListOwnerUI* owner, int index, bool& selected, bool select) {
  // A disabled row refuses both selecting and deselecting.
  if (!row->IsEnabled()) return false;
  // Asking for the state the row already has returns true without a repaint. This also ends the
  // round trip when the owner calls back into Select.
  if (select == selected) return true;
  selected = select;
  // Selecting from the row's side tells the owner. When the owner started the change, its current
  // selection already equals index, so no call is made. Deselecting never calls the owner.
  if (select && owner && owner->GetCurSel() != index) owner->SelectItem(index);
  row->Invalidate();
  return true;
}

// How every row answers the mouse and the keys; false for the events its base class takes.
bool HandleRowEvent(CControlUI* row, IListOwnerUI* owner, int index, UINT& buttonState, TEventUI& event) {
  // Events handled here are consumed even when the row is disabled or has no owner.
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
      if (row->IsEnabled() && owner) {
        // A left or right press selects the row through its owner and takes focus, so the owner
        // updates its index and sends its notification.
        owner->SelectItem(index, true);
        row->Invalidate();
      }
      return true;
    case UIEVENT_DBLCLICK:
      // A double click activates the row, which sends itemactivate.
      if (row->IsEnabled()) row->Activate();
      return true;
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
      return true;
    case UIEVENT_MOUSEENTER:
      if (row->IsEnabled()) {
        buttonState |= UISTATE_HOT;
        row->Invalidate();
      }
      return true;
    case UIEVENT_MOUSELEAVE:
      // The hot bit is cleared on leave even if the row was disabled after the mouse entered, so
      // the row cannot stay highlighted.
      if (buttonState & UISTATE_HOT) {
        buttonState &= ~UISTATE_HOT;
        row->Invalidate();
      }
      return true;
    case UIEVENT_KEYDOWN:
    case UIEVENT_SCROLLWHEEL:
      // Keys and the wheel go to the owner, so arrow keys move the selection while the mouse is
      // over a row.
      if (owner) owner->DoEvent(event);
      return true;
    default:
      return false;
  }
}

// Paints a row background by the shared item settings; the same rule for every row class.
void PaintRowBackground(CControlUI* row, CPaintManagerUI* manager, HDC hDC, const RECT& rcItem,
                        const RECT& rcPaint, TListInfoUI* info, int index, bool selected, bool hot) {
  // Without the owner's settings, the row paints nothing.
  if (!info) return;
  DWORD color = 0;
  // Each later rule overrides the earlier ones. First comes the normal color, used only on even
  // indexes when alternating is on; then selected; then hot if not selected; then disabled over
  // all. With alternating on, an odd idle row gets 0, and 0 means no fill.
  if (!info->bAlternateBk || index % 2 == 0) color = info->dwBkColor;
  if (selected) color = info->dwSelectedBkColor;
  if (hot && !selected) color = info->dwHotBkColor;
  if (!row->IsEnabled()) color = info->dwDisabledBkColor;
  if (color != 0) {
    RECT rc;
    // The fill is clipped to the part of the row inside the paint rectangle.
    if (IntersectRect(&rc, &rcItem, &rcPaint)) CRenderEngine::DrawColor(hDC, rc, color);
  }
  bool drawn = false;
  // At most one image is drawn, in the order disabled, selected, hot, normal; each step falls
  // through when its string draws nothing.
  if (!row->IsEnabled()) drawn = CRenderEngine::DrawImageString(hDC, manager, rcItem, rcPaint, info->sDisabledImage);
  if (!drawn && selected) drawn = CRenderEngine::DrawImageString(hDC, manager, rcItem, rcPaint, info->sSelectedImage);
  if (!drawn && hot) drawn = CRenderEngine::DrawImageString(hDC, manager, rcItem, rcPaint, info->sHotImage);
  if (!drawn) drawn = CRenderEngine::DrawImageString(hDC, manager, rcItem, rcPaint, info->sBkImage);
  // The separator is drawn only when no image was drawn, along the row's last pixel line.
  if (!drawn && info->dwLineColor != 0) {
    RECT line = {rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom - 1};
    CRenderEngine::DrawLine(hDC, line, 1, info->dwLineColor);
  }
}

// Nothing is drawn without the shared settings or when the text is empty.
void PaintRowText(CPaintManagerUI* manager, HDC hDC, const RECT& rcItem, TListInfoUI* info, const CDuiString& text,
                  bool enabled, bool selected, bool hot) {
  if (!info || text.IsEmpty()) return;
  DWORD color = info->dwTextColor;
  // Later checks win: disabled beats selected, selected beats hot, and hot beats the normal color.
  if (hot) color = info->dwHotTextColor;
  if (selected) color = info->dwSelectedTextColor;
  if (!enabled) color = info->dwDisabledTextColor;
  // The text rectangle is the row shrunk by itemtextpadding on each side.
  RECT rc = {rcItem.left + info->rcTextPadding.left, rcItem.top + info->rcTextPadding.top,
             rcItem.right - info->rcTextPadding.right, rcItem.bottom - info->rcTextPadding.bottom};
  CRenderEngine::DrawText(hDC, manager, rc, text, color, info->nFont, info->uTextStyle);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// List

CListUI::CListUI() { m_bScrollEnabled = true; }
const wchar_t* CListUI::GetClass() const { return L"ListUI"; }
// The owner name is answered with an IListOwnerUI pointer because AsOwner casts the result back to
// that type, so the pointers must match.
LPVOID CListUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_LIST) == 0) return this;
  if (wcscmp(pstrName, L"IListOwner") == 0) return static_cast<IListOwnerUI*>(this);
  return CVerticalLayoutUI::GetInterface(pstrName);
}
UINT CListUI::GetControlFlags() const { return UIFLAG_TABSTOP; }

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  bool added = false;
  // When MarshalAddToUIThread reports a hand-off, the lambda calls AddAt again and its result
  // comes back through added.
  if (MarshalAddToUIThread(pControl, [this, pControl, iIndex] { return AddAt(pControl, iIndex); }, added))
    return added;
  if (!InsertRow(this, m_iCurSel, pControl, iIndex)) return false;
  // itemheight is given only to rows that have no fixed height of their own.
  if (m_ListInfo.nItemHeight > 0 && pControl->GetFixedHeight() == 0) pControl->SetFixedHeight(m_ListInfo.nItemHeight);
  return true;
}

bool CListUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  // A handed-off call returns true whatever the repeated call later returns.
  if (MarshalToUIThread([this, pControl, bDoNotDestroy] { Remove(pControl, bDoNotDestroy); })) return true;
  return RemoveRow(this, m_iCurSel, pControl, bDoNotDestroy);
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  if (MarshalToUIThread([this, iIndex, bDoNotDestroy] { RemoveAt(iIndex, bDoNotDestroy); })) return true;
  CControlUI* control = GetItemAt(iIndex);
  // Removal by index goes through Remove, so the selection and the indexes are kept in step; when
  // GetItemAt gives null, the result is false.
  return control && Remove(control, bDoNotDestroy);
}

void CListUI::RemoveAll() {
  if (MarshalToUIThread([this] { RemoveAll(); })) return;
  // The selection is reset before the base class clears the children; no reindexing is needed once
  // nothing is left.
  m_iCurSel = -1;
  CVerticalLayoutUI::RemoveAll();
}

bool CListUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  if (MarshalToUIThread([this, pControl, iIndex] { SetItemIndex(pControl, iIndex); })) return true;
  // The selected control is remembered by pointer, because the move may change its position, and
  // its index is looked up again afterwards.
  const int from = GetItemIndex(pControl);
  CControlUI* selected = GetItemAt(m_iCurSel);
  if (!CVerticalLayoutUI::SetItemIndex(pControl, iIndex)) return false;
  // Only positions from the lower of the two ends can change: moving 5 to 2 renumbers from 2.
  ReindexRows(this, std::min(from, iIndex));
  m_iCurSel = selected ? GetItemIndex(selected) : -1;
  return true;
}

TListInfoUI* CListUI::GetListInfo() { return &m_ListInfo; }
int CListUI::GetCurSel() const { return m_iCurSel; }

bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
  if (MarshalToUIThread([this, iIndex, bTakeFocus] { SelectItem(iIndex, bTakeFocus); })) return true;
  // Selecting the current row again returns true without another notification.
  if (iIndex == m_iCurSel) return true;
  const int old = m_iCurSel;
  // The old row is deselected and the index cleared before the new row is checked, so a failed
  // selection leaves nothing selected. An index with no row, such as -1, clears the selection and
  // returns false.
  if (IListItemUI* current = AsItem(GetItemAt(m_iCurSel))) current->Select(false);
  m_iCurSel = -1;
  CControlUI* control = GetItemAt(iIndex);
  IListItemUI* item = AsItem(control);
  // Hidden or disabled rows, and children that are not rows, cannot be selected.
  if (!item || !control->IsVisible() || !control->IsEnabled()) return false;
  m_iCurSel = iIndex;  // set first: the row's Select asks its owner back
  if (!item->Select(true)) {
    m_iCurSel = -1;
    return false;
  }
  EnsureVisible(iIndex);
  if (bTakeFocus) control->SetFocus();
  // The notification carries the new index in wParam and the previous index in lParam.
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, iIndex, old);
  return true;
}

void CListUI::EnsureVisible(int iIndex) {
  if (MarshalToUIThread([this, iIndex] { EnsureVisible(iIndex); })) return;
  CControlUI* control = GetItemAt(iIndex);
  if (!control) return;
  // Layout runs first so the row's position reflects the current sizes.
  if (m_pManager) m_pManager->UpdateLayout();
  const RECT content = ContentRect();
  const RECT& item = control->GetPos();
  int pos = m_nScrollPos;
  // A row above the view scrolls up by the gap. A row below scrolls down by its overflow, capped
  // at its distance from the view's top, so a row taller than the view ends up top-aligned. With
  // the view at 0..100, a row at 90..130 scrolls 30 and a row at 80..300 scrolls 80.
  if (item.top < content.top) pos -= content.top - item.top;
  else if (item.bottom > content.bottom) pos += std::min(item.bottom - content.bottom, item.top - content.top);
  if (pos != m_nScrollPos) {
    SetScrollPos(pos);
    // Layout runs again so the rows take their positions at the new scroll offset.
    if (m_pManager) m_pManager->UpdateLayout();
  }
}

void CListUI::DoEvent(TEventUI& event) {
  // chKey holds the virtual-key code. Every key-down ends here and never reaches the base class.
  if (event.Type == UIEVENT_KEYDOWN) {
    // Moving up stops at the first row.
    if (event.chKey == VK_UP && m_iCurSel > 0) SelectItem(m_iCurSel - 1, true);
    else if (event.chKey == VK_DOWN) SelectItem(m_iCurSel + 1, true);
    return;
  }
  CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  // The strings are copied into CDuiString, so the handed-off lambda does not keep the caller's
  // pointers.
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); })) return;
  bool handled = false;
  SetListInfoAttribute(m_ListInfo, CDuiString(pstrName), pstrValue, handled);
  // Item attributes change only how rows are painted, so a repaint is all they need.
  if (handled) {
    Invalidate();
    return;
  }
  if (wcscmp(pstrName, L"header") == 0) return;  // lists here have no header row
  CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

// ---------------------------------------------------------------------------------------------
// Container row

CListContainerElementUI::CListContainerElementUI() = default;
const wchar_t* CListContainerElementUI::GetClass() const { return L"ListContainerElementUI"; }
LPVOID CListContainerElementUI::GetInterface(const wchar_t* pstrName) {
  // Rows answer ListItem with their IListItemUI base, which is the pointer AsItem expects.
  if (wcscmp(pstrName, DUI_CTR_LISTITEM) == 0) return static_cast<IListItemUI*>(this);
  if (wcscmp(pstrName, DUI_CTR_LISTCONTAINERELEMENT) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}
UINT CListContainerElementUI::GetControlFlags() const { return UIFLAG_TABSTOP; }
int CListContainerElementUI::GetIndex() const { return m_iIndex; }
void CListContainerElementUI::SetIndex(int iIndex) { m_iIndex = iIndex; }
IListOwnerUI* CListContainerElementUI::GetOwner() { return m_pOwner; }
// An owner that does not answer IListOwner is stored as null. The row then paints nothing from
// shared settings, and its key and wheel events are not forwarded.
void CListContainerElementUI::SetOwner(CControlUI* pOwner) { m_pOwner = AsOwner(pOwner); }
bool CListContainerElementUI::IsSelected() const { return m_bSelected; }
bool CListContainerElementUI::Select(bool bSelect) {
  if (MarshalToUIThread([this, bSelect] { Select(bSelect); })) return true;
  return SelectRow(this, m_pOwner, m_iIndex, m_bSelected, bSelect);
}
void CListContainerElementUI::SetVisible(bool bVisible) {
  if (MarshalToUIThread([this, bVisible] { SetVisible(bVisible); })) return;
  CContainerUI::SetVisible(bVisible);
  // Hiding a selected row clears its flag first and then clears the owner's selection. When the
  // owner deselects this row in turn, Select sees no change and returns early.
  if (!IsVisible() && m_bSelected) {
    m_bSelected = false;
    if (m_pOwner) m_pOwner->SelectItem(-1);
  }
}
void CListContainerElementUI::SetEnabled(bool bEnable) {
  if (MarshalToUIThread([this, bEnable] { SetEnabled(bEnable); })) return;
  CContainerUI::SetEnabled(bEnable);
  // Disabling drops the hot and other mouse states so the row does not stay highlighted.
  if (!bEnable) m_uButtonState = 0;
}
void CListContainerElementUI::Invalidate() {
  if (MarshalToUIThread([this] { Invalidate(); })) return;
  // Only the part of the row inside its parent container is invalidated, so a row scrolled partly
  // out of the list does not repaint outside it.
  if (!IsVisible()) return;
  if (m_pParent) {
    if (auto* parent = static_cast<CContainerUI*>(m_pParent->GetInterface(DUI_CTR_CONTAINER))) {
      RECT rc = m_rcItem, parentRc = parent->GetPos();
      if (IntersectRect(&rc, &rc, &parentRc) && m_pManager) m_pManager->Invalidate(rc);
      return;
    }
  }
  CContainerUI::Invalidate();
}
bool CListContainerElementUI::Activate() {
  if (!CContainerUI::Activate()) return false;
  // itemactivate is sent only when the base activation succeeds.
  if (m_pManager) m_pManager->SendNotify(this, L"itemactivate");
  return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
  if (!HandleRowEvent(this, m_pOwner, m_iIndex, m_uButtonState, event)) CContainerUI::DoEvent(event);
}

void CListContainerElementUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); })) return;
  if (wcscmp(pstrName, L"selected") == 0) Select(ParseBool(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rc;
  if (!IntersectRect(&rc, &rcPaint, &m_rcItem)) return;
  // The clipped rectangle is kept in m_rcPaint because the background fill is clipped to it. The
  // background is painted before the children, which paint over it.
  m_rcPaint = rc;
  DrawItemBk(hDC, m_rcItem);
  CContainerUI::DoPaint(hDC, rcPaint);
}

void CListContainerElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
  PaintRowBackground(this, m_pManager, hDC, rcItem, m_rcPaint, InfoOf(m_pOwner), m_iIndex, m_bSelected, IsHot());
}

void CListContainerElementUI::DrawItemText(HDC hDC, const RECT& rcItem) {
  PaintRowText(m_pManager, hDC, rcItem, InfoOf(m_pOwner), m_sText, IsEnabled(), m_bSelected, IsHot());
}

// ---------------------------------------------------------------------------------------------
// Label row

CListLabelElementUI::CListLabelElementUI() = default;
const wchar_t* CListLabelElementUI::GetClass() const { return L"ListLabelElementUI"; }
LPVOID CListLabelElementUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_LISTITEM) == 0) return static_cast<IListItemUI*>(this);
  if (wcscmp(pstrName, DUI_CTR_LISTLABELELEMENT) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}
UINT CListLabelElementUI::GetControlFlags() const { return UIFLAG_TABSTOP; }
int CListLabelElementUI::GetIndex() const { return m_iIndex; }
void CListLabelElementUI::SetIndex(int iIndex) { m_iIndex = iIndex; }
IListOwnerUI* CListLabelElementUI::GetOwner() { return m_pOwner; }
void CListLabelElementUI::SetOwner(CControlUI* pOwner) { m_pOwner = AsOwner(pOwner); }
bool CListLabelElementUI::IsSelected() const { return m_bSelected; }
bool CListLabelElementUI::Select(bool bSelect) {
  if (MarshalToUIThread([this, bSelect] { Select(bSelect); })) return true;
  return SelectRow(this, m_pOwner, m_iIndex, m_bSelected, bSelect);
}
bool CListLabelElementUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, L"itemactivate");
  return true;
}
SIZE CListLabelElementUI::EstimateSize(SIZE) {
  // A fixed height wins; otherwise the owner's itemheight is used, and otherwise the font height
  // plus 8, so a 16-pixel font gives 24. Without an owner, the font looked up with -1 is used. The
  // width is the fixed width.
  SIZE size = m_cxyFixed;
  if (size.cy == 0 && m_pManager) {
    TListInfoUI* info = InfoOf(m_pOwner);
    if (info && info->nItemHeight > 0) size.cy = info->nItemHeight;
    else size.cy = m_pManager->GetFontInfo(info ? info->nFont : -1)->tm.tmHeight + 8;
  }
  return size;
}
void CListLabelElementUI::DoEvent(TEventUI& event) {
  if (!HandleRowEvent(this, m_pOwner, m_iIndex, m_uButtonState, event)) CControlUI::DoEvent(event);
}
void CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  DrawItemBk(hDC, m_rcItem);
  DrawItemText(hDC, m_rcItem);
}
void CListLabelElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
  PaintRowBackground(this, m_pManager, hDC, rcItem, m_rcPaint, InfoOf(m_pOwner), m_iIndex, m_bSelected, IsHot());
}
void CListLabelElementUI::DrawItemText(HDC hDC, const RECT& rcItem) {
  PaintRowText(m_pManager, hDC, rcItem, InfoOf(m_pOwner), m_sText, IsEnabled(), m_bSelected, IsHot());
}

// ---------------------------------------------------------------------------------------------
// Combo drop-down window: paints the combo's rows itself and picks one by click.

class CComboWnd : public CWindowWnd {
 public:
  // The popup keeps a plain pointer to its combo, and the combo's m_pWindow points back; whichever
  // side goes first clears the link.
  explicit CComboWnd(CComboUI* owner) : m_pOwner(owner) {}
  const wchar_t* GetWindowClassName() const override { return L"ComboWnd"; }
  UINT GetClassStyle() const override { return CS_DROPSHADOW; }
  void OnFinalMessage(HWND) override {
    // The window deletes itself on its final message. It clears the combo's pointer only if that
    // pointer still refers to this window.
    if (m_pOwner && m_pOwner->m_pWindow == this) m_pOwner->m_pWindow = nullptr;
    delete this;
  }

  int RowHeight() const {
    TListInfoUI* info = m_pOwner->GetListInfo();
    // Uses the same row-height rule as the label row: itemheight, otherwise the font height plus
    // 8.
    if (info->nItemHeight > 0) return info->nItemHeight;
    return m_pOwner->GetManager()->GetFontInfo(info->nFont)->tm.tmHeight + 8;
  }

  // max(1) guards against division by zero. With rows 24 pixels high, y 50 maps to row 2.
  int RowAt(int y) const { return y / std::max(1, RowHeight()); }

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    switch (uMsg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_hWnd, &ps);
        RECT client;
        GetClientRect(m_hWnd, &client);
        // Painting goes to a memory bitmap first and is copied in one BitBlt, so the white fill
        // and the rows never show separately.
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, client.right, client.bottom);
        HGDIOBJ old = SelectObject(mem, bmp);
        CRenderEngine::DrawColor(mem, client, 0xFFFFFFFF);
        TListInfoUI* info = m_pOwner->GetListInfo();
        const int height = RowHeight();
        for (int i = 0; i < m_pOwner->GetCount(); ++i) {
          // Rows are stacked from y 0 with no scroll offset, each RowHeight pixels high.
          RECT row = {0, i * height, client.right, (i + 1) * height};
          const bool selected = i == m_pOwner->GetCurSel(), hot = i == m_iHot;
          // The background color is chosen as selected, then hot, then normal, and 0 means no
          // fill. Text is always drawn as enabled.
          DWORD color = selected ? info->dwSelectedBkColor : hot ? info->dwHotBkColor : info->dwBkColor;
          if (color) CRenderEngine::DrawColor(mem, row, color);
          PaintRowText(m_pOwner->GetManager(), mem, row, info, m_pOwner->GetItemAt(i)->GetText(), true, selected, hot);
        }
        CRenderEngine::DrawRect(mem, client, 1, 0xFF8A8A8A);
        BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
        // The old bitmap is selected back into the DC before the bitmap and the DC are deleted.
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        EndPaint(m_hWnd, &ps);
        return 0;
      }
      case WM_MOUSEMOVE: {
        // HIWORD is cast to short so that a y above the client area reads as negative instead of a
        // large positive value.
        const int hot = RowAt(static_cast<short>(HIWORD(lParam)));
        if (hot != m_iHot) {
          m_iHot = hot;
          // The popup is repainted only when the hot row changes.
          InvalidateRect(m_hWnd, nullptr, FALSE);
        }
        return 0;
      }
      case WM_LBUTTONUP: {
        const int index = RowAt(static_cast<short>(HIWORD(lParam)));
        // The owner is copied to a local before Close, so it is not read from this object
        // afterwards.
        CComboUI* owner = m_pOwner;
        Close(0);
        // A click below the last row closes the popup without changing the selection.
        if (owner && index >= 0 && index < owner->GetCount()) owner->SelectItem(index);
        return 0;
      }
      case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) Close(0);
        return 0;
      case WM_ACTIVATE:
        // Losing activation, as when another window is clicked, closes the popup.
        if (LOWORD(wParam) == WA_INACTIVE) Close(0);
        return 0;
      case WM_CLOSE:
        DestroyWindow(m_hWnd);
        return 0;
      default:
        break;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }

  CComboUI* m_pOwner;
  int m_iHot = -1;
};

// By default, combo text has 4 pixels of padding on the left and on the right.
CComboUI::CComboUI() { m_ListInfo.rcTextPadding = {4, 0, 4, 0}; }
// Closing on destruction detaches the popup, so it cannot reach a deleted combo.
CComboUI::~CComboUI() { CloseDropDown(); }
const wchar_t* CComboUI::GetClass() const { return L"ComboUI"; }
LPVOID CComboUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_COMBO) == 0) return this;
  if (wcscmp(pstrName, L"IListOwner") == 0) return static_cast<IListOwnerUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}
UINT CComboUI::GetControlFlags() const { return UIFLAG_TABSTOP | (IsEnabled() ? UIFLAG_SETCURSOR_HAND : 0); }

CDuiString CComboUI::GetText() const {
  // With a row selected, the box shows that row's text; otherwise it shows its own text.
  CControlUI* item = GetItemAt(m_iCurSel);
  return item ? item->GetText() : m_sText;
}

bool CComboUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  bool added = false;
  if (MarshalAddToUIThread(pControl, [this, pControl, iIndex] { return AddAt(pControl, iIndex); }, added))
    return added;
  if (!InsertRow(this, m_iCurSel, pControl, iIndex)) return false;
  // An open popup paints its rows straight from the children, so it is repainted after a change.
  if (m_pWindow) InvalidateRect(m_pWindow->GetHWND(), nullptr, FALSE);
  return true;
}

bool CComboUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  if (MarshalToUIThread([this, pControl, bDoNotDestroy] { Remove(pControl, bDoNotDestroy); })) return true;
  if (!RemoveRow(this, m_iCurSel, pControl, bDoNotDestroy)) return false;
  Invalidate();
  return true;
}

bool CComboUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  if (MarshalToUIThread([this, iIndex, bDoNotDestroy] { RemoveAt(iIndex, bDoNotDestroy); })) return true;
  CControlUI* control = GetItemAt(iIndex);
  return control && Remove(control, bDoNotDestroy);
}

void CComboUI::RemoveAll() {
  if (MarshalToUIThread([this] { RemoveAll(); })) return;
  // The popup closes before the rows it paints are removed.
  CloseDropDown();
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
  Invalidate();
}

TListInfoUI* CComboUI::GetListInfo() { return &m_ListInfo; }
int CComboUI::GetCurSel() const { return m_iCurSel; }

bool CComboUI::SelectItem(int iIndex, bool bTakeFocus) {
  if (MarshalToUIThread([this, iIndex, bTakeFocus] { SelectItem(iIndex, bTakeFocus); })) return true;
  // Unlike the list, there is no visibility or enabled check here and no scrolling; the row's
  // Select still refuses disabled rows.
  if (iIndex == m_iCurSel) return true;
  const int old = m_iCurSel;
  if (IListItemUI* current = AsItem(GetItemAt(m_iCurSel))) current->Select(false);
  // The index is set before the row's Select, so when the row calls SelectItem back, it finds this
  // index already current.
  m_iCurSel = iIndex;
  IListItemUI* item = AsItem(GetItemAt(iIndex));
  if (!item || !item->Select(true)) {
    // A failed selection leaves nothing selected and repaints the box so the old text goes away.
    m_iCurSel = -1;
    Invalidate();
    return false;
  }
  if (bTakeFocus) SetFocus();
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, iIndex, old);
  return true;
}

bool CComboUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // Activating the combo opens its drop-down.
  return ShowDropDown();
}

bool CComboUI::ShowDropDown() {
  // Only one popup is shown at a time, and only when there is a manager with a paint window.
  if (m_pWindow || !m_pManager || !m_pManager->GetPaintWindow()) return false;
  RECT rc = m_rcItem;
  // The popup's top-left corner is the combo's bottom-left corner, converted to screen
  // coordinates.
  POINT origin = {rc.left, rc.bottom};
  ClientToScreen(m_pManager->GetPaintWindow(), &origin);
  const int rowHeight = m_ListInfo.nItemHeight > 0 ? m_ListInfo.nItemHeight
                                                   : m_pManager->GetFontInfo(m_ListInfo.nFont)->tm.tmHeight + 8;
  const int width = m_szDropBox.cx > 0 ? m_szDropBox.cx : rc.right - rc.left;
  // The height fits every row up to the dropboxsize height, but is never less than one row. With
  // rows 24 high, five rows and a limit of 100, min(100, 120) gives 100. With no limit set, the 0
  // gives one row of 24.
  const int height = std::max(rowHeight, std::min<int>(m_szDropBox.cy, rowHeight * std::max(1, GetCount())));
  m_pWindow = new CComboWnd(this);
  if (!m_pWindow->Create(m_pManager->GetPaintWindow(), L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                         origin.x, origin.y, width, height)) {
    // A failed Create deletes the object and leaves m_pWindow null, so a later call can try again.
    delete m_pWindow;
    m_pWindow = nullptr;
    return false;
  }
  m_pWindow->ShowWindow(true, true);
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
  return true;
}

void CComboUI::CloseDropDown() {
  if (!m_pWindow) return;
  // Both links are cut before DestroyWindow, so OnFinalMessage does not touch this combo and
  // m_pWindow no longer refers to the window.
  CComboWnd* window = m_pWindow;
  m_pWindow = nullptr;
  window->m_pOwner = nullptr;
  if (IsWindow(window->GetHWND())) DestroyWindow(window->GetHWND());
}

HWND CComboUI::GetDropDownWindow() const { return m_pWindow ? m_pWindow->GetHWND() : nullptr; }

void CComboUI::SetEnabled(bool bEnable) {
  if (MarshalToUIThread([this, bEnable] { SetEnabled(bEnable); })) return;
  CContainerUI::SetEnabled(bEnable);
  if (!bEnable) {
    // Disabling clears the mouse states and closes an open popup.
    m_uButtonState = 0;
    CloseDropDown();
  }
}

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The rows live in the drop-down, not inside the box.
  CControlUI::SetPos(rc, bNeedInvalidate);
}

CControlUI* CComboUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  // Hit tests stop at the combo itself, so mouse events reach the combo and not its rows; other
  // searches still visit the rows.
  if (uFlags & UIFIND_HITTEST) return CControlUI::FindControl(Proc, pData, uFlags);
  return CContainerUI::FindControl(Proc, pData, uFlags);
}

void CComboUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled()) {
        // The press captures the mouse; the release activates only if it lands inside the combo,
        // so dragging off before releasing cancels.
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (PtInRect(&m_rcItem, event.ptMouse)) Activate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      m_uButtonState |= UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_MOUSELEAVE:
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_SCROLLWHEEL: {
      // A positive wheel delta moves to the previous row, and moving past either end is ignored:
      // with row 0 selected, wheel up does nothing.
      const bool up = static_cast<short>(HIWORD(event.wParam)) > 0;
      const int next = m_iCurSel + (up ? -1 : 1);
      if (next >= 0 && next < GetCount()) SelectItem(next);
      return;
    }
    case UIEVENT_MOUSEMOVE:
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

void CComboUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); })) return;
  bool handled = false;
  const CDuiString name(pstrName);
  SetListInfoAttribute(m_ListInfo, name, pstrValue, handled);
  if (handled) return;
  if (name == L"normalimage") m_sNormalImage = pstrValue;
  else if (name == L"hotimage") m_sHotImage = pstrValue;
  else if (name == L"pushedimage") m_sPushedImage = pstrValue;
  else if (name == L"disabledimage") m_sDisabledImage = pstrValue;
  else if (name == L"textpadding") m_rcTextPadding = ParseRect(pstrValue);
  else if (name == L"dropboxsize") {
    const RECT rc = ParseRect(pstrValue);
    // dropboxsize uses the rect's left and top fields as the popup's width and height; a width of
    // 0 keeps the combo's own width.
    m_szDropBox = {rc.left, rc.top};
  } else CContainerUI::SetAttribute(pstrName, pstrValue);
}

// Only the control's own painting runs, so the rows are never painted inside the box.
void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) { CControlUI::DoPaint(hDC, rcPaint); }

void CComboUI::PaintStatusImage(HDC hDC) {
  // The first state image that draws wins, checked in the order disabled, pushed, hot, normal.
  if (!IsEnabled() && DrawImage(hDC, m_sDisabledImage)) return;
  if ((m_uButtonState & UISTATE_PUSHED) && DrawImage(hDC, m_sPushedImage)) return;
  if ((m_uButtonState & UISTATE_HOT) && DrawImage(hDC, m_sHotImage)) return;
  if (DrawImage(hDC, m_sNormalImage)) return;
  // Without images: a plain box with a small arrow.
  CRenderEngine::DrawRect(hDC, m_rcItem, 1, 0xFFA0A0A0);
  // The fallback arrow is four lines centred 10 pixels from the right edge. Going down, they
  // shrink from 8 to 2 pixels wide, which forms a downward triangle.
  const int cx = m_rcItem.right - 10, cy = (m_rcItem.top + m_rcItem.bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    RECT line = {cx - 4 + i, cy - 2 + i, cx + 4 - i, cy - 2 + i};
    CRenderEngine::DrawLine(hDC, line, 1, 0xFF606060);
  }
}

void CComboUI::PaintText(HDC hDC) {
  const CDuiString text = GetText();
  if (text.IsEmpty()) return;
  RECT rc = {m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
             m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  // The box uses the normal or the disabled item text color. It always draws one left-aligned line
  // ending in an ellipsis and ignores itemalign.
  CRenderEngine::DrawText(hDC, m_pManager, rc, text, IsEnabled() ? m_ListInfo.dwTextColor : m_ListInfo.dwDisabledTextColor,
                          m_ListInfo.nFont, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
}

}  // namespace DuiLib
