/*
 * Implements a family of painted controls built on CControlUI: a label that draws padded, styled
 * text, a wrapping text variant, a button with a mouse state machine, a selectable option with
 * group exclusivity, a progress bar and an animated-image player. Each SetAttribute first offers
 * itself to MarshalToUIThread, then handles its own names and passes the rest to its base, so one
 * attribute list configures the whole chain. Buttons keep hot, pushed and captured bits in
 * m_uButtonState from DoEvent, and the paint methods read those bits to pick text colours and
 * state images, falling back to the normal look. The animated image decodes every frame into a
 * TImageInfo up front and steps through them on a manager timer that Schedule rearms after each
 * tick.
 */
#include "duilib/UICommonControls.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include <objidl.h>
using std::max;
using std::min;
#include <gdiplus.h>

namespace DuiLib {

// ---------------------------------------------------------------------------------------------
// Label

CLabelUI::CLabelUI() = default;
const wchar_t* CLabelUI::GetClass() const { return L"LabelUI"; }
// Returns this for the label's own class name and otherwise asks the base, so a query for any
// ancestor's name also succeeds; every control here repeats this chain.
LPVOID CLabelUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_LABEL) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}
void CLabelUI::SetTextStyle(UINT uStyle) { SetAndInvalidate(m_uTextStyle, uStyle); }
void CLabelUI::SetTextColor(DWORD dwTextColor) { SetAndInvalidate(m_dwTextColor, dwTextColor); }
void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) { SetAndInvalidate(m_dwDisabledTextColor, dwTextColor); }
void CLabelUI::SetFont(int index) { SetAndInvalidate(m_iFont, index); }
void CLabelUI::SetTextPadding(RECT rc) { SetAndInvalidate(m_rcTextPadding, rc); }

void CLabelUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  // When MarshalToUIThread takes the call, the lambda reruns SetAttribute later with owned
  // CDuiString copies, because the caller's pointers need not outlive this call.
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); }))
    return;
  const CDuiString name(pstrName);
  // Alignment is matched by substring, so a value containing "center" wins over "right", and a
  // value containing neither word falls back to DT_LEFT.
  if (name == L"align") {
    // All three horizontal flags are cleared first, so exactly one of them stays set.
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (wcsstr(pstrValue, L"center")) m_uTextStyle |= DT_CENTER;
    else if (wcsstr(pstrValue, L"right")) m_uTextStyle |= DT_RIGHT;
    else m_uTextStyle |= DT_LEFT;
    Invalidate();
  } else if (name == L"valign") {
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    if (wcsstr(pstrValue, L"top")) m_uTextStyle |= DT_TOP;
    else if (wcsstr(pstrValue, L"bottom")) m_uTextStyle |= DT_BOTTOM;
    else m_uTextStyle |= DT_VCENTER;
    Invalidate();
  } else if (name == L"wordbreak") {
    // Turning wrapping on removes DT_SINGLELINE and turning it off restores it, so the style never
    // carries both flags.
    if (ParseBool(pstrValue)) m_uTextStyle = (m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK;
    else m_uTextStyle = (m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE;
    Invalidate();
  } else if (name == L"endellipsis") {
    if (ParseBool(pstrValue)) m_uTextStyle |= DT_END_ELLIPSIS;
    else m_uTextStyle &= ~DT_END_ELLIPSIS;
    Invalidate();
  } else if (name == L"font") {
    // _wtoi gives 0 for non-numeric text, so a malformed font attribute selects index 0 rather
    // than the default -1.
    SetFont(_wtoi(pstrValue));
  } else if (name == L"textcolor") {
    SetTextColor(ParseColor(pstrValue));
  } else if (name == L"disabledtextcolor") {
    SetDisabledTextColor(ParseColor(pstrValue));
  } else if (name == L"textpadding") {
    SetTextPadding(ParseRect(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

// Shrinks the item rectangle by the text padding and draws the text in the given colour; each
// PaintText override calls this, so only the colour choice differs between controls. Example: item
// 0,0,100,30 with padding 4,2,4,2 draws into 4,2,96,28.
void CLabelUI::PaintTextColored(HDC hDC, DWORD color) {
  if (m_sText.IsEmpty()) return;
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  UINT style = m_uTextStyle;
  // With wrapping on, the vertical-centre, bottom and single-line flags are stripped, so wrapped
  // text is laid out from the top edge whatever valign says.
  if (style & DT_WORDBREAK) style &= ~(DT_VCENTER | DT_BOTTOM | DT_SINGLELINE);
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, style);
}

void CLabelUI::PaintText(HDC hDC) {
  // A disabled label always uses m_dwDisabledTextColor, whatever its normal colour is.
  PaintTextColored(hDC, IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor);
}

// Text controls default to wrapped, top-left text, unlike the label's single-line, vertically
// centred default.
CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK | DT_LEFT | DT_TOP; }
const wchar_t* CTextUI::GetClass() const { return L"TextUI"; }
LPVOID CTextUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_TEXT) == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

// ---------------------------------------------------------------------------------------------
// Button

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }
const wchar_t* CButtonUI::GetClass() const { return L"ButtonUI"; }
LPVOID CButtonUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_BUTTON) == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}
// Only an enabled button asks for the hand-cursor flag; a disabled one returns no flags.
UINT CButtonUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR_HAND : 0; }

