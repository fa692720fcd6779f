/*
 * Builds in code the image-list rows of the choice page and of the re-select box, and the list
 * that selects them. Both row kinds derive from COsListItemBase, which holds the row's
 * DownloadTaskRecord pointer and option, paints the background and keeps the selected look.
 * COsListUI::SelectItem and a row's SetSelectedLook call each other: the list sets its current
 * index before asking the row, so the row's call back into the list stops at the same-index check.
 * Every selection call is first offered to MarshalToUIThread, and when it takes the call, the call
 * returns true without doing any work here.
 */
#include "ui/os_list.h"

#include <cwchar>

using namespace DuiLib;

namespace {

// Both folders end in a backslash because ImagePath simply appends the file name.
constexpr const wchar_t* kChoiceImages = L"skin\\r\\so\\";
constexpr const wchar_t* kReselectImages = L"skin\\r\\do\\";
constexpr DWORD kLabelColour = 0x64676A;
constexpr DWORD kSelectedColour = 0x17AD65;
constexpr DWORD kGrayColour = 0xFF9CA4AB;
// Only rows derived from COsListItemBase answer this interface name; AsOsItem uses it to tell them
// apart from other list items.
constexpr const wchar_t* kItemInterface = L"OsListItem";

std::wstring ImagePath(const wchar_t* folder, const wchar_t* file) { return std::wstring(folder) + file; }

// A child placed by its offset from the row's corner, with a fixed size (0: the rest of the row).
template <class T>
T* Floating(T* control, int x, int y, int width, int height) {
  control->SetFloat(true);
  control->SetFixedXY(SIZE{x, y});
  // A width or height of 0 leaves that dimension unset, so it is not fixed.
  if (width > 0) control->SetFixedWidth(width);
  if (height > 0) control->SetFixedHeight(height);
  return control;
}

CLabelUI* MakeLabel(int x, int y, int width, int height, int font, DWORD colour, const wchar_t* align,
                    const std::wstring& text) {
  CLabelUI* label = Floating(new CLabelUI, x, y, width, height);
  label->SetFont(font);
  label->SetTextColor(colour);
  label->SetAttribute(L"align", align);
  label->SetText(text.c_str());
  return label;
}

// The separator line along a row's foot, from its corners.
CControlUI* MakeSeparator(int left, int top, int right, int bottom) {
  CControlUI* line = Floating(new CControlUI, left, top, right - left, bottom - top);
  line->SetBkImage(ImagePath(kChoiceImages, L"Line616_1.png").c_str());
  return line;
}

COsListItemBase* AsOsItem(CControlUI* control) {
  // Null when given null or when the control is not one of these rows.
  return control ? static_cast<COsListItemBase*>(control->GetInterface(kItemInterface)) : nullptr;
}

}  // namespace

std::wstring FormatImageSize(int64_t bytes) {
  wchar_t text[64];
  // The size is divided by 1073741824 (1024 cubed) in double precision: 4294967296 bytes give
  // "4.00GB".
  swprintf(text, 64, L"%.2fGB", static_cast<double>(bytes) / 1073741824.0);
  return text;
}

// ---------------------------------------------------------------------------------------------
// The list

COsListUI::~COsListUI() = default;
const wchar_t* COsListUI::GetClass() const { return L"OsListUI"; }

LPVOID COsListUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, L"OsList") == 0) return this;
  return CListUI::GetInterface(pstrName);
}

void COsListUI::DoEvent(TEventUI& event) { CListUI::DoEvent(event); }

