// Label, text, button, option, progress bar and animated image.
#pragma once

#include "duilib/UIControl.h"

namespace DuiLib {

// Text control base holding the font, colours, style flags and padding that PaintTextColored uses;
// the button, progress and text controls inherit it.
class UILIB_API CLabelUI : public CControlUI {
 public:
  CLabelUI();
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;

  void SetTextStyle(UINT uStyle);
  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextColor(DWORD dwTextColor);
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD dwTextColor);
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetFont(int index);
  int GetFont() const { return m_iFont; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc);

  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;
  void PaintText(HDC hDC) override;

 protected:
  // Draws m_sText inside the padded item rectangle in the given colour; subclasses choose the
  // colour and call this.
  void PaintTextColored(HDC hDC, DWORD color);

  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0xFFA7A6AA;
  // Font index handed to CRenderEngine::DrawText; starts at -1.
  int m_iFont = -1;
  // DT_ flags; the wordbreak attribute keeps DT_WORDBREAK and DT_SINGLELINE from being set
  // together.
  UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT m_rcTextPadding = {0, 0, 0, 0};
};

// Label that wraps its text and aligns it top-left by default.
class UILIB_API CTextUI : public CLabelUI {
 public:
  CTextUI();
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
};

// Label with hot and pushed tracking, a click notification, and images and text colours for each
// state.
class UILIB_API CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
  UINT GetControlFlags() const override;

  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;

  const wchar_t* GetNormalImage() const { return m_sNormalImage; }
  void SetNormalImage(const wchar_t* pStrImage);
  const wchar_t* GetHotImage() const { return m_sHotImage; }
  void SetHotImage(const wchar_t* pStrImage);
  const wchar_t* GetPushedImage() const { return m_sPushedImage; }
  void SetPushedImage(const wchar_t* pStrImage);
  const wchar_t* GetDisabledImage() const { return m_sDisabledImage; }
  void SetDisabledImage(const wchar_t* pStrImage);
  void SetHotTextColor(DWORD dwColor);
  DWORD GetHotTextColor() const { return m_dwHotTextColor; }
  void SetPushedTextColor(DWORD dwColor);
  DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }
  // Combination of the UISTATE_HOT, UISTATE_PUSHED and UISTATE_CAPTURED bits set by DoEvent; 0
  // after disabling.
  UINT GetButtonState() const { return m_uButtonState; }

  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;
  void PaintText(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  UINT m_uButtonState = 0;
  // 0 means unset, so the normal text colour is used while hot; the pushed colour follows the same
  // rule.
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sDisabledImage;
};

// Button keeping a selected flag that is either toggled or exclusive within a named group.
class UILIB_API COptionUI : public CButtonUI {
 public:
  COptionUI();
  ~COptionUI() override;
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;

  bool Activate() override;
  const wchar_t* GetGroup() const { return m_sGroupName; }
  void SetGroup(const wchar_t* pStrGroupName = nullptr);
  bool IsSelected() const { return m_bSelected; }
  // Selecting an option of a group clears the others of the group without notifying them.
  // "selectchanged" is sent for this option when the state changed and bTriggerEvent is set.
  virtual void Selected(bool bSelected, bool bTriggerEvent = true);
  const wchar_t* GetSelectedImage() const { return m_sSelectedImage; }
  void SetSelectedImage(const wchar_t* pStrImage);
  void SetSelectedHotImage(const wchar_t* pStrImage);
  void SetSelectedTextColor(DWORD dwTextColor);

  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

 protected:
  bool m_bSelected = false;
  // An empty name means ungrouped, and clicks then toggle instead of selecting.
  CDuiString m_sGroupName;
  CDuiString m_sSelectedImage;
  CDuiString m_sSelectedHotImage;
  // 0 means unset, so the button's colour rules apply.
  DWORD m_dwSelectedTextColor = 0;
};

// Label that fills m_sForeImage in proportion to where the value lies between min and max.
class UILIB_API CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;

  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool bHorizontal = true);
  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int nMin);
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int nMax);
  int GetValue() const { return m_nValue; }
  void SetValue(int nValue);
  const wchar_t* GetForeImage() const { return m_sForeImage; }
  void SetForeImage(const wchar_t* pStrImage);

  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  // true fills left to right; false fills bottom to top.
  bool m_bHorizontal = true;
  int m_nMin = 0;
  int m_nMax = 100;
  // Not clamped when set; clamped only while painting.
  int m_nValue = 0;
  CDuiString m_sForeImage;
};

// An image that plays the frames of an animated GIF; other images show still.
class UILIB_API CGifAnimUI : public CControlUI {
 public:
  CGifAnimUI();
  ~CGifAnimUI() override;
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;

  void SetBkImage(const wchar_t* pStrImage) override;
  void SetVisible(bool bVisible = true) override;
  void DoInit() override;
  void DoEvent(TEventUI& event) override;
  void PaintBkImage(HDC hDC) override;
  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;
  UINT GetFrameCount() const;
  UINT GetCurrentFrame() const { return m_nFrame; }

 protected:
  void LoadFrames();
  void FreeFrames();
  void Schedule();

  // Decoded frames and their delays; null when nothing is loaded.
  struct Frames;
  Frames* m_pFrames = nullptr;
  // Index of the frame to paint; kept below the frame count while frames exist.
  UINT m_nFrame = 0;
  // When false, the current frame stays still.
  bool m_bAutoPlay = true;
};

}  // namespace DuiLib
