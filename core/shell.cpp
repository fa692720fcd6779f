/*
 * Sends every shell open through one replaceable function held in a function-local static guarded
 * by a mutex, so tests can record calls instead of starting programs. The overloads of
 * SetShellOpenFunction wrap or clear that function. OpenWebPage, OpenFolderInExplorer and
 * SelectFileInExplorer check their input, build Explorer's parameters and then go through
 * ShellOpen.
 */
#include "core/shell.h"

#include <windows.h>
#include <shellapi.h>

#include <cwctype>
#include <mutex>

namespace {

std::mutex& ShellMutex() {
  static std::mutex mu;
  return mu;
}

ShellOpenFunction& ShellFunction() {
  static ShellOpenFunction f;
  return f;
}

bool RealShellOpen(const std::wstring& file, const std::wstring& params, int show) {
  const HINSTANCE h = ShellExecuteW(nullptr, L"open", file.c_str(), params.empty() ? nullptr : params.c_str(),
                                    nullptr, show);
  // ShellExecuteW reports success as a value above 32; smaller values are error codes.
  return reinterpret_cast<INT_PTR>(h) > 32;
}

bool HasScheme(const std::wstring& text, const std::wstring& scheme) {
  if (text.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::towlower(text[i]) != scheme[i]) return false;
  return true;
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

}  // namespace

bool ShellOpen(const std::wstring& file, const std::wstring& params, int show) {
  ShellOpenFunction f;
  {
    std::lock_guard<std::mutex> lock(ShellMutex());
    // Copied out under the lock and called after it, so a replacement can itself call
    // SetShellOpenFunction without deadlock.
    f = ShellFunction();
  }
  return f ? f(file, params, show) : RealShellOpen(file, params, show);
}

void SetShellOpenFunction(ShellOpenFunction open) {
  std::lock_guard<std::mutex> lock(ShellMutex());
  ShellFunction() = std::move(open);
}

void SetShellOpenFunction(std::function<bool(const std::wstring& file, const std::wstring& params)> open) {
  if (!open) return SetShellOpenFunction(ShellOpenFunction());
  SetShellOpenFunction(ShellOpenFunction(
      [open](const std::wstring& file, const std::wstring& params, int) { return open(file, params); }));
}

void SetShellOpenFunction(std::nullptr_t) { SetShellOpenFunction(ShellOpenFunction()); }

bool OpenWebPage(const std::wstring& url) {
  if (!HasScheme(url, L"http://") && !HasScheme(url, L"https://")) return false;
  return ShellOpen(url, std::wstring(), SW_SHOWMAXIMIZED);
}

bool OpenFolderInExplorer(const std::wstring& folder) {
  if (folder.empty() || folder.find(L'"') != std::wstring::npos) return false;
  const std::wstring path = WithoutTrailingBackslash(folder);
  // A drive root ("E:\\") goes unquoted: a backslash before the closing quote
  // would escape it.
  if (path.size() == 3 && path[1] == L':') return ShellOpen(L"explorer.exe", path, SW_SHOWDEFAULT);
  return ShellOpen(L"explorer.exe", L"\"" + path + L"\"", SW_SHOWDEFAULT);
}

bool SelectFileInExplorer(const std::wstring& file) {
  if (file.empty() || file.find(L'"') != std::wstring::npos) return false;
  return ShellOpen(L"explorer.exe", L"/select,\"" + file + L"\"", SW_SHOWDEFAULT);
}
