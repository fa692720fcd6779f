// The tutorial module of the main window: the web control "ie" showing the tutorial page.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "duilib/UIlib.h"

class CWebBrowserExUI;

class CTutorialModule {
 public:
  // Opens an address in the web control; true when the control took it.
  using NavigateFunction = std::function<bool(const std::wstring& url)>;

  CTutorialModule(HWND* window, DuiLib::CPaintManagerUI* pm);

  void SetWebControl(CWebBrowserExUI* ie) { m_pIe = ie; }
  CWebBrowserExUI* GetWebControl() const { return m_pIe; }

  // Shows the tutorial page the first time the module is chosen: "about:blank", then the page
  // of the settings. Nothing happens without a web control or without a page.
  void NavigateOnce();
  bool IsNavigated() const { return m_bNavigated; }

  // Puts another navigation in place of the web control's (tests).
  void SetNavigateFunction(NavigateFunction navigate) { m_navigate = std::move(navigate); }

 private:
  bool Navigate(const std::wstring& url);

  CWebBrowserExUI* m_pIe = nullptr;
  bool m_bNavigated = false;
  HWND* m_pWindow;
  DuiLib::CPaintManagerUI* m_pPaintManager;
  NavigateFunction m_navigate;
};

// The program's network test for the windows: can the catalogue service be reached? Bounded to a
// few seconds; the calling window keeps painting meanwhile (and must not go away: the wait counts
// as a modal loop, see CModalScope).
bool IsCatalogueReachable();
