// Builds a control tree from skin XML.
#pragma once

#include "duilib/UIControl.h"

namespace DuiLib {

class UILIB_API CDialogBuilder {
 public:
  // `xml` is a skin file path (relative to the resource root) or XML text starting with '<'.
  // The top element may be <Window> (its settings go to the manager) or a control element.
  // Classes the library does not know are asked of the callback. Returns the root control or null.
  CControlUI* Create(const wchar_t* xml, IDialogBuilderCallback* pCallback = nullptr,
                     CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
  const CDuiString& GetLastError() const { return m_sError; }

  // Makes a library control by its skin class name ("Button", "VerticalLayout" ...); null when unknown.
  static CControlUI* CreateBuiltinControl(const wchar_t* pstrClass);

 private:
  CDuiString m_sError;
};

}  // namespace DuiLib
