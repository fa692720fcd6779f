// The install worker: reports the install, prepares the next boot into WinPE,
// leaves the WinPE side its values and restarts the PC.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/thread_base.h"

class CFixedPoint;
class IInstallPreparer;

// What one install needs; the worker keeps its own copy.
struct InstallJob {
  std::wstring osName;     // the chosen image's name, for the reports
  std::wstring imagePath;  // the image file to install
  // Where the image inside an ISO is taken out to; empty: the program's tool
  // folder.
  std::wstring extractedImagePath;
  std::wstring peIsoPath;  // the WinPE ISO in the PE folder
  wchar_t targetLetter = L'C';
  // Receives WM_INSTALL_FAILED when the preparation failed.
  HWND failureWindow = nullptr;
  IInstallPreparer* preparer = nullptr;  // null: the real one
  std::shared_ptr<CFixedPoint> sender;   // null: the program's sender
  // The restart was refused or the Windows version could not be read.
  std::function<void()> rebootFailed;
  // The failed preparation could not be taken back whole; the original is
  // kept at the path given. Called instead of WM_INSTALL_FAILED.
  std::function<void(const std::wstring& keptPath)> bootNotRestored;
};

class CInstallThread : public CThreadBase {
 public:
  explicit CInstallThread(InstallJob job);
  // A running preparation is let finish; the body then ends without a
  // restart.
  ~CInstallThread() override;

  void Run() override;
  // True while the body runs (from Start on).
  bool IsInstalling() const { return m_bInstalling || IsRunning(); }

 private:
  std::atomic<bool> m_bInstalling{false};
  const InstallJob m_job;
};
