// The window the box samples open their box over: the main window's skin without its logic.
// Once it shows, it calls its `open` on its own thread (which shows a box modally over it) and
// closes when that returns.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "ui/xml_wnd.h"

namespace sample {

constexpr UINT WM_SAMPLE_OPEN_BOX = WM_APP + 12;

class Host : public CXMLWnd {
 public:
  explicit Host(std::function<void(HWND)> open) : CXMLWnd(L"skin\\", L"Frame.xml"), open_(std::move(open)) {}
  void InitWindow() override {
    CenterWindow();
    PostMessageW(WM_SAMPLE_OPEN_BOX);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    bHandled = uMsg == WM_SAMPLE_OPEN_BOX;
    if (bHandled) {
      open_(GetHWND());
      Close(2);
    }
    return 0;
  }

 private:
  std::function<void(HWND)> open_;
};

// Reads the skins from build\dist (the samples live in build\bin).
inline void UseDistSkins(HINSTANCE instance) {
  DuiLib::CPaintManagerUI::SetInstance(instance);
  DuiLib::CPaintManagerUI::SetResourcePath(
      (std::wstring(DuiLib::CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\").c_str());
}

// Shows the host until its box has closed; returns the host's result.
inline int RunHost(std::function<void(HWND)> open) {
  Host host(std::move(open));
  host.Create(nullptr, L"Vardelo", kBoxStyle, kBoxExStyle);
  return static_cast<int>(ShowModalWithMask(&host));
}

// Shows `box` modally over `parent` with the mask.
template <class Box>
void ShowBox(HWND parent, Box& box) {
  if (box.Create(parent, kBoxCaption, kBoxStyle, kBoxExStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                 CW_USEDEFAULT))
    ShowModalWithMask(&box);
}

}  // namespace sample
