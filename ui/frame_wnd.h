// The main window "Vardelo": the three modules (reinstall, USB tool, tutorial) in the tab layout
// "tabUI", the quit question, and the start-up disk check of a program started from a USB disk
// or the system drive.
#pragma once

#include "ui/xml_wnd.h"

class CAppSession;

class CFrameWnd : public CXMLWnd {
 public:
  // The question asked before the window closes.
  static constexpr const wchar_t* kQuitQuestion = L"程序正在运行，确定要退出？";
  static constexpr const wchar_t* kOneDiskText = L"检测到当前电脑只有一个本地磁盘，无法启动软件！";

  explicit CFrameWnd(CAppSession* app);
  ~CFrameWnd() override;

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // 0 reinstall, 1 USB tool, 2 tutorial.
  int GetCurrentModule() const { return m_nCurModule; }

 private:
  void OnStartupDiskCheck();

  DuiLib::COptionUI* m_pOptReInstall = nullptr;
  DuiLib::COptionUI* m_pOptUDiskTool = nullptr;
  DuiLib::COptionUI* m_pOptTutorial = nullptr;
  CAppSession* m_pApp;
  int m_nCurModule = 0;
  DuiLib::CTabLayoutUI* m_pTabUI = nullptr;
};
