/*
 * Drives the download page of the reinstall flow for CInstallSession through IDownloadView. Calls
 * from workers either set a control directly or go through Post, which queues a closure on the
 * window's thread keyed to m_postTarget; the destructor drops any still queued, so none runs after
 * the page is gone. The install countdown is a one-second window timer. ArmInstallCountdown sets
 * it, OnCountdown counts down and installs at zero, and StopCountdown and HoldCountdown share
 * m_bCountdownRunning, m_bCountdownHeld and m_nCountdown with it. FindControls must run first: the
 * panel setters do nothing while m_pTaskPanel is null.
 */
#include "ui/download_page.h"

#include <cwchar>

#include "core/shell.h"
#include "engine/install_session.h"
#include "stats/points.h"
#include "ui/copy_box.h"
#include "ui/db_task.h"
#include "ui/msg_box.h"
#include "ui/reinstall_module.h"
#include "ui/reselect_box.h"
#include "ui/xml_wnd.h"

using namespace DuiLib;

namespace {

constexpr const wchar_t* kInstallText = L"立即重装";

std::wstring Format(const wchar_t* format, double value) {
  wchar_t text[64];
  // Formats one double: Format(L"%.2fMB", 12.5) gives "12.50MB".
  swprintf(text, 64, format, value);
  return text;
}

}  // namespace

CDownloadPage::CDownloadPage(CReinstallModule* module, HWND* window, CPaintManagerUI* pm, CInstallSession* controller)
    : m_pController(controller), m_pModule(module), m_pWindow(window), m_pPaintManager(pm) {}

// Queued closures capture `this`, so they are dropped before the page goes.
CDownloadPage::~CDownloadPage() { m_pPaintManager->DropQueuedFor(&m_postTarget); }

void CDownloadPage::Post(std::function<void()> call) { m_pPaintManager->RunOnUIThread(&m_postTarget, std::move(call)); }

CControlUI* CDownloadPage::InstallButton() const { return m_pPaintManager->FindControl(L"btnInstall"); }

void CDownloadPage::FindControls() {
  CControlUI* panel = m_pPaintManager->FindControl(L"dbTask");
  // The panel is found by name, then reached through GetInterface("DbTaskUI"). A "dbTask" control
  // that does not answer that name leaves the pointer null, and every panel setter becomes a
  // no-op.
  m_pTaskPanel = panel ? static_cast<CDbTaskUI*>(panel->GetInterface(L"DbTaskUI")) : nullptr;
  m_pInstallButton = InstallButton();
  // An empty task until a download begins: the page may be seen behind the boxes that refuse one.
  SetDownloadName(std::wstring());
  SetSpeed(0);
  SetTotalSize(0);
  SetPercent(0.0f);
  auto* option = static_cast<COptionUI*>(m_pPaintManager->FindControl(L"optAutoInstall"));
  if (option) option->Selected(true);
  // The option is forced on and the controller told. Without the option control, automatic install
  // is taken as on.
  m_pController->SetAutoInstall(option ? option->IsSelected() : true);
}

bool CDownloadPage::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return false;
  const CDuiString name = msg.pSender->GetName();
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0) {
    if (name == L"btnInstall") {
      // The countdown is stopped before installing, so a pending tick cannot start the install a
      // second time.
      StopCountdown();
      StartInstall();
      return true;
    }
    if (name == L"btnReSelOS") {
      // A running countdown waits while the box is open, and goes on afterwards only when the
      // install it counts down to is still due (the user kept the image).
      if (m_bCountdownRunning) HoldCountdown();
      else if (CControlUI* button = InstallButton()) button->SetText(kInstallText);
      m_pController->ReselectOs();
      return true;
    }
    // The pause and start names are whatever SetDownButtonState last gave the button. These clicks
    // return false, leaving the message to the caller.
    if (name == L"btnDownPause") m_pController->PauseDownload(true);
    else if (name == L"btnDownStart") m_pController->PauseDownload(false);
    else if (name == L"btnDownFolder") m_pController->OpenFolderInExplorer();
    else if (name == L"btnBkpFolder") ::OpenFolderInExplorer(m_pController->GetBackupFolder());
    return false;
  }
  if (wcscmp(msg.sType, DUI_MSGTYPE_SELECTCHANGED) == 0 && name == L"optAutoInstall") {
    const bool selected = static_cast<COptionUI*>(msg.pSender)->IsSelected();
    m_pController->SetAutoInstall(selected);
    m_pController->SendPoint(new FixedDldAuto(selected));
    CControlUI* button = InstallButton();
    // Unchecking while the install button is enabled ends any countdown and restores the plain
    // text. Checking the option again does not rearm the countdown.
    if (!selected && button && button->IsEnabled()) {
      StopCountdown();
      button->SetText(kInstallText);
    }
  }
  return false;
}

