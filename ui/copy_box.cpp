/*
 * Runs two modal copy windows. CCopyBox starts a CopyTask in InitWindow and then reacts to
 * WM_DATACOPY_* messages: the range message sets the bar's maximum, the progress message sets its
 * value, and the done message ends the worker and closes the box. CCopyIsoBox checks the source
 * and sizes its bar in 4 KiB blocks, then runs a CFileCopier whose callbacks send the steps and
 * the end back to the window. While that copy runs, a close becomes a quit question, and
 * m_bMayClose, m_bDone and m_bClosing decide whether a close goes through and whether the copy's
 * end is reported. CopyImageWithBox wraps the image box and returns whether the image was copied.
 */
#include "ui/copy_box.h"

#include <boost/filesystem.hpp>

#include <cwchar>

#include "core/shell.h"
#include "engine/copy_task.h"
#include "ui/msg_box.h"

using DuiLib::CLabelUI;
using DuiLib::CProgressUI;
using DuiLib::CTabLayoutUI;
using DuiLib::TNotifyUI;

namespace fs = boost::filesystem;

namespace {

constexpr const wchar_t* kIsoCopyTitle = L"拷贝镜像";
constexpr const wchar_t* kNoticeTitle = L"提示";
// The percentage of the image copy is rewritten at most this often.
constexpr DWORD kPercentRefreshMs = 300;

// True only for a click whose sender exists and is named exactly `name`; the sender is tested
// before GetName, so a notification without a sender is skipped.
bool IsClick(const TNotifyUI& msg, const wchar_t* name) {
  return wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0 && msg.pSender && msg.pSender->GetName() == name;
}

// The system's text for an error code, or its number.
std::wstring ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer in
  // `text`, hence the cast of &text; that buffer must be released with LocalFree.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring result = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  // System texts usually end in "\r\n", which is cut here so that the text follows the message
  // box's prefix cleanly.
  while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' '))
    result.pop_back();
  // Without a system text the result is a fixed prefix and the decimal code, e.g. code 5 gives the
  // prefix followed by "5".
  return result.empty() ? L"错误代码 " + std::to_wstring(error) : result;
}

}  // namespace

// --- CCopyBox ------------------------------------------------------------------------------

CCopyBox::CCopyBox(CopyTask* task) : CXMLWnd(L"skin\\", L"CopyData.xml"), m_pTask(task) {}

CCopyBox::~CCopyBox() = default;

void CCopyBox::InitWindow() {
  ApplyBoxStyle();
  std::wstring path;
  if (m_pTask) {
    m_bStarted = m_pTask->Start(GetHWND());
    // A copy that cannot begin ends like one that failed: the box says why and closes with 1.
    if (!m_bStarted) PostMessageW(WM_DATACOPY_DONE, kCopyNotStarted, 0);
    path = m_pTask->GetTargetPath();
    // Shown without its trailing backslash, e.g. "D:\Tools\" as "D:\Tools"; the button's text is
    // also the folder that btnPath opens.
    if (!path.empty() && path.back() == L'\\') path.pop_back();
  }
  m_pProgress = static_cast<CProgressUI*>(m_PaintManager.FindControl(L"pgsCopy"));
  if (auto* button = m_PaintManager.FindControl(L"btnPath")) button->SetText(path.c_str());
}

void CCopyBox::Notify(TNotifyUI& msg) {
  // The base Notify still runs for every notification, including this click.
  if (IsClick(msg, L"btnPath")) OpenFolderInExplorer(msg.pSender->GetText().GetData());
  CXMLWnd::Notify(msg);
}

