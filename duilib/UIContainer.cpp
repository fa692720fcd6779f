/*
 * Lays out and owns child controls. CContainerUI keeps an ordered child list, passes visibility,
 * manager and hit testing down to the children, clips their painting to its content area and draws
 * a thin scroll indicator; when auto-destroy is on, removed children are handed to the manager for
 * delayed deletion. The vertical and horizontal layouts share one stacking routine written for the
 * vertical axis and run with swapped axes, sharing out leftover space among children whose
 * estimated size is 0; only the vertical layout scrolls. The tab layout shows one child at a time
 * and keeps m_iCurSel in step as children are added and removed. Mutators first offer themselves
 * to MarshalToUIThread and rerun on the window's thread when it accepts.
 */
#include "duilib/UIContainer.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {

// Stacking is written once, for a vertical stack; a horizontal one runs it with the axes swapped.
SIZE SwapAxes(SIZE size, bool swap) { return swap ? SIZE{size.cy, size.cx} : size; }
// Swapping left with top and right with bottom maps a horizontal rectangle into the vertical
// frame; doing it twice restores the original.
RECT SwapAxes(const RECT& rc, bool swap) { return swap ? RECT{rc.top, rc.left, rc.bottom, rc.right} : rc; }

}  // namespace

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
  // Children are deleted only with auto-destroy set; otherwise they stay with whoever created
  // them.
  if (m_bAutoDestroy)
    for (CControlUI* item : m_items) delete item;
  m_items.clear();
}

const wchar_t* CContainerUI::GetClass() const { return L"ContainerUI"; }
LPVOID CContainerUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_CONTAINER) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
  // An out-of-range index gives null.
  return iIndex >= 0 && iIndex < static_cast<int>(m_items.size()) ? m_items[iIndex] : nullptr;
}
int CContainerUI::GetItemIndex(CControlUI* pControl) const {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}
// Moves an existing child to a position counted after its removal. Example: A,B,C with A moved to
// 2 gives B,C,A.
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  // When the call is forwarded, true only means it was queued; the real result is not reported.
  if (MarshalToUIThread([this, pControl, iIndex] { SetItemIndex(pControl, iIndex); })) return true;
  const int from = GetItemIndex(pControl);
  // An unknown control or an index outside 0..count-1 fails without changing anything.
  if (from < 0 || iIndex < 0 || iIndex >= GetCount()) return false;
  m_items.erase(m_items.begin() + from);
  m_items.insert(m_items.begin() + iIndex, pControl);
  NeedUpdate();
  return true;
}
int CContainerUI::GetCount() const { return static_cast<int>(m_items.size()); }

bool CContainerUI::Add(CControlUI* pControl) {
  if (!pControl) return false;
  // From a worker an add means "at the end", found on the window's thread: the worker cannot know
  // the count, which calls still queued (a RemoveAll among them) change.
  bool added = false;
  if (MarshalAddToUIThread(pControl, [this, pControl] { return AddAt(pControl, GetCount()); }, added))
    return added;
  return AddAt(pControl, GetCount());
}

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  bool added = false;
  if (MarshalAddToUIThread(pControl, [this, pControl, iIndex] { return AddAt(pControl, iIndex); }, added))
    return added;
  // An index equal to the count appends.
  if (iIndex < 0 || iIndex > GetCount()) return false;
  m_items.insert(m_items.begin() + iIndex, pControl);
  // Under a manager the new child is initialised against it; without one the child only records
  // this container as its parent.
  if (m_pManager) m_pManager->InitControls(pControl, this);
  else pControl->SetManager(nullptr, this, false);
  // A child added to a hidden container is marked hidden internally, inheriting the container's
  // state.
  if (!IsVisible() || !m_bInternVisible) pControl->SetInternVisible(false);
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  // As with SetItemIndex, a forwarded call returns true whether or not the control is a child.
  if (MarshalToUIThread([this, pControl, bDoNotDestroy] { Remove(pControl, bDoNotDestroy); })) return true;
  const int index = GetItemIndex(pControl);
  if (index < 0) return false;
  m_items.erase(m_items.begin() + index);
  NeedUpdate();
  // The manager is told about the removal even when the child survives through bDoNotDestroy.
  if (m_pManager) m_pManager->ReapObjects(pControl);
  if (m_bAutoDestroy && !bDoNotDestroy) {
    // The control may be the one whose event is being handled right now: delete it later.
    if (m_pManager) m_pManager->AddDelayedCleanup(pControl);
    else delete pControl;
  }
  return true;
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  if (MarshalToUIThread([this, iIndex, bDoNotDestroy] { RemoveAt(iIndex, bDoNotDestroy); })) return true;
  CControlUI* control = GetItemAt(iIndex);
  // Uses the base Remove directly rather than any override.
  return control && CContainerUI::Remove(control, bDoNotDestroy);
}

