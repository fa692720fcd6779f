// Stand-ins for what the install step reaches outside the program: the boot
// preparation and WinPE-side writers (which write at drive roots) and the
// restart of the PC. Both record every call.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/restart.h"
#include "engine/install_prep.h"

// Answers each IInstallPreparer call from the public script fields and appends one line per call,
// starting with the method name, to a list guarded by mu_. Tests can read Calls while the install
// thread is still recording.
class RecordingPreparer : public IInstallPreparer {
 public:
  // -- The script --
  bool prepareAnswer = true;
  bool undoAnswer = true;
  std::wstring keptBootFiles = L"D:\\Ko_Relm\\tool\\bootmgfw-original.efi";
  // Set: PrepareInstallBoot signals `prepareEntered` and waits for this
  // event before it answers.
  HANDLE holdPrepare = nullptr;
  HANDLE prepareEntered = nullptr;

  std::vector<std::wstring> Calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  int Count(const std::wstring& prefix) const {
    int n = 0;
    // Counts the recorded lines that start with prefix, so "PrepareInstallBoot" matches every call
    // of it whatever its arguments.
    for (const std::wstring& c : Calls()) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
  }
  std::string ResetReport() const {
    std::lock_guard<std::mutex> lock(mu_);
    return resetReport_;
  }

  bool InitImagePaths(const std::wstring& peIsoPath) override {
    Record(L"InitImagePaths " + peIsoPath);
    return true;
  }
  bool PrepareInstallBoot(wchar_t targetLetter, const std::wstring& imagePath,
                          const std::wstring& extractedImagePath) override {
    Record(L"PrepareInstallBoot " + std::wstring(1, targetLetter) + L" " + imagePath +
           (extractedImagePath.empty() ? L"" : L" -> " + extractedImagePath));
    if (prepareEntered) SetEvent(prepareEntered);
    // The wait ends after 30 seconds even if holdPrepare is never signalled, and the scripted
    // answer is then returned.
    if (holdPrepare) WaitForSingleObject(holdPrepare, 30000);
    return prepareAnswer;
  }
  bool UndoInstallBoot(wchar_t targetLetter) override {
    Record(L"UndoInstallBoot " + std::wstring(1, targetLetter));
    return undoAnswer;
  }
  std::wstring KeptBootFiles() override { return keptBootFiles; }
  bool WriteResetConfig(const std::string& reportText) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The report is stored before the call line is recorded, so once a test sees
      // "WriteResetConfig" in Calls, ResetReport already holds the text.
      resetReport_ = reportText;
    }
    Record(L"WriteResetConfig");
    return true;
  }
  bool RemoveOtherConfigIni() override {
    Record(L"RemoveOtherConfigIni");
    return true;
  }
  bool WriteConfigBP(const std::wstring& backupFolder) override {
    Record(L"WriteConfigBP " + backupFolder);
    return true;
  }

 private:
  void Record(const std::wstring& text) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(text);
  }
  mutable std::mutex mu_;
  std::vector<std::wstring> calls_;
  std::string resetReport_;
};

// The restart, recorded and answered, while the object lives.
class RecordingRestart {
 public:
  // Installs a restart function for this object's lifetime, and the destructor puts the previous
  // one back. Copying is deleted because the installed lambda captures this.
  explicit RecordingRestart(bool answer = true) : answer_(answer) {
    previous_ = SetRestartFunction([this] {
      ++count_;
      return answer_;
    });
  }
  ~RecordingRestart() { SetRestartFunction(previous_); }
  RecordingRestart(const RecordingRestart&) = delete;
  RecordingRestart& operator=(const RecordingRestart&) = delete;

  int Count() const { return count_; }

 private:
  bool answer_;
  // Atomic, so Count can be read while the restart function runs on another thread.
  std::atomic<int> count_{0};
  RestartFunction previous_;
};
