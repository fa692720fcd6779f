// A stand-in for any outside command-line tool, for tests.
//
// Copied under a tool's name (Gdisk.exe, bcdedit.dll, 7z.exe ...), it
// appends one line per call to "fake_tool.log" beside itself:
//   name <TAB> process id <TAB> show command <TAB> working folder <TAB> arguments
// (UTF-8; "\", tab, CR and LF in a field written as \\, \t, \r, \n; the show
// command is -1 when the starter gave none), then does what the first
// matching section of "fake_tool.scenario" beside itself says:
//   [name]          every call of that name (case ignored)
//   [name #2]       its second call only (counted over the whole log)
//   [name ?text]    calls whose arguments contain the text
// with, in the order written:
//   stdout=<text>   written to standard output
//   write=<path>    then text=<text>: the file is created with the text
//   append=<path>   then text=<text>: the text is appended
//   copy=<from>|<to>  a file copied byte for byte
//   delete=<path>   a file deleted
//   sleep=<ms>      a pause
//   hang            waits forever
//   exit=<n>        the exit code (0 without one)
// Texts take \n, \r, \t and \\ escapes and are written in code page 936;
// relative paths are taken from the working folder. Lines starting with ';'
// are comments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/fake_tool/fake_tool_log.h"
#include "tools/text_lines.h"

namespace {

using fake_tool::Escape;
using fake_tool::Unescape;

std::wstring Utf8ToWide(const std::string& s) { return fake_tool::FromUtf8(s); }
std::string WideTo(UINT codePage, const std::wstring& w) { return fake_tool::ToCodePage(codePage, w); }
std::string ReadFileBytes(const std::wstring& path) { return fake_tool::ReadBytes(path); }
bool WriteFileBytes(const std::wstring& path, const std::string& data, bool append) {
  return fake_tool::WriteBytes(path, data, append);
}

std::wstring Trim(const std::wstring& s) {
  const size_t a = s.find_first_not_of(L" \t");
  if (a == std::wstring::npos) return {};
  const size_t b = s.find_last_not_of(L" \t");
  return s.substr(a, b - a + 1);
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// The section header matches this call.
bool Matches(const std::wstring& header, const std::wstring& name, int call, const std::wstring& args) {
  const size_t hash = header.find(L" #");
  const size_t ask = header.find(L" ?");
  if (hash != std::wstring::npos) {
    return SameNoCase(Trim(header.substr(0, hash)), name) && _wtoi(header.c_str() + hash + 2) == call;
  }
  if (ask != std::wstring::npos) {
    return SameNoCase(Trim(header.substr(0, ask)), name) && args.find(header.substr(ask + 2)) != std::wstring::npos;
  }
  return SameNoCase(Trim(header), name);
}

}  // namespace

int wmain() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  const std::wstring name = folder.substr(folder.find_last_of(L'\\') + 1);
  folder.erase(folder.find_last_of(L'\\') + 1);
  const std::wstring args = fake_tool::ArgumentsAfterProgramName();

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);

  // Count this name's earlier calls and add this one, one tool at a time.
  const std::wstring logPath = folder + L"fake_tool.log";
  HANDLE lock = CreateMutexW(nullptr, FALSE, L"vardelo-fake-tool-log");
  WaitForSingleObject(lock, 10000);
  int call = 1;
  for (const std::wstring& line : SplitLines(Utf8ToWide(ReadFileBytes(logPath)))) {
    const size_t tab = line.find(L'\t');
    if (tab != std::wstring::npos && SameNoCase(Unescape(line.substr(0, tab)), name)) ++call;
  }
  const std::wstring record = Escape(name) + L"\t" + std::to_wstring(GetCurrentProcessId()) + L"\t" +
                              std::to_wstring(show) + L"\t" + Escape(cwd) + L"\t" + Escape(args) + L"\n";
  WriteFileBytes(logPath, WideTo(CP_UTF8, record), true);
  ReleaseMutex(lock);
  CloseHandle(lock);

  // Find this call's section.
  const std::vector<std::wstring> lines = SplitLines(Utf8ToWide(ReadFileBytes(folder + L"fake_tool.scenario")));
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    const std::wstring line = Trim(lines[i]);
    if (line.size() > 2 && line.front() == L'[' && line.back() == L']' &&
        Matches(line.substr(1, line.size() - 2), name, call, args))
      break;
  }
  int exitCode = 0;
  std::wstring pendingPath;
  bool pendingAppend = false;
  for (++i; i < lines.size(); ++i) {
    const std::wstring line = Trim(lines[i]);
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') break;
    const size_t eq = line.find(L'=');
    const std::wstring key = eq == std::wstring::npos ? line : Trim(line.substr(0, eq));
    const std::wstring value = eq == std::wstring::npos ? std::wstring() : lines[i].substr(lines[i].find(L'=') + 1);
    if (SameNoCase(key, L"stdout")) {
      const std::string bytes = WideTo(936, Unescape(value));
      DWORD put = 0;
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    } else if (SameNoCase(key, L"write") || SameNoCase(key, L"append")) {
      pendingPath = fake_tool::ResolvePath(Trim(value));
      pendingAppend = SameNoCase(key, L"append");
      WriteFileBytes(pendingPath, std::string(), pendingAppend);
    } else if (SameNoCase(key, L"text") && !pendingPath.empty()) {
      WriteFileBytes(pendingPath, WideTo(936, Unescape(value)), pendingAppend);
      pendingPath.clear();
    } else if (SameNoCase(key, L"copy")) {
      const size_t bar = value.find(L'|');
      if (bar != std::wstring::npos)
        CopyFileW(fake_tool::ResolvePath(Trim(value.substr(0, bar))).c_str(), fake_tool::ResolvePath(Trim(value.substr(bar + 1))).c_str(), FALSE);
    } else if (SameNoCase(key, L"delete")) {
      DeleteFileW(fake_tool::ResolvePath(Trim(value)).c_str());
    } else if (SameNoCase(key, L"sleep")) {
      Sleep(static_cast<DWORD>(_wtoi(value.c_str())));
    } else if (SameNoCase(key, L"hang")) {
      Sleep(INFINITE);
    } else if (SameNoCase(key, L"exit")) {
      exitCode = _wtoi(value.c_str());
    }
  }
  return exitCode;
}