void CContainerUI::RemoveAll() {
  if (MarshalToUIThread([this] { RemoveAll(); })) return;
  // The list is swapped out first, so the container is already empty while each child is reaped or
  // queued for deletion.
  std::vector<CControlUI*> items;
  items.swap(m_items);
  for (CControlUI* item : items) {
    if (m_pManager) m_pManager->ReapObjects(item);
    if (m_bAutoDestroy) {
      if (m_pManager) m_pManager->AddDelayedCleanup(item);
      else delete item;
    }
  }
  // The scroll position resets with the list; the range is recomputed at the next layout.
  m_nScrollPos = 0;
  NeedUpdate();
}

void CContainerUI::SetInset(RECT rcInset) {
  if (MarshalToUIThread([this, rcInset] { SetInset(rcInset); })) return;
  m_rcInset = rcInset;
  NeedUpdate();
}
void CContainerUI::SetChildPadding(int iPadding) {
  if (MarshalToUIThread([this, iPadding] { SetChildPadding(iPadding); })) return;
  m_iChildPadding = iPadding;
  NeedUpdate();
}

void CContainerUI::SetScrollPos(int pos) {
  if (MarshalToUIThread([this, pos] { SetScrollPos(pos); })) return;
  // Clamped into 0..m_nScrollRange. Example: range 80 turns 100 into 80 and -5 into 0.
  pos = std::max(0, std::min(pos, m_nScrollRange));
  if (pos == m_nScrollPos) return;
  m_nScrollPos = pos;
  NeedUpdate();
}
// A step from where the list stands when the step runs, which a worker cannot know.
void CContainerUI::LineUp() {
  if (MarshalToUIThread([this] { LineUp(); })) return;
  SetScrollPos(m_nScrollPos - m_nScrollLine);
}
void CContainerUI::LineDown() {
  if (MarshalToUIThread([this] { LineDown(); })) return;
  SetScrollPos(m_nScrollPos + m_nScrollLine);
}

void CContainerUI::SetVisible(bool bVisible) {
  if (MarshalToUIThread([this, bVisible] { SetVisible(bVisible); })) return;
  // An unchanged value leaves the children untouched.
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  // Children take the container's effective visibility, so hiding the container hides all of them.
  for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}
void CContainerUI::SetInternVisible(bool bVisible) {
  // Passes the resulting visibility on to the children, as SetVisible does.
  CControlUI::SetInternVisible(bVisible);
  for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}
