/*
 * Builds in code, from DuiLib controls set up through attribute strings, a download panel
 * (CDbTaskUI) and a task row (CDlListItem). The panel places floating controls at pixel rectangles
 * and grows from 100 to 200 pixels high when a backup block is added. Labels kept as members are
 * updated later by SetSpeed and SetProgressText, and speeds are formatted by FormatSpeed. Shared
 * style strings and helpers for the two image folders sit in the unnamed namespace.
 */
#include "ui/db_task.h"

#include <cwchar>

#include "core/global_param.h"

using namespace DuiLib;

namespace {

constexpr const wchar_t* kPanelImages = L"skin\\r\\do\\";
constexpr const wchar_t* kRowImages = L"skin\\u\\m\\";

std::wstring PanelImage(const wchar_t* file) { return std::wstring(kPanelImages) + file; }
std::wstring RowImage(const wchar_t* file) { return std::wstring(kRowImages) + file; }

// A control of type T with an attribute list ("name=\"value\" ...").
template <class T>
T* Make(const std::wstring& attributes) {
  // Returned as a raw pointer; each caller adds the control to a container.
  T* control = new T;
  control->ApplyAttributeList(attributes.c_str());
  return control;
}

// The same, floating at `pos` (left, top, right, bottom relative to the parent; 0 for an edge
// given by the width or the height instead).
template <class T>
T* MakeAt(const wchar_t* pos, const std::wstring& attributes) {
  // E.g. pos "20,19,100,37" gives "float=\"true\" pos=\"20,19,100,37\" " followed by the caller's
  // attributes, which are applied after the position.
  T* control = Make<T>(L"float=\"true\" pos=\"" + std::wstring(pos) + L"\" " + attributes);
  return control;
}

std::wstring ProgressLook(const wchar_t* background, const wchar_t* fore, const wchar_t* corner,
                          std::wstring (*path)(const wchar_t*)) {
  // Yields e.g. bkimage="<folder>Progress-bg.png" foreimage="file='<folder>Progress-top.png'
  // corner='3,1,3,1'"; single quotes nest inside the double-quoted value, and `path` picks the
  // folder.
  return L"bkimage=\"" + path(background) + L"\" foreimage=\"file='" + path(fore) + L"' corner='" + corner + L"'\"";
}

const wchar_t* const kSmallText = L"font=\"0\" textcolor=\"#525252\" align=\"left\"";
const wchar_t* const kFolderButton =
    L"font=\"3\" textcolor=\"#525252\" hottextcolor=\"#28C67A\" pushedtextcolor=\"#28C67A\" align=\"left\" "
    L"valign=\"center\"";

}  // namespace

std::wstring FormatSpeed(int64_t bytesPerSecond) {
  wchar_t text[64];
  const double bytes = static_cast<double>(bytesPerSecond);
  // Below 1 MiB the speed is in K, below 1 GiB in M, and otherwise in G, with one decimal: 1536
  // gives "1.5K/s" and 3145728 gives "3.0M/s". A negative value falls into the K branch (-1024
  // gives "-1.0K/s"). The float step loses nothing visible at one decimal.
  if (bytesPerSecond < 1048576) swprintf(text, 64, L"%.1fK/s", static_cast<double>(static_cast<float>(bytes / 1024.0)));
  else if (bytesPerSecond < 1073741824)
    swprintf(text, 64, L"%.1fM/s", static_cast<double>(static_cast<float>(bytes / 1048576.0)));
  else swprintf(text, 64, L"%.1fG/s", static_cast<double>(static_cast<float>(bytes / 1073741824.0)));
  return text;
}

