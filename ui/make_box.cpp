/*
 * Runs the make box over its steps, copy, quit and result pages. InitWindow registers the box as
 * the job's result window and chooses one of three starts: a "no stick" outcome, a make it starts
 * or joins on the steps page, or the outcome of a finished make. It then sends itself the step
 * messages for the state the main window saw. Step messages mark rows from kSteps, and a later
 * step first fills in an earlier unmarked one. Copy messages drive the bar in 4 KiB units. A close
 * on the steps or copy page asks first, and m_nReturnPage remembers where to return.
 */
#include "ui/make_box.h"

#include <algorithm>
#include <cstdio>

#include "ui/msg_box.h"

using DuiLib::CControlUI;
using DuiLib::TNotifyUI;

namespace {

// Width of the quit question's spaced text.
constexpr int kLineWidth = 345;  // one line of the quit question
// Text colour given to a marked step's label, whether the step succeeded or failed.
constexpr DWORD kStepColour = 0x0017AD65;
constexpr const wchar_t* kMakingTitle = L"正在制作中，请稍候";
constexpr const wchar_t* kCopyTitle = L"拷贝镜像";

// One row per step; MarkStep reads kSteps[step - 1], so step must be 1 to 3.
struct StepRow {
  const wchar_t* greenLine;   // "imgLine%d", or null
  const wchar_t* greenPoint;  // "imgPoint%d", or null
  const wchar_t* label;
  const wchar_t* result;      // the animation that gets the step's result image
  const wchar_t* next;        // the next step's animation, or null
};

// Steps 1 to 3.
const StepRow kSteps[] = {
    {L"imgLine1", nullptr, L"labFomat", L"gif1", L"gif2"},
    {L"imgLine2", L"imgPoint2", L"labPartition", L"gif2", L"gif3"},
    {nullptr, L"imgPoint3", L"labWritePe", L"gif3", nullptr},
};

}  // namespace

// Every method dereferences m_pJob unchecked, so job must not be null.
CMakeBox::CMakeBox(IMakeJob* job) : CXMLWnd(L"skin\\u\\m\\", L"MsgBoxMake.xml"), m_pJob(job) {}

CMakeBox::~CMakeBox() {
  // After WM_CLOSE_NOASK the worker is still held: it does not outlive the box.
  EndMake();
  // Afterwards the job has no window to send a result to, which the header defines as "none".
  m_pJob->SetMakeBoxWindow(nullptr);
}

// Without a "tab" control the box counts as on the steps page, so WM_CLOSE asks.
int CMakeBox::CurrentPage() const { return m_pTab ? m_pTab->GetCurSel() : kPageSteps; }

void CMakeBox::SelectPage(int page) {
  if (m_pTab) m_pTab->SelectItem(page);
}

void CMakeBox::SetTitle(const wchar_t* title) {
  if (CControlUI* label = m_PaintManager.FindControl(L"labTitle")) label->SetText(title);
}

void CMakeBox::ShowOutcome(bool ok, const wchar_t* text, const std::wstring& reason) {
  SetTitle(L"提示");
  if (CControlUI* icon = m_PaintManager.FindControl(L"imgIcon1"))
    icon->SetBkImage(MsgBox::IconImage(ok ? MsgBox::kIconTick : MsgBox::kIconCross).c_str());
  if (CControlUI* label = m_PaintManager.FindControl(L"labText1")) label->SetText(text);
  if (CControlUI* label = m_PaintManager.FindControl(L"labReason")) label->SetText(reason.c_str());
  // Also marks the result page as the return page, so a later unconfirmed quit selects neither the
  // steps page nor the copy page.
  m_nReturnPage = kPageResult;
  SelectPage(kPageResult);
}

void CMakeBox::EndMake() {
  // AbandonMake frees the worker, so a second call (for example from the destructor after
  // WM_CLOSE) finds none held.
  if (m_pJob->HasMakeWorker()) m_pJob->AbandonMake();
}

