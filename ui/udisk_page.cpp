/*
 * Implements the USB module: a list of stick rows keyed by the session's DriveInfo pointers, and
 * the boxes that act on those sticks. The module registers itself as the session controller's
 * page. It keeps at most one row's option selected and tells the controller which stick that is.
 * Format, make, download and hot-key boxes run modally over the main window, and each is recorded
 * while it is open. This lets make-worker messages be sent on to the open make box, or else be
 * turned into the controller's uDiskState. FormatJob and MakeJob adapt the controller to the
 * boxes' job interfaces.
 */
#include "ui/udisk_page.h"

#include <cstdio>

#include "stats/points.h"
#include "stats/sender.h"
#include "ui/download_box.h"
#include "ui/format_msg_box.h"
#include "ui/make_box.h"
#include "ui/msg_box.h"
#include "ui/reselect_box.h"
#include "ui/udisk_row.h"
#include "ui/app_session.h"
#include "ui/xml_wnd.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/test_boot.h"
#include "usbmaker/umake_thread.h"

using DuiLib::CControlUI;
using DuiLib::COptionUI;
using DuiLib::TNotifyUI;

namespace {
constexpr const wchar_t* kSelectedRowImage = L"skin\\u\\UDiskSel-bg.png";

// The drive letter of a stick's record: the first character of its root ("E" of "E,F:\").
wchar_t LetterOf(const DriveInfo* key) { return key && !key->root.empty() ? key->root[0] : 0; }

// What the boxes say under a failure whose job refused to write for a reason the user can act on.
std::wstring RefusalText(StickRefusal why) {
  // Only an unidentifiable stick has a text; every other reason gives an empty string.
  switch (why) {
    case StickRefusal::kStickNotTold:
      return L"无法确认哪个磁盘是所选U盘，请拔下其他U盘或移动硬盘后重试";
    default:
      return std::wstring();
  }
}

template <class Box>
bool CreateOver(Box& box, HWND parent) {
  // A failed Create returns null, so callers skip the modal run and the box's result.
  return box.Create(parent, kBoxCaption, kBoxStyle, kBoxExStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT) != nullptr;
}
}  // namespace

// The format box's job on the stick its question named: who the stick is is taken before the
// question (its record may go while the box is open), the stick is found again by it when the
// user confirms, and the worker checks it again before each job.
class CUDiskModule::FormatJob : public IFormatJob {
 public:
  FormatJob(CUDiskSession* controller, const DriveInfo* key)
      : m_pController(controller), m_stick(controller->KeyOf(key)) {}
  bool StartFormat(bool format, bool ntfs, HWND box) override {
    // The stored identity goes with each job, so the controller can check that it is the same
    // stick.
    return m_pController->StartFormat(format, ntfs, m_stick, box);
  }
  bool HasFormatWorker() override { return m_pController->Formats().Held(); }
  void StopFormat() override { m_pController->Formats().Stop(); }
  std::wstring FailureReason() override { return RefusalText(m_pController->LastRefusal()); }

 private:
  CUDiskSession* m_pController;
  const std::optional<UsbStickKey> m_stick;
};

// The make box's view of the controller.
class CUDiskModule::MakeJob : public IMakeJob {
 public:
  explicit MakeJob(CUDiskSession* controller) : m_pController(controller) {}
  bool HasStick() override { return m_pController->HasMakeStick(); }
  bool IsMakeDone() override { return m_pController->makeDone; }
  bool GetMakeResult() override { return m_pController->makeResult; }
  int GetMakeState() override { return m_pController->uDiskState; }
  bool HasMakeWorker() override { return m_pController->MakeWorker() != nullptr; }
  bool IsMakeRunning() override {
    CUMakeThread* worker = m_pController->MakeWorker();
    return worker && worker->IsMaking();
  }
  bool StartMakeThread() override { return m_pController->StartMakeThread(); }
  void SetMakeTarget(HWND target) override {
    if (CUMakeThread* worker = m_pController->MakeWorker()) worker->SetTarget(target);
  }
  // The box's handle is recorded in the controller; ShowMakeBox clears it once the box is gone.
  void SetMakeBoxWindow(HWND box) override { m_pController->openMakeBox = box; }
  uint64_t GetQueuedBytes() override { return m_pController->GetQueuedBytes(); }
  uint64_t GetMadeBytes() override { return m_pController->GetMadeBytes(); }
  void AbandonMake() override { m_pController->AbandonMake(); }
  std::wstring FailureReason() override { return RefusalText(m_pController->LastRefusal()); }

