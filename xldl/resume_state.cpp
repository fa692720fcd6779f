/*
 * Reads and writes a download's resume state as a small text file: a magic first line, key=value
 * lines, then "end". LoadResumeState fills a local ResumeState and hands it over only after the
 * whole file has parsed and the end line was seen, so a rejected file leaves the caller's state
 * untouched. SaveResumeState writes a temporary file beside the target, flushes it and moves it
 * over the old one.
 */
#include "xldl/resume_state.h"

#include <windows.h>

#include <cstdlib>
#include <sstream>

namespace xldl {

namespace {

constexpr char kMagic[] = "vardelo-partial 1";

bool ReadAll(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  // Files of 1 MiB or more are refused, which also keeps the size within a single DWORD read.
  bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (1 << 20);
  if (ok) {
    out.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file reads as empty text without calling ReadFile, and the magic-line check then
    // rejects it.
    ok = out.empty() || (ReadFile(h, &out[0], static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size());
  }
  CloseHandle(h);
  return ok;
}

bool ParseInt(const std::string& s, int64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtoll(s.c_str(), &end, 10);
  // Any trailing character rejects the number; strtoll still accepts leading blanks and a sign,
  // and clamps out-of-range values instead of failing.
  return end && *end == '\0';
}

}  // namespace

bool LoadResumeState(const std::wstring& path, ResumeState& state) {
  std::string text;
  if (!ReadAll(path, text)) return false;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return false;
  ResumeState s;
  bool sawEnd = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      sawEnd = true;
      break;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Unknown keys are skipped; a repeated key keeps its last value, and repeated done lines add
    // to the same set.
    if (key == "url") {
      s.url = value;
    } else if (key == "total") {
      if (!ParseInt(value, s.total)) return false;
    } else if (key == "etag") {
      s.etag = value;
    } else if (key == "modified") {
      s.lastModified = value;
    } else if (key == "ranges") {
      // Only the exact text "1" turns ranges on.
      s.ranges = value == "1";
    } else if (key == "done") {
      std::istringstream parts(value);
      std::string part;
      while (std::getline(parts, part, ',')) {
        const std::size_t dash = part.find('-');
        int64_t a = 0, b = 0;
        // Each part must be a-b with 0 <= a <= b: done=0-100,200-300 adds [0,100) and [200,300),
        // and an equal pair adds nothing.
        if (dash == std::string::npos || !ParseInt(part.substr(0, dash), a) || !ParseInt(part.substr(dash + 1), b) ||
            a < 0 || b < a) {
          return false;
        }
        s.done.Add(a, b);
      }
    }
  }
  if (!sawEnd) return false;  // cut short
  state = std::move(s);
  return true;
}

bool SaveResumeState(const std::wstring& path, const ResumeState& state) {
  std::ostringstream out;
  out << kMagic << "\n";
  out << "url=" << state.url << "\n";
  out << "total=" << state.total << "\n";
  out << "etag=" << state.etag << "\n";
  out << "modified=" << state.lastModified << "\n";
  out << "ranges=" << (state.ranges ? 1 : 0) << "\n";
  out << "done=";
  bool first = true;
  for (const auto& r : state.done.Ranges()) {
    if (!first) out << ',';
    first = false;
    out << r.first << '-' << r.second;
  }
  out << "\nend\n";
  const std::string text = out.str();
  const std::wstring tmp = path + kResumeStateNewSuffix;
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  // On the disk before it replaces the old state: a power cut leaves one
  // whole state or the other.
  const bool written = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
                       put == text.size() && FlushFileBuffers(h);
  CloseHandle(h);
  // On any failure the temporary file is removed and the old state stays as it was.
  if (!written || !MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace xldl
