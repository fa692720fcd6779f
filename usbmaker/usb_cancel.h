// The cancel flag of the USB maker's stick jobs.
//
// Whoever starts a job (the controller, before it starts the make or the
// format worker) clears it; the user abandoning the job, or the chosen stick
// going away, sets it. Setting it also ends the outside tool that runs at
// that moment, so a stopped job never waits a tool out.
#pragma once

#include <windows.h>

#include <atomic>

#include "core/handle.h"

class CUsbCancel {
 public:
  CUsbCancel();
  CUsbCancel(const CUsbCancel&) = delete;
  CUsbCancel& operator=(const CUsbCancel&) = delete;

  void Set();
  void Clear();
  bool IsSet() const { return set_.load(); }
  // Manual-reset event, set while the flag is: a tool run waits on it.
  HANDLE Event() const { return event_.get(); }

 private:
  std::atomic<bool> set_{false};
  UniqueHandle event_;
};

extern CUsbCancel g_usbCancel;
