// The notice shown at start from an ordinary data drive. Its one button, "btnIKnow", counts
// down from 5 once a second and can be clicked only when the count is over.
#pragma once

#include "ui/xml_wnd.h"

class CTishiWnd : public CXMLWnd {
 public:
  CTishiWnd();
  ~CTishiWnd() override;

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // One countdown step (the timer's tick).
  void OnCountdown();

  // True only when the notice was closed with "btnIKnow".
  bool m_bResult = false;
  int m_nCountdown = 5;
};
