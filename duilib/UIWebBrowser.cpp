#include "duilib/UIWebBrowser.h"

#include <cwchar>

namespace DuiLib {

CWebBrowserUI::CWebBrowserUI() = default;
CWebBrowserUI::~CWebBrowserUI() = default;
const wchar_t* CWebBrowserUI::GetClass() const { return L"WebBrowserUI"; }
LPVOID CWebBrowserUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_WEBBROWSER) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

}  // namespace DuiLib
