// The bcdedit stand-in (tools/fake_bcdedit) in a folder of the test's own:
// installed under the name the program runs, its system store written and
// read as text, its recorded command lines, and its own listing of a store.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/fake_tool.h"
#include "tools/fake_tool/fake_tool_log.h"
#include "tools/text_lines.h"

// A store as a boot manager and a Windows entry, the way a PC that boots
// Windows 7 looks to bcdedit.
constexpr char kWindowsBootStore[] =
    "object {bootmgr} bootmgr\n"
    "  description Windows Boot Manager\n"
    "  default {current}\n"
    "  displayorder {current}\n"
    "  timeout 30\n"
    "object {current} osloader\n"
    "  description Windows 7\n"
    "  device partition=C:\n"
    "  path \\Windows\\system32\\winload.exe\n";

// Runs a program, waits for it and gives its exit code (-1 when it did not
// start) and its standard output and error, read as code page 936.
inline int RunCaptured(std::wstring commandLine, const std::wstring& folder, std::wstring* out) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  CloseHandle(writeEnd);
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (started && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
  CloseHandle(readEnd);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (out) {
    const int n = MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    out->assign(static_cast<size_t>(n), L'\0');
    if (n) MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), &(*out)[0], n);
  }
  return static_cast<int>(code);
}

class FakeBcdedit {
 public:
  // The stand-in goes into `folder` (which must exist) as `name`.
  explicit FakeBcdedit(const std::wstring& folder, const std::wstring& name = L"bcdedit.dll")
      : folder_(folder), name_(name) {
    if (!folder_.empty() && folder_.back() != L'\\') folder_ += L'\\';
  }

  static std::wstring Original() {
    const std::wstring tool = FakeTools::Original();
    return tool.substr(0, tool.find_last_of(L'\\') + 1) + L"fake_bcdedit.exe";
  }

  bool Install() const { return CopyFileW(Original().c_str(), (folder_ + name_).c_str(), FALSE) != FALSE; }

  // The system store (UTF-8 text, see tools/fake_bcdedit/main.cpp).
  void SetStore(const std::string& utf8) const {
    fake_tool::WriteBytes(folder_ + L"fake_bcdedit.store", utf8, false);
  }
  std::wstring Store() const { return fake_tool::FromUtf8(fake_tool::ReadBytes(folder_ + L"fake_bcdedit.store")); }

  // The arguments of every run so far, oldest first.
  std::vector<std::wstring> CommandLines() const {
    std::vector<std::wstring> lines;
    for (const std::wstring& line : SplitLines(fake_tool::FromUtf8(fake_tool::ReadBytes(folder_ + L"fake_bcdedit.log")))) {
      const size_t tab = line.find(L'\t');
      if (tab != std::wstring::npos) lines.push_back(fake_tool::Unescape(line.substr(tab + 1)));
    }
    return lines;
  }

  // Runs the stand-in with `args` in the folder: its exit code, and what it
  // printed (standard output and error, code page 936) in `out`.
  int Run(const std::wstring& args, std::wstring* out = nullptr) const {
    return RunCaptured(L"\"" + folder_ + name_ + L"\" " + args, folder_, out);
  }

  // What "/enum all" prints of the system store.
  std::wstring Listing() const {
    std::wstring out;
    Run(L"/enum all", &out);
    return out;
  }

  const std::wstring& folder() const { return folder_; }

 private:
  std::wstring folder_;
  std::wstring name_;
};
