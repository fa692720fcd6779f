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
//   \t background image \t text colour
// visible, enabled and selected are 0 or 1; value is the progress value, the selected index of a
// tab, list or combo, or empty. The text colour is 8 hexadecimal digits (AARRGGBB as the control
// holds it) for labels and what derives from them (buttons, options, texts, progress bars), empty
// for other controls. In texts, backslash, tab and line end are written \\ \t \n.
//
// ReadProbeState is the asking side, for tools and tests (header only: nothing of it is in the
// library).
#pragma once

#include <windows.h>

#include <string>

namespace DuiLib {
constexpr ULONG_PTR kProbeRequest = 0x56505251;  // 'VPRQ'
constexpr ULONG_PTR kProbeReply = 0x56505250;    // 'VPRP'
constexpr const wchar_t* kProbeEnvironment = L"VARDELO_UI_PROBE";
// A left click for the driver: posted with the client point in lParam, as the mouse messages
// carry it. The window takes the move, the press and the release from it at once, so nothing
// that may come between two messages of its queue (another program taking the focus cancels a
// press) splits them. Taken only while the probe is enabled.
constexpr UINT kProbeClickMessage = WM_APP + 0x3A2;

namespace probe_detail {
struct Reply {
  std::wstring text;
  bool answered = false;
};

inline LRESULT CALLBACK ReplyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    auto* reply = reinterpret_cast<Reply*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (reply && data->dwData == kProbeReply) {
      reply->text.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
      reply->answered = true;
      return TRUE;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
}  // namespace probe_detail

// Asks `target` (of this or another process) for its state; false when it does not answer
// within `timeoutMs` (the probe is off, or the window is gone or hangs).
inline bool ReadProbeState(HWND target, std::wstring& state, UINT timeoutMs = 10000) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = probe_detail::ReplyProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VardeloProbeReply";
  RegisterClassW(&wc);  // fails harmlessly once registered
  HWND replyWnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                  nullptr);
  if (!replyWnd) return false;
  probe_detail::Reply reply;
  SetWindowLongPtrW(replyWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&reply));
  wchar_t request[] = L"state";
  COPYDATASTRUCT cds = {kProbeRequest, sizeof(request), request};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(replyWnd), reinterpret_cast<LPARAM>(&cds),
                      SMTO_ABORTIFHUNG, timeoutMs, &result);
  DestroyWindow(replyWnd);
  state = reply.text;
  return reply.answered;
}
}  // namespace DuiLib
