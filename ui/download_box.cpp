/*
 * Runs the download boxes' lists of DownloadTaskRecord rows and the windows around them. AddRows
 * fills "listDownload" when a box opens, and its CDownloadRows is then handed to a download worker
 * as IDownloadRows. Each of that object's setters queues a closure on the box's thread, where the
 * row is looked up again by record, so a row the user has removed is skipped rather than touched.
 * AllRowsDone posts WM_DOWNLOAD_DONE to the box: CDownloadBox then closes itself with result 2,
 * while CDownloadBox1 stays open and relabels its cancel button. On WM_CLOSE, both boxes first ask
 * when downloads are still running, then stop their download work.
 */
#include "ui/download_box.h"

#include <cwchar>

#include "core/global_param.h"
#include "core/shell.h"
#include "ui/db_task.h"
#include "ui/msg_box.h"
#include "usbmaker/multi_down_thread.h"
#include "usbmaker/udisk_session.h"
#include "usbmaker/umake_thread.h"

using namespace DuiLib;

namespace {

// Strips every trailing backslash, so "D:\img\\" shows as "D:\img". A string of backslashes alone
// ends up empty.
std::wstring WithoutTrailingBackslashes(std::wstring folder) {
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// The rows of `tasks` in `list`: a present image shows as finished, another
// gets its bar's range in 4 KiB units.
void AddRows(CListUI* list, const std::list<DownloadTaskRecord*>& tasks, bool deletable) {
  for (DownloadTaskRecord* record : tasks) {
    // The row keeps the record pointer, and Find later matches rows by that pointer, not by name.
    auto* row = new CDlListItem(record->os_name, record->size, record, deletable);
    list->Add(row);
    if (record->state == DownloadTaskRecord::kPresent) {
      // A present image starts as finished, showing 100% and speed 0, and its bar is switched to a
      // 0..100 range.
      CDownloadRows::ShowDone(row, 0);
    } else if (row->GetProgress()) {
      row->GetProgress()->SetMinValue(0);
      // The bar counts in 4 KiB units, so progress values sent to the row later must use the same
      // unit. An 8 MiB image (8388608 bytes) gets a maximum of 2048.
      row->GetProgress()->SetMaxValue(static_cast<int>(record->size >> 12));
    }
  }
}

// The question before a box closes with downloads still running; true to close.
bool AskQuit(HWND box, const wchar_t* text) { return ShowMsgBox2(box, text, L"提示", L"确定", L"取消") == 1; }

}  // namespace

// -- CDownloadRows --

void CDownloadRows::Attach(CPaintManagerUI* manager, CListUI* list, HWND box) {
  m_pManager = manager;
  m_pList = list;
  m_hBox = box;
}

CDlListItem* CDownloadRows::Find(const DownloadTaskRecord* record) const {
  // Before Attach there is no list, so every lookup misses.
  if (!m_pList) return nullptr;
  for (int i = 0; i < m_pList->GetCount(); ++i) {
    // dynamic_cast skips any list item that is not a task row.
    auto* row = dynamic_cast<CDlListItem*>(m_pList->GetItemAt(i));
    if (row && row->GetRecord() == record) return row;
  }
  return nullptr;
}

void CDownloadRows::ShowDone(CDlListItem* row, double bytesPerSecond) {
  row->SetProgressText(100);
  if (CProgressUI* bar = row->GetProgress()) {
    // The range is reset to 0..100 so the bar reads full whatever 4 KiB range AddRows gave it.
    bar->SetMinValue(0);
    bar->SetMaxValue(100);
    bar->SetValue(100);
  }
  row->SetSpeed(static_cast<int64_t>(bytesPerSecond));
}

void CDownloadRows::Run(const DownloadTaskRecord* record, std::function<void(CDlListItem&)> change) {
  // Nothing is queued before Attach.
  if (!m_pManager || !m_pList) return;
  // The closure is queued against the list and looks the row up only when it runs on the box's
  // thread. A row removed in between, for example through "btnDelTask", is skipped.
  m_pManager->RunOnUIThread(m_pList, [this, record, change] {
    if (CDlListItem* row = Find(record)) change(*row);
  });
}

void CDownloadRows::SetRowProgress(const DownloadTaskRecord* record, int32_t value) {
  Run(record, [value](CDlListItem& row) {
    if (row.GetProgress()) row.GetProgress()->SetValue(value);
  });
}

void CDownloadRows::SetRowSpeed(const DownloadTaskRecord* record, int64_t bytesPerSecond, int percent) {
  Run(record, [bytesPerSecond, percent](CDlListItem& row) {
    row.SetSpeed(bytesPerSecond);
    // The percent goes through SetProgressText, so a negative percent shows the waiting text.
    row.SetProgressText(static_cast<float>(percent));
  });
}

void CDownloadRows::SetRowDone(const DownloadTaskRecord* record, double bytesPerSecond) {
  Run(record, [bytesPerSecond](CDlListItem& row) { ShowDone(&row, bytesPerSecond); });
}

void CDownloadRows::SetRowFailed(const DownloadTaskRecord* record, const std::wstring& text) {
  Run(record, [text](CDlListItem& row) {
    // On failure the percent label carries the message, the bar goes back to 0 and the speed to 0.
    if (row.GetPercentLabel()) row.GetPercentLabel()->SetText(text.c_str());
    if (row.GetProgress()) row.GetProgress()->SetValue(0);
    row.SetSpeed(0);
  });
}

void CDownloadRows::AllRowsDone() {
  // Posted to the box window. With no box attached, nothing happens.
  if (m_hBox) PostMessageW(m_hBox, WM_DOWNLOAD_DONE, 0, 0);
}

// -- CDownloadBox --

CDownloadBox::CDownloadBox(CUDiskSession* controller, const std::list<DownloadTaskRecord*>& tasks)
    : CXMLWnd(L"skin\\u\\m\\", L"DownloadBox.xml"), m_tasks(tasks), m_pController(controller) {}

CDownloadBox::~CDownloadBox() {
  // Also done by EndWork. Here the session's worker and its handle on the box are cleared however
  // the box goes.
  m_pController->DeleteMultiDownWorker();
  m_pController->openDownloadBox = nullptr;
}

void CDownloadBox::InitWindow() {
  ApplyBoxStyle();
  m_pList = static_cast<CListUI*>(m_PaintManager.FindControl(L"listDownload"));
  CButtonUI* folder = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnFolder"));
  if (folder) folder->SetText(WithoutTrailingBackslashes(m_pController->Params().m_sImageFolder).c_str());
  if (m_pList) AddRows(m_pList, m_tasks, true);
  // Attach comes after the rows exist and before the worker is started below, so every update the
  // worker sends can find its row.
  m_rows.Attach(&m_PaintManager, m_pList, m_hWnd);
  // A list holding only the PE component's row has no image folder to show. The label is blanked,
  // and the folder button is emptied and disabled.
  if (m_tasks.size() == 1 && m_tasks.front()->os_name == CUDiskSession::kPeRowName) {
    if (CControlUI* lab = m_PaintManager.FindControl(L"lab1")) lab->SetText(L"");
    if (folder) {
      folder->SetText(L"");
      folder->SetEnabled(false);
    }
  }
  // The session learns the box's window before any worker is started.
  m_pController->openDownloadBox = m_hWnd;
  // An existing worker is kept, not restarted; only a newly started one is given this box's rows.
  if (!m_pController->MultiDownWorker()) m_pController->StartMultiDown(m_tasks, &m_rows);
}

void CDownloadBox::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, L"click") == 0) {
    const CDuiString name = msg.pSender->GetName();
    if (name == L"btnCancelDownload") {
      // Close(1) gives the modal result 1, and the WM_CLOSE it leads to still asks when downloads
      // are running.
      Close(1);
      return;
    }
    if (name == L"btnFolder") {
      OpenFolderInExplorer(m_pController->Params().m_sImageFolder);
    } else if (name == L"btnDelTask" && m_pList) {
      for (int i = 0; i < m_pList->GetCount(); ++i) {
        auto* row = dynamic_cast<CDlListItem*>(m_pList->GetItemAt(i));
        // Each row has its own cancel button, so the sender identifies the row. The worker gets
        // the record before the row is removed, and later updates for it find no row.
        if (!row || row->GetCancelButton() != msg.pSender) continue;
        if (CMultiDownThread* worker = m_pController->MultiDownWorker()) worker->PushRequest(row->GetRecord());
        m_pList->Remove(row);
        break;
      }
      // Relays out the list after the removal and returns without the base handler.
      m_pList->NeedUpdate();
      return;
    }
  }
  CXMLWnd::Notify(msg);
}

