// The download page's task panel and the rows of the download boxes' task lists, both built in
// code. Their setters may be called from any thread (the library carries them to the window's).
#pragma once

#include <cstdint>
#include <string>

#include "duilib/UIlib.h"
#include "engine/records.h"

// A speed as the windows show it: "%.1fK/s" below 1 MiB/s (and for negative values), "%.1fM/s"
// below 1 GiB/s, else "%.1fG/s"; the quotient is rounded to single precision first.
std::wstring FormatSpeed(int64_t bytesPerSecond);
// The folder without any trailing backslash.
std::wstring TrimTrailingBackslashes(std::wstring folder);

// The task panel "dbTask" of the download page: 640 x 100, or 200 with the backup block.
class CDbTaskUI : public DuiLib::CContainerUI {
 public:
  // The image folder shown on "btnDownFolder" is the program's.
  CDbTaskUI();
  explicit CDbTaskUI(const std::wstring& imageFolder);
  ~CDbTaskUI() override;
  const wchar_t* GetClass() const override;
  // "DbTaskUI" answers the panel itself.
  LPVOID GetInterface(const wchar_t* pstrName) override;

  // Adds the backup block below the download (the panel grows to 200 pixels) the first time;
  // later calls only show the new folder on "btnBkpFolder". UI thread.
  void AddBackupBlock(const std::wstring& folder);
  bool HasBackupBlock() const { return m_bBackupBlock; }
  void SetSpeed(int64_t bytesPerSecond);

  DuiLib::CButtonUI* GetDownButton() const { return m_pDownButton; }
  DuiLib::CLabelUI* GetCaptionLabel() const { return m_pCaptionLabel; }
  DuiLib::CLabelUI* GetNameLabel() const { return m_pNameLabel; }
  DuiLib::CProgressUI* GetProgress() const { return m_pProgress; }
  DuiLib::CLabelUI* GetSpeedLabel() const { return m_pSpeedLabel; }
  DuiLib::CLabelUI* GetTotalLabel() const { return m_pTotalLabel; }
  DuiLib::CLabelUI* GetPercentLabel() const { return m_pPercentLabel; }
  DuiLib::CProgressUI* GetBackupProgress() const { return m_pBackupProgress; }
  DuiLib::CLabelUI* GetBackupPercentLabel() const { return m_pBackupPercentLabel; }
  DuiLib::CButtonUI* GetBackupFolderButton() const { return m_pBackupFolderButton; }

 private:
  DuiLib::CButtonUI* m_pDownButton = nullptr;
  DuiLib::CLabelUI* m_pCaptionLabel = nullptr;
  DuiLib::CLabelUI* m_pSpeedCaption = nullptr;
  DuiLib::CLabelUI* m_pTotalCaption = nullptr;
  DuiLib::CLabelUI* m_pDoneCaption = nullptr;
  DuiLib::CLabelUI* m_pNameLabel = nullptr;
  DuiLib::CProgressUI* m_pProgress = nullptr;
  DuiLib::CLabelUI* m_pSpeedLabel = nullptr;
  DuiLib::CLabelUI* m_pTotalLabel = nullptr;
  DuiLib::CLabelUI* m_pPercentLabel = nullptr;
  DuiLib::CProgressUI* m_pBackupProgress = nullptr;
  DuiLib::CLabelUI* m_pBackupPercentLabel = nullptr;
  bool m_bBackupBlock = false;
  DuiLib::CButtonUI* m_pBackupFolderButton = nullptr;
};

// One task of a download box's list, 77 pixels high.
class CDlListItem : public DuiLib::CListContainerElementUI {
 public:
  CDlListItem(const std::wstring& name, int64_t size, DownloadTaskRecord* record, bool showCancel);
  ~CDlListItem() override;
  const wchar_t* GetClass() const override;

  void SetSpeed(int64_t bytesPerSecond);
  // Negative: "等待"; otherwise "已下载：%d%%" of the percent truncated.
  void SetProgressText(float percent);

  DownloadTaskRecord* GetRecord() const { return m_pRecord; }
  DuiLib::CButtonUI* GetCancelButton() const { return m_pCancelButton; }
  DuiLib::CLabelUI* GetNameLabel() const { return m_pNameLabel; }
  DuiLib::CProgressUI* GetProgress() const { return m_pProgress; }
  DuiLib::CLabelUI* GetSpeedLabel() const { return m_pSpeedLabel; }
  DuiLib::CLabelUI* GetSizeLabel() const { return m_pSizeLabel; }
  DuiLib::CLabelUI* GetPercentLabel() const { return m_pPercentLabel; }

 private:
  DuiLib::CButtonUI* m_pCancelButton = nullptr;
  DuiLib::CLabelUI* m_pNameLabel = nullptr;
  DuiLib::CProgressUI* m_pProgress = nullptr;
  DuiLib::CLabelUI* m_pSpeedLabel = nullptr;
  DuiLib::CLabelUI* m_pSizeLabel = nullptr;
  DuiLib::CLabelUI* m_pPercentLabel = nullptr;
  DownloadTaskRecord* m_pRecord;
};
