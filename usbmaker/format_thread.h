// The format worker: runs the format box's stick jobs, initialise (wipe the stick to one NTFS
// partition) and convert to NTFS, off the UI thread, and posts one WM_FORMAT_RESULT to the box's
// window: wParam 1 when every job asked for succeeded, else 0; lParam the failed job (1
// initialise, 2 NTFS), 0 when there was no stick to work on.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/disks.h"
#include "core/thread_base.h"

// One stick job; true when it succeeded.
using StickJobFunction = std::function<bool(const UsbStickChoice& stick)>;

class CFormatThread : public CThreadBase {
 public:
  // Failed-job bits of the result.
  static constexpr LPARAM kInitFailed = 1;
  static constexpr LPARAM kNtfsFailed = 2;

  // Works on its own copy of `stick` (none: no stick was chosen, and the job fails at once) and
  // reports to `box`. Not started.
  CFormatThread(bool format, bool ntfs, std::optional<UsbStickChoice> stick, HWND box, StickJobFunction restore,
                StickJobFunction convert);
  // Asks the worker to stop and waits for it; a job in a tool run ends when the USB maker's cancel
  // is set, which whoever stops the worker does first.
  ~CFormatThread() override;

 protected:
  void Run() override;

 private:
  // The stick is still the one chosen, on `stick.letter`, right before a job.
  static bool StickStillChosen(const UsbStickChoice& stick);

  const bool m_bFormat;
  const bool m_bNtfs;
  const std::optional<UsbStickChoice> m_stick;
  const HWND m_box;
  const StickJobFunction m_restore;
  const StickJobFunction m_convert;
};

// The slot the USB maker keeps its format worker in: one job at a time.
class CFormatSlot {
 public:
  // Empty functions stand for the program's own: RestoreUsb, ConvertToNtfs.
  CFormatSlot(StickJobFunction restore = nullptr, StickJobFunction convert = nullptr);
  // Stops a worker still held.
  ~CFormatSlot();
  CFormatSlot(const CFormatSlot&) = delete;
  CFormatSlot& operator=(const CFormatSlot&) = delete;

  // Starts a job as CFormatThread does; false while the last one still runs. An ended worker is
  // let go first. The USB maker's cancel is cleared before the worker starts: a cancel set once
  // this was called is the job's.
  bool Start(bool format, bool ntfs, std::optional<UsbStickChoice> stick, HWND box);
  bool Held() const { return m_worker != nullptr; }
  // A job runs now.
  bool Running() const;
  // Ends the job: the worker asked to stop, then the cancel (either ends the tool it runs, with
  // what that started), then the wait, handling messages; the worker is let go. The box gets no
  // result.
  void Stop();

 private:
  StickJobFunction m_restore;
  StickJobFunction m_convert;
  std::unique_ptr<CFormatThread> m_worker;
};
