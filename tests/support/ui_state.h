// A skinned window's state as its probe tells it (see duilib/UIProbe.h), read into records.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "duilib/UIProbe.h"

struct ControlState {
  std::wstring name;
  std::wstring cls;
  std::wstring text;
  bool visible = false;
  bool enabled = false;
  bool selected = false;
  RECT rc = {};
  std::wstring value;
  std::wstring bkImage;
  std::wstring textColor;  // "AARRGGBB" for labels and their kin, empty for other controls
};

struct WindowState {
  std::wstring cls;
  std::wstring title;
  SIZE client = {};
  std::vector<ControlState> controls;

  // The first control of that name; null when there is none.
  const ControlState* Find(const std::wstring& name) const {
    for (const ControlState& c : controls)
      if (c.name == name) return &c;
    return nullptr;
  }
};

namespace ui_state_detail {
inline std::vector<std::wstring> SplitEscaped(const std::wstring& line) {
  std::vector<std::wstring> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == L'\t') {
      fields.emplace_back();
    } else if (line[i] == L'\\' && i + 1 < line.size()) {
      const wchar_t next = line[++i];
      fields.back() += next == L't' ? L'\t' : next == L'n' ? L'\n' : next;
    } else {
      fields.back() += line[i];
    }
  }
  return fields;
}
}  // namespace ui_state_detail

// False when the window does not answer (or answers nothing readable).
inline bool ReadWindowState(HWND window, WindowState& state) {
  std::wstring text;
  if (!DuiLib::ReadProbeState(window, text, 5000)) return false;
  state = WindowState();
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::vector<std::wstring> f = ui_state_detail::SplitEscaped(text.substr(start, end - start));
    start = end + 1;
    if (first) {
      if (f.size() < 4 || f[0] != L"window") return false;
      state.cls = f[1];
      state.title = f[2];
      swscanf(f[3].c_str(), L"%ld,%ld", &state.client.cx, &state.client.cy);
      first = false;
      continue;
    }
    if (f.size() < 8) continue;
    ControlState c;
    c.name = f[0];
    c.cls = f[1];
    c.text = f[2];
    c.visible = f[3] == L"1";
    c.enabled = f[4] == L"1";
    c.selected = f[5] == L"1";
    swscanf(f[6].c_str(), L"%ld,%ld,%ld,%ld", &c.rc.left, &c.rc.top, &c.rc.right, &c.rc.bottom);
    c.value = f[7];
    if (f.size() >= 10) {
      c.bkImage = f[8];
      c.textColor = f[9];
    }
    state.controls.push_back(c);
  }
  return !first;
}
