// Reading the head of an HTTP answer: header lines and the byte range an
// answer says it carries. Plain text work, without Windows or libcurl.
#pragma once

#include <cstdint>
#include <string>

namespace xldl {

std::string Trim(std::string s);
bool StartsWithNoCase(const std::string& s, const char* prefix);

// "Content-Range: bytes <first>-<last>/<total>" ("*" for an unknown total).
struct ContentRange {
  int64_t first = 0;
  int64_t end = 0;     // one past the last byte
  int64_t total = -1;  // -1: unknown
};

// False when the value is not such a range.
bool ParseContentRange(const std::string& value, ContentRange& range);

}  // namespace xldl
