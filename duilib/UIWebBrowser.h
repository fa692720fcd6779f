// The in-place host of the system's web browser control.
#pragma once

#include "duilib/UIControl.h"

namespace DuiLib {

class UILIB_API CWebBrowserUI : public CControlUI {
 public:
  CWebBrowserUI();
  ~CWebBrowserUI() override;
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
};

}  // namespace DuiLib
