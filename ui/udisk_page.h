// The USB-tool page of the main window: the stick list "listUDisk" with its single selection, the
// five buttons (make a boot stick, initialise, convert to NTFS, test boot, boot hot keys), the
// USB tool's boxes, and the main window's part of the make flow (the make state, and the make
// worker's messages passed on to an open make box).
#pragma once

#include <windows.h>

#include <list>
#include <memory>
#include <string>

#include "duilib/UIlib.h"
#include "ui/udisk_module.h"
#include "usbmaker/udisk_session.h"

class CAppSession;
class CDownloadBox;
class CFormatMsgBox;
class CMakeBox;
class OptListItem_t;

class CUDiskModule : public IUDiskModule, public IUDiskPage {
 public:
  // The answer to a stick action while an install is busy: its tools and the stick jobs' must not
  // meet.
  static constexpr const wchar_t* kInstallBusyText = L"正在重装系统，暂不能使用U盘工具！";

  CUDiskModule(CUDiskSession* controller, HWND* window, DuiLib::CPaintManagerUI* pm);
  // Takes itself and the open boxes' windows out of the controller.
  ~CUDiskModule() override;
  CUDiskModule(const CUDiskModule&) = delete;
  CUDiskModule& operator=(const CUDiskModule&) = delete;

  // -- The main window's USB module --
  void InitUDiskList() override;
  bool Notify(DuiLib::TNotifyUI& msg) override;
  void RefreshUsbList() override;
  void OnUDiskMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnUDiskState(UINT message, WPARAM wParam) override;

  // -- The controller's page --
  void AddRow(const std::wstring& text, int64_t totalBytes, const DriveInfo* key) override;
  bool SelectRowByKey(const DriveInfo* key) override;
  bool RemoveRowOf(const DriveInfo* key) override;
  bool ChangeRow(const DriveInfo* key, const std::wstring& text, int64_t totalBytes) override;
  void SetListBackground(const std::wstring& image) override;
  HWND MainWindow() override;
  bool IsMainWindowEnabled() override;
  void AskSelectUDisk() override;
  bool ConfirmMake() override;
  bool ShowDownloadBox(const std::list<DownloadTaskRecord*>& tasks) override;
  bool ShowMakeBox() override;

  // "btnInit" and "btnFormat": the question naming the stick of `key`, then the job; the box's
  // result.
  bool ConfirmInit(const DriveInfo* key);
  bool ConfirmNtfs(const DriveInfo* key);

  // The boxes open now (null when none).
  CFormatMsgBox* OpenFormatBox() const { return m_pFormatBox; }
  CDownloadBox* OpenDownloadBox() const { return m_pDownloadBox; }
  CMakeBox* OpenMakeBox() const { return m_pMakeBox; }

 private:
  class FormatJob;
  class MakeJob;

  OptListItem_t* RowAt(int index) const;
  OptListItem_t* RowOf(const DriveInfo* key) const;
  // The selection as the options show it: the row of `sender` selected, every other one not.
  void ApplySelection(DuiLib::CControlUI* sender);
  // The selected stick's name as its row shows it; empty with none.
  std::wstring SelectedName() const;
  // Runs a format box over the main window, recorded as the open one; its result.
  bool RunFormatBox(const std::wstring& text, const std::wstring& title, bool format, bool ntfs, bool jobMode,
                    const DriveInfo* key);
  void SimulateSelected();
  // An install is under way: the stick actions wait.
  bool InstallBusy() const;
  void ShowHotKeyBox();

  DuiLib::CListUI* m_pList = nullptr;
  CFormatMsgBox* m_pFormatBox = nullptr;
  CDownloadBox* m_pDownloadBox = nullptr;
  CMakeBox* m_pMakeBox = nullptr;
  CUDiskSession* m_pController;
  HWND* m_pWindow;
  DuiLib::CPaintManagerUI* m_pPaintManager;
};
