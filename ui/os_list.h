// The image lists of the choice page and of the re-select box: a list whose rows are built in
// code, one per image record. The choice page shows COsListItem1 rows (selected by a press
// anywhere on the row), the re-select box COsListItem2 rows (selected only through their option
// of the group "osl2").
#pragma once

#include <cstdint>
#include <string>

#include "duilib/UIlib.h"
#include "engine/records.h"

// "%.2fGB" of a byte size.
std::wstring FormatImageSize(int64_t bytes);

class COsListUI : public DuiLib::CListUI {
 public:
  ~COsListUI() override;
  const wchar_t* GetClass() const override;
  // "OsList" answers the list itself.
  LPVOID GetInterface(const wchar_t* pstrName) override;
  void DoEvent(DuiLib::TEventUI& event) override;
  // The same index: true and nothing else. Otherwise the selected row is unselected, and the row
  // at `iIndex` (when there is one and it accepts) selected, scrolled into view and announced with
  // "itemselect" (wParam new index, lParam previous index). False when no row was selected.
  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
};

// What both row kinds share: the record, the option that shows the selection, the row's own
// background painting and its selection look.
class COsListItemBase : public DuiLib::CListContainerElementUI {
 public:
  // Paints the row background from the list's shared item settings: the colour of a hot row over
  // that of a selected one, the selected image over the hot one.
  virtual void PaintItem(HDC hDC);
  virtual void SetStatus(int state) = 0;
  // Selects or unselects the row's look: false (and nothing changed) for a disabled row.
  virtual bool SetSelectedLook(bool selected);
  virtual void SetRecord(DownloadTaskRecord* record);
  virtual DownloadTaskRecord* GetRecord() const;

  LPVOID GetInterface(const wchar_t* pstrName) override;
  // What the list asks of any row goes through the row's selection look.
  bool Select(bool bSelect = true) override;
  void DrawItemBk(HDC hDC, const RECT& rcItem) override;

  DuiLib::COptionUI* GetOption() const { return m_pOption; }

 protected:
  // The labels' colour of a selected or unselected row; nothing by default.
  virtual void ApplySelectedColours(bool /*selected*/) {}

  DownloadTaskRecord* m_pRecord = nullptr;
  DuiLib::COptionUI* m_pOption = nullptr;
};

// A row of the choice page, 70 pixels high.
class COsListItem1 : public COsListItemBase {
 public:
  COsListItem1(const std::wstring& name, const std::wstring& fileTime, int64_t size, const std::wstring& fourth,
               int state, DownloadTaskRecord* record);
  ~COsListItem1() override;
  const wchar_t* GetClass() const override;
  // 1 recommended badge, 3 downloaded badge, 0 and 2 none; other values change nothing.
  void SetStatus(int state) override;
  // A left or right press on an enabled row selects it.
  void DoEvent(DuiLib::TEventUI& event) override;

  DuiLib::CControlUI* GetStatusImage() const { return m_pStatusImage; }

 protected:
  void ApplySelectedColours(bool selected) override;

 private:
  DuiLib::CLabelUI* m_pNameLabel = nullptr;
  DuiLib::CLabelUI* m_pTimeLabel = nullptr;
  DuiLib::CLabelUI* m_pSizeLabel = nullptr;
  DuiLib::CLabelUI* m_pFourthLabel = nullptr;
  DuiLib::CControlUI* m_pStatusImage = nullptr;
};

// A row of the re-select box, 49 pixels high.
class COsListItem2 : public COsListItemBase {
 public:
  COsListItem2(const std::wstring& name, int64_t size, int state, DownloadTaskRecord* record);
  ~COsListItem2() override;
  const wchar_t* GetClass() const override;
  // 0 and 1 "- -" with the folder button disabled; 2 "已下00%"; 3 "下载完成". Every value is kept.
  void SetStatus(int state) override;
  // "已下%2d%%", unless the row shows a finished download.
  void SetProgress(int percent);
  // Presses are dropped: only the option selects.
  void DoEvent(DuiLib::TEventUI& event) override;

  int GetStatusValue() const { return m_nStatus; }
  DuiLib::CButtonUI* GetFolderButton() const { return m_pFolderButton; }
  DuiLib::CLabelUI* GetStatusLabel() const { return m_pStatusLabel; }

 private:
  DuiLib::CButtonUI* m_pFolderButton = nullptr;
  int m_nStatus = 0;
  DuiLib::CLabelUI* m_pNameLabel = nullptr;
  DuiLib::CLabelUI* m_pSizeLabel = nullptr;
  DuiLib::CLabelUI* m_pStatusLabel = nullptr;
};
