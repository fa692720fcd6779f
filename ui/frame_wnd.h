// The main window "Vardelo": the three modules (reinstall, USB tool, tutorial) in the tab layout
// "tabUI", the quit question, and the start-up disk check of a program started from a USB disk
// or the system drive.
#pragma once

#include <memory>

#include "ui/udisk_module.h"
#include "ui/xml_wnd.h"

class CAppSession;
class CReinstallModule;
class CTutorialModule;

class CFrameWnd : public CXMLWnd {
 public:
  // The question asked before the window closes.
  static constexpr const wchar_t* kQuitQuestion = L"程序正在运行，确定要退出？";
  static constexpr const wchar_t* kOneDiskText = L"检测到当前电脑只有一个本地磁盘，无法启动软件！";
  static constexpr const wchar_t* kInstallBusyText = L"正在重装系统，不允许退出程序！";
  static constexpr const wchar_t* kNoNetworkText = L"请检查网络是否正确连接！";

  explicit CFrameWnd(CAppSession* app);
  ~CFrameWnd() override;

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  DuiLib::CControlUI* CreateControl(const wchar_t* pstrClass) override;

  // Shows module 0, 1 or 2. A module that cannot be shown is refused with a message and the
  // option of the current one is selected again; false then.
  bool SwitchModule(int index);
  // 0 reinstall, 1 USB tool, 2 tutorial.
  int GetCurrentModule() const { return m_nCurModule; }

  // Makes the USB module with another factory than the program's (set before Create).
  void SetUDiskModuleFactory(UDiskModuleFactory factory) { m_udiskFactory = std::move(factory); }

  // The modules; null before InitWindow made them and after the close freed them.
  CReinstallModule* GetReinstallModule() const { return m_pReinstall.get(); }
  IUDiskModule* GetUDiskModule() const { return m_pUDisk.get(); }
  CTutorialModule* GetTutorialModule() const { return m_pTutorial.get(); }

 private:
  // True when a close with `wParam` may go ahead (asks the user where it must).
  bool MayClose(WPARAM wParam);
  bool InstallBusy() const;
  void FreeModules();
  void OnStartupDiskCheck();
  DuiLib::COptionUI* ModuleOption(int index) const;

  std::unique_ptr<CReinstallModule> m_pReinstall;
  std::unique_ptr<IUDiskModule> m_pUDisk;
  std::unique_ptr<CTutorialModule> m_pTutorial;
  DuiLib::COptionUI* m_pOptReInstall = nullptr;
  DuiLib::COptionUI* m_pOptUDiskTool = nullptr;
  DuiLib::COptionUI* m_pOptTutorial = nullptr;
  CAppSession* m_pApp;
  int m_nCurModule = 0;
  DuiLib::CTabLayoutUI* m_pTabUI = nullptr;
  UDiskModuleFactory m_udiskFactory;
  bool m_bClosing = false;
};
