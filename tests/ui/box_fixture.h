// What the tests of a box share: the box runs modally on the test's thread with the probe on and
// the skins of build\dist, while another thread finds it by a control it shows and answers it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// The visible boxes of this process (a box and a message box over it share the box caption).
inline std::vector<HWND> VisibleBoxes() {
  std::pair<DWORD, std::vector<HWND>> boxes(GetCurrentProcessId(), {});
  EnumWindows(CollectProcessBoxes, reinterpret_cast<LPARAM>(&boxes));
  return boxes.second;
}

// A box of this process that shows `control`, with the text `text` unless that is empty; null when
// none does within `capMs`.
inline HWND WaitForBoxWith(const std::wstring& control, const std::wstring& text = L"", DWORD capMs = 10000) {
  return WaitForBoxShowing(GetCurrentProcessId(), control, text, capMs);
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