std::wstring TrimTrailingBackslashes(std::wstring folder) {
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// ---------------------------------------------------------------------------------------------
// The task panel

CDbTaskUI::CDbTaskUI() : CDbTaskUI(CGlobalParam::GetInstance()->m_sImageFolder) {}

CDbTaskUI::CDbTaskUI(const std::wstring& imageFolder) {
  // Positions below are absolute within this 640 by 100 box; right edges at 620 leave a 20-pixel
  // margin.
  SetFixedWidth(640);
  SetFixedHeight(100);
  SetAttribute(L"bordersize", L"1");
  SetAttribute(L"bordercolor", L"#ffe5e5e5");
  const std::wstring heading = L"font=\"2\" textcolor=\"#64676A\" align=\"left\"";
  m_pCaptionLabel = MakeAt<CLabelUI>(L"20,19,100,37", heading + L" text=\"正在下载：\"");
  Add(m_pCaptionLabel);
  // endellipsis cuts a long task name at the label's right edge, x 500.
  m_pNameLabel = MakeAt<CLabelUI>(L"100,19,500,37", heading + L" endellipsis=\"true\" name=\"labDownName\"");
  Add(m_pNameLabel);
  m_pDownButton = MakeAt<CButtonUI>(L"597,17,620,40", L"name=\"btnDownPause\" normalimage=\"" +
                                                         PanelImage(L"btnPause-normal.png") + L"\" hotimage=\"" +
                                                         PanelImage(L"btnPause-hot.png") + L"\" pushedimage=\"" +
                                                         PanelImage(L"btnPause-hot.png") + L"\"");
  Add(m_pDownButton);
  m_pProgress = MakeAt<CProgressUI>(
      L"20,50,620,60", L"name=\"prgDown\" " + ProgressLook(L"Progress-bg.png", L"Progress-top.png", L"3,1,3,1", PanelImage));
  Add(m_pProgress);
  // A right edge of 0 leaves the size to the width attribute, here 84 pixels starting at x 20.
  Add(MakeAt<CLabelUI>(L"20,70,0,82", std::wstring(kSmallText) + L" width=\"84\" text=\"镜像存放路径：\""));
  CButtonUI* folder = MakeAt<CButtonUI>(L"104,68,0,84", std::wstring(kFolderButton) + L" name=\"btnDownFolder\" width=\"140\"");
  // This button is not kept in a member, so the panel cannot change its folder text later.
  folder->SetText(TrimTrailingBackslashes(imageFolder).c_str());
  Add(folder);
  m_pSpeedCaption = MakeAt<CLabelUI>(L"260,70,0,82", std::wstring(kSmallText) + L" width=\"60\" text=\"下载速度：\"");
  Add(m_pSpeedCaption);
  m_pSpeedLabel = MakeAt<CLabelUI>(L"320,70,0,82", std::wstring(kSmallText) + L" width=\"120\" name=\"labDownSpeed\"");
  Add(m_pSpeedLabel);
  m_pTotalCaption = MakeAt<CLabelUI>(L"388,70,436,82", std::wstring(kSmallText) + L" text=\"总大小：\"");
  Add(m_pTotalCaption);
  m_pTotalLabel = MakeAt<CLabelUI>(L"436,70,546,82", std::wstring(kSmallText) + L" name=\"labDownTotal\"");
  Add(m_pTotalLabel);
  m_pDoneCaption = MakeAt<CLabelUI>(L"525,70,587,82", std::wstring(kSmallText) + L" text=\"已下载：\"");
  Add(m_pDoneCaption);
  m_pPercentLabel = MakeAt<CLabelUI>(L"573,70,640,82", std::wstring(kSmallText) + L" name=\"labDownPercent\"");
  Add(m_pPercentLabel);
}

CDbTaskUI::~CDbTaskUI() = default;
const wchar_t* CDbTaskUI::GetClass() const { return L"DbTaskUI"; }

LPVOID CDbTaskUI::GetInterface(const wchar_t* pstrName) {
  // Lets a caller that holds a plain control get this panel by asking for "DbTaskUI"; any other
  // name goes to the container.
  if (wcscmp(pstrName, L"DbTaskUI") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CDbTaskUI::AddBackupBlock(const std::wstring& folder) {
  // When MarshalToUIThread returns true, it has taken a lambda that repeats this call with its own
  // copy of `folder`, and this call returns; otherwise the block is built here.
  if (MarshalToUIThread([this, folder] { AddBackupBlock(folder); })) return;
  const std::wstring shown = TrimTrailingBackslashes(folder);
  if (m_bBackupBlock) {
    // A second backup (after going back to the first step) only changes the folder.
    m_pBackupFolderButton->SetText(shown.c_str());
    return;
  }
  m_bBackupBlock = true;
  // The block is built only once; the height doubles so that the block fits under the first 100
  // pixels, starting with the separator at y 99.
  SetFixedHeight(200);
  Add(MakeAt<CControlUI>(L"20,99,620,100", L"bkcolor=\"#FFEBEBEB\""));
  // m_pCaptionLabel now points to the backup caption; the download caption stays in the panel but
  // is no longer reachable through this member.
  m_pCaptionLabel = MakeAt<CLabelUI>(L"20,119,100,137",
                                     L"font=\"2\" textcolor=\"#64676A\" align=\"left\" text=\"备份进度\" name=\"labBkpCaption\"");
  Add(m_pCaptionLabel);
  m_pBackupProgress = MakeAt<CProgressUI>(
      L"20,150,620,160", L"name=\"prgBackup\" " + ProgressLook(L"Progress-bg.png", L"Progress-top.png", L"3,1,3,1", PanelImage));
  Add(m_pBackupProgress);
  Add(MakeAt<CLabelUI>(L"20,170,0,187", std::wstring(kSmallText) + L" width=\"84\" valign=\"top\" text=\"备份数据路径：\""));
  m_pBackupFolderButton = MakeAt<CButtonUI>(L"104,168,320,189", std::wstring(kFolderButton) + L" name=\"btnBkpFolder\"");
  m_pBackupFolderButton->SetText(shown.c_str());
  Add(m_pBackupFolderButton);
  // Right-aligned from the folder button's end: a percentage sits at the right edge as before,
  // and the longer end of an incomplete backup fits.
  m_pBackupPercentLabel = MakeAt<CLabelUI>(L"330,168,620,189",
                                           L"font=\"0\" textcolor=\"#525252\" align=\"right\" valign=\"center\" "
                                           L"endellipsis=\"true\" name=\"labBkpPercent\"");
  Add(m_pBackupPercentLabel);
}

void CDbTaskUI::SetSpeed(int64_t bytesPerSecond) {
  // Unlike AddBackupBlock, this does not go through MarshalToUIThread.
  if (m_pSpeedLabel) m_pSpeedLabel->SetText(FormatSpeed(bytesPerSecond).c_str());
}

// ---------------------------------------------------------------------------------------------
// A task row

CDlListItem::CDlListItem(const std::wstring& name, int64_t size, DownloadTaskRecord* record, bool showCancel)
    : m_pRecord(record) {
  // The row is 77 pixels high; its floating divider sits at y 76.
  SetAttribute(L"height", L"77");
  const std::wstring text = L"font=\"0\" textcolor=\"#64676A\"";
  auto* outer = new CVerticalLayoutUI;
  outer->Add(Make<CControlUI>(L"height=\"12\""));
  auto* line = Make<CHorizontalLayoutUI>(L"");
  line->Add(Make<CControlUI>(L"width=\"18\""));
  line->Add(Make<CControlUI>(L"width=\"27\" height=\"30\" bkimage=\"" + RowImage(L"icon-gho.png") + L"\""));
  line->Add(Make<CControlUI>(L"width=\"12\""));
  auto* column = Make<CVerticalLayoutUI>(L"width=\"366\"");
  line->Add(column);
  outer->Add(line);

  auto* title = Make<CHorizontalLayoutUI>(L"height=\"14\"");
  m_pNameLabel = Make<CLabelUI>(L"align=\"left\" font=\"1\" textcolor=\"#64676A\" name=\"labTaskName\"");
  m_pNameLabel->SetText(name.c_str());
  title->Add(m_pNameLabel);
  // Without showCancel, no cancel button is created for the row.
  if (showCancel) {
    m_pCancelButton = Make<CButtonUI>(L"name=\"btnDelTask\" width=\"24\" " + text +
                                      L" hottextcolor=\"#28C67A\" pushedtextcolor=\"#28C67A\" text=\"取消\"");
    title->Add(m_pCancelButton);
  }
  column->Add(title);
  column->Add(Make<CControlUI>(L"height=\"12\""));
  m_pProgress = Make<CProgressUI>(L"name=\"prgTask\" height=\"6\" " +
                                  ProgressLook(L"Progress6-bg.png", L"Progress6-top.png", L"2,1,2,1", RowImage));
  m_pProgress->SetMinValue(0);
  // The range 0 to 100 makes the bar's value a plain percentage.
  m_pProgress->SetMaxValue(100);
  m_pProgress->SetValue(0);
  column->Add(m_pProgress);
  column->Add(Make<CControlUI>(L"height=\"10\""));
  auto* figures = Make<CHorizontalLayoutUI>(L"height=\"12\"");
  figures->Add(Make<CLabelUI>(text + L" width=\"60\" text=\"下载速度：\""));
  m_pSpeedLabel = Make<CLabelUI>(text + L" width=\"130\" text=\"0.0K/s\" name=\"labTaskSpeed\"");
  figures->Add(m_pSpeedLabel);
  figures->Add(Make<CLabelUI>(text + L" width=\"36\" text=\"大小：\""));
  wchar_t sizeText[64];
  // Size in GiB with one decimal, e.g. 4831838208 bytes gives "4.5G"; sizes under about 51 MiB
  // show "0.0G".
  swprintf(sizeText, 64, L"%.1fG", static_cast<double>(size) / 1073741824.0);
  m_pSizeLabel = Make<CLabelUI>(text + L" name=\"labTaskSize\"");
  m_pSizeLabel->SetText(sizeText);
  figures->Add(m_pSizeLabel);
  // Starts with the same waiting text that SetProgressText shows for a negative percent.
  m_pPercentLabel = Make<CLabelUI>(text + L" width=\"80\" align=\"right\" text=\"等待\" name=\"labTaskPercent\"");
  figures->Add(m_pPercentLabel);
  column->Add(figures);
  Add(outer);
  Add(Make<CControlUI>(L"float=\"true\" pos=\"18,76,0,0\" width=\"405\" height=\"1\" bkimage=\"" +
                       RowImage(L"line405_1.png") + L"\""));
}

CDlListItem::~CDlListItem() = default;
const wchar_t* CDlListItem::GetClass() const { return L"DlListItem"; }

void CDlListItem::SetSpeed(int64_t bytesPerSecond) {
  if (m_pSpeedLabel) m_pSpeedLabel->SetText(FormatSpeed(bytesPerSecond).c_str());
}

void CDlListItem::SetProgressText(float percent) {
  if (!m_pPercentLabel) return;
  // A negative percent means the task is still waiting, e.g. -1 shows the waiting text.
  if (percent < 0) {
    m_pPercentLabel->SetText(L"等待");
    return;
  }
  wchar_t text[32];
  // The cast truncates, so 99.9 shows 99 and 100 appears only at a full 100.0.
  swprintf(text, 32, L"已下载：%d%%", static_cast<int>(percent));
  m_pPercentLabel->SetText(text);
}