 private:
  CUDiskSession* m_pController;
};

CUDiskModule::CUDiskModule(CUDiskSession* controller, HWND* window, DuiLib::CPaintManagerUI* pm)
    : m_pController(controller), m_pWindow(window), m_pPaintManager(pm) {
  // Registers this object as the controller's page; the destructor removes it.
  m_pController->SetPage(this);
}

CUDiskModule::~CUDiskModule() {
  // The page and the handles of this module's boxes are cleared, so the controller keeps no window
  // of this module after it is freed.
  m_pController->SetPage(nullptr);
  m_pController->openMakeBox = nullptr;
  m_pController->openDownloadBox = nullptr;
}

// The handle is read through the pointer at each call.
HWND CUDiskModule::MainWindow() { return *m_pWindow; }
bool CUDiskModule::IsMainWindowEnabled() { return IsWindowEnabled(*m_pWindow) != FALSE; }

OptListItem_t* CUDiskModule::RowAt(int index) const {
  return m_pList ? static_cast<OptListItem_t*>(m_pList->GetItemAt(index)) : nullptr;
}

OptListItem_t* CUDiskModule::RowOf(const DriveInfo* key) const {
  if (!m_pList) return nullptr;
  // Rows are compared by key pointer, not by drive contents.
  for (int i = 0; i < m_pList->GetCount(); ++i)
    if (RowAt(i)->Key() == key) return RowAt(i);
  return nullptr;
}

void CUDiskModule::InitUDiskList() {
  m_pList = static_cast<DuiLib::CListUI*>(m_pPaintManager->FindControl(L"listUDisk"));
  RefreshUsbList();
  // The first stick is chosen even while a box covers the window (the refresh leaves it then).
  if (m_pList && m_pList->GetCount() > 0 && !m_pController->GetSelected()) SelectRowByKey(RowAt(0)->Key());
}

void CUDiskModule::RefreshUsbList() { m_pController->RefreshUsbList(); }

void CUDiskModule::AddRow(const std::wstring& text, int64_t totalBytes, const DriveInfo* key) {
  if (!m_pList) return;
  auto* row = new OptListItem_t(text, totalBytes, key);
  // Every row's option is named "optUsb"; Notify recognises selection changes by that name.
  row->Option()->SetName(L"optUsb");
  m_pList->Add(row);
}

bool CUDiskModule::SelectRowByKey(const DriveInfo* key) {
  OptListItem_t* row = RowOf(key);
  if (!row) return false;
  // ApplySelection is called directly, so the other rows are cleared and the controller is told.
  row->Option()->Selected(true, false);
  ApplySelection(row->Option());
  return true;
}

bool CUDiskModule::RemoveRowOf(const DriveInfo* key) {
  OptListItem_t* row = RowOf(key);
  if (!row) return false;
  return m_pList->Remove(row);
}

bool CUDiskModule::ChangeRow(const DriveInfo* key, const std::wstring& text, int64_t totalBytes) {
  OptListItem_t* row = RowOf(key);
  if (!row) return false;
  row->Show(text, totalBytes);
  return true;
}

void CUDiskModule::SetListBackground(const std::wstring& image) {
  if (m_pList) m_pList->SetBkImage(image.c_str());
}

