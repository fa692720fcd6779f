// The two download boxes: one row per download while a worker downloads.
// CDownloadBox belongs to the USB tool: it runs the USB maker's download
// worker, lets the user drop rows and starts the make once the WinPE
// component is there. CDownloadBox1 belongs to the reinstall module: it
// shows the image-only download. Both give their rows to the worker as
// IDownloadRows; the calls are carried to the box's thread.
#pragma once

#include <functional>
#include <list>
#include <string>

#include "engine/download_rows.h"
#include "engine/records.h"
#include "ui/xml_wnd.h"

class CDlListItem;
class CUDiskSession;

// The rows of a box's "listDownload", found by record on the box's thread.
class CDownloadRows : public IDownloadRows {
 public:
  void Attach(DuiLib::CPaintManagerUI* manager, DuiLib::CListUI* list, HWND box);

  void SetRowProgress(const DownloadTaskRecord* record, int32_t value) override;
  void SetRowSpeed(const DownloadTaskRecord* record, int64_t bytesPerSecond, int percent) override;
  void SetRowDone(const DownloadTaskRecord* record, double bytesPerSecond) override;
  void SetRowFailed(const DownloadTaskRecord* record, const std::wstring& text) override;
  void AllRowsDone() override;

  // On the box's thread: the row of `record`, or null.
  CDlListItem* Find(const DownloadTaskRecord* record) const;
  // Shows a row as finished (on the box's thread).
  static void ShowDone(CDlListItem* row, double bytesPerSecond);

 private:
  void Run(const DownloadTaskRecord* record, std::function<void(CDlListItem&)> change);

  DuiLib::CPaintManagerUI* m_pManager = nullptr;
  DuiLib::CListUI* m_pList = nullptr;
  HWND m_hBox = nullptr;
};

// The texts of both boxes.
constexpr const wchar_t* kDownloadQuitQuestion = L"尚有任务未下载完成，确定要退出？";
constexpr const wchar_t* kMakeQuitQuestion = L"已经开始制作，退出可能损坏U盘，确定要退出？";

class CDownloadBox : public CXMLWnd {
 public:
  // Modal results: 1 closed through "btnCancelDownload" (or the question
  // answered so), 2 closed by itself when every download was done.
  CDownloadBox(CUDiskSession* controller, const std::list<DownloadTaskRecord*>& tasks);
  ~CDownloadBox() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  // Stops the download worker and, with `abandonMake`, the make worker; the box is closing.
  void EndWork(bool abandonMake);

  bool m_bDownloadDone = false;
  bool m_bMakeStarted = false;
  DuiLib::CListUI* m_pList = nullptr;
  const std::list<DownloadTaskRecord*> m_tasks;
  CUDiskSession* const m_pController;
  CDownloadRows m_rows;
};

class CDownloadBox1 : public CXMLWnd {
 public:
  // `start` starts the image-only download over the rows (false: none
  // started); `end` stops it and waits for it. The box calls `start` when
  // some image is not yet present, `end` when it closes.
  CDownloadBox1(const std::list<DownloadTaskRecord*>& tasks, std::wstring saveFolder,
                std::function<bool(IDownloadRows* rows)> start, std::function<void()> end);
  ~CDownloadBox1() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void EndDownload();

  bool m_bDownloadDone = false;
  DuiLib::CListUI* m_pList = nullptr;
  const std::list<DownloadTaskRecord*> m_tasks;
  const std::wstring m_sSaveFolder;
  std::function<bool(IDownloadRows*)> m_start;
  std::function<void()> m_end;
  CDownloadRows m_rows;
};