void CContainerUI::SetEnabled(bool bEnable) {
  if (MarshalToUIThread([this, bEnable] { SetEnabled(bEnable); })) return;
  CControlUI::SetEnabled(bEnable);
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  for (CControlUI* item : m_items) item->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

// Filters by visibility, enabled state and hit point first, then searches the children
// back-to-front or front-to-back per UIFIND_TOP_FIRST, trying the container itself first or last
// per UIFIND_ME_FIRST.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  // With UIFIND_HITTEST, pData must point to a POINT.
  if ((uFlags & UIFIND_HITTEST) && !PtInRect(&m_rcItem, *static_cast<const POINT*>(pData))) return nullptr;
  if (uFlags & UIFIND_ME_FIRST) {
    if (CControlUI* me = CControlUI::FindControl(Proc, pData, uFlags)) return me;
  }
  // With mouse input to children disabled, a hit test can only match the container itself.
  if ((uFlags & UIFIND_HITTEST) && !m_bMouseChildEnabled) {
    return CControlUI::FindControl(Proc, pData, uFlags);
  }
  if (uFlags & UIFIND_TOP_FIRST) {
    // Hit testing: the children drawn last lie on top, and only the visible content area counts.
    if (uFlags & UIFIND_HITTEST) {
      const RECT content = ContentRect();
      const POINT pt = *static_cast<const POINT*>(pData);
      for (int i = GetCount() - 1; i >= 0; --i) {
        CControlUI* item = m_items[i];
        // Non-float children are hit only inside the content rectangle, so parts scrolled or inset
        // out of view cannot be clicked; floating children are tested wherever they lie.
        if (!item->IsFloat() && !PtInRect(&content, pt)) continue;
        if (CControlUI* found = item->FindControl(Proc, pData, uFlags)) return found;
      }
    } else {
      for (int i = GetCount() - 1; i >= 0; --i)
        if (CControlUI* found = m_items[i]->FindControl(Proc, pData, uFlags)) return found;
    }
  } else {
    for (CControlUI* item : m_items)
      if (CControlUI* found = item->FindControl(Proc, pData, uFlags)) return found;
  }
  if (!(uFlags & UIFIND_ME_FIRST)) return CControlUI::FindControl(Proc, pData, uFlags);
  return nullptr;
}

