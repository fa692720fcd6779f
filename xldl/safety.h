// Checks on what a caller hands the engine: file names and URLs.
#pragma once

#include <string>

namespace xldl {

// A plain file name that stays inside its folder: not empty, no path
// separator, no drive or stream colon, no "..", no character Windows reserves,
// no trailing dot or blank, and not a device name such as "CON" or "COM1".
bool IsSafeFileName(const std::wstring& name);

// An http:// or https:// URL with a host (scheme compared without case).
bool IsHttpUrl(const std::wstring& url);

// The URL as libcurl takes it: UTF-8, with bytes above 127, blanks and
// control characters percent-encoded.
std::string UrlForCurl(const std::wstring& url);

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace xldl
