// A download box's rows as a worker sees them, for tests: every call is kept
// as a line of text naming the record's file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/download_rows.h"

class FakeRows : public IDownloadRows {
 public:
  void SetRowProgress(const DownloadTaskRecord* r, int32_t value) override {
    Record(L"progress " + r->file_name + L" " + std::to_wstring(value));
  }
  void SetRowSpeed(const DownloadTaskRecord* r, int64_t speed, int percent) override {
    Record(L"speed " + r->file_name + L" " + std::to_wstring(speed) + L" " + std::to_wstring(percent));
  }
  // The double argument is dropped, so a done line holds only the file name.
  void SetRowDone(const DownloadTaskRecord* r, double) override { Record(L"done " + r->file_name); }
  void SetRowFailed(const DownloadTaskRecord* r, const std::wstring& text) override {
    Record(L"failed " + r->file_name + L" " + text);
  }
  void AllRowsDone() override { Record(L"all done"); }

  int Count(const std::wstring& prefix) const {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    // compare(0, prefix.size(), prefix) is zero only for lines that start with prefix, so "done"
    // counts "done fresh.gho".
    for (const auto& c : calls_) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  bool WaitFor(const std::wstring& prefix, int timeoutMs = 20000) const {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate is tested under mu_ before any wait, so a line recorded earlier returns true
    // at once. The result is false once timeoutMs passes with no match.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& c : calls_)
        if (c.compare(0, prefix.size(), prefix) == 0) return true;
      return false;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
  }
  std::vector<std::wstring> Calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    // A copy is returned, so callers read it without holding mu_.
    return calls_;
  }

 private:
  void Record(const std::wstring& text) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back(text);
    }
    // The notify comes after the lock is released, so woken waiters can take mu_ at once.
    changed_.notify_all();
  }
  // Both are mutable so the const Count, WaitFor and Calls can lock and wait.
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<std::wstring> calls_;
};
