/*
 * Builds and runs the program's skinned one- and two-button message boxes. Each box is a CXMLWnd
 * loaded from a skin file: InitWindow fills in the icon, title and spaced text through InitBox and
 * styles the buttons, and Notify records which button was clicked in m_nResult, runs its action
 * and may close the box. RunBox creates the box and shows it modally. When creation fails, it asks
 * the same question with the system's MessageBoxW through AskWithSystemBox, which maps the system
 * answer onto the same result numbers and actions.
 */
#include "ui/msg_box.h"

#include "core/handle.h"

using DuiLib::CButtonUI;
using DuiLib::CControlUI;
using DuiLib::TNotifyUI;

namespace MsgBox {

namespace {

constexpr int kLineWidth1 = 230;  // one line of text in the one-button box
constexpr int kLineWidth2 = 345;  // ... in the two-button box

// The system's icon flag for an icon code.
UINT SystemIcon(int icon) {
  // An unknown code adds no icon flag, so the system box shows no icon.
  switch (icon) {
    case kIconExclamation: return MB_ICONEXCLAMATION;
    case kIconQuestion: return MB_ICONQUESTION;
    case kIconTick: return MB_ICONINFORMATION;
    case kIconCross: return MB_ICONERROR;
    default: return 0;
  }
}

// The common part of both boxes' InitWindow.
void InitBox(CXMLWnd& box, int icon, const std::wstring& title, const std::wstring& text, int lineWidth) {
  DuiLib::CPaintManagerUI& pm = box.GetPaintManager();
  const std::wstring image = IconImage(icon);
  if (CControlUI* img = pm.FindControl(L"imgIcon"))
    if (!image.empty()) img->SetBkImage(image.c_str());
  if (CControlUI* label = pm.FindControl(L"labTitle")) label->SetText(title.c_str());
  // Every box uses the same control names, so both skin files must define "reText" and
  // "ctrlSetHeight".
  SetSpacedText(box, L"reText", L"ctrlSetHeight", text, lineWidth);
}

}  // namespace

void SetSpacedText(CXMLWnd& box, const wchar_t* textName, const wchar_t* spacerName, const std::wstring& text,
                   int lineWidth) {
  DuiLib::CPaintManagerUI& pm = box.GetPaintManager();
  CControlUI* textControl = pm.FindControl(textName);
  // Without the text control nothing is set, not even the spacer.
  if (!textControl) return;
  if (CControlUI* spacer = pm.FindControl(spacerName)) {
    // If the device context cannot be had, the extent stays 0 by 0, so TextSpacer counts zero
    // lines and gives 32.
    SIZE extent = {0, 0};
    WindowDC dc(box.GetHWND());
    // The text is measured as one unbroken line, so extent.cx divided by the box's line width
    // estimates how many full lines it wraps to.
    if (dc) GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
    // The spacer height is set before the text so the layout already has it when the text appears.
    spacer->SetAttribute(L"height", std::to_wstring(TextSpacer(extent.cx, extent.cy, lineWidth)).c_str());
  }
  textControl->SetText(text.c_str());
}

void StyleButton(CButtonUI* button, const std::wstring& text, int style) {
  // Null buttons are skipped so callers can pass FindControl's result straight in, even when the
  // skin lacks the control.
  if (!button) return;
  static const struct {
    const wchar_t* normal;
    const wchar_t* hot;
    const wchar_t* pushed;
    DWORD textColor;
    // Only the third style sets these, turning its green text white under the mouse and while
    // pressed.
    DWORD activeTextColor;  // hot and pushed; 0 leaves them
  } kStyles[] = {
      {L"skin\\u\\m\\btn-fgreen-normal.png", L"skin\\u\\m\\btn-fgreen-hot.png", L"skin\\u\\m\\btn-fgreen-pushed.png",
       0x00FFFFFF, 0},
      {L"skin\\u\\m\\btn-fgray-normal.png", L"skin\\u\\m\\btn-fgray-hot.png", L"skin\\u\\m\\btn-fgray-pushed.png",
       0x00FFFFFF, 0},
      {L"skin\\u\\m\\btn-e-normal.png", L"skin\\u\\m\\btn-e-hot.png", L"skin\\u\\m\\btn-e-pushed.png", 0x0017AD65,
       0x00FFFFFF},
  };
  // A style outside the table's three entries skips all image and colour changes; the text is
  // still set below.
  if (style >= 0 && style < static_cast<int>(sizeof(kStyles) / sizeof(kStyles[0]))) {
    const auto& s = kStyles[style];
    button->SetNormalImage(s.normal);
    button->SetHotImage(s.hot);
    button->SetPushedImage(s.pushed);
    button->SetTextColor(s.textColor);
    if (s.activeTextColor) {
      button->SetHotTextColor(s.activeTextColor);
      button->SetPushedTextColor(s.activeTextColor);
    }
  }
  button->SetText(text.c_str());
}

int TextSpacer(int width, int height, int lineWidth) {
  // Integer division counts only full lines: text 460 wide with a line width of 230 gives 2 lines,
  // and 200 wide gives 0.
  const int lines = width / lineWidth;
  const int spacer = (65 - lines * height) / 2;
  return spacer == 1 ? 6 : spacer;
}

bool AnswerQuitQuestion(CXMLWnd& box, const DuiLib::CDuiString& name, bool& confirmed) {
  // False lets the caller pass any other control's click on to its own handling.
  if (name != L"btnOk" && name != L"btnCencal") return false;
  confirmed = name == L"btnOk";
  // The box closes with 1 for both answers, so only `confirmed` tells them apart.
  box.Close(1);
  return true;
}

std::wstring IconImage(int icon) {
  switch (icon) {
    case kIconExclamation: return L"skin\\u\\m\\icon-exc.png";
    case kIconQuestion: return L"skin\\u\\m\\icon-que.png";
    case kIconTick: return L"skin\\u\\m\\icon-tic.png";
    case kIconCross: return L"skin\\u\\m\\icon-cro.png";
    default: return std::wstring();
  }
}

// ---------------------------------------------------------------------------------------------

CMsgBox1::CMsgBox1(const std::wstring& text, const std::wstring& title, int icon, const std::wstring& buttonText)
    : CXMLWnd(L"skin\\u\\m\\", L"MsgBox1.xml"),
      m_sText(text),
      m_sTitle(title),
      m_nIcon(icon),
      m_btn1{buttonText, kStyleGreen, true, nullptr} {}

// Defaulted here, out of line, rather than in the header.
CMsgBox1::~CMsgBox1() = default;

void CMsgBox1::InitWindow() {
  ApplyBoxStyle();
  InitBox(*this, m_nIcon, m_sTitle, m_sText, kLineWidth1);
  // The cast assumes the skin's "btn1" is a button; a missing control arrives as null and
  // StyleButton ignores it.
  StyleButton(static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btn1")), m_btn1.text, m_btn1.style);
}

void CMsgBox1::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0 && msg.pSender->GetName() == L"btn1") {
    // The result is set before the action runs and before the box closes, so GetResult gives 1
    // even if the action closes the window itself.
    m_nResult = 1;
    if (m_btn1.action) m_btn1.action();
    // With closeOnClick false the box stays open after the action; the result is already 1.
    if (m_btn1.closeOnClick) Close(1);
  }
  // Every message, clicked or not, still reaches the base window's handling.
  CXMLWnd::Notify(msg);
}