LRESULT CCopyBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_DATACOPY_RANGE:
      if (m_pProgress) {
        m_pProgress->SetMinValue(0);
        // wParam carries the maximum; the minimum is always 0.
        m_pProgress->SetMaxValue(static_cast<int>(wParam));
      }
      break;
    case WM_DATACOPY_PROGRESS:
      if (m_pProgress) m_pProgress->SetValue(static_cast<int>(wParam));
      break;
    case WM_DATACOPY_DONE:
      if (m_pTask) m_pTask->EndWorker();
      m_bStarted = false;
      // Any other code, kCopyNotStarted from InitWindow included, counts as a failure: the task's
      // failure text is shown and the box closes with 1.
      if (wParam == kCopyComplete) {
        Close(2);
      } else {
        ShowMsgBox1(GetHWND(), m_pTask ? m_pTask->GetFailureText() : std::wstring(), kNoticeTitle,
                    MsgBox::kIconCross, L"确定");
        Close(1);
      }
      return 0;
    case WM_CLOSE:
      // Closed by hand (or after the end): the copy stops here, its cut file removed and an
      // earlier copy's files put back; the user hears when they could not be.
      if (m_pTask && m_pTask->HasWorker()) {
        m_pTask->EndWorker();
        if (!m_pTask->GetFailureText().empty())
          ShowMsgBox1(GetHWND(), m_pTask->GetFailureText(), kNoticeTitle, MsgBox::kIconCross, L"确定");
      }
      m_bStarted = false;
      break;
    default:
      break;
  }
  // The range, progress and close messages also reach the base handler; only the done message
  // stops here, since Close has already run.
  return CXMLWnd::HandleMessage(uMsg, wParam, lParam);
}

bool StartCopiedProgram(HWND owner, const std::wstring& path) {
  if (ShellOpen(path, std::wstring(), SW_SHOW)) return true;
  ShowMsgBox1(owner, L"无法启动复制后的软件，请手动运行：\n" + path, kNoticeTitle, MsgBox::kIconCross, L"确定");
  return false;
}

// --- CCopyIsoBox ---------------------------------------------------------------------------

CCopyIsoBox::CCopyIsoBox(const std::wstring& source, const std::wstring& target, CopyFileFunction copy)
    : CXMLWnd(L"skin\\r\\do\\", L"MsgBoxCopy.xml"), m_sSource(source), m_sTarget(target), m_copy(std::move(copy)) {}

CCopyIsoBox::~CCopyIsoBox() {
  // Set before the copier is destroyed, so a done message sent while it shuts down is ignored
  // instead of being reported.
  m_bClosing = true;
  m_pCopier.reset();
}

void CCopyIsoBox::InitWindow() {
  ApplyBoxStyle();
  m_pLabPer = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"labCopyPer"));
  m_pProgress = static_cast<CProgressUI*>(m_PaintManager.FindControl(L"pgsCopy"));
  m_pLabFile = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"labCopyFile"));
  m_pTab = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"tab"));

  boost::system::error_code ec;
  const fs::file_status status = fs::status(fs::path(m_sSource), ec);
  // A source that is missing or cannot be queried closes the box at once with 0; m_bMayClose lets
  // that close through WM_CLOSE, and m_bDone stays false.
  if (status.type() == fs::status_error || status.type() == fs::file_not_found) {
    m_bMayClose = true;
    Close(0);
    return;
  }
  const uintmax_t size = fs::file_size(fs::path(m_sSource), ec);
  if (m_pProgress) {
    m_pProgress->SetMinValue(0);
    // The bar counts 4 KiB blocks so that large images fit in an int: a 4 GiB image gives 1048576.
    // When the size cannot be read, the maximum is 0.
    m_pProgress->SetMaxValue(ec ? 0 : static_cast<int>(size >> 12));
  }
  if (m_pLabFile) m_pLabFile->SetText(m_sTarget.c_str());

  // Both callbacks capture `this`, so the copier has to be gone before the box is; WM_CLOSE and
  // the destructor reset it.
  m_pCopier = std::make_unique<CFileCopier>(
      m_sSource, m_sTarget, [this] { OnCopyProgress(); }, [this](bool ok) { OnCopyDone(ok); }, m_copy,
      CFileCopier::TargetRule::kNewFile);
  if (!m_pCopier->Start()) {
    m_pCopier.reset();
    m_bMayClose = true;
    ShowMsgBox1(GetHWND(), L"无法开始拷贝镜像，请重试！", kNoticeTitle, MsgBox::kIconCross, L"确定");
    Close(0);
  }
}

void CCopyIsoBox::OnCopyProgress() { SendMessageW(WM_ISOCOPY_PROGRESS, 0, 0); }

