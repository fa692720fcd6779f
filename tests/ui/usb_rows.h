// The stick rows of the USB page as the window probe shows them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/ui_state.h"

// One row of "listUDisk" as the probe shows it.
struct UsbRowSeen {
  std::wstring name, size, background;
  bool selected = false;
};

// The rows of the USB page in a window's state, in list order.
inline std::vector<UsbRowSeen> UsbRows(const WindowState& state) {
  std::vector<UsbRowSeen> rows;
  for (size_t i = 0; i < state.controls.size(); ++i) {
    const ControlState& c = state.controls[i];
    if (c.cls == L"ListContainerElementUI") rows.push_back({L"", L"", c.bkImage, false});
    if (c.name == L"optUsb" && !rows.empty() && i + 2 < state.controls.size()) {
      rows.back().selected = c.selected;
      rows.back().name = state.controls[i + 1].text;
      rows.back().size = state.controls[i + 2].text;
    }
  }
  return rows;
}
