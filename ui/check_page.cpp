/*
 * Drives the reinstall module's check page. FindControls caches the page's controls once. Reset,
 * CheckDone and the Show* methods then queue their control changes onto the UI thread through
 * OnUIThread. OnUIThread hands the queued work only a weak pointer to a shared slot holding this
 * page, so work that runs after the page is destroyed finds the slot expired and does nothing.
 * Notify handles the page's clicks and backup options, and OnCheckNext stores the backup mask and
 * the chosen install drive, reports two points and moves the module to step 1.
 */
#include "ui/check_page.h"

#include <cwchar>

#include "core/files.h"
#include "core/global_param.h"
#include "core/handle.h"
#include "engine/install_session.h"
#include "stats/sender.h"
#include "ui/msg_box.h"
#include "ui/reinstall_module.h"
#include "ui/xml_wnd.h"

using DuiLib::CButtonUI;
using DuiLib::CComboUI;
using DuiLib::CControlUI;
using DuiLib::CLabelUI;
using DuiLib::COptionUI;
using DuiLib::TNotifyUI;

namespace {

// The four single backup options that optBkAll mirrors; besides optBkAll, these are the only
// selection changes Notify accepts.
constexpr const wchar_t* kBackupOptions[] = {L"optBkDesktop", L"optBkQQ", L"optBkFavorite", L"optBkDocument"};
constexpr const wchar_t* kEllipsis = L"...";

template <class T>
T* Find(DuiLib::CPaintManagerUI* pm, const wchar_t* name) {
  return static_cast<T*>(pm->FindControl(name));
}

// A missing option reads as unselected.
bool IsSelected(DuiLib::CPaintManagerUI* pm, const wchar_t* name) {
  const COptionUI* option = Find<COptionUI>(pm, name);
  return option && option->IsSelected();
}

std::wstring Format(const wchar_t* format, double value) {
  wchar_t text[64];
  swprintf(text, 64, format, value);
  return text;
}

// Drops the last character of a text (both halves of a surrogate pair).
void DropLastCharacter(std::wstring& text) {
  if (text.empty()) return;
  const wchar_t last = text.back();
  text.pop_back();
  if (last >= 0xDC00 && last <= 0xDFFF && !text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
    text.pop_back();
}

}  // namespace

// m_browse starts as BrowseForFolder and is the function OnBackupFolder calls. m_self is the
// shared slot whose weak copies OnUIThread hands to queued work.
CCheckPage::CCheckPage(CReinstallModule* module, HWND* window, DuiLib::CPaintManagerUI* pm,
                       CInstallSession* controller)
    : m_pController(controller),
      m_pModule(module),
      m_pWindow(window),
      m_pPaintManager(pm),
      m_browse(BrowseForFolder),
      m_self(std::make_shared<CCheckPage*>(this)) {}

// Destroying m_self here expires the weak copies held by queued work; the shown code takes no
// other strong copy.
CCheckPage::~CCheckPage() = default;

// Controls missing from the skin stay null, and every later use checks for null. The backup
// button's label is filled from the controller's folder.
void CCheckPage::FindControls() {
  m_pHardTitle = Find<CControlUI>(m_pPaintManager, L"labHardTitle");
  m_pSoftTitle = Find<CControlUI>(m_pPaintManager, L"labSoftTitle");
  m_pSysDiskTitle = Find<CControlUI>(m_pPaintManager, L"labSysDiskTitle");
  m_pNetTitle = Find<CControlUI>(m_pPaintManager, L"labNetTitle");
  m_pNetImage = Find<CControlUI>(m_pPaintManager, L"imgCheckNet");
  m_pCheckHard = Find<CLabelUI>(m_pPaintManager, L"labCheckHard");
  m_pCheckSoft = Find<CLabelUI>(m_pPaintManager, L"labCheckSoft");
  m_pSysDisk = Find<CLabelUI>(m_pPaintManager, L"labSysDisk");
  m_pInsDisk = Find<CComboUI>(m_pPaintManager, L"cbInsDisk");
  m_pCheckNet = Find<CLabelUI>(m_pPaintManager, L"labCheckNet");
  m_pCheckNext = Find<CButtonUI>(m_pPaintManager, L"btnCheckNext");
  SetBackupPathLabel(m_pController->GetBackupFolder());
}

void CCheckPage::OnUIThread(std::function<void(CCheckPage&)> work) {
  std::weak_ptr<CCheckPage*> self = m_self;
  // The lock succeeds only while the page still exists, and the work then receives the page
  // itself.
  m_pPaintManager->RunOnUIThread(nullptr, [self, work] {
    if (std::shared_ptr<CCheckPage*> page = self.lock()) work(**page);
  });
}

// --- the check view ----------------------------------------------------------------------------

void CCheckPage::Reset() {
  // The flag is cleared at once, while hiding the controls waits for the UI thread.
  m_bCheckDone = false;
  OnUIThread([](CCheckPage& page) {
    for (CControlUI* c : {static_cast<CControlUI*>(page.m_pCheckHard), static_cast<CControlUI*>(page.m_pCheckSoft),
                          static_cast<CControlUI*>(page.m_pCheckNet), static_cast<CControlUI*>(page.m_pSysDisk),
                          page.m_pNetImage})
      if (c) c->SetVisible(false);
    if (page.m_pInsDisk) {
      // Emptying the combo keeps a second check from appending the drives again.
      page.m_pInsDisk->RemoveAll();
      page.m_pInsDisk->SetVisible(false);
    }
    if (page.m_pCheckNext) page.m_pCheckNext->SetEnabled(false);
  });
}

void CCheckPage::ShowSoftware(const std::wstring& osText) {
  OnUIThread([osText](CCheckPage& page) {
    if (!page.m_pCheckSoft) return;
    page.m_pCheckSoft->SetText(osText.c_str());
    page.m_pCheckSoft->SetVisible(true);
  });
}

void CCheckPage::ShowHardware(const std::wstring& bootText) {
  OnUIThread([bootText](CCheckPage& page) {
    if (!page.m_pCheckHard) return;
    page.m_pCheckHard->SetText(bootText.c_str());
    page.m_pCheckHard->SetVisible(true);
  });
}

void CCheckPage::ShowSystemDisks(wchar_t systemLetter, std::vector<DriveInfo> drives) {
  OnUIThread([systemLetter, drives = std::move(drives)](CCheckPage& page) {
    if (page.m_pSysDisk) {
      wchar_t text[32];
      swprintf(text, 32, L"当前系统盘符：%lc盘", systemLetter);
      page.m_pSysDisk->SetText(text);
      page.m_pSysDisk->SetVisible(true);
    }
    if (!page.m_pInsDisk) return;
    page.m_pInsDisk->SetVisible(true);
    int index = 0;
    for (const DriveInfo& drive : drives) {
      // A drive with an empty root is skipped without advancing index, so index stays equal to the
      // combo position. For example, drives C (system), "" and D give items C at 0 and D at 1,
      // with C selected; if several drives are marked as system, the last one wins.
      if (drive.root.empty()) continue;
      auto* item = new DuiLib::CListLabelElementUI;
      wchar_t text[16];
      swprintf(text, 16, L"%lc盘", drive.root[0]);
      item->SetText(text);
      page.m_pInsDisk->Add(item);
      if (drive.isSystem) page.m_pInsDisk->SelectItem(index, false);
      ++index;
    }
  });
}

void CCheckPage::ShowNetwork(bool connected) {
  OnUIThread([connected](CCheckPage& page) {
    if (page.m_pCheckNet) page.m_pCheckNet->SetText(connected ? L"网络已连接" : L"网络连接失败");
    // The network image is shown only on failure.
    if (page.m_pNetImage) page.m_pNetImage->SetVisible(!connected);
    if (page.m_pCheckNet) page.m_pCheckNet->SetVisible(true);
  });
}

// Next is enabled through the queue, but m_bCheckDone is set immediately on the calling thread.
void CCheckPage::CheckDone() {
  OnUIThread([](CCheckPage& page) {
    if (page.m_pCheckNext) page.m_pCheckNext->SetEnabled(true);
  });
  m_bCheckDone = true;
}

// Reading through the pointer returns the window handle current at the time of the call.
HWND CCheckPage::FrameWindow() { return *m_pWindow; }

// --- the page's own work (UI thread) -----------------------------------------------------------

bool CCheckPage::Notify(TNotifyUI& msg) {
  const DuiLib::CDuiString name = msg.pSender->GetName();
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0) {
    if (name == L"btnCheck") {
      m_pController->StartSysCheck();
      return true;
    }
    if (name == L"btnCheckNext") {
      OnCheckNext();
      return true;
    }
    if (name == L"btnBkDir") {
      OnBackupFolder();
      return true;
    }
    return false;
  }
  if (wcscmp(msg.sType, DUI_MSGTYPE_SELECTCHANGED) == 0) {
    if (name != L"optBkAll") {
      bool known = false;
      for (const wchar_t* option : kBackupOptions) known = known || name == option;
      if (!known) return false;
    }
    OnBackupOptionChanged(msg.pSender);
    return true;
  }
  return false;
}

