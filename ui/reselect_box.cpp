/*
 * Implements two modal boxes shown over the main window. The re-select box lists the images and
 * marks the row of the controller's chosen image as the current one. Other unfinished rows show
 * the percentage of a saved download with the same address. While the box is open, a 500 ms window
 * timer, routed through HandleCustomMessage to OnTimer, polls the controller for the current row's
 * progress. "btnOK" keeps the selected row's address and closes the box with 1. The hot-key box
 * switches the pages of its tab layout from three options.
 */
#include "ui/reselect_box.h"

#include <cwchar>

#include "core/shell.h"
#include "engine/install_session.h"
#include "ui/os_list.h"

using namespace DuiLib;

namespace {

// The re-select row a control of it (its option or its folder button) belongs to.
COsListItem2* RowOf(CControlUI* control) {
  // The row is the control's direct parent; when that parent does not answer to "OsListItem", the
  // result is null and the caller does nothing.
  CControlUI* parent = control ? control->GetParent() : nullptr;
  return parent ? static_cast<COsListItem2*>(parent->GetInterface(L"OsListItem")) : nullptr;
}

}  // namespace

CReSelectOSBox::CReSelectOSBox(CInstallSession* controller, const std::list<DownloadTaskRecord*>* images)
    : CXMLWnd(L"skin\\r\\do\\", L"ReSelectOSBox.xml"), m_pImages(images), m_pController(controller) {}

CReSelectOSBox::~CReSelectOSBox() = default;

CControlUI* CReSelectOSBox::CreateControl(const wchar_t* pstrClass) {
  // Any other class gives null, so the library builds its own controls for it; the image list is
  // made with its header hidden.
  if (_wcsicmp(pstrClass, L"OsList") != 0) return nullptr;
  auto* list = new COsListUI;
  list->SetAttribute(L"header", L"hidden");
  return list;
}

void CReSelectOSBox::InitWindow() {
  // Fill returns at once without the list, so the list must be looked up first.
  ApplyBoxStyle();
  m_pOsList = static_cast<COsListUI*>(m_PaintManager.FindControl(L"oslist"));
  Fill();
  if (m_pOsList && m_pController) {
    // Copies of the saved tasks: the engine wrapper may free its own at any time.
    const std::vector<CInstallSession::SavedDownload> saved = m_pController->GetSavedDownloads();
    for (int i = 0; i < m_pOsList->GetCount(); ++i) {
      auto* row = static_cast<COsListItem2*>(m_pOsList->GetItemAt(i)->GetInterface(L"OsListItem"));
      // Rows without a record, and rows whose image is already present, keep their own status
      // text.
      if (!row || !row->GetRecord() || row->GetStatusValue() == DownloadTaskRecord::kPresent) continue;
      for (const CInstallSession::SavedDownload& task : saved) {
        // Rows and saved tasks are matched by address; the first match wins.
        if (task.url != row->GetRecord()->url) continue;
        wchar_t text[32];
        // The saved percent is a fraction: 0.375 gives 37 and "已下37%". With %2d, 5 is padded to "
        // 5".
        swprintf(text, 32, L"已下%2d%%", static_cast<int>(task.percent * 100));
        row->GetStatusLabel()->SetText(text);
        break;
      }
    }
  }
  // The row of the chosen image is shown as downloading and refreshed once at once, rather than
  // waiting 500 ms for the first tick.
  if (m_pCurrentRow) {
    m_pCurrentRow->SetStatus(DownloadTaskRecord::kDownloading);
    OnTimer();
    if (m_pCurrentRow) ::SetTimer(GetHWND(), kRefreshTimer, 500, nullptr);
  }
}

void CReSelectOSBox::Fill() {
  if (!m_pOsList || !m_pImages) return;
  m_pOsList->RemoveAll();
  // Cleared so that it never names a row of an earlier fill.
  m_pCurrentRow = nullptr;
  DownloadTaskRecord* chosen = m_pController ? m_pController->GetChosenImage() : nullptr;
  // Position stays -1 when there is no chosen image or the list does not hold it; then no row is
  // selected.
  int position = -1, index = 0;
  for (DownloadTaskRecord* record : *m_pImages) {
    auto* row = new COsListItem2(record->os_name, record->size, record->state, record);
    if (record == chosen) {
      m_pCurrentRow = row;
      position = index;
    }
    m_pOsList->Add(row);
    ++index;
  }
  if (position >= 0 && position < m_pOsList->GetCount()) m_pOsList->SelectItem(position, false);
}

