// CControlUI: the base of every control.
#pragma once

#include <functional>
#include <type_traits>

#include "duilib/UIManager.h"

namespace DuiLib {

using FINDCONTROLPROC = CControlUI*(CALLBACK*)(CControlUI*, LPVOID);

class UILIB_API CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual CDuiString GetName() const;
  virtual void SetName(const wchar_t* pstrName);
  virtual const wchar_t* GetClass() const;
  virtual LPVOID GetInterface(const wchar_t* pstrName);
  virtual UINT GetControlFlags() const;

  virtual bool Activate();
  virtual CPaintManagerUI* GetManager() const;
  virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
  virtual CControlUI* GetParent() const;

  virtual CDuiString GetText() const;
  virtual void SetText(const wchar_t* pstrText);

  // Look.
  DWORD GetBkColor() const { return m_dwBackColor; }
  virtual void SetBkColor(DWORD dwBackColor);
  const wchar_t* GetBkImage() const { return m_sBkImage; }
  virtual void SetBkImage(const wchar_t* pStrImage);
  DWORD GetBorderColor() const { return m_dwBorderColor; }
  void SetBorderColor(DWORD dwBorderColor);
  int GetBorderSize() const { return m_nBorderSize; }
  void SetBorderSize(int nSize);

  // Position.
  virtual const RECT& GetPos() const;
  virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  virtual RECT GetPadding() const;
  virtual void SetPadding(RECT rcPadding);
  virtual SIZE GetFixedXY() const;
  virtual void SetFixedXY(SIZE szXY);
  virtual int GetFixedWidth() const;
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const;
  virtual void SetFixedHeight(int cy);
  int GetMinWidth() const { return m_cxyMin.cx; }
  void SetMinWidth(int cx);
  int GetMaxWidth() const { return m_cxyMax.cx; }
  void SetMaxWidth(int cx);
  int GetMinHeight() const { return m_cxyMin.cy; }
  void SetMinHeight(int cy);
  int GetMaxHeight() const { return m_cxyMax.cy; }
  void SetMaxHeight(int cy);
  virtual bool IsFloat() const;
  virtual void SetFloat(bool bFloat = true);
  virtual SIZE EstimateSize(SIZE szAvailable);

  // State.
  virtual bool IsVisible() const;
  virtual void SetVisible(bool bVisible = true);
  // Visibility given by the parent (a hidden container hides its children).
  virtual void SetInternVisible(bool bVisible = true);
  virtual bool IsEnabled() const;
  virtual void SetEnabled(bool bEnable = true);
  virtual bool IsMouseEnabled() const;
  virtual void SetMouseEnabled(bool bEnable = true);
  virtual bool IsFocused() const;
  virtual void SetFocus();
  const wchar_t* GetToolTip() const { return m_sToolTip; }
  void SetToolTip(const wchar_t* pstrText);
  UINT_PTR GetTag() const { return m_pTag; }
  void SetTag(UINT_PTR pTag);
  const CDuiString& GetUserData() const { return m_sUserData; }
  void SetUserData(const wchar_t* pstrText);

  virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

  virtual void Invalidate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  virtual void NeedUpdate();
  virtual void NeedParentUpdate();

  virtual void Init();
  virtual void DoInit();
  virtual void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);

  virtual void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue);
  // Applies a list like: name="a" text="b".
  CControlUI* ApplyAttributeList(const wchar_t* pstrList);

  virtual void DoPaint(HDC hDC, const RECT& rcPaint);
  virtual void PaintBkColor(HDC hDC);
  virtual void PaintBkImage(HDC hDC);
  virtual void PaintStatusImage(HDC hDC);
  virtual void PaintText(HDC hDC);
  virtual void PaintBorder(HDC hDC);

  bool DrawImage(HDC hDC, const wchar_t* pStrImage, const wchar_t* pStrModify = nullptr);

  // Parsing helpers for attribute values.
  static DWORD ParseColor(const wchar_t* value);
  static RECT ParseRect(const wchar_t* value);
  static bool ParseBool(const wchar_t* value);

 protected:
  // The thread rule: true when the call was handed to the window's thread (the caller returns).
  bool MarshalToUIThread(std::function<void()> call, std::function<void()> onDrop = nullptr);
  // The same for a call that adds `pControl` to this control; `call` answers whether the add was
  // made. A control made on the calling thread belongs to the window from now on, with everything
  // it holds: the caller's later calls on it wait behind the add. `added` tells whether the add is
  // on its way (false: the window is already gone). An add that comes to nothing (the window or
  // this control goes first, or the insert fails) never frees the control under the caller: it
  // stays valid until the window's manager goes (CPaintManagerUI::KeepUntilEnd).
  bool MarshalAddToUIThread(CControlUI* pControl, std::function<bool()> call, bool& added);
  // A setter's work for any thread: sets the member on the window's thread, then repaints the
  // control (SetAndInvalidate) or has its parent lay it out again (SetAndRelayout).
  template <class T>
  void SetAndInvalidate(T& member, typename std::common_type<T>::type value) {
    if (MarshalToUIThread([this, &member, value] { SetAndInvalidate(member, value); })) return;
    member = value;
    Invalidate();
  }
  template <class T>
  void SetAndRelayout(T& member, typename std::common_type<T>::type value) {
    if (MarshalToUIThread([this, &member, value] { SetAndRelayout(member, value); })) return;
    member = value;
    NeedParentUpdate();
  }

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  CDuiString m_sName;
  CDuiString m_sText;
  CDuiString m_sToolTip;
  CDuiString m_sBkImage;
  CDuiString m_sUserData;
  bool m_bUpdateNeeded = true;
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bFocused = false;
  bool m_bFloat = false;
  bool m_bSetPos = false;
  RECT m_rcItem = {0, 0, 0, 0};
  RECT m_rcPadding = {0, 0, 0, 0};
  SIZE m_cXY = {0, 0};
  SIZE m_cxyFixed = {0, 0};
  SIZE m_cxyMin = {0, 0};
  SIZE m_cxyMax = {9999, 9999};
  RECT m_rcPaint = {0, 0, 0, 0};
  DWORD m_dwBackColor = 0;
  DWORD m_dwBorderColor = 0;
  int m_nBorderSize = 0;
  UINT_PTR m_pTag = 0;
};

}  // namespace DuiLib