bool COsListUI::SelectItem(int iIndex, bool bTakeFocus) {
  // The lambda repeats this same call, including bTakeFocus.
  if (MarshalToUIThread([this, iIndex, bTakeFocus] { SelectItem(iIndex, bTakeFocus); })) return true;
  // Choosing the current index again changes nothing, and the row's own call back into the list
  // relies on this check to stop.
  if (iIndex == m_iCurSel) return true;
  const int old = m_iCurSel;
  if (CControlUI* current = GetItemAt(m_iCurSel)) {
    // Rows derived from COsListItemBase are unselected through their look, so the option and label
    // colours follow; other list items use the standard Select.
    if (COsListItemBase* row = AsOsItem(current)) row->SetSelectedLook(false);
    else if (auto* item = static_cast<IListItemUI*>(current->GetInterface(DUI_CTR_LISTITEM))) item->Select(false);
    // The old selection is cleared only when a control exists at the current index.
    m_iCurSel = -1;
  }
  CControlUI* control = iIndex >= 0 ? GetItemAt(iIndex) : nullptr;
  // A negative or out-of-range index leaves the list with no selection and returns false.
  if (!control) return false;
  m_iCurSel = iIndex;  // first: the row's look asks its owner back
  COsListItemBase* row = AsOsItem(control);
  auto* item = static_cast<IListItemUI*>(control->GetInterface(DUI_CTR_LISTITEM));
  // A row refuses selection when it is disabled; a control that is neither kind of row counts as
  // refused.
  const bool accepted = row ? row->SetSelectedLook(true) : (item && item->Select(true));
  if (!accepted) {
    // On refusal the list keeps no selection, and no "itemselect" is sent.
    m_iCurSel = -1;
    return false;
  }
  EnsureVisible(iIndex);
  if (bTakeFocus) control->SetFocus();
  // `old` is -1 when no row was selected before.
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, iIndex, old);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Shared row behaviour

LPVOID COsListItemBase::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, kItemInterface) == 0) return this;
  return CListContainerElementUI::GetInterface(pstrName);
}

void COsListItemBase::SetRecord(DownloadTaskRecord* record) { m_pRecord = record; }
DownloadTaskRecord* COsListItemBase::GetRecord() const { return m_pRecord; }

bool COsListItemBase::Select(bool bSelect) {
  if (MarshalToUIThread([this, bSelect] { Select(bSelect); })) return true;
  // Selection requested by the list takes the same path as a press on the row.
  return SetSelectedLook(bSelect);
}

bool COsListItemBase::SetSelectedLook(bool selected) {
  if (MarshalToUIThread([this, selected] { SetSelectedLook(selected); })) return true;
  // A disabled row refuses both selecting and unselecting.
  if (!IsEnabled()) return false;
  // Asking for the state the row already has succeeds without repainting or calling the list.
  if (selected == m_bSelected) return true;
  m_bSelected = selected;
  // Only selecting reports to the list; SelectItem then unselects the previously selected row.
  // When the list itself started this call, it already holds this index, so the call returns at
  // once.
  if (selected && m_pOwner) m_pOwner->SelectItem(m_iIndex, false);
  if (m_pOption) m_pOption->Selected(selected);
  ApplySelectedColours(selected);
  Invalidate();
  return true;
}

// The given rectangle is ignored; PaintItem works from the row's own m_rcItem.
void COsListItemBase::DrawItemBk(HDC hDC, const RECT&) { PaintItem(hDC); }

void COsListItemBase::PaintItem(HDC hDC) {
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  if (!info) return;
  const bool hot = IsHot();
  const bool enabled = IsEnabled();
  DWORD colour = 0;
  // With alternating backgrounds, only even rows get the base colour.
  if (!info->bAlternateBk || m_iIndex % 2 == 0) colour = info->dwBkColor;
  if (m_bSelected) colour = info->dwSelectedBkColor;
  if (hot) colour = info->dwHotBkColor;
  // Later assignments win, so the colour order is disabled, then hot, then selected, then base; a
  // colour of 0 paints nothing.
  if (!enabled) colour = info->dwDisabledBkColor;
  if (colour != 0) {
    RECT rc;
    if (IntersectRect(&rc, &m_rcItem, &m_rcPaint)) CRenderEngine::DrawColor(hDC, rc, colour);
  }
  bool drawn = false;
  // The first image that draws wins, checked in order: disabled, selected, hot, then the plain
  // background.
  if (!enabled) drawn = DrawImage(hDC, info->sDisabledImage);
  if (!drawn && m_bSelected) drawn = DrawImage(hDC, info->sSelectedImage);
  if (!drawn && hot) drawn = DrawImage(hDC, info->sHotImage);
  if (!drawn) drawn = DrawImage(hDC, info->sBkImage);
  // The separator line is drawn only when no image was drawn, along the row's last pixel row.
  if (!drawn && info->dwLineColor != 0) {
    const RECT line = {m_rcItem.left, m_rcItem.bottom - 1, m_rcItem.right, m_rcItem.bottom - 1};
    CRenderEngine::DrawLine(hDC, line, 1, info->dwLineColor);
  }
}