void CDownloadPage::StopCountdown() {
  ::KillTimer(*m_pWindow, kCountdownTimer);
  m_bCountdownRunning = false;
  m_bCountdownHeld = false;
}

void CDownloadPage::HoldCountdown() {
  m_bCountdownHeld = true;
  // The count is 6, not 5, because OnCountdown decrements before showing. The first tick after a
  // hold shows "立即重装(5)".
  m_nCountdown = 6;
  if (CControlUI* button = InstallButton()) button->SetText(kInstallText);
}

void CDownloadPage::OnCountdown() {
  if (!m_bCountdownRunning) return;  // a tick left over after a stop
  if (IsModalLoopAbove(*m_pWindow)) {
    // A box is open over the window (its message loop delivers this tick): the count does not run
    // meanwhile, and nothing is installed from inside the box. It starts over once the box has
    // closed.
    HoldCountdown();
    return;
  }
  if (m_bCountdownHeld) {
    m_bCountdownHeld = false;
    // What happened in the box may have changed the image or the flow.
    if (!m_pController->IsInstallCountdownDue()) {
      StopCountdown();
      return;
    }
  }
  // Trace: armed at 6, the ticks show 5, 4, 3, 2, 1, and the sixth tick reaches 0, stops the timer
  // and installs.
  --m_nCountdown;
  wchar_t text[32];
  swprintf(text, 32, L"立即重装(%d)", m_nCountdown);
  if (CControlUI* button = InstallButton()) button->SetText(text);
  if (m_nCountdown == 0) {
    // Stopped first: a tick while the install asks its questions starts nothing twice.
    StopCountdown();
    StartInstall();
  }
}

void CDownloadPage::ArmInstallCountdown() {
  Post([this] {
    m_nCountdown = 6;
    m_bCountdownHeld = false;
    // If SetTimer fails, the countdown stays off and nothing installs on its own.
    m_bCountdownRunning = ::SetTimer(*m_pWindow, kCountdownTimer, 1000, nullptr) != 0;
  });
}

int CDownloadPage::ShowInstallFailed(const std::wstring& message) {
  // An empty message picks the default text. Afterwards the button is enabled again with its plain
  // text, ready for another try.
  ShowMsgBox1(*m_pWindow, message.empty() ? std::wstring(L"重装失败,请关闭杀毒软件，重新安装！") : message, L"提示", 3,
              L"确定");
  if (CControlUI* button = InstallButton()) {
    button->SetEnabled(true);
    button->SetText(kInstallText);
  }
  return 0;
}

void CDownloadPage::ShowBootNotRestored(const std::wstring& keptPath) {
  // `keptPath` is what a later restore needs (the original boot manager, or
  // the record of the changes); empty when nothing is kept.
  Post([this, keptPath] {
    std::wstring text = L"重装失败，启动设置未能全部恢复，未恢复的部分保持原样";
    // With an empty keptPath the text simply ends in "。"; otherwise the path is quoted inside the
    // sentence.
    text += keptPath.empty() ? L"。" : L"！恢复所需的文件保存在“" + keptPath + L"”，请勿删除。";
    ShowInstallFailed(text);
  });
}