void CMakeBox::InitWindow() {
  ApplyBoxStyle();
  m_pPgsCopy = static_cast<DuiLib::CProgressUI*>(m_PaintManager.FindControl(L"pgsCopy"));
  m_pLabCopyFile = m_PaintManager.FindControl(L"labCopyFile");
  m_pLabCopyPer = m_PaintManager.FindControl(L"labCopyPer");
  m_pTab = static_cast<DuiLib::CTabLayoutUI*>(m_PaintManager.FindControl(L"tab"));

  // The result goes to this box from now on, also from a worker started below.
  m_pJob->SetMakeBoxWindow(GetHWND());
  // m_bResult is true here even though the outcome shown is a failure.
  if (!m_pJob->HasStick()) {
    m_bResult = true;
    ShowOutcome(false, L"没找到U盘");
  } else if (!m_pJob->IsMakeDone()) {
    SetTitle(kMakingTitle);
    // Joins a make already running instead of starting a second one.
    if (!m_pJob->IsMakeRunning()) m_pJob->StartMakeThread();
    m_nReturnPage = kPageSteps;
    SelectPage(kPageSteps);
  } else {
    m_bResult = m_pJob->GetMakeResult();
    ShowOutcome(m_bResult, m_bResult ? L"制作完成" : L"制作失败", m_bResult ? L"" : m_pJob->FailureReason());
  }
  // A held worker's progress comes to this box from its next message on.
  m_pJob->SetMakeTarget(GetHWND());

  // Replay the steps the main window saw.
  const int state = m_pJob->GetMakeState();
  // All replayed steps are sent as succeeded (wParam 1). For example, state 3 sends three messages
  // that tick rows 1 to 3, and state 4 also sends WM_UMAKE_COPY_BEGIN.
  if (state > 0) SendMessageW(WM_UMAKE_FORMATTED, 1, 0);
  if (state > 1) SendMessageW(WM_UMAKE_PARTITIONED, 1, 0);
  if (state > 2) SendMessageW(WM_UMAKE_PE_WRITTEN, 1, 0);
  if (state > 3) SendMessageW(WM_UMAKE_COPY_BEGIN, 1, 0);
}

void CMakeBox::MarkStep(int step, bool ok) {
  const StepRow& row = kSteps[step - 1];
  // Step 1 has no point to colour and step 3 no line.
  if (row.greenLine)
    if (CControlUI* line = m_PaintManager.FindControl(row.greenLine)) line->SetBkImage(L"skin\\u\\m\\Line-green.png");
  if (row.greenPoint)
    if (CControlUI* point = m_PaintManager.FindControl(row.greenPoint))
      point->SetBkImage(L"skin\\u\\m\\Point-green.png");
  if (auto* label = static_cast<DuiLib::CLabelUI*>(m_PaintManager.FindControl(row.label)))
    label->SetTextColor(kStepColour);
  if (CControlUI* result = m_PaintManager.FindControl(row.result)) {
    result->SetBkImage(ok ? L"skin\\r\\sc\\tick.png" : L"skin\\r\\sc\\cross.png");
    result->SetVisible(true);
  }
  if (row.next)
    if (CControlUI* next = m_PaintManager.FindControl(row.next)) next->SetVisible(true);
  // Read by the later-step handlers to find rows that are still unmarked.
  m_nStep = step;
}

void CMakeBox::AskQuit(const wchar_t* text) {
  MsgBox::SetSpacedText(*this, L"reText", L"ctrlSetHeight", text, kLineWidth);
  SetTitle(L"提示");
  SelectPage(kPageQuit);
}

int CMakeBox::CopyTotal() {
  // Shifted into 4 KiB units and capped at INT_MAX for the int progress bar. For example, 10 GiB
  // (10737418240 bytes) becomes 2621440 units.
  const uint64_t units = m_pJob->GetQueuedBytes() >> 12;
  return static_cast<int>(std::min<uint64_t>(units, INT_MAX));
}

void CMakeBox::SetCopyPercent(uint32_t done) {
  if (!m_pLabCopyPer) return;
  // Files queued after the copy began raise the total; nothing queued yet reads as 0.
  const double percent = m_nCopyTotal > 0 ? std::min(100.0, done * 100.0 / m_nCopyTotal) : 0.0;
  wchar_t text[32];
  // The widest text, "100.00%", needs 8 of the 32 characters.
  swprintf(text, 32, L"%.2f%%", percent);
  m_pLabCopyPer->SetText(text);
}

void CMakeBox::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0)
    MsgBox::AnswerQuitQuestion(*this, msg.pSender->GetName(), m_bQuitConfirmed);
  CXMLWnd::Notify(msg);
}

