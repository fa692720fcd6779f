/*
 * Implements step 1 of the reinstall module and serves as the controller's choice view. "Next"
 * takes the selected image and runs a network test. It then checks the offline case, free space
 * and the OS choice, records a statistics point, moves to step 2 and starts the backup and the
 * download page. The network test and the boxes run message loops in which the image list may be
 * rebuilt. So both flows keep the image by its address and look the record up again with
 * ChooseAgain after each loop. "btnDownloadIso" opens the image-only download box through the
 * module.
 */
#include "ui/select_os_page.h"

#include <cwchar>

#include "core/global_param.h"
#include "core/shell.h"
#include "engine/install_session.h"
#include "stats/points.h"
#include "ui/msg_box.h"
#include "ui/os_list.h"
#include "ui/reinstall_module.h"

using namespace DuiLib;

CSelectOsPage::CSelectOsPage(CReinstallModule* module, HWND* window, CPaintManagerUI* pm,
                             CInstallSession* controller)
    : m_pController(controller), m_pModule(module), m_pWindow(window), m_pPaintManager(pm) {}

CSelectOsPage::~CSelectOsPage() = default;

void CSelectOsPage::FindControls() {
  CControlUI* list = m_pPaintManager->FindControl(L"oslist");
  // When "oslist" is missing or is not an image list this stays null. Filling and refreshing then
  // do nothing, and SelectedRecord reports that there are no images.
  m_pOsList = list ? static_cast<COsListUI*>(list->GetInterface(L"OsList")) : nullptr;
}

bool CSelectOsPage::Notify(TNotifyUI& msg) {
  // Only clicks are handled; everything else returns false so the caller can pass it on.
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) != 0 || !msg.pSender) return false;
  const CDuiString name = msg.pSender->GetName();
  if (name == L"btnSelectOsNext") {
    OnNext();
    return true;
  }
  if (name == L"btnDownloadIso") {
    OnDownloadIso();
    return true;
  }
  return false;
}

void CSelectOsPage::Message(const wchar_t* text) { ShowMsgBox1(*m_pWindow, text, L"提示", 0, L"确定"); }

DownloadTaskRecord* CSelectOsPage::SelectedRecord() {
  // With no selection GetCurSel gives -1, GetItemAt gives null, and the user is told that no image
  // list could be had.
  CControlUI* selected = m_pOsList ? m_pOsList->GetItemAt(m_pOsList->GetCurSel()) : nullptr;
  auto* row = selected ? static_cast<COsListItemBase*>(selected->GetInterface(L"OsListItem")) : nullptr;
  if (!row || !row->GetRecord()) {
    Message(kNoImagesText);
    return nullptr;
  }
  return row->GetRecord();
}

DownloadTaskRecord* CSelectOsPage::ChooseAgain(const std::wstring& url) {
  DownloadTaskRecord* record = m_pController->FindImage(url);
  // The chosen image is set even to null: once the address is gone, the controller no longer holds
  // the earlier record.
  m_pController->SetChosenImage(record);
  if (!record) Message(kNoImagesText);
  return record;
}

void CSelectOsPage::OnNext() {
  DownloadTaskRecord* record = SelectedRecord();
  if (!record) return;
  // The image is named by its address from here on: its record is looked up again after each wait
  // that handles the window's messages.
  const std::wstring url = record->url;
  // Chosen before the network test and chosen again, by address, right after it.
  m_pController->SetChosenImage(record);
  const bool online = m_pController->IsCatalogueReachable();
  record = ChooseAgain(url);
  if (!record) return;
  // Offline, only an image already present can go on, and only when the PE component is ready as
  // well.
  if (!online) {
    if (record->state != DownloadTaskRecord::kPresent) {
      Message(kNoNetworkText);
      return;
    }
    if (!m_pController->IsPeComponentReady()) {
      Message(kNoPeNetworkText);
      return;
    }
  }
  // Either check may show a box and stop the flow; when it does, nothing has been started.
  if (!m_pController->CheckFreeSpace(true) || !m_pController->CheckOsChoice()) return;
  // The BIOS question may have been open.
  record = ChooseAgain(url);
  if (!record) return;
  // The point is sent and the step shown before the backup starts, so a refused backup still
  // leaves a record of the choice.
  m_pController->SendPoint(new FixedSelNext(record->os_name));
  m_pModule->SetStep(2);
  const uint32_t mask = m_pModule->GetBackupMask();
  // A mask of 0 means no backup was chosen, so StartBackup is not called.
  if (mask != 0 && !m_pController->StartBackup(mask)) {
    // The refusal has been shown. Nothing was started: back to the first step, where the backup
    // choice and its folder are made, instead of a download step with nothing running.
    m_pModule->SetStep(0);
    return;
  }
  // Step 2 is shown again only when the download page begins; otherwise the step set before the
  // backup stays.
  if (m_pController->BeginDownloadPage()) m_pModule->SetStep(2);
}

