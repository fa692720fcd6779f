// The state probe used by UI tests and the driver program.
//
// When the process enabled it (environment variable VARDELO_UI_PROBE=1, or
// CPaintManagerUI::EnableProbe), every skinned window answers a WM_COPYDATA whose dwData is
// kProbeRequest: wParam is the window to reply to, and the reply is a WM_COPYDATA sent back to it
// with dwData kProbeReply, wParam the answering window and the UTF-16 text below (no terminator).
//
// The first line describes the window: "window\t<class>\t<title>\t<client width>,<client height>".
// Each further line is one control, in tree order:
//   name \t class \t text \t visible \t enabled \t selected \t left,top,right,bottom \t value
// visible, enabled and selected are 0 or 1; value is the progress value, the selected index of a
// tab, list or combo, or empty. In texts, backslash, tab and line end are written \\ \t \n.
#pragma once

#include <windows.h>

namespace DuiLib {
constexpr ULONG_PTR kProbeRequest = 0x56505251;  // 'VPRQ'
constexpr ULONG_PTR kProbeReply = 0x56505250;    // 'VPRP'
constexpr const wchar_t* kProbeEnvironment = L"VARDELO_UI_PROBE";
}  // namespace DuiLib