int CMsgBox1::AskWithSystemBox(HWND parent) {
  // MessageBoxW's return value is not read: the box has only OK, and the result is 1 whatever it
  // returns.
  MessageBoxW(parent, m_sText.c_str(), m_sTitle.c_str(), MB_OK | SystemIcon(m_nIcon));
  m_nResult = 1;
  // The button's action runs just as it would after a click in the skinned box.
  if (m_btn1.action) m_btn1.action();
  return m_nResult;
}

// ---------------------------------------------------------------------------------------------

CMsgBox2::CMsgBox2(const std::wstring& text, const std::wstring& title, const std::wstring& button1Text,
                   const std::wstring& button2Text)
    : CXMLWnd(L"skin\\u\\m\\", L"MsgBox2.xml"),
      m_sText(text),
      m_sTitle(title),
      m_nIcon(kIconQuestion),
      m_btn1{button1Text, kStyleGreen, true, nullptr},
      m_btn2{button2Text, kStyleGray, true, nullptr} {}

// Buttons taken from the caller keep their own styles, closeOnClick flags and actions.
CMsgBox2::CMsgBox2(const std::wstring& text, const std::wstring& title, const BoxButton& button1,
                   const BoxButton& button2)
    : CXMLWnd(L"skin\\u\\m\\", L"MsgBox2.xml"),
      m_sText(text),
      m_sTitle(title),
      m_nIcon(kIconExclamation),
      m_btn1(button1),
      m_btn2(button2) {}