void CSelectOsPage::OnDownloadIso() {
  DownloadTaskRecord* record = SelectedRecord();
  if (!record) return;
  const std::wstring url = record->url;
  m_pController->SetChosenImage(record);
  CGlobalParam& params = m_pController->GetParams();
  params.EnterFirstPage(record->os_name);
  // The second page is entered right away only for an image already present.
  if (record->state == DownloadTaskRecord::kPresent) params.EnterSecondPage(record->os_name);
  // Only an image that is not yet present needs the network test.
  if (record->state != DownloadTaskRecord::kPresent) {
    const bool online = m_pController->IsCatalogueReachable();
    // The network test handled the window's messages: the record is looked up again.
    record = ChooseAgain(url);
    if (!record) return;
    if (!online && record->state != DownloadTaskRecord::kPresent) {
      Message(kNoNetworkText);
      return;
    }
  }
  const std::wstring folder = params.m_sImageFolder;
  // The single chosen record is the box's only task; without enough free space no box opens.
  if (m_pController->CheckFreeSpace(false)) m_pController->OpenIsoDownloadBox({record}, folder);
}

void CSelectOsPage::FillOsList(const std::list<DownloadTaskRecord*>& records) {
  if (!m_pOsList) return;
  m_pOsList->RemoveAll();
  for (DownloadTaskRecord* record : records) {
    auto* row = new COsListItem1(record->os_name, record->file_time, record->size, L"", record->state, record);
    row->SetRecord(record);
    m_pOsList->Add(row);
  }
  // The first row is selected without the focus, so "next" works at once.
  if (m_pOsList->GetCount() > 0) m_pOsList->SelectItem(0, false);
}

void CSelectOsPage::RefreshItemStates() {
  if (!m_pOsList) return;
  for (int i = 0; i < m_pOsList->GetCount(); ++i) {
    auto* row = static_cast<COsListItemBase*>(m_pOsList->GetItemAt(i)->GetInterface(L"OsListItem"));
    if (row && row->GetRecord()) row->SetStatus(row->GetRecord()->state);
  }
}

void CSelectOsPage::ShowIsoDownloadBox(const std::list<DownloadTaskRecord*>& images, const std::wstring& folder) {
  // The box's outcome is not used here; the call returns once the box has closed.
  m_pModule->ShowDownloadBox1(images, folder);
}

void CSelectOsPage::ShowLowDiskSpace() { Message(L"磁盘容量不足，请检查磁盘空间"); }

int CSelectOsPage::AskBiosUnlock() {
  MsgBox::BoxButton tutorial;
  tutorial.text = L"解锁教程";
  tutorial.style = MsgBox::kStyleE;
  // The tutorial button leaves the question open and opens the tutorial page from a copy of its
  // address.
  tutorial.closeOnClick = false;
  const std::wstring page = m_pController->GetParams().m_sTutorialPage;
  tutorial.action = [page] { OpenWebPage(page); };
  MsgBox::BoxButton unlocked;
  unlocked.text = L"我已解锁";
  unlocked.style = MsgBox::kStyleGreen;
  // Only an answer of 2, the "unlocked" button, gives 2. Any other answer gives 0.
  return ShowMsgBox2Actions(*m_pWindow, kBiosText, L"提示", tutorial, unlocked) == 2 ? 2 : 0;
}