// A change to optBkAll sets all four options to its state. A change to any single option sets
// optBkAll to whether all four are now selected; for example, with three selected, selecting the
// fourth selects optBkAll.
void CCheckPage::OnBackupOptionChanged(CControlUI* sender) {
  COptionUI* all = Find<COptionUI>(m_pPaintManager, L"optBkAll");
  if (!all) return;
  if (sender == all) {
    for (const wchar_t* name : kBackupOptions)
      if (COptionUI* option = Find<COptionUI>(m_pPaintManager, name)) option->Selected(all->IsSelected(), false);
    return;
  }
  bool every = true;
  for (const wchar_t* name : kBackupOptions) every = every && IsSelected(m_pPaintManager, name);
  all->Selected(every, false);
}

void CCheckPage::OnCheckNext() {
  // Without a catalogue WinPE component the page stays where it is and only warns.
  if (!m_pController->HasPeComponentInfo()) {
    // Without a network the catalogue named no WinPE component.
    ShowMsgBox1(*m_pWindow, L"请检查网络是否正确连接！", L"提示", MsgBox::kIconExclamation, L"确定");
    return;
  }
  const bool desktop = IsSelected(m_pPaintManager, L"optBkDesktop");
  const bool chat = IsSelected(m_pPaintManager, L"optBkQQ");
  const bool favorites = IsSelected(m_pPaintManager, L"optBkFavorite");
  const bool documents = IsSelected(m_pPaintManager, L"optBkDocument");
  m_pModule->SetBackupMask((desktop ? kBackupDesktop : 0) | (chat ? kBackupChat : 0) |
                           (favorites ? kBackupFavorites : 0) | (documents ? kBackupDocuments : 0));

  const std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
  // The first character of the selected item, the letter written by ShowSystemDisks, becomes the
  // install target. With no selection (-1), the target keeps its previous value.
  if (m_pInsDisk && m_pInsDisk->GetCurSel() != -1) {
    const CControlUI* item = m_pInsDisk->GetItemAt(m_pInsDisk->GetCurSel());
    const DuiLib::CDuiString text = item ? item->GetText() : DuiLib::CDuiString();
    if (!text.IsEmpty()) param->m_cInstallTarget = text[0];
  }

  // The memory report shifts bytes right by 10; for example, 8589934592 bytes becomes 8388608.
  ReportPoint(new FixedBkpNext(desktop, chat, favorites, documents));
  // The memory in KiB, as a 32-bit number.
  ReportPoint(new FixedChkNext(param->GetBootMode(), param->GetOsText(),
                               static_cast<int>(param->GetInstalledMemory() >> 10)));
  // The step advances last, after the mask, the target and both reports are done.
  m_pModule->SetStep(1);
}

