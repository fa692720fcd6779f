// The USB tool's format box: the warning before a stick is made (a question only), and the two
// stick jobs, initialise and convert to NTFS: the question, a progress page while the format
// worker runs, the outcome, and a quit question while the job runs.
#pragma once

#include <windows.h>

#include <string>

#include "ui/xml_wnd.h"

// What the format box asks of the USB maker; on the UI thread.
class IFormatJob {
 public:
  virtual ~IFormatJob() = default;
  // Starts the job on the stick the box names; the worker posts WM_FORMAT_RESULT to `box`. False
  // when nothing was started (a job still runs).
  virtual bool StartFormat(bool format, bool ntfs, HWND box) = 0;
  // True while a format worker is held (running or ended).
  virtual bool HasFormatWorker() = 0;
  // Ends the job: asks the worker to stop, cancels the tool it runs, then waits for the worker
  // (handling messages) and frees it.
  virtual void StopFormat() = 0;
  // Why the latest job failed, in words the user can act on; empty when there is nothing to add
  // to the failure.
  virtual std::wstring FailureReason() { return std::wstring(); }
};

class CFormatMsgBox : public CXMLWnd {
 public:
  // Pages of "tab".
  static constexpr int kPageQuestion = 0;
  static constexpr int kPageProgress = 1;
  static constexpr int kPageResult = 2;
  static constexpr int kPageQuit = 3;
  // Failed-step bits of WM_FORMAT_RESULT's lParam.
  static constexpr LPARAM kInitFailed = 1;
  static constexpr LPARAM kNtfsFailed = 2;

  // `job` may be null for the question only. Format and NTFS start true, job mode false; the
  // creator sets the three flags before Create.
  CFormatMsgBox(IFormatJob* job, const std::wstring& text, const std::wstring& title);

  void SetFlags(bool format, bool ntfs, bool jobMode) {
    m_bFormat = format;
    m_bNtfs = ntfs;
    m_bJobMode = jobMode;
  }

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  // True after "btn1" of the question, and after any job result.
  bool GetResult() const { return m_bResult; }
  // The failed-step bits of the job's result.
  LPARAM GetFailedSteps() const { return m_nFailedSteps; }

 private:
  int CurrentPage() const;
  void SelectPage(int page);
  void SetTitle(const wchar_t* title);
  // The title of the progress page for this box's job.
  const wchar_t* ProgressTitle() const;
  void ShowOutcome(WPARAM ok, LPARAM failedSteps);

  bool m_bResult = false;
  LPARAM m_nFailedSteps = 0;
  bool m_bQuitConfirmed = false;
  DuiLib::CTabLayoutUI* m_pTab = nullptr;
  std::wstring m_sTitle;
  std::wstring m_sText;
  bool m_bFormat = true;
  bool m_bNtfs = true;
  bool m_bJobMode = false;
  IFormatJob* m_pJob;
};
