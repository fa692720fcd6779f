// The text forms shared by the fake outside tool and the tests that read its
// log: UTF-8 files, and fields with "\", tab, CR and LF escaped.
#pragma once

#include <windows.h>

#include <string>

namespace fake_tool {

// Sizes the result with a first call that has no buffer, then converts into a string of exactly
// that length; empty input returns at once without calling the API.
inline std::wstring FromUtf8(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

inline std::string ToCodePage(UINT codePage, const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

// Doubling the backslash lets Unescape undo the other escapes unambiguously: a field holding a,
// tab, b becomes a\tb, so each log record stays on one line with tabs only between fields.
inline std::wstring Escape(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    switch (c) {
      case L'\\': out += L"\\\\"; break;
      case L'\t': out += L"\\t"; break;
      case L'\r': out += L"\\r"; break;
      case L'\n': out += L"\\n"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::wstring Unescape(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (s[i] != L'\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const wchar_t c = s[++i];
    out += c == L'n' ? L'\n' : c == L'r' ? L'\r' : c == L't' ? L'\t' : c;
  }
  return out;
}

inline std::string ReadBytes(const std::wstring& path) {
  std::string data;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // A missing or unopenable file reads as empty, so a first call sees an empty log and runs with
  // no scenario section.
  if (h == INVALID_HANDLE_VALUE) return data;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) data.append(buffer, got);
  CloseHandle(h);
  return data;
}

inline bool WriteBytes(const std::wstring& path, const std::string& data, bool append) {
  // Append opens or creates the file and writes at its end; otherwise the file is truncated. Empty
  // data only creates or truncates and still counts as success, which is how write= empties a file
  // before its text= line.
  HANDLE h = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = data.empty() || WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
  CloseHandle(h);
  return ok;
}

// The command line after the program's own name.
inline std::wstring ArgumentsAfterProgramName() {
  const wchar_t* p = GetCommandLineW();
  // A quoted program name is skipped through its closing quote, an unquoted one up to the first
  // blank, then leading blanks go: "C:\a b\x.exe"  -y gives -y.
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

// A path as the tool sees it: a relative one is taken from the working folder.
inline std::wstring ResolvePath(const std::wstring& path) {
  if (path.size() > 1 && (path[1] == L':' || (path[0] == L'\\' && path[1] == L'\\'))) return path;
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::wstring base = cwd;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  return base + path;
}

}  // namespace fake_tool