void CDownloadPage::ShowDownloadFailed(const std::wstring& message) {
  Post([this, message] {
    StopCountdown();
    // The countdown is stopped and the install button disabled before the box appears.
    if (CControlUI* button = InstallButton()) button->SetEnabled(false);
    ShowMsgBox1(*m_pWindow, message, L"提示", 0, L"确定");
  });
}

std::wstring CDownloadPage::ShowReSelectOSBox(const std::list<DownloadTaskRecord*>& images) {
  CReSelectOSBox box(m_pController, &images);
  // If the box cannot be created, the answer is an empty string.
  if (!box.Create(*m_pWindow, kBoxCaption, kBoxStyle, kBoxExStyle)) return std::wstring();
  ShowModalWithMask(&box);
  return box.GetPickedUrl();
}

void CDownloadPage::SetDownloadName(const std::wstring& name) {
  if (m_pTaskPanel) m_pTaskPanel->GetNameLabel()->SetText(name.c_str());
}

void CDownloadPage::SetTotalSize(int64_t bytes) {
  if (m_pTaskPanel)
    m_pTaskPanel->GetTotalLabel()->SetText(Format(L"%.2fMB", static_cast<double>(bytes) / 1048576.0).c_str());
}

void CDownloadPage::SetPercent(float percent) {
  // The negated test also rejects NaN, whose comparisons are all false. A rejected value leaves
  // the last text in place; 37.456 shows "37.46%".
  if (!m_pTaskPanel || !(percent >= 0.0f && percent <= 100.0f)) return;
  m_pTaskPanel->GetPercentLabel()->SetText(Format(L"%2.02f%%", percent).c_str());
}

void CDownloadPage::SetProgressValue(int32_t value) {
  if (m_pTaskPanel) m_pTaskPanel->GetProgress()->SetValue(value);
}

void CDownloadPage::SetProgressRange(int32_t maximum) {
  if (!m_pTaskPanel) return;
  m_pTaskPanel->GetProgress()->SetMinValue(0);
  m_pTaskPanel->GetProgress()->SetMaxValue(maximum);
}

void CDownloadPage::SetSpeed(int64_t bytesPerSecond) {
  if (m_pTaskPanel) m_pTaskPanel->SetSpeed(bytesPerSecond);
}

void CDownloadPage::SetDownButtonState(bool paused) {
  if (!m_pTaskPanel) return;
  // The name is what routes the next click: it changes with the images, in one step.
  Post([this, paused] {
    CButtonUI* button = m_pTaskPanel->GetDownButton();
    const std::wstring folder = L"skin\\r\\do\\";
    const std::wstring normal = folder + (paused ? L"btnDown-normal.png" : L"btnPause-normal.png");
    const std::wstring hot = folder + (paused ? L"btnDown-hot.png" : L"btnPause-hot.png");
    button->SetNormalImage(normal.c_str());
    button->SetHotImage(hot.c_str());
    button->SetPushedImage(hot.c_str());
    button->SetName(paused ? L"btnDownStart" : L"btnDownPause");
  });
}

void CDownloadPage::EnableInstall(bool enabled) {
  // Uses the button cached by FindControls, while the other install-button methods look it up on
  // each call.
  if (m_pInstallButton) m_pInstallButton->SetEnabled(enabled);
}

void CDownloadPage::SetInstallButtonText(const std::wstring& text) {
  Post([this, text] {
    if (CControlUI* button = InstallButton()) button->SetText(text.c_str());
  });
}

void CDownloadPage::StartInstall() { m_pController->StartInstall(); }

void CDownloadPage::StopInstallCountdown() { Post([this] { StopCountdown(); }); }

void CDownloadPage::ShowBackupProgress(const std::wstring& backupFolder) {
  if (m_pTaskPanel) m_pTaskPanel->AddBackupBlock(backupFolder);
}