// If the base Activate returns false, no click is sent and the false reaches overrides such as
// COptionUI::Activate, which then do nothing.
bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  if (MarshalToUIThread([this, bEnable] { SetEnabled(bEnable); })) return;
  CControlUI::SetEnabled(bEnable);
  // Disabling clears every state bit, so a button disabled while hovered or mid-press is not left
  // drawn hot or pushed, and the pending release is ignored because CAPTURED is gone.
  if (!bEnable) m_uButtonState = 0;
}

// A press inside an enabled button sets PUSHED and CAPTURED; while captured, moves toggle PUSHED
// as the pointer leaves and re-enters; a release clears both and activates only when it ends
// inside. Example: press, drag out, release outside gives no click.
void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    // A double click is handled as a fresh press, so the second click of a pair still activates on
    // release.
    case UIEVENT_DBLCLICK:
      if (PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // Moves are ignored unless this button captured the press, so dragging onto it with the
      // mouse already down does not push it.
      if (m_uButtonState & UISTATE_CAPTURED) {
        if (PtInRect(&m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
        else m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        // Whether the release lies inside is read before the state is cleared, so nothing needs
        // m_rcItem after Activate returns.
        const bool inside = PtInRect(&m_rcItem, event.ptMouse) != FALSE;
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        // Activate last: the click handler may remove this very button.
        if (inside) Activate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    // The hand cursor is set straight from the system cursor set, with no check of IsEnabled here.
    case UIEVENT_SETCURSOR:
      SetCursor(LoadCursor(nullptr, IDC_HAND));
      return;
    // Every other event type goes to CLabelUI::DoEvent unchanged.
    default:
      CLabelUI::DoEvent(event);
  }
}

void CButtonUI::SetNormalImage(const wchar_t* pStrImage) { SetAndInvalidate(m_sNormalImage, pStrImage); }
void CButtonUI::SetHotImage(const wchar_t* pStrImage) { SetAndInvalidate(m_sHotImage, pStrImage); }
void CButtonUI::SetPushedImage(const wchar_t* pStrImage) { SetAndInvalidate(m_sPushedImage, pStrImage); }
void CButtonUI::SetDisabledImage(const wchar_t* pStrImage) { SetAndInvalidate(m_sDisabledImage, pStrImage); }
void CButtonUI::SetHotTextColor(DWORD dwColor) { SetAndInvalidate(m_dwHotTextColor, dwColor); }
void CButtonUI::SetPushedTextColor(DWORD dwColor) { SetAndInvalidate(m_dwPushedTextColor, dwColor); }

void CButtonUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); }))
    return;
  const CDuiString name(pstrName);
  if (name == L"normalimage") SetNormalImage(pstrValue);
  else if (name == L"hotimage") SetHotImage(pstrValue);
  else if (name == L"pushedimage") SetPushedImage(pstrValue);
  else if (name == L"disabledimage") SetDisabledImage(pstrValue);
  else if (name == L"hottextcolor") SetHotTextColor(ParseColor(pstrValue));
  else if (name == L"pushedtextcolor") SetPushedTextColor(ParseColor(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

// Colour priority is disabled, then pushed, then hot, then normal; a pushed or hot colour of 0
// counts as unset and falls through to the next rule.
void CButtonUI::PaintText(HDC hDC) {
  DWORD color = m_dwTextColor;
  if (!IsEnabled()) color = m_dwDisabledTextColor;
  else if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) color = m_dwPushedTextColor;
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) color = m_dwHotTextColor;
  PaintTextColored(hDC, color);
}

