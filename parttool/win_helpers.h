// Small Windows helpers of Dunmere: a handle owner and the code page 936
// text conversions its work files and diskpart's output use.
#pragma once

#include <windows.h>

#include <string>

// Closes the kernel handle it was given when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// The Chinese ANSI code page that diskpart, the scripts and the batch file use.
constexpr UINT kChineseCodePage = 936;

std::string ToChineseAnsi(const std::wstring& text);
std::wstring FromChineseAnsi(const std::string& bytes);
