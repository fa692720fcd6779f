// The two copy windows: CCopyBox shows the program's self-copy to another local disk (the
// copy task's worker reports to it), CCopyIsoBox copies a system image to another drive before
// an install, with a percentage and a question before it lets the user stop.
#pragma once

#include <memory>
#include <string>

#include "core/file_copier.h"
#include "ui/xml_wnd.h"

class CopyTask;

class CCopyBox : public CXMLWnd {
 public:
  // Closes with 2 once the copy is complete; with 1 after a copy that failed or could not start
  // (the reason was shown); with 0 when closed by hand, which stops the copy (and says so when an
  // earlier copy's files could not be put back).
  explicit CCopyBox(CopyTask* task);
  ~CCopyBox() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_bStarted = false;
  DuiLib::CProgressUI* m_pProgress = nullptr;
  CopyTask* m_pTask;
};

// Starts the copied program, its window shown (SW_SHOW), after the copy box closed with 2. When
// it cannot be started, a message over `owner` gives the copy's path so that the user can start
// it. True when started.
bool StartCopiedProgram(HWND owner, const std::wstring& path);

class CCopyIsoBox : public CXMLWnd {
 public:
  // `copy` stands in for CopyFileExW when given.
  CCopyIsoBox(const std::wstring& source, const std::wstring& target, CopyFileFunction copy = CopyFileFunction());
  ~CCopyIsoBox() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  // The copier's callbacks, on its thread: they hand the step or the end to the box's window.
  void OnCopyProgress();
  void OnCopyDone(bool succeeded);

  // True once the image was copied completely.
  bool IsDone() const { return m_bDone; }

 private:
  void ShowQuitPage(bool show);

  const std::wstring m_sSource;
  const std::wstring m_sTarget;
  DWORD m_dwLastRefresh = 0;
  bool m_bMayClose = false;
  bool m_bDone = false;
  bool m_bClosing = false;  // the copy is being ended by the box: its end is not reported
  std::unique_ptr<CFileCopier> m_pCopier;
  const CopyFileFunction m_copy;
  DuiLib::CLabelUI* m_pLabPer = nullptr;
  DuiLib::CProgressUI* m_pProgress = nullptr;
  DuiLib::CLabelUI* m_pLabFile = nullptr;
  DuiLib::CTabLayoutUI* m_pTab = nullptr;
};

// Copies the image `source` to `target` in a CCopyIsoBox over `owner` (may be null), modally.
// True when the image was copied; false when the source is missing, the copy failed (the box
// said so) or the user stopped it. A file that stands at `target` is never replaced (the copy
// then fails), and the copy has that name only once it is whole; no partial copy is left.
bool CopyImageWithBox(HWND owner, const std::wstring& source, const std::wstring& target,
                      CopyFileFunction copy = CopyFileFunction());