CMsgBox2::~CMsgBox2() = default;

void CMsgBox2::InitWindow() {
  ApplyBoxStyle();
  // The two-button box uses the wider line width, 345, when computing the spacer.
  InitBox(*this, m_nIcon, m_sTitle, m_sText, kLineWidth2);
  StyleButton(static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btn1")), m_btn1.text, m_btn1.style);
  StyleButton(static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btn2")), m_btn2.text, m_btn2.style);
}

void CMsgBox2::Clicked(int result, const BoxButton& button) {
  // As in CMsgBox1, the result comes first, then the action, then the optional close.
  m_nResult = result;
  if (button.action) button.action();
  if (button.closeOnClick) Close(1);
}

void CMsgBox2::Notify(TNotifyUI& msg) {
  if (wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0) {
    if (msg.pSender->GetName() == L"btn1") Clicked(1, m_btn1);
    else if (msg.pSender->GetName() == L"btn2") Clicked(2, m_btn2);
  }
  CXMLWnd::Notify(msg);
}

int CMsgBox2::AskWithSystemBox(HWND parent) {
  // The system's box has OK and Cancel: OK stands for the first button, Cancel (and its close
  // box) for the second.
  const int answer = MessageBoxW(parent, m_sText.c_str(), m_sTitle.c_str(), MB_OKCANCEL | SystemIcon(m_nIcon));
  // Every return other than IDOK, including 0 when MessageBoxW fails, counts as the second button.
  m_nResult = answer == IDOK ? 1 : 2;
  const BoxButton& chosen = m_nResult == 1 ? m_btn1 : m_btn2;
  // Only the chosen button's action runs, as with a click.
  if (chosen.action) chosen.action();
  return m_nResult;
}

}  // namespace MsgBox

namespace {

// A box that cannot be created (its skin missing or broken) asks with the system's box instead:
// a question must never be answered on the user's behalf.
template <class Box>
int RunBox(Box& box, HWND parent) {
  // The box window is created over `parent` at the system's default position and size.
  if (!box.Create(parent, kBoxCaption, kBoxStyle, kBoxExStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT))
    return box.AskWithSystemBox(parent);
  // ShowModalWithMask's return value is not used; the answer comes from the box's recorded result.
  ShowModalWithMask(&box);
  return box.GetResult();
}

}  // namespace

int ShowMsgBox1(HWND parent, const std::wstring& text, const std::wstring& title, int icon,
                const std::wstring& buttonText) {
  // The box lives on the stack for the whole modal loop, and its result is read before it is
  // destroyed.
  MsgBox::CMsgBox1 box(text, title, icon, buttonText);
  return RunBox(box, parent);
}

int ShowMsgBox2(HWND parent, const std::wstring& text, const std::wstring& title, const std::wstring& button1Text,
                const std::wstring& button2Text) {
  MsgBox::CMsgBox2 box(text, title, button1Text, button2Text);
  return RunBox(box, parent);
}

int ShowMsgBox2Actions(HWND parent, const std::wstring& text, const std::wstring& title,
                       const MsgBox::BoxButton& button1, const MsgBox::BoxButton& button2) {
  MsgBox::CMsgBox2 box(text, title, button1, button2);
  return RunBox(box, parent);
}