// ---------------------------------------------------------------------------------------------
// Choice-page row

COsListItem1::COsListItem1(const std::wstring& name, const std::wstring& fileTime, int64_t size,
                           const std::wstring& fourth, int state, DownloadTaskRecord* record) {
  m_pRecord = record;
  SetFixedHeight(70);
  m_pOption = Floating(new COptionUI, 21, 25, 18, 18);
  m_pOption->SetSelectedImage(ImagePath(kChoiceImages, L"Selected.png").c_str());
  m_pOption->SetNormalImage(ImagePath(kChoiceImages, L"Unselected.png").c_str());
  // The option ignores the mouse, so a press on it reaches the row's DoEvent and selects the whole
  // row.
  m_pOption->SetMouseEnabled(false);
  Add(m_pOption);
  m_pNameLabel = MakeLabel(59, 14, 300, 18, 2, kLabelColour, L"left", name);
  Add(m_pNameLabel);
  m_pTimeLabel = MakeLabel(59, 40, 140, 12, 0, kLabelColour, L"left", L"更新时间：" + fileTime);
  Add(m_pTimeLabel);
  m_pSizeLabel = MakeLabel(204, 40, 80, 12, 0, kLabelColour, L"left", L"大小：" + FormatImageSize(size));
  Add(m_pSizeLabel);
  m_pFourthLabel = MakeLabel(295, 40, 150, 12, 0, kLabelColour, L"left", fourth);
  Add(m_pFourthLabel);
  // The badge is added hidden, with no size yet; SetStatus below gives it its place and image.
  m_pStatusImage = Floating(new CControlUI, 0, 0, 0, 0);
  m_pStatusImage->SetVisible(false);
  Add(m_pStatusImage);
  SetStatus(state);
  Add(MakeSeparator(21, 69, 637, 70));
  Invalidate();
}

COsListItem1::~COsListItem1() = default;
const wchar_t* COsListItem1::GetClass() const { return L"OsListItem1"; }

void COsListItem1::SetStatus(int state) {
  const wchar_t* image = nullptr;
  int x = 0, width = 0;
  switch (state) {
    case DownloadTaskRecord::kNothing:
    case DownloadTaskRecord::kDownloading:
      m_pStatusImage->SetVisible(false);
      return;
    case DownloadTaskRecord::kRecommended:
      image = L"Status-recommend.png";
      // Both badges end at x = 620: 449 + 171 for the recommended badge and 489 + 131 for the
      // downloaded one.
      x = 449;
      width = 171;
      break;
    case DownloadTaskRecord::kPresent:
      image = L"Status-completed.png";
      x = 489;
      width = 131;
      break;
    default:
      // An unknown state leaves the badge as it was.
      return;
  }
  m_pStatusImage->SetFixedXY(SIZE{x, 24});
  m_pStatusImage->SetFixedWidth(width);
  m_pStatusImage->SetFixedHeight(20);
  m_pStatusImage->SetBkImage(ImagePath(kChoiceImages, image).c_str());
  m_pStatusImage->SetVisible(false);
  m_pStatusImage->SetVisible(true);
}

void COsListItem1::ApplySelectedColours(bool selected) {
  const DWORD colour = selected ? kSelectedColour : kLabelColour;
  // All four labels take the same colour, so the whole row's text turns green while it is
  // selected.
  for (CLabelUI* label : {m_pNameLabel, m_pTimeLabel, m_pSizeLabel, m_pFourthLabel}) label->SetTextColor(colour);
}