// The modal scope ends before the controller is updated. An empty result, such as a cancelled
// dialog, changes nothing.
void CCheckPage::OnBackupFolder() {
  std::wstring folder;
  {
    CModalScope dialog;
    folder = m_browse(*m_pWindow, L"选择路径");
  }
  if (folder.empty()) return;
  m_pController->SetBackupFolder(folder);
  SetBackupPathLabel(folder);
}

// While the label is wider than kBackupLabelWidth, one character is dropped and the text is
// remeasured with the ellipsis attached. The ellipsis is added only if something was cut, and the
// button is sized to the last measured width.
void CCheckPage::SetBackupPathLabel(const std::wstring& path) {
  auto* button = Find<CButtonUI>(m_pPaintManager, L"btnBkDir");
  if (!button) return;
  std::wstring text = L"备份路径：" + path;
  int width = MeasureText(text, button).cx;
  bool cut = false;
  while (width > kBackupLabelWidth && !text.empty()) {
    DropLastCharacter(text);
    width = MeasureText(text + kEllipsis, button).cx;
    cut = true;
  }
  if (cut) text += kEllipsis;
  button->SetFixedWidth(width);
  button->SetText(text.c_str());
}

// Measures on a screen DC with the label's font, or the default font when no label is given.
// Returns 0×0 when no DC is obtained.
SIZE CCheckPage::MeasureText(const std::wstring& text, CLabelUI* label) const {
  SIZE size = {0, 0};
  WindowDC screen(nullptr);
  if (!screen) return size;
  screen.Select(label ? m_pPaintManager->GetFont(label->GetFont()) : m_pPaintManager->GetDefaultFontInfo()->hFont);
  GetTextExtentPoint32W(screen.get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

// The comparisons are strict, so exactly 1 GiB (1073741824 bytes) prints "1024.00 MB" and 1536
// bytes prints "1.50 KB". For 1024 bytes or less the text is empty.
std::wstring CCheckPage::ShortageSizeText(int64_t bytes) {
  if (bytes > (1LL << 30)) return Format(L"%.2f GB", static_cast<double>(bytes) / (1LL << 30));
  if (bytes > (1LL << 20)) return Format(L"%.2f MB", static_cast<double>(bytes) / (1LL << 20));
  if (bytes > 1024) return Format(L"%.2f KB", static_cast<double>(bytes) / 1024);
  return std::wstring();
}

// Shown as a blocking message box inside a modal scope over the frame window.
void CCheckPage::ShowBackupSpaceShortage(int64_t missingBytes) {
  const std::wstring text =
      L"分区容量不足，备份所有数据还需" + ShortageSizeText(missingBytes) + L"请检查分区容量后再进行备份！";
  CModalScope box;
  MessageBoxW(*m_pWindow, text.c_str(), L"磁盘容量不足", MB_ICONHAND);
}

void CCheckPage::ShowBackupFolderRefused(const std::wstring& message) {
  CModalScope box;
  MessageBoxW(*m_pWindow, message.c_str(), L"提示", MB_ICONWARNING);
}
