// Shared declarations of the DirectUI library: export macro, events, notifications,
// the observer interfaces and small records used across the library.
#pragma once

#include <windows.h>

#ifdef UILIB_EXPORTS
// When UILIB_EXPORTS is defined, UILIB_API exports the marked classes; every other includer gets
// dllimport.
#define UILIB_API __declspec(dllexport)
#else
#define UILIB_API __declspec(dllimport)
#endif

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;
class CDuiString;

// Events a control receives from its paint manager.
enum EVENTTYPE_UI {
  // Event codes start at 1. UIEVENT__FIRST and UIEVENT__LAST mark the two ends, with the real
  // events between them.
  UIEVENT__FIRST = 1,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_DBLCLICK,
  UIEVENT_SCROLLWHEEL,
  UIEVENT_KEYDOWN,
  UIEVENT_CHAR,
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT_TIMER,
  UIEVENT_SETCURSOR,
  UIEVENT__LAST,
};

// Flags of CControlUI::FindControl walks.
constexpr UINT UIFIND_ALL = 0x00000000;
// These are bit flags meant to be combined with OR. UIFIND_ALL is zero, so it adds no filter.
constexpr UINT UIFIND_VISIBLE = 0x00000001;
constexpr UINT UIFIND_ENABLED = 0x00000002;
constexpr UINT UIFIND_HITTEST = 0x00000004;
constexpr UINT UIFIND_TOP_FIRST = 0x00000008;
// UIFIND_ME_FIRST uses the top bit, kept apart from the low filter bits.
constexpr UINT UIFIND_ME_FIRST = 0x80000000;

// Control flags.
constexpr UINT UIFLAG_TABSTOP = 0x00000001;
constexpr UINT UIFLAG_SETCURSOR_HAND = 0x00000002;

// Mouse states of buttons and rows.
constexpr UINT UISTATE_FOCUSED = 0x00000001;
// State bits are combined in one UINT. The list rows and the combo set and clear UISTATE_HOT,
// UISTATE_PUSHED and UISTATE_CAPTURED with OR and AND-NOT.
constexpr UINT UISTATE_SELECTED = 0x00000002;
constexpr UINT UISTATE_DISABLED = 0x00000004;
constexpr UINT UISTATE_HOT = 0x00000008;
constexpr UINT UISTATE_PUSHED = 0x00000010;
constexpr UINT UISTATE_CAPTURED = 0x00000040;

// Interface names answered by GetInterface.
#define DUI_CTR_CONTROL L"Control"
// The GetInterface overrides compare each string with wcscmp, so case matters.
#define DUI_CTR_LABEL L"Label"
#define DUI_CTR_TEXT L"Text"
#define DUI_CTR_BUTTON L"Button"
#define DUI_CTR_OPTION L"Option"
#define DUI_CTR_PROGRESS L"Progress"
#define DUI_CTR_CONTAINER L"Container"
#define DUI_CTR_VERTICALLAYOUT L"VerticalLayout"
#define DUI_CTR_HORIZONTALLAYOUT L"HorizontalLayout"
#define DUI_CTR_TABLAYOUT L"TabLayout"
#define DUI_CTR_LIST L"List"
#define DUI_CTR_LISTITEM L"ListItem"
#define DUI_CTR_LISTCONTAINERELEMENT L"ListContainerElement"
#define DUI_CTR_LISTLABELELEMENT L"ListLabelElement"
#define DUI_CTR_COMBO L"Combo"
#define DUI_CTR_GIFANIM L"GifAnim"
#define DUI_CTR_WEBBROWSER L"WebBrowser"

// Notification type strings.
#define DUI_MSGTYPE_CLICK L"click"
#define DUI_MSGTYPE_SELECTCHANGED L"selectchanged"
#define DUI_MSGTYPE_ITEMSELECT L"itemselect"
#define DUI_MSGTYPE_WINDOWINIT L"windowinit"
#define DUI_MSGTYPE_DROPDOWN L"dropdown"
#define DUI_MSGTYPE_TIMER L"timer"

// Type holds an EVENTTYPE_UI value. For key events, chKey holds a virtual-key code, which CListUI
// compares with VK_UP and VK_DOWN.
struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  wchar_t chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// One notification. sType points at a string that lives as long as the call.
struct TNotifyUI {
  // The empty-literal default keeps sType non-null when no type is set.
  const wchar_t* sType = L"";
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct TFontInfo {
  HFONT hFont = nullptr;
  // The face name buffer holds LF_FACESIZE wide characters, the same bound as a LOGFONTW face
  // name.
  wchar_t sFontName[LF_FACESIZE] = {};
  int iSize = 0;
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  // The list and the combo take a row height of tm.tmHeight plus 8 when no item height is set.
  TEXTMETRICW tm = {};
};

class UILIB_API INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

class UILIB_API IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  // bHandled is passed by reference so the filter can report whether it dealt with the message, in
  // addition to returning a result.
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

class UILIB_API IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // CDialogBuilder calls this only for class names that its built-in table does not know.
  // Returning null makes the builder record an unknown-class error.
  virtual CControlUI* CreateControl(LPCWSTR pstrClass) = 0;
};

}  // namespace DuiLib
