// What the main window asks of its USB-tool module. The USB page implements it; the main window
// knows the module only through this interface and makes it through CreateUDiskModule (tests put
// a factory of their own in its place, CFrameWnd::SetUDiskModuleFactory).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "duilib/UIlib.h"

class CAppSession;

class IUDiskModule {
 public:
  // Frees the module with the boxes it still has recorded as open.
  virtual ~IUDiskModule() = default;

  // Fills the stick list once, when the main window is built.
  virtual void InitUDiskList() = 0;
  // A notification of the main window: every one while the USB module is current, and a stick
  // row's "selectchanged" ("optUsb") in every module. True when handled.
  virtual bool Notify(DuiLib::TNotifyUI& msg) = 0;
  // A stick arrived or went: the list is read again.
  virtual void RefreshUsbList() = 0;
  // The make worker's messages while the USB module is current: from the main window's message
  // filter (OnUDiskMessage) and from its message handling (OnUDiskState).
  virtual void OnUDiskMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void OnUDiskState(UINT message, WPARAM wParam) = 0;
};

// Makes the USB module of a main window: the application object, the main window's handle (read
// at each use) and its paint manager.
using UDiskModuleFactory =
    std::function<std::unique_ptr<IUDiskModule>(CAppSession& app, HWND* window, DuiLib::CPaintManagerUI& pm)>;

// The program's USB module; null while the program has none.
std::unique_ptr<IUDiskModule> CreateUDiskModule(CAppSession& app, HWND* window, DuiLib::CPaintManagerUI& pm);
