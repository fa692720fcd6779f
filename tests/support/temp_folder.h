// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <windows.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <string>

class TempFolder {
 public:
  // Under the Windows temp folder, or under `parent` when given.
  explicit TempFolder(const std::wstring& parent = std::wstring()) {
    std::wstring base = parent;
    if (base.empty()) {
      wchar_t temp[MAX_PATH + 1] = {};
      GetTempPathW(MAX_PATH + 1, temp);
      base = temp;
    }
    if (base.back() != L'\\') base += L'\\';
    static LONG counter = 0;
    path_ = base + L"vardelo-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&counter));
    boost::filesystem::remove_all(path_);
    boost::filesystem::create_directories(path_);
  }
  // A program still ending in the folder (one nobody waits for, such as the test boot's emulator)
  // holds its file for a moment: the removal is tried again for up to ten seconds.
  ~TempFolder() {
    for (int attempt = 0; attempt < 100; ++attempt, Sleep(100)) {
      boost::system::error_code ec;
      boost::filesystem::remove_all(path_, ec);
      if (!ec) break;
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Without a trailing backslash.
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

  // Writes bytes as they are (no conversion, no BOM), by the wide path.
  void Write(const std::wstring& name, const std::string& bytes) const {
    FILE* out = _wfopen((*this / name).c_str(), L"wb");
    if (!out) return;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }

 private:
  std::wstring path_;
};