void CCopyIsoBox::OnCopyDone(bool succeeded) {
  // Read first, on the copier's thread, before SendMessageW can change the thread's last error;
  // the code travels in lParam.
  const DWORD error = GetLastError();
  SendMessageW(WM_ISOCOPY_DONE, succeeded ? 1 : 0, static_cast<LPARAM>(error));
}

void CCopyIsoBox::ShowQuitPage(bool show) {
  if (auto* title = m_PaintManager.FindControl(L"labTitle")) title->SetText(show ? kNoticeTitle : kIsoCopyTitle);
  // The close button is hidden while the quit question is shown, and shown again when the user
  // goes back to the progress page (tab 0).
  if (auto* close = m_PaintManager.FindControl(L"closebtn")) close->SetVisible(!show);
  if (m_pTab) m_pTab->SelectItem(show ? 1 : 0);
}

LRESULT CCopyIsoBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_ISOCOPY_PROGRESS: {
      // Sent by the copier while it waits, so its counters hold still. It may come while the
      // copier is being destroyed (then it is no longer held).
      if (!m_pCopier) return 0;
      const int64_t total = m_pCopier->GetTotalFileSize();
      const int64_t copied = m_pCopier->GetTotalBytesTransferred();
      const DWORD now = GetTickCount();
      // Unsigned subtraction stays right across GetTickCount's wrap; since m_dwLastRefresh starts
      // at 0, the first step normally refreshes the text.
      if (now - m_dwLastRefresh >= kPercentRefreshMs) {
        m_dwLastRefresh = now;
        // An empty image is complete from its first step.
        const float part = total > 0 ? static_cast<float>(static_cast<double>(copied) / total) : 1.0f;
        wchar_t text[32] = {};
        swprintf(text, 32, L"%.2f%%", part * 100);
        if (m_pLabPer) m_pLabPer->SetText(text);
      }
      // A finished copy always shows a full bar, whatever maximum InitWindow set (0 when the size
      // could not be read).
      if (m_pProgress) m_pProgress->SetValue(total > 0 && copied >= total ? m_pProgress->GetMaxValue()
                                                                          : static_cast<int>(copied >> 12));
      return 0;
    }
    case WM_ISOCOPY_DONE:
      // An end that the box itself brought about (the user stopped the copy) is not reported.
      if (m_bClosing) return 0;
      m_bMayClose = true;
      // wParam is 1 on success; m_bDone then makes CopyImageWithBox return true. A failure shows
      // the system text for lParam's code. Both paths close with 0.
      if (wParam) {
        m_bDone = true;
      } else {
        ShowMsgBox1(GetHWND(), L"拷贝镜像失败：" + ErrorText(static_cast<DWORD>(lParam)), kNoticeTitle,
                    MsgBox::kIconCross, L"确定");
      }
      Close(0);
      return 0;
    case WM_CLOSE:
      // A close asked for while the copy runs only shows the quit question; it goes through after
      // btnOk, the copy's end or a failed start.
      if (!m_bMayClose && !m_bDone) {
        ShowQuitPage(true);
        return 0;
      }
      m_bClosing = true;
      m_pCopier.reset();  // cancels a copy still running; its partial target goes with it
      break;
    default:
      break;
  }
  return CXMLWnd::HandleMessage(uMsg, wParam, lParam);
}

void CCopyIsoBox::Notify(TNotifyUI& msg) {
  // Confirms the stop: the flags let WM_CLOSE through, and the end that the copier's reset causes
  // goes unreported.
  if (IsClick(msg, L"btnOk")) {
    m_bMayClose = true;
    m_bClosing = true;
    Close(0);
  } else if (IsClick(msg, L"btnCencal")) {
    // Goes back to the progress page; the copy was never interrupted.
    ShowQuitPage(false);
  }
  CXMLWnd::Notify(msg);
}

bool CopyImageWithBox(HWND owner, const std::wstring& source, const std::wstring& target, CopyFileFunction copy) {
  // The box lives on the stack for the whole modal run, so its copier is reset (in WM_CLOSE or the
  // destructor) before the result is returned.
  CCopyIsoBox box(source, target, std::move(copy));
  box.Create(owner, kBoxCaption, kBoxStyle, kBoxExStyle);
  ShowModalWithMask(&box);
  return box.IsDone();
}
