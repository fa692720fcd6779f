/*
 * Text helpers for HTTP header values: Trim strips line ends and blanks, StartsWithNoCase compares
 * a prefix ignoring ASCII case, and ParseContentRange turns a "bytes first-last/total" value into
 * a half-open range checked for overflow.
 */
#include "xldl/http_head.h"

#include <cctype>
#include <cstring>

namespace xldl {

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

namespace {

// Decimal digits only (no sign, no blank) that fit in 63 bits.
bool ReadCount(const std::string& text, std::size_t from, std::size_t to, int64_t& value) {
  if (from >= to) return false;
  value = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const int digit = text[i] - '0';
    // The check comes before multiplying, so the value never passes INT64_MAX: nineteen 9s fail at
    // the last digit.
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

bool ParseContentRange(const std::string& value, ContentRange& range) {
  if (!StartsWithNoCase(value, "bytes ")) return false;
  const std::string rest = Trim(value.substr(6));
  const std::size_t dash = rest.find('-'), slash = rest.find('/');
  // The slash must follow the dash: "bytes 0-99/200" gives first 0, end 100 and total 200.
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
  int64_t first = 0, last = 0, total = -1;
  if (!ReadCount(rest, 0, dash, first) || !ReadCount(rest, dash + 1, slash, last) || last < first) return false;
  if (rest.compare(slash + 1, std::string::npos, "*") != 0) {
    // A known total must be greater than the last byte index.
    if (!ReadCount(rest, slash + 1, rest.size(), total) || last >= total) return false;
  } else if (last == INT64_MAX) {
    return false;  // its end would not fit
  }
  range.first = first;
  // end is one past last, which is why a last of INT64_MAX is refused above.
  range.end = last + 1;
  range.total = total;
  return true;
}

}  // namespace xldl
