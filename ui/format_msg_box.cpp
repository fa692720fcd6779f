/*
 * Runs the format box over its four tab pages: question, progress, result and quit. SetFlags must
 * come before Create, because InitWindow, Notify and HandleMessage all read the flags. "btn1"
 * either closes a question-only box with a true result, or moves to the progress page, reports the
 * start and asks the job to start. The worker's WM_FORMAT_RESULT stores the failed-step bits and,
 * in job mode, fills the result page. A WM_CLOSE that is not held back stops any worker the job
 * holds.
 */
#include "ui/format_msg_box.h"

#include "stats/points.h"
#include "stats/sender.h"
#include "ui/msg_box.h"

using DuiLib::CControlUI;
using DuiLib::TNotifyUI;

namespace {
// Width passed to SetSpacedText for both "reText" and the quit page's "reText2".
constexpr int kLineWidth = 345;  // one line of the box's texts
constexpr const wchar_t* kQuitText = L"此时退出可能会损坏U盘，您确定退出？";
}  // namespace

CFormatMsgBox::CFormatMsgBox(IFormatJob* job, const std::wstring& text, const std::wstring& title)
    : CXMLWnd(L"skin\\u\\m\\", L"MsgBoxFomat.xml"), m_sTitle(title), m_sText(text), m_pJob(job) {}

// Without a "tab" control the box counts as on the question page, so WM_CLOSE goes straight
// through without asking.
int CFormatMsgBox::CurrentPage() const { return m_pTab ? m_pTab->GetCurSel() : kPageQuestion; }

void CFormatMsgBox::SelectPage(int page) {
  if (m_pTab) m_pTab->SelectItem(page);
}

void CFormatMsgBox::SetTitle(const wchar_t* title) {
  if (CControlUI* label = m_PaintManager.FindControl(L"labTitle")) label->SetText(title);
}

// NTFS is checked first, so with both flags true (the constructor's default) the conversion title
// wins, matching the report choice in Notify.
const wchar_t* CFormatMsgBox::ProgressTitle() const {
  if (m_bNtfs) return L"正在格式转化，请稍候";
  if (m_bFormat) return L"正在初始化，请稍候";
  return L"请稍候";
}

void CFormatMsgBox::InitWindow() {
  ApplyBoxStyle();
  m_pTab = static_cast<DuiLib::CTabLayoutUI*>(m_PaintManager.FindControl(L"tab"));
  // An empty text or title keeps what the XML gives.
  if (!m_sText.empty()) MsgBox::SetSpacedText(*this, L"reText", L"ctrlSetHeight", m_sText, kLineWidth);
  if (!m_sTitle.empty()) SetTitle(m_sTitle.c_str());
}

void CFormatMsgBox::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0) {
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"btn1") {
      // With neither job flag the box is a question only.
      if (m_bFormat || m_bNtfs) {
        SelectPage(kPageProgress);
        SetTitle(ProgressTitle());
        if (m_bNtfs) ReportPoint(new FixedNtfs(true));
        else ReportPoint(new FixedFormat(true));
        // A job that cannot start is shown as failed rather than left waiting for ever.
        if (!m_pJob || !m_pJob->StartFormat(m_bFormat, m_bNtfs, GetHWND())) PostMessageW(WM_FORMAT_RESULT, 0, 0);
      } else {
        m_bResult = true;
        Close(1);
      }
    } else if (name == L"btn2") {
      Close(1);
    } else {
      // Any other clicked name goes to MsgBox::AnswerQuitQuestion together with m_bQuitConfirmed
      // by reference; WM_CLOSE reads that flag on the quit page.
      MsgBox::AnswerQuitQuestion(*this, name, m_bQuitConfirmed);
    }
  }
  // The base handler sees every notification, including the clicks handled above.
  CXMLWnd::Notify(msg);
}

void CFormatMsgBox::ShowOutcome(WPARAM ok, LPARAM failedSteps) {
  SetTitle(L"提示");
  CControlUI* icon = m_PaintManager.FindControl(L"imgIcon1");
  CControlUI* text = m_PaintManager.FindControl(L"labText1");
  CControlUI* reason = m_PaintManager.FindControl(L"labReason");
  // The reason line stays empty on success or without a job; on failure it shows FailureReason,
  // which may itself be empty.
  auto giveReason = [this, reason](bool done) {
    if (reason) reason->SetText(done || !m_pJob ? L"" : m_pJob->FailureReason().c_str());
  };
  // A job succeeded only when the worker says so and its own step did not fail: a job that did
  // nothing (no stick) is a failure.
  if (m_bNtfs) {
    if (CControlUI* zw = m_PaintManager.FindControl(L"zw1")) zw->SetFixedWidth(120);
    // Only bit kNtfsFailed counts here: ok 1 with failedSteps 1 (kInitFailed) gives done true,
    // while failedSteps 2 gives done false.
    const bool done = ok == 1 && !(failedSteps & kNtfsFailed);
    if (icon) icon->SetBkImage(MsgBox::IconImage(done ? MsgBox::kIconTick : MsgBox::kIconCross).c_str());
    if (text) text->SetText(done ? L"NTFS格式转化成功" : L"NTFS格式转化失败");
    giveReason(done);
    ReportPoint(new FixedNtfsEnd(done));
  } else if (m_bFormat) {
    // Only bit kInitFailed counts: ok 1 with failedSteps 2 still gives done true.
    const bool done = ok == 1 && !(failedSteps & kInitFailed);
    if (icon) icon->SetBkImage(MsgBox::IconImage(done ? MsgBox::kIconTick : MsgBox::kIconCross).c_str());
    if (text) text->SetText(done ? L"初始化成功" : L"初始化失败");
    giveReason(done);
    ReportPoint(new FixedFormatEnd(done));
  }
  SelectPage(kPageResult);
}

LRESULT CFormatMsgBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CLOSE: {
      const int page = CurrentPage();
      if (page == kPageProgress) {
        // The job runs: ask first.
        MsgBox::SetSpacedText(*this, L"reText2", L"ctrlSetHeight2", kQuitText, kLineWidth);
        SetTitle(L"提示");
        SelectPage(kPageQuit);
        return 0;
      }
      // An unconfirmed quit returns to the progress page and its title, and the close is
      // swallowed.
      if (page == kPageQuit && !m_bQuitConfirmed) {
        SetTitle(ProgressTitle());
        SelectPage(kPageProgress);
        return 0;
      }
      // Both "btn2" and the window's close button reach this point; only from the question page is
      // the answer reported as declined.
      if (page == kPageQuestion) {
        // The user declined.
        if (m_bNtfs) ReportPoint(new FixedNtfs(false));
        else if (m_bFormat) ReportPoint(new FixedFormat(false));
      }
      // HasFormatWorker is also true for an ended worker, so a close from the result page still
      // lets StopFormat wait for and free it.
      if (m_pJob && m_pJob->HasFormatWorker()) m_pJob->StopFormat();
      break;
    }
    case WM_FORMAT_RESULT:
      // Stored before any close, so the creator can read GetResult and GetFailedSteps after the
      // box is gone.
      m_nFailedSteps = lParam;
      m_bResult = true;
      if (!m_bJobMode) {
        Close(1);
        return 0;
      }
      ShowOutcome(wParam, lParam);
      return 0;
    case WM_CLOSE_NOASK:
      // Goes straight to the base WM_CLOSE, skipping the page checks, the decline report and
      // StopFormat.
      return CXMLWnd::HandleMessage(WM_CLOSE, wParam, lParam);
    default:
      break;
  }
  return CXMLWnd::HandleMessage(uMsg, wParam, lParam);
}
