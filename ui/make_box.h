// The make box: the making of a boot stick in three steps (wipe and format, partition, write the
// boot files), then the copy of images onto the stick, then the outcome. It starts the make
// worker, or takes over one already under way and replays the steps it reached; it asks before
// the user stops a running make, and stops the worker and the outside tools when it closes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/xml_wnd.h"

// What the make box asks of the USB maker; on the UI thread.
class IMakeJob {
 public:
  virtual ~IMakeJob() = default;
  // A stick is selected.
  virtual bool HasStick() = 0;
  // The latest make has ended, and how.
  virtual bool IsMakeDone() = 0;
  virtual bool GetMakeResult() = 0;
  // How far the main window saw the latest make get: 0 started, 1 formatted, 2 partitioned,
  // 3 boot files written, 4 image copy begun.
  virtual int GetMakeState() = 0;
  // A make worker is held, and its body runs.
  virtual bool HasMakeWorker() = 0;
  virtual bool IsMakeRunning() = 0;
  // Starts a make worker; false when one is held already.
  virtual bool StartMakeThread() = 0;
  // The window the held worker's progress goes to from its next message on (nothing without a
  // worker). The worker is not frozen for it.
  virtual void SetMakeTarget(HWND target) = 0;
  // The window the worker's result goes to (null: none).
  virtual void SetMakeBoxWindow(HWND box) = 0;
  // Bytes queued for the copy so far, and copied so far.
  virtual uint64_t GetQueuedBytes() = 0;
  virtual uint64_t GetMadeBytes() = 0;
  // Ends the make: cancels the running tool, asks the worker to stop, ends the outside tools,
  // then waits for the worker (handling messages) and frees it.
  virtual void AbandonMake() = 0;
  // Why the latest make failed, in words the user can act on; empty when there is nothing to
  // add to the failure.
  virtual std::wstring FailureReason() { return std::wstring(); }
};

class CMakeBox : public CXMLWnd {
 public:
  // Pages of "tab".
  static constexpr int kPageSteps = 0;
  static constexpr int kPageResult = 1;
  static constexpr int kPageQuit = 2;
  static constexpr int kPageCopy = 3;
  // The copy percentage is written at most this often; the bar follows every message.
  static constexpr DWORD kPercentPeriodMs = 500;

  explicit CMakeBox(IMakeJob* job);
  ~CMakeBox() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  // True after a successful make, and when no stick was found.
  bool GetResult() const { return m_bResult; }

 private:
  int CurrentPage() const;
  void SelectPage(int page);
  void SetTitle(const wchar_t* title);
  // The outcome page: the icon, `text`, and under it `reason` (may be empty).
  void ShowOutcome(bool ok, const wchar_t* text, const std::wstring& reason = std::wstring());
  // One step's row: its line and point green, its label green, its result image, the next
  // step's animation shown.
  void MarkStep(int step, bool ok);
  void AskQuit(const wchar_t* text);
  // The copy total in 4 KiB units, as the worker has it now.
  int CopyTotal();
  void SetCopyPercent(uint32_t done);
  void EndMake();

  bool m_bResult = false;
  bool m_bQuitConfirmed = false;
  int m_nCopyTotal = 0;
  int m_nReturnPage = kPageSteps;
  DWORD m_dwLastPercent = 0;
  DWORD m_dwNow = 0;
  DuiLib::CProgressUI* m_pPgsCopy = nullptr;
  DuiLib::CControlUI* m_pLabCopyFile = nullptr;
  DuiLib::CControlUI* m_pLabCopyPer = nullptr;
  int m_nStep = 0;
  DuiLib::CTabLayoutUI* m_pTab = nullptr;
  IMakeJob* m_pJob;
};