void CDownloadBox::EndWork(bool abandonMake) {
  m_pController->DeleteMultiDownWorker();
  // Abandoned: the running tool is ended first, then the worker stopped.
  if (abandonMake && m_pController->MakeWorker()) m_pController->AbandonMake();
  m_pController->openDownloadBox = nullptr;
}

LRESULT CDownloadBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CLOSE: {
      // Declining returns 0 and keeps the box open. The question changes once WM_START_MAKE has
      // arrived.
      if (!m_bDownloadDone && !AskQuit(m_hWnd, m_bMakeStarted ? kMakeQuitQuestion : kDownloadQuitQuestion))
        return 0;
      // The make is abandoned when the session's make is done or wParam is 1, as from the cancel
      // button's Close(1). A self-close with result 2 leaves a running make alone.
      EndWork(m_pController->makeDone || wParam == 1);
      break;
    }
    case WM_CLOSE_NOASK:
      // Closed without the question: as after "btnCancelDownload" confirmed.
      EndWork(true);
      // Work is ended here, then the base gets a plain WM_CLOSE, skipping the question in the case
      // above.
      return CXMLWnd::HandleMessage(WM_CLOSE, wParam, lParam);
    case WM_DOWNLOAD_DONE:
      // Set before Close(2), so the WM_CLOSE that follows skips the question.
      m_bDownloadDone = true;
      Close(2);
      return 0;
    case WM_START_MAKE: {
      m_bMakeStarted = true;
      CUMakeThread* make = m_pController->MakeWorker();
      // A repeated WM_START_MAKE starts nothing while a make worker is making or once the make is
      // done.
      if (!m_pController->makeDone && (!make || !make->IsMaking())) m_pController->StartMakeThread();
      return 0;
    }
    case WM_UMAKE_PE_WRITTEN:
    case WM_UMAKE_COPY_BEGIN:
      // Sent synchronously to the parent, then also passed to the base handler.
      if (HWND parent = GetParent(m_hWnd)) ::SendMessageW(parent, uMsg, wParam, lParam);
      break;
  }
  return CXMLWnd::HandleMessage(uMsg, wParam, lParam);
}

