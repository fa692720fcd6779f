// A registry key of one test under HKEY_CURRENT_USER, removed with everything
// in it afterwards.
#pragma once

#include <windows.h>

#include <string>

#include "core/handle.h"

class TempRegKey {
 public:
  TempRegKey() {
    static LONG counter = 0;
    path_ = L"Software\\VardeloTest\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&counter));
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(), nullptr);
  }
  ~TempRegKey() {
    key_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  TempRegKey(const TempRegKey&) = delete;
  TempRegKey& operator=(const TempRegKey&) = delete;

  HKEY get() const { return key_.get(); }
  // Below HKEY_CURRENT_USER.
  const std::wstring& path() const { return path_; }

  // Creates (or opens) the subkey `sub` ("" for the key itself) and sets a
  // value in it; a null text sets nothing.
  void SetString(const std::wstring& sub, const wchar_t* name, const wchar_t* text) const {
    if (!text) return;
    Set(sub, name, REG_SZ, text, (wcslen(text) + 1) * sizeof(wchar_t));
  }
  void SetDword(const std::wstring& sub, const wchar_t* name, DWORD value) const {
    Set(sub, name, REG_DWORD, &value, sizeof value);
  }
  void CreateSubkey(const std::wstring& sub) const { Set(sub, nullptr, REG_NONE, nullptr, 0); }

 private:
  void Set(const std::wstring& sub, const wchar_t* name, DWORD type, const void* data, size_t size) const {
    UniqueRegKey k;
    if (RegCreateKeyExW(key_.get(), sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, k.put(), nullptr) !=
        ERROR_SUCCESS)
      return;
    if (name) RegSetValueExW(k.get(), name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  }

  std::wstring path_;
  UniqueRegKey key_;
};