// Item rectangle minus inset and border on each side, never inverted. Example: item 0,0,100,50
// with inset 5 and border 1 gives 6,6,94,44; a 10-wide item with the same values collapses to zero
// width at left 6.
RECT CContainerUI::ContentRect() const {
  RECT rc = m_rcItem;
  rc.left += m_rcInset.left + m_nBorderSize;
  rc.top += m_rcInset.top + m_nBorderSize;
  rc.right -= m_rcInset.right + m_nBorderSize;
  rc.bottom -= m_rcInset.bottom + m_nBorderSize;
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

// Places a floating child at its fixed offset from the container's corner, using its estimated
// size or, where that is 0, the rest of the container past the offset. Example: a 200-wide
// container, offset 30 and no width give 170.
void CContainerUI::SetFloatPos(CControlUI* pControl) {
  const SIZE xy = pControl->GetFixedXY();
  SIZE size = pControl->EstimateSize({GetWidth(), GetHeight()});
  const int cx = size.cx > 0 ? size.cx : std::max(0, static_cast<int>(m_rcItem.right - m_rcItem.left - xy.cx));
  const int cy = size.cy > 0 ? size.cy : std::max(0, static_cast<int>(m_rcItem.bottom - m_rcItem.top - xy.cy));
  RECT rc = {m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, m_rcItem.left + xy.cx + cx, m_rcItem.top + xy.cy + cy};
  pControl->SetPos(rc, false);
}

// The range is the overflow beyond the visible height, or 0 with scrolling off, and the position
// is pulled back inside it.
void CContainerUI::ApplyScrollRange(int contentHeight, int available) {
  m_nScrollRange = m_bScrollEnabled ? std::max(0, contentHeight - available) : 0;
  if (m_nScrollPos > m_nScrollRange) m_nScrollPos = m_nScrollRange;
}

// A non-float child fills the content area minus its padding, cut back from the right or bottom to
// its estimated size wherever that is nonzero.
void CContainerUI::PlaceInContent(CControlUI* pControl, const RECT& content) {
  if (pControl->IsFloat()) {
    SetFloatPos(pControl);
    return;
  }
  const RECT pad = pControl->GetPadding();
  RECT area = {content.left + pad.left, content.top + pad.top, content.right - pad.right, content.bottom - pad.bottom};
  const SIZE size = pControl->EstimateSize({area.right - area.left, area.bottom - area.top});
  if (size.cx > 0) area.right = area.left + size.cx;
  if (size.cy > 0) area.bottom = area.top + size.cy;
  pControl->SetPos(area, false);
}

// The first pass sums fixed sizes along the stacking axis (clamped to min and max), padding and
// gaps, and counts children estimating 0; the second gives each of those an equal share of the
// rest and places all children in order, starting nOffset above the top. Returns the stacked
// length. Example: height 300, child padding 10, children 50, auto, auto give fixed 70 and 115 for
// each auto child.
int CContainerUI::StackItems(bool bHorizontal, int nOffset) {
  const RECT realContent = ContentRect();
  // Children are measured against the real, unswapped area, and the result is swapped afterwards,
  // so each child sees its width and height the right way round.
  const SIZE available = {realContent.right - realContent.left, realContent.bottom - realContent.top};
  const RECT content = SwapAxes(realContent, bHorizontal);
  const int width = content.right - content.left, height = content.bottom - content.top;
  auto sizeOf = [&](CControlUI* item) { return SwapAxes(item->EstimateSize(available), bHorizontal); };
  auto minOf = [&](CControlUI* item) {
    return SwapAxes(SIZE{item->GetMinWidth(), item->GetMinHeight()}, bHorizontal);
  };
  auto maxOf = [&](CControlUI* item) {
    return SwapAxes(SIZE{item->GetMaxWidth(), item->GetMaxHeight()}, bHorizontal);
  };
  int fixed = 0, autoCount = 0, visible = 0;
  for (CControlUI* item : m_items) {
    // Hidden and floating children take no space in the first pass.
    if (!item->IsVisible() || item->IsFloat()) continue;
    const RECT pad = SwapAxes(item->GetPadding(), bHorizontal);
    const SIZE size = sizeOf(item);
    if (size.cy == 0) ++autoCount;
    else fixed += std::max<int>(minOf(item).cy, std::min<int>(size.cy, maxOf(item).cy));
    fixed += pad.top + pad.bottom;
    ++visible;
  }
  if (visible > 1) fixed += (visible - 1) * m_iChildPadding;
  // The auto share never goes negative, and integer division leaves any remainder unused.
  const int autoHeight = autoCount ? std::max(0, (height - fixed) / autoCount) : 0;
  int y = content.top - nOffset;
  int used = 0;
  for (CControlUI* item : m_items) {
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(item);
      continue;
    }
    const RECT pad = SwapAxes(item->GetPadding(), bHorizontal);
    const SIZE size = sizeOf(item);
    int cy = size.cy == 0 ? autoHeight : size.cy;
    // The share is then clamped by the child's own min and max, so a child can end up larger or
    // smaller than its share; the totals are not rebalanced.
    cy = std::max<int>(minOf(item).cy, std::min<int>(cy, maxOf(item).cy));
    int cx = size.cx == 0 ? width - pad.left - pad.right : size.cx;
    // The cross-axis size is limited by max only, not by min.
    cx = std::max<int>(0, std::min<int>(cx, maxOf(item).cx));
    y += pad.top;
    const RECT itemRc = {content.left + pad.left, y, content.left + pad.left + cx, y + cy};
    item->SetPos(SwapAxes(itemRc, bHorizontal), false);
    // A gap follows every child, the last included; the trailing one is taken off before
    // returning.
    y += cy + pad.bottom + m_iChildPadding;
    used += pad.top + cy + pad.bottom + m_iChildPadding;
  }
  // Drops the gap after the last child; with nothing placed the result stays 0.
  if (used > 0) used -= m_iChildPadding;
  return used;
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  const RECT content = ContentRect();
  // A plain container places every visible child across the whole content area, so they overlap.
  for (CControlUI* item : m_items)
    if (item->IsVisible()) PlaceInContent(item, content);
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  // Nothing is painted when the dirty region misses this control; otherwise rcTemp holds the
  // overlap.
  if (!IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
  CControlUI::DoPaint(hDC, rcPaint);
  if (m_items.empty()) return;
  const RECT content = ContentRect();
  const int saved = SaveDC(hDC);
  // All child painting is clipped to the container, and the DC is restored before the scroll bar
  // is drawn.
  IntersectClipRect(hDC, m_rcItem.left, m_rcItem.top, m_rcItem.right, m_rcItem.bottom);
  for (CControlUI* item : m_items) {
    if (!item->IsVisible()) continue;
    const RECT& pos = item->GetPos();
    RECT clip;
    if (item->IsFloat()) {
      // Floating children get the whole overlap, not just the content area.
      if (!IntersectRect(&clip, &rcTemp, &pos)) continue;
      item->DoPaint(hDC, rcTemp);
    } else {
      RECT inner;
      // Non-float children are skipped unless they meet the dirty part of the content area, and
      // are clipped to it.
      if (!IntersectRect(&inner, &rcTemp, &content) || !IntersectRect(&clip, &inner, &pos)) continue;
      const int s = SaveDC(hDC);
      IntersectClipRect(hDC, inner.left, inner.top, inner.right, inner.bottom);
      item->DoPaint(hDC, inner);
      RestoreDC(hDC, s);
    }
  }
  RestoreDC(hDC, saved);
  PaintScrollBar(hDC);
}

// The thumb is proportional to visible over total height, at least 16 pixels, and its top follows
// m_nScrollPos. Example: visible 200 and range 200 give total 400 and thumb 100; at position 100
// the top is content.top + 50.
void CContainerUI::PaintScrollBar(HDC hDC) {
  if (!m_bScrollEnabled || m_nScrollRange <= 0) return;
  const RECT content = ContentRect();
  const int height = content.bottom - content.top;
  const int total = height + m_nScrollRange;
  const int thumb = std::max(16, height * height / std::max(1, total));
  const int top = content.top + (height - thumb) * m_nScrollPos / std::max(1, m_nScrollRange);
  // A 4-pixel strip, 2 pixels in from the content's right edge.
  RECT rc = {content.right - 6, top, content.right - 2, top + thumb};
  CRenderEngine::DrawColor(hDC, rc, 0x80A0A0A0);
}

void CContainerUI::DoEvent(TEventUI& event) {
  // Wheel events are consumed only when there is something to scroll; otherwise they go to the
  // base handler.
  if (event.Type == UIEVENT_SCROLLWHEEL && m_bScrollEnabled && m_nScrollRange > 0) {
    // A positive signed wheel delta in the high word scrolls up one line, any other value down.
    if (static_cast<short>(HIWORD(event.wParam)) > 0) LineUp();
    else LineDown();
    return;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); }))
    return;
  if (wcscmp(pstrName, L"inset") == 0) SetInset(ParseRect(pstrValue));
  else if (wcscmp(pstrName, L"childpadding") == 0) SetChildPadding(_wtoi(pstrValue));
  else if (wcscmp(pstrName, L"mousechild") == 0) SetMouseChildEnabled(ParseBool(pstrValue));
  else if (wcscmp(pstrName, L"vscrollbar") == 0) EnableScrollBar(ParseBool(pstrValue));
  else if (wcscmp(pstrName, L"autodestroy") == 0) SetAutoDestroy(ParseBool(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

// ---------------------------------------------------------------------------------------------

const wchar_t* CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }
LPVOID CVerticalLayoutUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_VERTICALLAYOUT) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  // Children are stacked at the current offset first, because the scroll range needs the stacked
  // height that this returns.
  const int used = StackItems(false, m_nScrollPos);
  const RECT content = ContentRect();
  const int oldPos = m_nScrollPos;
  ApplyScrollRange(used, content.bottom - content.top);
  // If the range shrank below the position, the position was clamped and the layout runs once
  // more; the stacked height does not depend on the offset, so the second pass cannot move it
  // again.
  if (oldPos != m_nScrollPos) SetPos(rc, false);
}