LRESULT CMakeBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_UMAKE_FORMATTED:
      MarkStep(1, wParam != 0);
      return 0;
    case WM_UMAKE_PARTITIONED:
      // A missed earlier step is marked as succeeded first. A WM_UMAKE_PE_WRITTEN arriving with
      // m_nStep 0 chains to PARTITIONED, which chains to FORMATTED, so rows 1, 2 and 3 are marked
      // in that order.
      if (m_nStep < 1) SendMessageW(WM_UMAKE_FORMATTED, 1, 0);
      MarkStep(2, wParam != 0);
      return 0;
    case WM_UMAKE_PE_WRITTEN:
      if (m_nStep < 2) SendMessageW(WM_UMAKE_PARTITIONED, 1, 0);
      MarkStep(3, wParam != 0);
      return 0;
    case WM_UMAKE_COPY_BEGIN: {
      SetTitle(kCopyTitle);
      m_nCopyTotal = CopyTotal();
      // Uses the same 4 KiB units as the total, so the bar is placed correctly when a running copy
      // is taken over.
      const uint64_t done = m_pJob->GetMadeBytes() >> 12;
      if (m_pPgsCopy) {
        m_pPgsCopy->SetMaxValue(m_nCopyTotal);
        m_pPgsCopy->SetMinValue(0);
        m_pPgsCopy->SetValue(static_cast<int>(std::min<uint64_t>(done, INT_MAX)));
      }
      m_nReturnPage = kPageCopy;
      SelectPage(kPageCopy);
      return 0;
    }
    case WM_UMAKE_COPY_PROGRESS:
      if (m_pPgsCopy) {
        // The total is read again on every message, because files queued late raise the bar's
        // maximum.
        const int total = CopyTotal();
        if (total != m_nCopyTotal) {
          m_nCopyTotal = total;
          m_pPgsCopy->SetMaxValue(total);
        }
        m_pPgsCopy->SetValue(static_cast<int>(std::min<WPARAM>(wParam, INT_MAX)));
        m_dwNow = GetTickCount();
        // The DWORD subtraction stays right across GetTickCount's wrap. Because m_dwLastPercent
        // starts at 0, the first write waits for the tick count to pass 500.
        if (m_dwNow - m_dwLastPercent > kPercentPeriodMs) {
          SetCopyPercent(static_cast<uint32_t>(wParam));
          m_dwLastPercent = m_dwNow;
        }
      }
      return 0;
    case WM_UMAKE_COPY_FILE:
      // wParam carries a pointer to the file's text; zero is ignored.
      if (m_pLabCopyFile && wParam) m_pLabCopyFile->SetText(reinterpret_cast<const wchar_t*>(wParam));
      return 0;
    case WM_UMAKE_RESULT:
      m_bResult = wParam != 0;
      ShowOutcome(m_bResult, m_bResult ? L"制作完成" : L"制作失败", m_bResult ? L"" : m_pJob->FailureReason());
      m_nStep = 4;
      // Unlike the step messages, the result also goes on to the base handler.
      break;
    case WM_CLOSE: {
      const int page = CurrentPage();
      if (page == kPageSteps) {
        AskQuit(L"此时退出可能会损坏U盘，您确定退出？");
        return 0;
      }
      if (page == kPageCopy) {
        AskQuit(L"正在拷贝镜像，您确定退出？");
        return 0;
      }
      // An unconfirmed quit returns to the page held in m_nReturnPage with that page's title.
      if (page == kPageQuit && !m_bQuitConfirmed) {
        if (m_nReturnPage == kPageSteps) {
          SetTitle(kMakingTitle);
          SelectPage(kPageSteps);
        } else if (m_nReturnPage == kPageCopy) {
          SetTitle(kCopyTitle);
          SelectPage(kPageCopy);
        }
        return 0;
      }
      // Reached after a confirmed quit or from the result page; a held worker is abandoned (waited
      // for while messages are handled) before the base handler closes the box.
      EndMake();
      break;
    }
    case WM_CLOSE_NOASK:
      // Skips the quit questions and EndMake; the destructor ends any worker still held.
      return CXMLWnd::HandleMessage(WM_CLOSE, wParam, lParam);
    default:
      break;
  }
  return CXMLWnd::HandleMessage(uMsg, wParam, lParam);
}