// State images are tried in the same order as the text colours; whenever DrawImage returns false
// the next state is tried, ending at the normal image.
void CButtonUI::PaintStatusImage(HDC hDC) {
  if (!IsEnabled() && DrawImage(hDC, m_sDisabledImage)) return;
  if ((m_uButtonState & UISTATE_PUSHED) && DrawImage(hDC, m_sPushedImage)) return;
  if ((m_uButtonState & UISTATE_HOT) && DrawImage(hDC, m_sHotImage)) return;
  DrawImage(hDC, m_sNormalImage);
}

// ---------------------------------------------------------------------------------------------
// Option

COptionUI::COptionUI() = default;
COptionUI::~COptionUI() = default;
const wchar_t* COptionUI::GetClass() const { return L"OptionUI"; }
LPVOID COptionUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_OPTION) == 0) return this;
  return CButtonUI::GetInterface(pstrName);
}

// Joining a group while selected calls Selected(true, false) to clear the group's other selected
// members without a notification; an empty group name changes nothing else.
void COptionUI::SetGroup(const wchar_t* pStrGroupName) {
  if (MarshalToUIThread([this, s = CDuiString(pStrGroupName)] { SetGroup(s); })) return;
  m_sGroupName = pStrGroupName;
  if (m_bSelected && !m_sGroupName.IsEmpty()) Selected(true, false);
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  if (MarshalToUIThread([this, bSelected, bTriggerEvent] { Selected(bSelected, bTriggerEvent); })) return;
  // Other members are cleared even when this option is already selected, so a group holding two
  // selections is repaired; the early return below then suppresses a duplicate notification.
  if (bSelected && m_pManager && !m_sGroupName.IsEmpty()) {
    for (CControlUI* control : m_pManager->GetOptionGroup(m_sGroupName)) {
      // GetInterface with the option class name filters the group list to options; members that
      // are not options yield null and are skipped.
      auto* other = static_cast<COptionUI*>(control->GetInterface(DUI_CTR_OPTION));
      if (other && other != this && other->m_bSelected) {
        // Other members are changed directly rather than through Selected, so they repaint without
        // recursing back into the group.
        other->m_bSelected = false;
        other->Invalidate();
      }
    }
  }
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  Invalidate();
  // The notification goes out after the state change and repaint request, so a handler reading
  // IsSelected sees the new value.
  if (bTriggerEvent && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
}

// A grouped option only ever selects itself on click, so clicking the selected one changes
// nothing, while an ungrouped option toggles like a checkbox.
bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  if (!m_sGroupName.IsEmpty()) Selected(true);
  else Selected(!m_bSelected);
  return true;
}

void COptionUI::SetSelectedImage(const wchar_t* pStrImage) { SetAndInvalidate(m_sSelectedImage, pStrImage); }
void COptionUI::SetSelectedHotImage(const wchar_t* pStrImage) { SetAndInvalidate(m_sSelectedHotImage, pStrImage); }
void COptionUI::SetSelectedTextColor(DWORD dwTextColor) { SetAndInvalidate(m_dwSelectedTextColor, dwTextColor); }

void COptionUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); }))
    return;
  const CDuiString name(pstrName);
  if (name == L"group") SetGroup(pstrValue);
  else if (name == L"selected") Selected(ParseBool(pstrValue), false);
  else if (name == L"selectedimage") SetSelectedImage(pstrValue);
  else if (name == L"selectedhotimage") SetSelectedHotImage(pstrValue);
  else if (name == L"selectedtextcolor") SetSelectedTextColor(ParseColor(pstrValue));
  else CButtonUI::SetAttribute(pstrName, pstrValue);
}

// A selected option tries its hot-selected image when hovered, then its selected image; if neither
// draws, the button's disabled, pushed, hot, normal chain applies.
void COptionUI::PaintStatusImage(HDC hDC) {
  if (m_bSelected) {
    if ((m_uButtonState & UISTATE_HOT) && DrawImage(hDC, m_sSelectedHotImage)) return;
    if (DrawImage(hDC, m_sSelectedImage)) return;
  }
  CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC) {
  // The selected colour is skipped when it is 0 or the option is disabled, so a disabled selected
  // option shows the disabled colour.
  if (m_bSelected && m_dwSelectedTextColor && IsEnabled()) PaintTextColored(hDC, m_dwSelectedTextColor);
  else CButtonUI::PaintText(hDC);
}

// ---------------------------------------------------------------------------------------------
// Progress

CProgressUI::CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER; }
const wchar_t* CProgressUI::GetClass() const { return L"ProgressUI"; }
LPVOID CProgressUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_PROGRESS) == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}
void CProgressUI::SetHorizontal(bool bHorizontal) { SetAndInvalidate(m_bHorizontal, bHorizontal); }
// Min and max are stored as given; PaintStatusImage draws nothing when max is not above min.
void CProgressUI::SetMinValue(int nMin) { SetAndInvalidate(m_nMin, nMin); }
void CProgressUI::SetMaxValue(int nMax) { SetAndInvalidate(m_nMax, nMax); }
void CProgressUI::SetValue(int nValue) {
  if (MarshalToUIThread([this, nValue] { SetValue(nValue); })) return;
  // An unchanged value skips the repaint.
  if (m_nValue == nValue) return;
  m_nValue = nValue;
  Invalidate();
}
void CProgressUI::SetForeImage(const wchar_t* pStrImage) { SetAndInvalidate(m_sForeImage, pStrImage); }
void CProgressUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); }))
    return;
  const CDuiString name(pstrName);
  if (name == L"foreimage") SetForeImage(pstrValue);
  else if (name == L"hor") SetHorizontal(ParseBool(pstrValue));
  else if (name == L"min") SetMinValue(_wtoi(pstrValue));
  else if (name == L"max") SetMaxValue(_wtoi(pstrValue));
  else if (name == L"value") SetValue(_wtoi(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

// The value is clamped into min..max and turned into a fraction that shortens the item rectangle
// from the right (horizontal) or raises it from the bottom (vertical). Example: min 0, max 200,
// value 50, width 120 gives ratio 0.25 and a 30-pixel fill; value 300 clamps to full.
void CProgressUI::PaintStatusImage(HDC hDC) {
  // This also prevents a division by zero when min equals max.
  if (m_nMax <= m_nMin) return;
  const int value = std::max(m_nMin, std::min(m_nValue, m_nMax));
  const double ratio = static_cast<double>(value - m_nMin) / (m_nMax - m_nMin);
  RECT rc = m_rcItem;
  if (m_bHorizontal) rc.right = rc.left + static_cast<LONG>((m_rcItem.right - m_rcItem.left) * ratio);
  else rc.top = rc.bottom - static_cast<LONG>((m_rcItem.bottom - m_rcItem.top) * ratio);
  // A zero-length fill, such as a value at min, or an empty image name draws nothing.
  if (rc.right <= rc.left || rc.bottom <= rc.top || m_sForeImage.IsEmpty()) return;
  // The filled part is drawn into its own rectangle so that 9-slice corners stay whole.
  RECT paint;
  // The destination stays the whole fill rectangle, and only the dirty overlap is passed as the
  // paint area; with no overlap IntersectRect leaves paint empty.
  IntersectRect(&paint, &rc, &m_rcPaint);
  CRenderEngine::DrawImageString(hDC, m_pManager, rc, paint, m_sForeImage);
}

// ---------------------------------------------------------------------------------------------
// Animated image

struct CGifAnimUI::Frames {
  // Decoded frames owned by this struct and released with CRenderEngine::FreeImage when it is
  // deleted.
  std::vector<TImageInfo*> images;
  // A delay is pushed only together with an image, so the two vectors stay index-aligned even when
  // a frame fails to convert.
  std::vector<UINT> delays;  // milliseconds
  ~Frames() {
    for (TImageInfo* image : images) CRenderEngine::FreeImage(image);
  }
};

namespace {
// Id used to set, kill and recognise this control's frame timer.
constexpr UINT kGifTimerId = 0x6A1F;
}

CGifAnimUI::CGifAnimUI() = default;
CGifAnimUI::~CGifAnimUI() {
  // The frame timer is stopped before the frames are freed.
  if (m_pManager) m_pManager->KillTimer(this, kGifTimerId);
  FreeFrames();
}
const wchar_t* CGifAnimUI::GetClass() const { return L"GifAnimUI"; }
LPVOID CGifAnimUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_GIFANIM) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}
// 0 when nothing is loaded.
UINT CGifAnimUI::GetFrameCount() const { return m_pFrames ? static_cast<UINT>(m_pFrames->images.size()) : 0; }