const wchar_t* CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }
LPVOID CHorizontalLayoutUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_HORIZONTALLAYOUT) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  // Horizontal layouts never scroll, so the offset is 0 and the stacked width is ignored.
  StackItems(true, 0);
}

// ---------------------------------------------------------------------------------------------

const wchar_t* CTabLayoutUI::GetClass() const { return L"TabLayoutUI"; }
LPVOID CTabLayoutUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_TABLAYOUT) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

// Decides which page stays visible after an insert: the first visible page when none is selected
// yet (or the one at the selectedid index), a page landing on the selectedid index replaces the
// current one, and any other page is hidden while the current index shifts if the insert is at or
// before it.
bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
  bool added = false;
  if (MarshalAddToUIThread(pControl, [this, pControl, iIndex] { return AddAt(pControl, iIndex); }, added))
    return added;
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  const int index = GetItemIndex(pControl);
  if (m_iCurSel == -1 && pControl->IsVisible() && (m_iInitSel < 0 || m_iInitSel == index)) {
    m_iCurSel = index;
  } else if (m_iInitSel == index && m_iCurSel != -1) {
    m_items[m_iCurSel]->SetVisible(false);
    m_iCurSel = index;
  } else {
    // Example: current 2 with an insert at 1 becomes 3, still the same page.
    if (iIndex <= m_iCurSel) ++m_iCurSel;
    pControl->SetVisible(false);
  }
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  if (MarshalToUIThread([this, pControl, bDoNotDestroy] { Remove(pControl, bDoNotDestroy); })) return true;
  // The index is read before removal, because the child cannot be found afterwards.
  const int index = GetItemIndex(pControl);
  if (!CContainerUI::Remove(pControl, bDoNotDestroy)) return false;
  if (m_iCurSel == index) {
    m_iCurSel = -1;
    // Removing the shown page selects whichever page took its place, or the new last page.
    // Example: 3 pages, removing current 2 selects 1; m_iCurSel is -1 first, so SelectItem does
    // not return early.
    if (GetCount() > 0) SelectItem(std::min(index, GetCount() - 1));
  } else if (m_iCurSel > index) {
    --m_iCurSel;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  if (MarshalToUIThread([this] { RemoveAll(); })) return;
  // Reset before the base empties the list, so m_iCurSel never points past the end.
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

int CTabLayoutUI::GetCurSel() const { return m_iCurSel; }

bool CTabLayoutUI::SelectItem(int iIndex) {
  if (MarshalToUIThread([this, iIndex] { SelectItem(iIndex); })) return true;
  if (iIndex < 0 || iIndex >= GetCount()) return false;
  // Reselecting the current page neither changes visibility nor clears focus.
  if (iIndex == m_iCurSel) return true;
  m_iCurSel = iIndex;
  // Every page's visibility is reset, so only the chosen page is shown.
  for (int i = 0; i < GetCount(); ++i) m_items[i]->SetVisible(i == iIndex);
  NeedParentUpdate();
  // Focus is cleared, since the focused control may sit on a page just hidden.
  if (m_pManager) m_pManager->SetFocus(nullptr);
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) {
  // The page's index is looked up on the window's thread, behind the adds and removes queued before.
  if (MarshalToUIThread([this, pControl] { SelectItem(pControl); })) return true;
  return SelectItem(GetItemIndex(pControl));
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  const RECT content = ContentRect();
  // Only the selected page, if visible, is laid out; hidden pages keep their old positions.
  for (int i = 0; i < GetCount(); ++i)
    if (i == m_iCurSel && m_items[i]->IsVisible()) PlaceInContent(m_items[i], content);
}

void CTabLayoutUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); })) return;
  if (wcscmp(pstrName, L"selectedid") == 0) {
    // selectedid is remembered, so a page added later at that index becomes the selection; it
    // applies at once when enough pages exist.
    m_iInitSel = _wtoi(pstrValue);
    if (m_iInitSel < GetCount()) SelectItem(m_iInitSel);
  }
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
