// Outside tools replaced by copies of fake_tool.exe (tools/fake_tool) in a
// folder of the test's own: each copy records its calls in that folder's
// "fake_tool.log" and acts out that folder's "fake_tool.scenario".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tools/fake_tool/fake_tool_log.h"

struct FakeToolCall {
  std::wstring name;    // the name the copy was called by, e.g. "Gdisk.exe"
  DWORD processId = 0;
  int show = -1;        // the show command it was started with, -1 for none
  std::wstring folder;  // its working folder
  std::wstring args;    // the command line after the program's name
};

class FakeTools {
 public:
  // Tools go into `folder` (which must exist).
  explicit FakeTools(const std::wstring& folder) : folder_(folder) {
    if (!folder_.empty() && folder_.back() != L'\\') folder_ += L'\\';
  }

  // fake_tool.exe, built beside the test programs.
  static std::wstring Original() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"fake_tool.exe";
  }

  // Puts a copy named `name` (e.g. "Gdisk.exe", "bcdedit.dll") in the folder.
  bool Install(const std::wstring& name) const {
    return CopyFileW(Original().c_str(), (folder_ + name).c_str(), FALSE) != FALSE;
  }

  // The scenario as UTF-8 text (see tools/fake_tool/fake_tool.cpp).
  void SetScenario(const std::string& utf8) const {
    fake_tool::WriteBytes(folder_ + L"fake_tool.scenario", utf8, false);
  }

  // Every call so far, oldest first.
  std::vector<FakeToolCall> Calls() const {
    std::vector<FakeToolCall> calls;
    const std::wstring text = fake_tool::FromUtf8(fake_tool::ReadBytes(folder_ + L"fake_tool.log"));
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(L'\n', start);
      if (end == std::wstring::npos) end = text.size();
      std::vector<std::wstring> fields;
      size_t f = start;
      for (;;) {
        const size_t tab = text.find(L'\t', f);
        if (tab == std::wstring::npos || tab > end) {
          fields.push_back(fake_tool::Unescape(text.substr(f, end - f)));
          break;
        }
        fields.push_back(fake_tool::Unescape(text.substr(f, tab - f)));
        f = tab + 1;
      }
      if (fields.size() == 5) {
        FakeToolCall c;
        c.name = fields[0];
        c.processId = static_cast<DWORD>(_wtoi(fields[1].c_str()));
        c.show = _wtoi(fields[2].c_str());
        c.folder = fields[3];
        c.args = fields[4];
        calls.push_back(c);
      }
      start = end + 1;
    }
    return calls;
  }

  const std::wstring& folder() const { return folder_; }

 private:
  std::wstring folder_;
};

// The process of a tool's run (FakeToolCall::processId) has ended, or never was; waited for up
// to `ms`.
inline bool ProcessGone(DWORD id, DWORD ms) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (!h) return true;
  const bool gone = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
  CloseHandle(h);
  return gone;
}
