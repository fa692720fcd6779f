// Containers and layouts: plain container, vertical and horizontal layouts, tab layout.
#pragma once

#include <vector>

#include "duilib/UIControl.h"

namespace DuiLib {

class UILIB_API CContainerUI : public CControlUI {
 public:
  CContainerUI();
  ~CContainerUI() override;

  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;

  virtual CControlUI* GetItemAt(int iIndex) const;
  virtual int GetItemIndex(CControlUI* pControl) const;
  virtual bool SetItemIndex(CControlUI* pControl, int iIndex);
  virtual int GetCount() const;
  // Both may be called from any thread (see MarshalAddToUIThread); Add puts the control at the
  // end as it is when the add runs on the window's thread. False when the control was not added,
  // or, from another thread, when the window is already gone.
  virtual bool Add(CControlUI* pControl);
  virtual bool AddAt(CControlUI* pControl, int iIndex);
  // Removes (and, unless told otherwise, deletes after the current message) a child.
  virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false);
  virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false);
  virtual void RemoveAll();

  RECT GetInset() const { return m_rcInset; }
  void SetInset(RECT rcInset);
  int GetChildPadding() const { return m_iChildPadding; }
  void SetChildPadding(int iPadding);
  bool IsAutoDestroy() const { return m_bAutoDestroy; }
  void SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
  bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
  void SetMouseChildEnabled(bool bEnable = true) { m_bMouseChildEnabled = bEnable; }

  // Vertical scrolling of the children (lists and layouts with "vscrollbar").
  void EnableScrollBar(bool bEnable = true) { m_bScrollEnabled = bEnable; }
  bool IsScrollEnabled() const { return m_bScrollEnabled; }
  int GetScrollPos() const { return m_nScrollPos; }
  int GetScrollRange() const { return m_nScrollRange; }
  virtual void SetScrollPos(int pos);
  void LineUp();
  void LineDown();

  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;

 protected:
  // The area children are laid out in: the item minus inset and borders.
  RECT ContentRect() const;
  void SetFloatPos(CControlUI* pControl);
  // Places a child in the content area: inside its padding, at its own size where it has one.
  void PlaceInContent(CControlUI* pControl, const RECT& content);
  // Stacks the children from the start of the content area, moved back by nOffset: those with a
  // size keep it within their limits, the others share what is left. Returns the length they take.
  int StackItems(bool bHorizontal, int nOffset);
  void PaintScrollBar(HDC hDC);
  void ApplyScrollRange(int contentHeight, int available);

  std::vector<CControlUI*> m_items;
  RECT m_rcInset = {0, 0, 0, 0};
  int m_iChildPadding = 0;
  bool m_bAutoDestroy = true;
  bool m_bMouseChildEnabled = true;
  bool m_bScrollEnabled = false;
  int m_nScrollPos = 0;
  int m_nScrollRange = 0;
  int m_nScrollLine = 24;
};

class UILIB_API CVerticalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class UILIB_API CHorizontalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class UILIB_API CTabLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;

  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  void RemoveAll() override;
  int GetCurSel() const;
  // Shows the page with that index and hides the others.
  virtual bool SelectItem(int iIndex);
  bool SelectItem(CControlUI* pControl);
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;

 protected:
  int m_iCurSel = -1;
  int m_iInitSel = -1;  // "selectedid" read before the pages were added
};

}  // namespace DuiLib
