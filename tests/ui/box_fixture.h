// What the tests of a box share: the box runs modally on the test's thread with the probe on and
// the skins of build\dist, while another thread finds it by a control it shows and answers it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell.h"
#include "tests/support/box_answerer.h"
#include "tests/support/ui_pump.h"
#include "tests/support/ui_state.h"
#include "ui/xml_wnd.h"

// Sets the probe and the skins up before the test; afterwards takes the shell's stand-in away,
// handles what the box left in the queue and turns the probe off, before `Base` tears down.
template <class Base = ::testing::Test>
class BoxFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    DuiLib::CPaintManagerUI::EnableProbe(true);
    DuiLib::CPaintManagerUI::SetResourcePath(
        (std::wstring(DuiLib::CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\").c_str());
  }
  void TearDown() override {
    SetShellOpenFunction(nullptr);
    PumpPending();
    DuiLib::CPaintManagerUI::EnableProbe(false);
    Base::TearDown();
  }
};

inline BOOL CALLBACK CollectVisibleBox(HWND w, LPARAM data) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t title[64] = {};
  GetWindowTextW(w, title, 64);
  if (pid == GetCurrentProcessId() && IsWindowVisible(w) && wcscmp(title, kBoxCaption) == 0)
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(w);
  return TRUE;
}

// The visible boxes of this process (a box and a message box over it share the box caption).
inline std::vector<HWND> VisibleBoxes() {
  std::vector<HWND> boxes;
  EnumWindows(CollectVisibleBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes;
}

// A box of this process that shows `control`, with the text `text` unless that is empty; null when
// none does within `capMs`.
inline HWND WaitForBoxWith(const std::wstring& control, const std::wstring& text = L"", DWORD capMs = 10000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < capMs; Sleep(20)) {
    for (HWND w : VisibleBoxes()) {
      WindowState state;
      const ControlState* c = ReadWindowState(w, state) ? state.Find(control) : nullptr;
      if (c && (text.empty() || c->text == text)) return w;
    }
  }
  return nullptr;
}

// When a step did not come: the boxes are closed without a question, so that the test fails
// instead of waiting.
inline void CloseBoxes() {
  for (HWND w : VisibleBoxes()) PostMessageW(w, WM_CLOSE_NOASK, 0, 0);
}

// The text of a box's control; "<none>" when the box or the control is not there.
inline std::wstring TextOf(HWND box, const std::wstring& control) {
  WindowState state;
  const ControlState* c = ReadWindowState(box, state) ? state.Find(control) : nullptr;
  return c ? c->text : L"<none>";
}
