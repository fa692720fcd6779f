// The archive format shared by the fake 7-Zip and the fake ISO tool, so that
// tests can see what an archive or a boot ISO holds:
//   "VARDELO-FAKE-ARCHIVE\n", then for each entry
//   <path, UTF-8, "\" between folders>\n<byte count>\n<bytes>\n
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tools/fake_tool/fake_tool_log.h"

namespace fake_archive {

using Entries = std::vector<std::pair<std::wstring, std::string>>;

constexpr char kMagic[] = "VARDELO-FAKE-ARCHIVE\n";

inline bool Read(const std::wstring& path, Entries* entries) {
  entries->clear();
  const std::string bytes = fake_tool::ReadBytes(path);
  const size_t magic = sizeof kMagic - 1;
  if (bytes.compare(0, magic, kMagic) != 0) return false;
  size_t at = magic;
  while (at < bytes.size()) {
    const size_t nameEnd = bytes.find('\n', at);
    if (nameEnd == std::string::npos) return false;
    const size_t countEnd = bytes.find('\n', nameEnd + 1);
    if (countEnd == std::string::npos) return false;
    const size_t count = std::strtoul(bytes.substr(nameEnd + 1, countEnd - nameEnd - 1).c_str(), nullptr, 10);
    if (countEnd + 1 + count > bytes.size()) return false;
    entries->emplace_back(fake_tool::FromUtf8(bytes.substr(at, nameEnd - at)), bytes.substr(countEnd + 1, count));
    at = countEnd + 1 + count + 1;
  }
  return true;
}

inline bool Write(const std::wstring& path, const Entries& entries) {
  std::string bytes = kMagic;
  for (const auto& e : entries) {
    bytes += fake_tool::ToCodePage(CP_UTF8, e.first) + "\n" + std::to_string(e.second.size()) + "\n";
    bytes += e.second + "\n";
  }
  return fake_tool::WriteBytes(path, bytes, false);
}

inline const std::string* Find(const Entries& entries, const std::wstring& name) {
  for (const auto& e : entries)
    if (_wcsicmp(e.first.c_str(), name.c_str()) == 0) return &e.second;
  return nullptr;
}

}  // namespace fake_archive