// -- CDownloadBox1 --

CDownloadBox1::CDownloadBox1(const std::list<DownloadTaskRecord*>& tasks, std::wstring saveFolder,
                             std::function<bool(IDownloadRows*)> start, std::function<void()> end)
    : CXMLWnd(L"skin\\u\\m\\", L"DownloadBox.xml"),
      m_tasks(tasks),
      m_sSaveFolder(std::move(saveFolder)),
      m_start(std::move(start)),
      m_end(std::move(end)) {}

CDownloadBox1::~CDownloadBox1() { EndDownload(); }

void CDownloadBox1::EndDownload() {
  // m_end runs at most once: it is cleared after the call, so WM_CLOSE followed by the destructor
  // calls it only the first time.
  if (m_end) m_end();
  m_end = nullptr;
}

void CDownloadBox1::InitWindow() {
  ApplyBoxStyle();
  m_pList = static_cast<CListUI*>(m_PaintManager.FindControl(L"listDownload"));
  if (CControlUI* folder = m_PaintManager.FindControl(L"btnFolder")) folder->SetText(WithoutTrailingBackslashes(m_sSaveFolder).c_str());
  if (m_pList) AddRows(m_pList, m_tasks, false);
  m_rows.Attach(&m_PaintManager, m_pList, m_hWnd);
  bool missing = false;
  for (const DownloadTaskRecord* r : m_tasks) missing = missing || r->state != DownloadTaskRecord::kPresent;
  // With every image present, the box reports done through its own queue. Otherwise `start` is
  // called, and if there is no `start` or it returns false, each missing row gets the failure
  // text.
  if (!missing) {
    ::PostMessageW(m_hWnd, WM_DOWNLOAD_DONE, 0, 0);
  } else if (!m_start || !m_start(&m_rows)) {
    // No worker: the missing images say so instead of waiting for ever.
    for (const DownloadTaskRecord* r : m_tasks)
      if (r->state != DownloadTaskRecord::kPresent) m_rows.SetRowFailed(r, kRowDownloadFailed);
  }
}

void CDownloadBox1::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, L"click") == 0) {
    const CDuiString name = msg.pSender->GetName();
    if (name == L"btnCancelDownload") {
      Close(1);
      return;
    }
    if (name == L"btnFolder") OpenFolderInExplorer(m_sSaveFolder);
  }
  CXMLWnd::Notify(msg);
}

LRESULT CDownloadBox1::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CLOSE:
      if (!m_bDownloadDone && !AskQuit(m_hWnd, kDownloadQuitQuestion)) return 0;
      EndDownload();
      break;
    case WM_CLOSE_NOASK:
      EndDownload();
      return CXMLWnd::HandleMessage(WM_CLOSE, wParam, lParam);
    case WM_DOWNLOAD_DONE:
      m_bDownloadDone = true;
      // Unlike CDownloadBox, this box stays open when done. The cancel button reads "完成", and a
      // later close skips the question.
      if (CControlUI* cancel = m_PaintManager.FindControl(L"btnCancelDownload")) cancel->SetText(L"完成");
      return 0;
  }
  return CXMLWnd::HandleMessage(uMsg, wParam, lParam);
}