// The frame index is reset with the list, so a later load starts at frame 0 and the index stays
// within range.
void CGifAnimUI::FreeFrames() {
  delete m_pFrames;
  m_pFrames = nullptr;
  m_nFrame = 0;
}

// Opens the image file through GDI+, renders each frame onto a transparent 32-bit premultiplied
// bitmap of the image's size, converts it to a TImageInfo and records its delay; if the file does
// not open, m_pFrames stays null.
void CGifAnimUI::LoadFrames() {
  FreeFrames();
  // With no image name the old frames are already gone, so the control paints nothing.
  if (m_sBkImage.IsEmpty()) return;
  CRenderEngine::StartGdiplus();
  const CDuiString path = CPaintManagerUI::ResolvePath(m_sBkImage);
  Gdiplus::Image image(path.GetData());
  if (image.GetLastStatus() != Gdiplus::Ok) return;
  auto* frames = new Frames;
  // An image without frame dimensions is treated as a single frame.
  UINT count = 1;
  GUID dimension = Gdiplus::FrameDimensionTime;
  if (image.GetFrameDimensionsCount() > 0) {
    // Only the first frame dimension is read and used for frame selection.
    image.GetFrameDimensionsList(&dimension, 1);
    // max keeps at least one frame even when the count reads 0.
    count = std::max(1u, image.GetFrameCount(&dimension));
  }
  std::vector<BYTE> delayBuffer;
  // The frame-delay property is optional; when it is missing or fails to read, the buffer stays
  // empty and every frame gets the default delay.
  const UINT delaySize = image.GetPropertyItemSize(PropertyTagFrameDelay);
  if (delaySize > 0) {
    delayBuffer.resize(delaySize);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(delayBuffer.data());
    // The item is read into a byte buffer sized by GetPropertyItemSize because a GDI+
    // PropertyItem's value points into the same block, past its header.
    if (image.GetPropertyItem(PropertyTagFrameDelay, delaySize, item) != Gdiplus::Ok) delayBuffer.clear();
  }
  const UINT width = image.GetWidth(), height = image.GetHeight();
  for (UINT i = 0; i < count; ++i) {
    // SelectActiveFrame is skipped for single-frame images.
    if (count > 1) image.SelectActiveFrame(&dimension, i);
    Gdiplus::Bitmap frame(static_cast<INT>(width), static_cast<INT>(height), PixelFormat32bppPARGB);
    {
      // The Graphics object ends at the closing brace, so drawing is finished before the bitmap is
      // converted.
      Gdiplus::Graphics g(&frame);
      g.Clear(Gdiplus::Color(0, 0, 0, 0));
      g.DrawImage(&image, 0, 0, static_cast<INT>(width), static_cast<INT>(height));
    }
    TImageInfo* info = CRenderEngine::ImageFromBitmap(frame);
    // A frame that fails to convert is dropped along with its delay, so the frame count can be
    // lower than the image's.
    if (!info) continue;
    info->bAlpha = true;
    frames->images.push_back(info);
    UINT delay = 100;
    if (!delayBuffer.empty()) {
      auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(delayBuffer.data());
      // GIF delays are 4-byte values in hundredths of a second, hence the factor 10; the length
      // check keeps reads inside the property. Example: a stored 5 gives 50 ms.
      if (item->length >= (i + 1) * 4) delay = static_cast<const UINT*>(item->value)[i] * 10;
    }
    // Delays under 20 ms, including 0, become 100 ms, so a stored 1 (10 ms) plays at 100 ms.
    frames->delays.push_back(delay < 20 ? 100 : delay);
  }
  // The list is published only once fully built.
  m_pFrames = frames;
}