void CUDiskModule::ApplySelection(CControlUI* sender) {
  const DriveInfo* selected = nullptr;
  // The sender's row keeps its state and gives its key only while selected; every other option is
  // cleared. Clicking the selected option off therefore tells the controller null.
  for (int i = 0; m_pList && i < m_pList->GetCount(); ++i) {
    OptListItem_t* row = RowAt(i);
    COptionUI* option = row->Option();
    if (option == sender) {
      if (option->IsSelected()) selected = row->Key();
    } else {
      option->Selected(false, false);
    }
    // Only the selected row gets the highlight image; the rest get none.
    row->SetBkImage(option->IsSelected() ? kSelectedRowImage : L"");
  }
  m_pController->SelectStick(selected);
}

std::wstring CUDiskModule::SelectedName() const {
  const OptListItem_t* row = RowOf(m_pController->GetSelected());
  return row ? row->Name() : std::wstring();
}

bool CUDiskModule::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, DUI_MSGTYPE_SELECTCHANGED) == 0 && wcscmp(msg.pSender->GetClass(), L"OptionUI") == 0 &&
      msg.pSender->GetName() == L"optUsb") {
    ApplySelection(msg.pSender);
    // False, so the main window may still handle the selection change.
    return false;
  }
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) != 0) return false;
  const DuiLib::CDuiString name = msg.pSender->GetName();
  const DriveInfo* selected = m_pController->GetSelected();
  const bool stickAction =
      name == L"btnMakeUDisk" || name == L"btnInit" || name == L"btnFormat" || name == L"btnSimulat";
  // The four stick actions are refused while an install is busy; the hot-key table is not.
  if (stickAction && InstallBusy()) {
    ShowMsgBox1(MainWindow(), kInstallBusyText, L"提示", MsgBox::kIconExclamation, L"确定");
    return true;
  }
  if (name == L"btnMakeUDisk") {
    // Making does not check for a selection here; the controller's StartMake does the rest.
    m_pController->StartMake();
  } else if (name == L"btnInit") {
    if (selected) ConfirmInit(selected);
    else AskSelectUDisk();
  } else if (name == L"btnFormat") {
    if (selected) ConfirmNtfs(selected);
    else AskSelectUDisk();
  } else if (name == L"btnSimulat") {
    if (selected) SimulateSelected();
    else AskSelectUDisk();
  } else if (name == L"btnKeySearch") {
    ShowHotKeyBox();
  } else {
    // Unknown clicks return false for the main window to handle.
    return false;
  }
  return true;
}

bool CUDiskModule::InstallBusy() const {
  const CInstallSession* install = m_pController->Install();
  // Without an install session nothing is busy.
  return install && install->IsInstallBusy();
}

void CUDiskModule::AskSelectUDisk() {
  ShowMsgBox1(MainWindow(), L"请选择相应的U盘设备后重试！", L"提示", MsgBox::kIconExclamation, L"确定");
}

bool CUDiskModule::RunFormatBox(const std::wstring& text, const std::wstring& title, bool format, bool ntfs,
                                bool jobMode, const DriveInfo* key) {
  // The job lives on the stack for the box's whole modal run, and the box is deleted before it
  // goes.
  FormatJob job(m_pController, key);
  auto* box = new CFormatMsgBox(&job, text, title);
  box->SetFlags(format, ntfs, jobMode);
  // Recorded only while the box exists, and cleared right after it is deleted.
  m_pFormatBox = box;
  bool result = false;
  if (CreateOver(*box, MainWindow())) {
    ShowModalWithMask(box);
    // A box that could not be created answers false.
    result = box->GetResult();
  }
  delete box;
  m_pFormatBox = nullptr;
  return result;
}

bool CUDiskModule::ConfirmMake() {
  const std::wstring name = SelectedName();
  const std::wstring text = L"您的U盘（" + name + L"）将被格式化，请确认好您的资料已经备份！";
  // Both job flags are off, so the box only asks; its answer is also reported as a statistics
  // point.
  const bool result = RunFormatBox(text, L"", false, false, false, m_pController->GetSelected());
  ReportPoint(new FixedMakeUsb(result));
  return result;
}