void CDownloadPage::SetBackupProgress(int32_t done, int32_t total) {
  // Both halves go into one atomic, so the closure never pairs done from one call with total from
  // another. Done 3 and total 10 give 0x0000000A00000003.
  m_backupProgress = static_cast<uint64_t>(static_cast<uint32_t>(total)) << 32 | static_cast<uint32_t>(done);
  // Only the first call since the last closure ran posts a new one. Later calls just overwrite
  // m_backupProgress, which the queued closure reads when it runs.
  if (m_bBackupProgressQueued.exchange(true)) return;
  // Queued after the block's making, which the controller asked for before the backup began.
  Post([this] {
    // The flag is cleared before the value is read, so a racing call is either read here or queues
    // a new closure; the last value is always shown.
    m_bBackupProgressQueued = false;
    const uint64_t progress = m_backupProgress;
    const int32_t done = static_cast<int32_t>(progress & 0xFFFFFFFFu);
    const int32_t total = static_cast<int32_t>(progress >> 32);
    if (!m_pTaskPanel || !m_pTaskPanel->GetBackupProgress()) return;
    CProgressUI* bar = m_pTaskPanel->GetBackupProgress();
    bar->SetMinValue(0);
    bar->SetMaxValue(total);
    bar->SetValue(done);
    // Multiplied in 64 bits so done * 100 cannot overflow. For example, 3 of 10 gives 30, and a
    // total of 0 shows 100%.
    const int percent = total > 0 ? static_cast<int>(static_cast<int64_t>(done) * 100 / total) : 100;
    m_pTaskPanel->GetBackupPercentLabel()->SetText((std::to_wstring(percent) + L"%").c_str());
  });
}

void CDownloadPage::SetBackupLabel(const std::wstring& text) {
  Post([this, text] {
    if (!m_pTaskPanel || !m_pTaskPanel->GetBackupPercentLabel()) return;
    CLabelUI* label = m_pTaskPanel->GetBackupPercentLabel();
    // The label and its tooltip get the same text.
    label->SetText(text.c_str());
    label->SetToolTip(text.c_str());
  });
}

void CDownloadPage::ShowBackupRefused(int64_t missingBytes) {
  // Handed to the module on the window's thread.
  Post([this, missingBytes] { m_pModule->OnBackupRefused(missingBytes); });
}

void CDownloadPage::ShowRebootFailed() {
  Post([this] { ShowMsgBox1(*m_pWindow, L"重启失败，请手动重启电脑", L"提示", MsgBox::kIconExclamation, L"确定"); });
}

int CDownloadPage::AskRemoveUsb() {
  // Shown on the calling thread, not posted, and the box's answer is returned as is.
  return ShowMsgBox1(*m_pWindow, L"请拔出U盘或移动硬盘！", L"提示", MsgBox::kIconExclamation, L"确定");
}

void CDownloadPage::ShowNoRoomForImage() {
  ShowMsgBox1(*m_pWindow, L"磁盘空间不足，请保证除软件所在磁盘外的至少有5G的剩余空间！", L"提示",
              MsgBox::kIconExclamation, L"确定");
}

void CDownloadPage::ShowTargetNotUsable(wchar_t letter) {
  ShowMsgBox1(*m_pWindow,
              L"重装失败，" + std::wstring(1, letter) +
                  L"盘已不是本机硬盘上的分区（可能是光驱、网络磁盘、可移动磁盘或已被移除），请重新打开软件选择安装磁盘！",
              L"提示", MsgBox::kIconExclamation, L"确定");
}

bool CDownloadPage::AskInstallDespiteBackup(int32_t notCopied, const std::wstring& listPath) {
  // For example, 3 files and an empty listPath read "有3个文件未能备份。" before the question. The result
  // is true only when the box answers 1, the "仍要重装" button.
  std::wstring text = L"有" + std::to_wstring(notCopied) + L"个文件未能备份";
  text += listPath.empty() ? L"。" : L"，清单保存在“" + listPath + L"”。";
  text += L"重装后这些文件将无法找回，是否仍要重装？";
  return ShowMsgBox2(*m_pWindow, text, L"提示", L"仍要重装", L"取消") == 1;
}

bool CDownloadPage::CopyImage(const std::wstring& source, const std::wstring& target) {
  // Delegates to CopyImageWithBox, with the page's window as owner.
  return CopyImageWithBox(*m_pWindow, source, target);
}
