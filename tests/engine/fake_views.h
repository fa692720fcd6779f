// The reinstall pages as the engine sees them, for tests: every call is
// recorded as a line of text with the thread it came from; the questions are
// answered from fields the test sets.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/install_views.h"

class FakeViews : public ICheckView, public IChoiceView, public IDownloadView {
 public:
  struct Call {
    std::wstring text;
    DWORD thread;
  };

  // -- The script --
  int biosAnswer = 0;
  std::wstring reselectAnswer;  // the address of the image picked
  HWND frame = nullptr;

  // -- What was called --
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  std::vector<std::wstring> Texts() const {
    std::vector<std::wstring> texts;
    for (const Call& c : Calls()) texts.push_back(c.text);
    return texts;
  }
  // The calls made on one thread.
  std::vector<std::wstring> TextsFrom(DWORD thread) const {
    std::vector<std::wstring> texts;
    for (const Call& c : Calls())
      if (c.thread == thread) texts.push_back(c.text);
    return texts;
  }
  // Calls whose text starts with `prefix`.
  int Count(const std::wstring& prefix) const {
    int n = 0;
    for (const Call& c : Calls()) n += c.text.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  // The last call that starts with `prefix`; empty when none.
  std::wstring Last(const std::wstring& prefix) const {
    std::wstring last;
    for (const Call& c : Calls())
      if (c.text.compare(0, prefix.size(), prefix) == 0) last = c.text;
    return last;
  }
  // Waits until a call starting with `prefix` has come.
  bool WaitFor(const std::wstring& prefix, int timeoutMs = 20000) const {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const Call& c : calls_)
        if (c.text.compare(0, prefix.size(), prefix) == 0) return true;
      return false;
    });
  }
  // Waits until `n` calls starting with `prefix` have come.
  bool WaitForCount(const std::wstring& prefix, int n, int timeoutMs = 20000) const {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      int count = 0;
      for (const Call& c : calls_) count += c.text.compare(0, prefix.size(), prefix) == 0;
      return count >= n;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
  }

  // -- ICheckView --
  void Reset() override { Record(L"Reset"); }
  void ShowSoftware(const std::wstring& osText) override { Record(L"ShowSoftware " + osText); }
  void ShowHardware(const std::wstring& bootText) override { Record(L"ShowHardware " + bootText); }
  void ShowSystemDisks(wchar_t systemLetter, std::vector<DriveInfo> drives) override {
    std::wstring text = L"ShowSystemDisks " + std::wstring(1, systemLetter) + L":";
    for (const DriveInfo& d : drives) text += L" " + d.root;
    Record(text);
  }
  void ShowNetwork(bool connected) override { Record(L"ShowNetwork " + std::to_wstring(connected)); }
  void CheckDone() override { Record(L"CheckDone"); }
  HWND FrameWindow() override { return frame; }

  // -- IChoiceView --
  int AskBiosUnlock() override {
    Record(L"AskBiosUnlock");
    return biosAnswer;
  }
  void ShowLowDiskSpace() override { Record(L"ShowLowDiskSpace"); }

  // -- IDownloadView --
  std::wstring ShowReSelectOSBox(const std::list<DownloadTaskRecord*>&) override {
    Record(L"ShowReSelectOSBox");
    Inside();
    return reselectAnswer;
  }
  void SetDownloadName(const std::wstring& name) override { Record(L"SetDownloadName " + name); }
  void SetTotalSize(int64_t bytes) override { Record(L"SetTotalSize " + std::to_wstring(bytes)); }
  void SetPercent(float percent) override {
    wchar_t text[32];
    swprintf(text, 32, L"%.2f", percent);
    Record(std::wstring(L"SetPercent ") + text);
  }
  void SetProgressValue(int32_t value) override { Record(L"SetProgressValue " + std::to_wstring(value)); }
  void SetProgressRange(int32_t maximum) override { Record(L"SetProgressRange " + std::to_wstring(maximum)); }
  void SetSpeed(int64_t bytesPerSecond) override { Record(L"SetSpeed " + std::to_wstring(bytesPerSecond)); }
  void SetDownButtonState(bool paused) override { Record(L"SetDownButtonState " + std::to_wstring(paused)); }
  void EnableInstall(bool enabled) override { Record(L"EnableInstall " + std::to_wstring(enabled)); }
  void ArmInstallCountdown() override { Record(L"ArmInstallCountdown"); }
  void ShowDownloadFailed(const std::wstring& message) override { Record(L"ShowDownloadFailed " + message); }

  // -- Backup, install and image-only download --
  // The script: answers of the modal asks, and what runs inside them (say,
  // a countdown tick reaching StartInstall while a box is open).
  int removeUsbAnswer = 1;
  bool installDespiteBackup = false;
  bool copyAnswer = true;
  // When set, CopyImage copies with it and answers what it answers.
  std::function<bool(const std::wstring& source, const std::wstring& target)> copyImage;
  std::function<void()> duringAsk;
  // Runs at every call, on the caller's thread, after it was recorded (say,
  // to hold a worker inside its call).
  std::function<void(const std::wstring& text)> onCall;

  void ShowBackupSpaceShortage(int64_t missingBytes) override {
    Record(L"ShowBackupSpaceShortage " + std::to_wstring(missingBytes));
  }
  void ShowBackupFolderRefused(const std::wstring& message) override { Record(L"ShowBackupFolderRefused " + message); }
  void RefreshItemStates() override { Record(L"RefreshItemStates"); }
  void ShowBackupProgress(const std::wstring& backupFolder) override { Record(L"ShowBackupProgress " + backupFolder); }
  void SetBackupProgress(int32_t done, int32_t total) override {
    Record(L"SetBackupProgress " + std::to_wstring(done) + L"/" + std::to_wstring(total));
  }
  void SetBackupLabel(const std::wstring& text) override { Record(L"SetBackupLabel " + text); }
  void ShowBackupRefused(int64_t missingBytes) override {
    Record(L"ShowBackupRefused " + std::to_wstring(missingBytes));
  }
  void SetInstallButtonText(const std::wstring& text) override { Record(L"SetInstallButtonText " + text); }
  void StopInstallCountdown() override { Record(L"StopInstallCountdown"); }
  void ShowRebootFailed() override { Record(L"ShowRebootFailed"); }
  void ShowBootNotRestored(const std::wstring& keptPath) override { Record(L"ShowBootNotRestored " + keptPath); }
  int AskRemoveUsb() override {
    Record(L"AskRemoveUsb");
    Inside();
    return removeUsbAnswer;
  }
  void ShowNoRoomForImage() override { Record(L"ShowNoRoomForImage"); }
  void ShowTargetNotUsable(wchar_t letter) override { Record(L"ShowTargetNotUsable " + std::wstring(1, letter)); }
  bool AskInstallDespiteBackup(int32_t notCopied, const std::wstring& listPath) override {
    Record(L"AskInstallDespiteBackup " + std::to_wstring(notCopied) + L" " + listPath);
    Inside();
    return installDespiteBackup;
  }
  bool CopyImage(const std::wstring& source, const std::wstring& target) override {
    Record(L"CopyImage " + source + L" -> " + target);
    Inside();
    if (copyImage) return copyImage(source, target);
    return copyAnswer;
  }
  void ShowIsoDownloadBox(const std::list<DownloadTaskRecord*>& images, const std::wstring& folder) override {
    Record(L"ShowIsoDownloadBox " + std::to_wstring(images.size()) + L" " + folder);
    Inside();
  }

 private:
  void Inside() {
    if (duringAsk) duringAsk();
  }
  void Record(const std::wstring& text) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back({text, GetCurrentThreadId()});
    }
    changed_.notify_all();
    if (onCall) onCall(text);
  }

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
};