void COsListItem1::DoEvent(TEventUI& event) {
  // Disabled rows fall through to the base handling.
  if ((event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_RBUTTONDOWN) && IsEnabled()) {
    SetSelectedLook(true);
    Invalidate();
    // The press is not passed on to CListContainerElementUI.
    return;
  }
  CListContainerElementUI::DoEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Re-select row

COsListItem2::COsListItem2(const std::wstring& name, int64_t size, int state, DownloadTaskRecord* record) {
  m_pRecord = record;
  SetFixedHeight(49);
  m_pOption = Floating(new COptionUI, 20, 18, 13, 13);
  m_pOption->SetSelectedImage(ImagePath(kReselectImages, L"optSelected.png").c_str());
  m_pOption->SetHotImage(ImagePath(kReselectImages, L"optUnselected.png").c_str());
  m_pOption->SetNormalImage(ImagePath(kReselectImages, L"optUnselected-gray.png").c_str());
  // All options of group "osl2" share one group, so selecting one unselects the others.
  m_pOption->SetGroup(L"osl2");
  Add(m_pOption);
  m_pNameLabel = MakeLabel(43, 17, 300, 16, 1, kLabelColour, L"left", name);
  Add(m_pNameLabel);
  m_pSizeLabel = MakeLabel(278, 17, 60, 16, 1, kGrayColour, L"center", FormatImageSize(size));
  Add(m_pSizeLabel);
  m_pStatusLabel = MakeLabel(350, 17, 72, 14, 1, kGrayColour, L"center", L"");
  Add(m_pStatusLabel);
  m_pFolderButton = Floating(new CButtonUI, 443, 11, 26, 26);
  // The name lets the owner's notification handling recognise the folder button among the row's
  // controls.
  m_pFolderButton->SetName(L"btnFolder");
  m_pFolderButton->SetFont(1);
  m_pFolderButton->SetTextColor(kGrayColour);
  m_pFolderButton->SetAttribute(L"align", L"center");
  m_pFolderButton->SetDisabledImage(L"");
  m_pFolderButton->SetNormalImage(ImagePath(kReselectImages, L"BtnFolder-normal.png").c_str());
  m_pFolderButton->SetHotImage(ImagePath(kReselectImages, L"BtnFolder-hot.png").c_str());
  m_pFolderButton->SetPushedImage(ImagePath(kReselectImages, L"BtnFolder-hot.png").c_str());
  Add(m_pFolderButton);
  SetStatus(state);
  Add(MakeSeparator(20, 48, 480, 49));
  Invalidate();
}

COsListItem2::~COsListItem2() = default;
const wchar_t* COsListItem2::GetClass() const { return L"OsListItem2"; }

void COsListItem2::SetStatus(int state) {
  // The state is stored before the switch, so even an unknown value is kept and later read by
  // SetProgress and GetStatusValue.
  m_nStatus = state;
  const std::wstring folderImage = ImagePath(kReselectImages, L"BtnFolder-normal.png");
  switch (state) {
    case DownloadTaskRecord::kNothing:
    case DownloadTaskRecord::kRecommended:
      m_pStatusLabel->SetText(L"- -");
      m_pFolderButton->SetText(L"- -");
      // Removing the normal image and disabling the button leaves only the "- -" text in its
      // place.
      m_pFolderButton->SetNormalImage(L"");
      m_pFolderButton->SetEnabled(false);
      break;
    case DownloadTaskRecord::kDownloading:
    case DownloadTaskRecord::kPresent:
      // A downloading row starts at "已下00%"; SetProgress replaces the number later.
      m_pStatusLabel->SetText(state == DownloadTaskRecord::kDownloading ? L"已下00%" : L"下载完成");
      m_pFolderButton->SetText(L"");
      m_pFolderButton->SetNormalImage(folderImage.c_str());
      m_pFolderButton->SetEnabled(true);
      break;
    default:
      break;
  }
}

void COsListItem2::SetProgress(int percent) {
  // A finished row keeps its completed text. Every other state, even one showing "- -", takes the
  // progress text.
  if (m_nStatus == DownloadTaskRecord::kPresent) return;
  wchar_t text[32];
  // The width of 2 pads single digits: 5 gives " 5"; 100 still prints in full.
  swprintf(text, 32, L"已下%2d%%", percent);
  m_pStatusLabel->SetText(text);
}

void COsListItem2::DoEvent(TEventUI& event) {
  // Dropping presses here leaves the option, which handles its own clicks, as the only way to
  // select the row.
  if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_RBUTTONDOWN) return;
  CListContainerElementUI::DoEvent(event);
}