// Kills any pending tick first, then restarts the timer only for autoplay, more than one frame and
// a visible control, using the current frame's delay, so each call replaces the previous schedule.
void CGifAnimUI::Schedule() {
  if (!m_pManager) return;
  m_pManager->KillTimer(this, kGifTimerId);
  if (m_bAutoPlay && m_pFrames && m_pFrames->images.size() > 1 && IsVisible())
    m_pManager->SetTimer(this, kGifTimerId, m_pFrames->delays[m_nFrame]);
}

void CGifAnimUI::SetBkImage(const wchar_t* pStrImage) {
  if (MarshalToUIThread([this, s = CDuiString(pStrImage)] { SetBkImage(s); })) return;
  // The same name with frames already loaded does nothing; the same name with no frames retries
  // the load.
  if (m_sBkImage == pStrImage && m_pFrames) return;
  m_sBkImage = pStrImage;
  LoadFrames();
  Schedule();
  Invalidate();
}

void CGifAnimUI::SetVisible(bool bVisible) {
  if (MarshalToUIThread([this, bVisible] { SetVisible(bVisible); })) return;
  CControlUI::SetVisible(bVisible);
  // Rescheduling after the base call stops the timer while hidden and restarts it when shown
  // again.
  Schedule();
}

void CGifAnimUI::DoInit() {
  // Decodes the frames if an image name is set but nothing was decoded yet, then starts the timer,
  // which Schedule cannot do without a manager.
  if (!m_pFrames && !m_sBkImage.IsEmpty()) LoadFrames();
  Schedule();
}

void CGifAnimUI::DoEvent(TEventUI& event) {
  // Only this control's timer id advances frames; every other event goes to the base.
  if (event.Type == UIEVENT_TIMER && event.wParam == kGifTimerId) {
    if (m_pFrames && !m_pFrames->images.empty()) {
      // Wraps to frame 0 after the last. Example: with 3 frames, frame 2 goes to 0.
      m_nFrame = (m_nFrame + 1) % m_pFrames->images.size();
      Invalidate();
      // Rescheduling on each tick lets every frame run for its own delay.
      Schedule();
    }
    return;
  }
  CControlUI::DoEvent(event);
}

void CGifAnimUI::PaintBkImage(HDC hDC) {
  if (!m_pFrames || m_pFrames->images.empty()) return;
  // m_nFrame stays below the frame count through the modulo step and the reset in FreeFrames.
  const TImageInfo* image = m_pFrames->images[m_nFrame];
  // The whole frame is the source with zero corners, so it is stretched into m_rcItem with no
  // 9-slice.
  const RECT source = {0, 0, image->nX, image->nY}, corners = {0, 0, 0, 0};
  CRenderEngine::DrawImage(hDC, image, m_rcItem, m_rcPaint, source, corners);
}

void CGifAnimUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); })) return;
  // autoplay only sets the flag; it takes effect at the next Schedule, on a show, image change,
  // init or tick.
  if (wcscmp(pstrName, L"autoplay") == 0) m_bAutoPlay = ParseBool(pstrValue);
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