void CReSelectOSBox::OnTimer() {
  // Without a current row there is nothing to poll, so the timer is stopped.
  if (!m_pCurrentRow) {
    ::KillTimer(GetHWND(), kRefreshTimer);
    return;
  }
  // The presets count as "not complete, no progress" if the controller leaves them as they are.
  int32_t state = DownloadTaskRecord::kNothing;
  float percent = -1;
  m_pController->ReadDownloadProgress(m_pCurrentRow->GetRecord(), state, percent);
  if (state != DownloadTaskRecord::kPresent) {
    // A negative percent leaves the bar as it is. The cast truncates, so 42.9 shows as 42.
    if (percent >= 0) m_pCurrentRow->SetProgress(static_cast<int>(percent));
    return;
  }
  ::KillTimer(GetHWND(), kRefreshTimer);
  m_pCurrentRow->SetStatus(DownloadTaskRecord::kPresent);
}

LRESULT CReSelectOSBox::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Only the box's own timer: the library's control timers come the same way.
  if (uMsg == WM_TIMER && wParam == kRefreshTimer) {
    OnTimer();
    bHandled = TRUE;
    return 0;
  }
  // Every other message goes on to the base window's handling.
  bHandled = FALSE;
  return 0;
}

void CReSelectOSBox::Notify(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0 && name == L"btnOK") {
    // Cleared first, so an OK with no selected row leaves the address empty.
    m_sPickedUrl.clear();
    if (m_pOsList) {
      CControlUI* selected = m_pOsList->GetItemAt(m_pOsList->GetCurSel());
      auto* row = selected ? static_cast<COsListItemBase*>(selected->GetInterface(L"OsListItem")) : nullptr;
      if (row && row->GetRecord()) m_sPickedUrl = row->GetRecord()->url;
    }
    Close(1);
  } else if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0 && name == L"btnFolder") {
    // A row still downloading has no finished file, so its folder is opened; any other row has its
    // file selected in Explorer.
    if (COsListItem2* row = RowOf(msg.pSender)) {
      // The paths are quoted by the shell seam: a folder with a comma opens the right place.
      if (row->GetStatusValue() == DownloadTaskRecord::kDownloading)
        OpenFolderInExplorer(m_pController ? m_pController->GetImageFolder() : std::wstring());
      else if (row->GetRecord())
        SelectFileInExplorer(row->GetRecord()->localPath);
    }
  } else if (wcscmp(msg.sType, DUI_MSGTYPE_SELECTCHANGED) == 0 && m_pOsList) {
    // Only a row's own option moves the list selection, without the focus, so that GetCurSel, read
    // by "btnOK", follows the option that was clicked.
    if (COsListItem2* row = RowOf(msg.pSender))
      if (row->GetOption() == msg.pSender) m_pOsList->SelectItem(m_pOsList->GetItemIndex(row), false);
  }
  // Every notification, handled or not, also reaches the base window.
  WindowImplBase::Notify(msg);
}

// ---------------------------------------------------------------------------------------------

CHotKeyBox::CHotKeyBox() : CXMLWnd(L"skin\\u\\m\\", L"hotkey.xml") {}
CHotKeyBox::~CHotKeyBox() = default;

void CHotKeyBox::InitWindow() { ApplyBoxStyle(); }

void CHotKeyBox::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, DUI_MSGTYPE_SELECTCHANGED) == 0 && msg.pSender) {
    static const wchar_t* const kTabs[] = {L"optZZ", L"optBJB", L"optTS"};
    const CDuiString name = msg.pSender->GetName();
    // Option and page share an index: "optBJB" shows page 1. A matched option returns before the
    // base window sees it.
    for (int page = 0; page < 3; ++page) {
      if (name != kTabs[page]) continue;
      if (auto* tab = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"tab"))) tab->SelectItem(page);
      return;
    }
  }
  WindowImplBase::Notify(msg);
}
