/*
 * Checks caller-supplied file names and URLs, and converts text between UTF-16 and UTF-8 with the
 * Windows conversion calls. IsSafeFileName runs cheap character checks first and ends with the
 * device-name test; UrlForCurl converts with ToUtf8 and then percent-encodes bytes.
 */
#include "xldl/safety.h"

#include <windows.h>

#include <cwctype>

namespace xldl {

namespace {

bool IsDeviceName(const std::wstring& name) {
  // The base is the text before the first dot, with trailing blanks cut and upper-cased: "con
  // .txt" gives "CON" and counts as a device.
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (auto& c : base) c = static_cast<wchar_t>(std::towupper(c));
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* d : kDevices) {
    if (base == d) return true;
  }
  // COM or LPT followed by exactly one digit, so "lpt1.log" matches but "COM10" does not.
  if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
      base[3] >= L'0' && base[3] <= L'9') {
    return true;
  }
  return false;
}

}  // namespace

bool IsSafeFileName(const std::wstring& name) {
  if (name.empty() || name.size() >= 200) return false;
  // Any "..", even inside a name such as "a..b", is refused.
  if (name.find(L"..") != std::wstring::npos) return false;
  for (wchar_t c : name) {
    if (c < 32 || std::wstring(L"<>:\"/\\|?*").find(c) != std::wstring::npos) return false;
  }
  if (name.back() == L'.' || name.back() == L' ') return false;
  return !IsDeviceName(name);
}

bool IsHttpUrl(const std::wstring& url) {
  std::wstring lower;
  for (wchar_t c : url.substr(0, 8)) lower += static_cast<wchar_t>(std::towlower(c));
  std::size_t hostAt = 0;
  if (lower.compare(0, 7, L"http://") == 0) {
    hostAt = 7;
  } else if (lower.compare(0, 8, L"https://") == 0) {
    hostAt = 8;
  } else {
    return false;
  }
  if (url.size() <= hostAt) return false;
  const wchar_t first = url[hostAt];
  if (first == L'/' || first == L'?' || first == L'#') return false;
  for (wchar_t c : url) {
    if (c < 32 || c == 127) return false;
  }
  return true;
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call, without a buffer, returns the needed size; a failed or empty conversion yields
  // an empty string.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string UrlForCurl(const std::wstring& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : ToUtf8(url)) {
    // Bytes above 127, blanks and control bytes become %XY: a space gives "%20", "é" (UTF-8 C3 A9)
    // gives "%C3%A9"; an existing "%" stays as it is.
    if (c > 127 || c <= 32) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace xldl