bool CUDiskModule::ConfirmInit(const DriveInfo* key) {
  const OptListItem_t* row = RowOf(key);
  // Without a row the name is the letter and a colon, e.g. "E:".
  const std::wstring name = row ? row->Name() : std::wstring(1, LetterOf(key)) + L":";
  return RunFormatBox(L"本次操作将会永久删除 " + name + L" 盘上的所有数据，且不能恢复，您是否继续执行该操作?", L"询问",
                      true, false, true, key);
}

bool CUDiskModule::ConfirmNtfs(const DriveInfo* key) {
  const OptListItem_t* row = RowOf(key);
  const std::wstring name = row ? row->Name() : std::wstring(1, LetterOf(key)) + L":";
  return RunFormatBox(L"您确定要将U盘（" + name + L"）转化为NTFS格式吗?", L"询问", false, true, true, key);
}

bool CUDiskModule::ShowMakeBox() {
  MakeJob job(m_pController);
  auto* box = new CMakeBox(&job);
  m_pMakeBox = box;
  bool result = false;
  if (CreateOver(*box, MainWindow())) {
    ShowModalWithMask(box);
    result = box->GetResult();
  }
  delete box;
  m_pMakeBox = nullptr;
  // Cleared here too, because the make job may have recorded the box's handle in the controller.
  m_pController->openMakeBox = nullptr;
  return result;
}

bool CUDiskModule::ShowDownloadBox(const std::list<DownloadTaskRecord*>& tasks) {
  auto* box = new CDownloadBox(m_pController, tasks);
  m_pDownloadBox = box;
  UINT result = 1;  // a box that cannot show counts as cancelled
  if (CreateOver(*box, MainWindow())) {
    // Recorded while the box is open, so the controller can address it.
    m_pController->openDownloadBox = box->GetHWND();
    result = ShowModalWithMask(box);
  }
  delete box;
  m_pDownloadBox = nullptr;
  m_pController->openDownloadBox = nullptr;
  // Only a box that ended with 1, or never showed, counts as not done.
  return result != 1;
}

void CUDiskModule::SimulateSelected() {
  const DriveInfo* key = m_pController->GetSelected();
  UsbStickChoice stick;
  // The row's disk must still be the one behind its letter; when it is not, the stick is not there.
  if (ChooseUsbStick(LetterOf(key), stick) && stick.diskNumber == key->diskNumber) SimulateBoot(stick);
  else AskSelectUDisk();
}

void CUDiskModule::ShowHotKeyBox() {
  // The box lives on the stack for its modal run; its result is not used.
  CHotKeyBox box;
  if (CreateOver(box, MainWindow())) ShowModalWithMask(&box);
}

void CUDiskModule::OnUDiskState(UINT message, WPARAM wParam) {
  // Formatted, partitioned and PE-written set states 1 to 3 only when wParam is nonzero; the start
  // of copying always sets 4.
  switch (message) {
    case WM_UMAKE_FORMATTED:
      if (wParam) m_pController->uDiskState = 1;
      break;
    case WM_UMAKE_PARTITIONED:
      if (wParam) m_pController->uDiskState = 2;
      break;
    case WM_UMAKE_PE_WRITTEN:
      if (wParam) m_pController->uDiskState = 3;
      break;
    case WM_UMAKE_COPY_BEGIN:
      m_pController->uDiskState = 4;
      break;
    default:
      break;
  }
}

void CUDiskModule::OnUDiskMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages outside the make range, together with the result and copy-progress messages, are not
  // handled here.
  if (message < WM_UMAKE_FORMATTED || message > WM_UMAKE_COPY_FILE || message == WM_UMAKE_RESULT ||
      message == WM_UMAKE_COPY_PROGRESS)
    return;
  if (m_pMakeBox && m_pMakeBox->GetHWND()) {
    // A message the worker sent here before the make box took it over goes on to the box, sent:
    // the file name of WM_UMAKE_COPY_FILE is valid only while the worker's send lasts.
    SendMessageW(m_pMakeBox->GetHWND(), message, wParam, lParam);
    return;
  }
  // With no make box open, the message only updates the controller's state.
  OnUDiskState(message, wParam);
}
