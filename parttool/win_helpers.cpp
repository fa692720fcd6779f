/*
 * Converts between wide text and code page 936 bytes with two Windows calls each: the first
 * measures the result, the second fills a buffer of that size.
 */
#include "win_helpers.h"

std::string ToChineseAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(kChineseCodePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  // Empty input or a failed measure yields an empty result.
  if (needed <= 0) return std::string();
  std::string bytes(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(kChineseCodePage, 0, text.data(), length, &bytes[0], needed, nullptr, nullptr);
  return bytes;
}

std::wstring FromChineseAnsi(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(kChineseCodePage, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring text(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(kChineseCodePage, 0, bytes.data(), length, &text[0], needed);
  return text;
}
