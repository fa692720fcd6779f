// Lists, their rows and the combo box.
#pragma once

#include "duilib/UICommonControls.h"
#include "duilib/UIContainer.h"

namespace DuiLib {

// Item settings shared by every row of a list (or of a combo's drop-down).
struct TListInfoUI {
  int nFont = -1;
  UINT uTextStyle = DT_VCENTER | DT_SINGLELINE | DT_LEFT;
  RECT rcTextPadding = {4, 0, 4, 0};
  DWORD dwTextColor = 0xFF000000;
  DWORD dwBkColor = 0;
  CDuiString sBkImage;
  bool bAlternateBk = false;
  DWORD dwSelectedTextColor = 0xFF000000;
  DWORD dwSelectedBkColor = 0xFFC1E3FF;
  CDuiString sSelectedImage;
  DWORD dwHotTextColor = 0xFF000000;
  DWORD dwHotBkColor = 0xFFE9F5FF;
  CDuiString sHotImage;
  DWORD dwDisabledTextColor = 0xFFCCCCCC;
  DWORD dwDisabledBkColor = 0xFFFFFFFF;
  CDuiString sDisabledImage;
  DWORD dwLineColor = 0;
  int nItemHeight = 0;
};

// Implemented by the controls that hold rows, such as CListUI and CComboUI: it gives access to the
// holder's item settings and selection, and offers DoEvent for event forwarding. The manager's
// probe asks controls for it by the name "IListOwner" and prints GetCurSel as their value.
class UILIB_API IListOwnerUI {
 public:
  virtual ~IListOwnerUI() = default;
  virtual TListInfoUI* GetListInfo() = 0;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int iIndex, bool bTakeFocus = false) = 0;
  virtual void DoEvent(TEventUI& event) = 0;
};

// Implemented by each row type; the manager's probe asks controls for it through DUI_CTR_LISTITEM
// and reports IsSelected.
class UILIB_API IListItemUI {
 public:
  virtual ~IListItemUI() = default;
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int iIndex) = 0;
  virtual IListOwnerUI* GetOwner() = 0;
  // Takes the holding control, while GetOwner hands back its list-owner interface.
  virtual void SetOwner(CControlUI* pOwner) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool Select(bool bSelect = true) = 0;
  virtual void DrawItemText(HDC hDC, const RECT& rcItem) = 0;
};

// A list: rows stacked from the top, scrolled vertically, one row selected at a time.
class UILIB_API CListUI : public CVerticalLayoutUI, public IListOwnerUI {
 public:
  CListUI();
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
  UINT GetControlFlags() const override;

  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;

  TListInfoUI* GetListInfo() override;
  int GetCurSel() const override;
  // Selects a row, scrolls it into view and sends "itemselect" (wParam new index, lParam old index).
  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
  // Scrolls so that the row is wholly visible.
  virtual void EnsureVisible(int iIndex);
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;

 protected:
  // Starts at -1, meaning no row is selected.
  int m_iCurSel = -1;
  TListInfoUI m_ListInfo;
};

// A row made of child controls.
class UILIB_API CListContainerElementUI : public CContainerUI, public IListItemUI {
 public:
  CListContainerElementUI();
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
  UINT GetControlFlags() const override;

  int GetIndex() const override;
  void SetIndex(int iIndex) override;
  IListOwnerUI* GetOwner() override;
  void SetOwner(CControlUI* pOwner) override;
  bool IsSelected() const override;
  bool Select(bool bSelect = true) override;
  // Tests only the UISTATE_HOT bit; the other state bits in m_uButtonState are ignored here.
  bool IsHot() const { return (m_uButtonState & UISTATE_HOT) != 0; }
  void SetVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  void Invalidate() override;
  bool Activate() override;

  void DoEvent(TEventUI& event) override;
  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  // Paints the row's background from the list's item settings; rows may paint their own.
  virtual void DrawItemBk(HDC hDC, const RECT& rcItem);
  void DrawItemText(HDC hDC, const RECT& rcItem) override;

 protected:
  // -1 until SetIndex gives the row a position.
  int m_iIndex = -1;
  bool m_bSelected = false;
  // A set of UISTATE_ flags; IsHot reads UISTATE_HOT from it.
  UINT m_uButtonState = 0;
  // Starts null; the owner is kept as its list-owner interface, not as the holding control.
  IListOwnerUI* m_pOwner = nullptr;
};

// A row that shows one text.
class UILIB_API CListLabelElementUI : public CControlUI, public IListItemUI {
 public:
  CListLabelElementUI();
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
  UINT GetControlFlags() const override;

  int GetIndex() const override;
  void SetIndex(int iIndex) override;
  IListOwnerUI* GetOwner() override;
  void SetOwner(CControlUI* pOwner) override;
  bool IsSelected() const override;
  bool Select(bool bSelect = true) override;
  // The same UISTATE_HOT test as the container row.
  bool IsHot() const { return (m_uButtonState & UISTATE_HOT) != 0; }
  bool Activate() override;

  SIZE EstimateSize(SIZE szAvailable) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  virtual void DrawItemBk(HDC hDC, const RECT& rcItem);
  void DrawItemText(HDC hDC, const RECT& rcItem) override;

 protected:
  // The same row state as CListContainerElementUI: index -1 and no owner until they are assigned.
  int m_iIndex = -1;
  bool m_bSelected = false;
  UINT m_uButtonState = 0;
  IListOwnerUI* m_pOwner = nullptr;
};

// Only a pointer to the pop-up window is held here, so this declaration is enough for the class
// below.
class CComboWnd;

// A drop-down choice: the items are rows (usually CListLabelElementUI) shown in a pop-up.
class UILIB_API CComboUI : public CContainerUI, public IListOwnerUI {
 public:
  CComboUI();
  ~CComboUI() override;
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
  UINT GetControlFlags() const override;

  CDuiString GetText() const override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;

  TListInfoUI* GetListInfo() override;
  int GetCurSel() const override;
  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
  bool Activate() override;
  // Opens the pop-up list under the box (what a click does).
  bool ShowDropDown();
  void CloseDropDown();
  HWND GetDropDownWindow() const;
  // The size is returned and stored as given, with no checks.
  SIZE GetDropBoxSize() const { return m_szDropBox; }
  void SetDropBoxSize(SIZE szDropBox) { m_szDropBox = szDropBox; }

  void SetEnabled(bool bEnable = true) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

 protected:
  // Lets the pop-up window read and change the protected state below.
  friend class CComboWnd;
  // The pop-up window; starts null.
  CComboWnd* m_pWindow = nullptr;
  // Starts at -1, meaning no item is chosen.
  int m_iCurSel = -1;
  // A set of UISTATE_ flags, as in the row classes.
  UINT m_uButtonState = 0;
  // Read and written as a whole by GetDropBoxSize and SetDropBoxSize; it starts 0 wide and 150
  // high.
  SIZE m_szDropBox = {0, 150};
  // Padding for the box's own text, kept apart from rcTextPadding in m_ListInfo, which is for the
  // items.
  RECT m_rcTextPadding = {4, 0, 4, 0};
  // One image per state of the box: normal, hot, pushed and disabled.
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sDisabledImage;
  // Item settings for the combo's own rows, separate from any list's settings.
  TListInfoUI m_ListInfo;
};

}  // namespace DuiLib
