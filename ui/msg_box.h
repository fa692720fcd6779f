// The program's two skinned message boxes: one button (CMsgBox1) and two buttons (CMsgBox2).
// Callers use ShowMsgBox1, ShowMsgBox2 and ShowMsgBox2Actions, which run the box modally over
// its parent (dimmed by the mask) and answer which button was pressed.
#pragma once

#include <functional>
#include <string>

#include "ui/xml_wnd.h"

namespace MsgBox {

// Button styles (images under skin\u\m\).
constexpr int kStyleGreen = 0;  // "btn-fgreen-*", white text
constexpr int kStyleGray = 1;   // "btn-fgray-*", white text
constexpr int kStyleE = 2;      // "btn-e-*", green text, white under the mouse

// Icon codes.
constexpr int kIconExclamation = 0;
constexpr int kIconQuestion = 1;
constexpr int kIconTick = 2;
constexpr int kIconCross = 3;

// One button of a box.
struct BoxButton {
  std::wstring text;
  int style = kStyleGreen;
  bool closeOnClick = true;
  std::function<void()> action;  // run on the UI thread when the button is clicked; may be empty
};

// Gives a button the images and text colours of a style, then the text. A null button is left alone;
// an unknown style changes only the text.
void StyleButton(DuiLib::CButtonUI* button, const std::wstring& text, int style);

// The blank lines above a box's text: half of what the text's lines leave of 65 pixels. `width`
// and `height` are the text's extent in pixels, `lineWidth` the width of one line of the box.
int TextSpacer(int width, int height, int lineWidth);

// Sets `text` into the control `textName` of a box, and the control `spacerName` (when it exists)
// to the height TextSpacer gives for the text measured on the box window's device context with
// lines `lineWidth` pixels wide. Nothing when the text control is missing.
void SetSpacedText(CXMLWnd& box, const wchar_t* textName, const wchar_t* spacerName, const std::wstring& text,
                   int lineWidth);

// The two buttons of a box's own quit question: "btnOk" (leave: `confirmed` true) and "btnCencal"
// (stay: false) both close the box with 1, and its WM_CLOSE handling reads `confirmed`. False for
// any other control.
bool AnswerQuitQuestion(CXMLWnd& box, const DuiLib::CDuiString& name, bool& confirmed);

// The background image of "imgIcon" for an icon code; empty for an unknown code.
std::wstring IconImage(int icon);

class CMsgBox1 : public CXMLWnd {
 public:
  CMsgBox1(const std::wstring& text, const std::wstring& title, int icon, const std::wstring& buttonText);
  ~CMsgBox1() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // 1 once "btn1" was clicked, 0 otherwise.
  int GetResult() const { return m_nResult; }
  // Asks with the system's message box instead (when the box could not be created); the
  // answer is what the box would have given.
  int AskWithSystemBox(HWND parent);

 private:
  std::wstring m_sText;
  std::wstring m_sTitle;
  int m_nIcon;
  BoxButton m_btn1;
  int m_nResult = 0;
};

class CMsgBox2 : public CXMLWnd {
 public:
  // A question: the question icon, a green first and a gray second button.
  CMsgBox2(const std::wstring& text, const std::wstring& title, const std::wstring& button1Text,
           const std::wstring& button2Text);
  // The exclamation icon and the buttons as given.
  CMsgBox2(const std::wstring& text, const std::wstring& title, const BoxButton& button1, const BoxButton& button2);
  ~CMsgBox2() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // 1 after "btn1", 2 after "btn2", 0 otherwise.
  int GetResult() const { return m_nResult; }
  int AskWithSystemBox(HWND parent);

 private:
  void Clicked(int result, const BoxButton& button);

  std::wstring m_sText;
  std::wstring m_sTitle;
  int m_nIcon;
  BoxButton m_btn1;
  BoxButton m_btn2;
  int m_nResult = 0;
};

}  // namespace MsgBox

// One-button box over `parent`: 1 when its button was clicked, 0 when it was closed another way.
int ShowMsgBox1(HWND parent, const std::wstring& text, const std::wstring& title, int icon,
                const std::wstring& buttonText);
// Two-button question over `parent`: 1 or 2 for the button clicked, 0 when closed another way.
int ShowMsgBox2(HWND parent, const std::wstring& text, const std::wstring& title, const std::wstring& button1Text,
                const std::wstring& button2Text);
// As ShowMsgBox2 with buttons of the caller's making; a clicked button's action runs before the box closes.
int ShowMsgBox2Actions(HWND parent, const std::wstring& text, const std::wstring& title,
                       const MsgBox::BoxButton& button1, const MsgBox::BoxButton& button2);
