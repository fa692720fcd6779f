/*
 * Implements the tutorial module's one-time navigation and the program's catalogue network test.
 */
#include "ui/tutorial_module.h"

#include "core/global_param.h"
#include "core/network.h"
#include "ui/web_browser_ex.h"
#include "ui/xml_wnd.h"

namespace {
constexpr DWORD kNetworkTestMs = 3000;
}

CTutorialModule::CTutorialModule(HWND* window, DuiLib::CPaintManagerUI* pm) : m_pWindow(window), m_pPaintManager(pm) {}

bool CTutorialModule::Navigate(const std::wstring& url) {
  // A navigation function put in by tests replaces the web control.
  if (m_navigate) return m_navigate(url);
  return m_pIe->Navigate2(url.c_str());
}

void CTutorialModule::NavigateOnce() {
  if (!m_pIe || m_bNavigated) return;
  const std::wstring page = CGlobalParam::GetInstance()->m_sTutorialPage;
  if (page.empty()) return;
  Navigate(L"about:blank");
  Navigate(page);
  // Set only after navigating, so an empty page leaves it unset and a later call tries again.
  m_bNavigated = true;
}

bool IsCatalogueReachable() {
  const std::wstring url = CGlobalParam::GetInstance()->GetCatalogUrl();
  // The scope marks the up-to-3000 ms wait as a modal loop.
  CModalScope wait;
  return IsNetworkReachablePumping(url, kNetworkTestMs);
}
