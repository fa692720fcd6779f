// Files for tests that copy: made-up contents, whole files read and written by path, and the
// files of a tree.
#pragma once

#include <windows.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// `n` bytes of a pattern that does not repeat within a 4 KiB chunk; `seed` gives another one.
inline std::string PatternBytes(size_t n, char seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251 + seed);
  return s;
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string ReadAll(const std::wstring& path) {
  std::ifstream in(boost::filesystem::path(path).string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes as they are, making the missing folders on the way.
inline void WriteFileAt(const std::wstring& path, const std::string& bytes) {
  boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
  std::ofstream out(boost::filesystem::path(path).string(), std::ios::binary);
  out << bytes;
}

// A large file of the pattern above, written a MiB at a time.
inline void WriteLargeFile(const std::wstring& path, size_t bytes) {
  boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
  std::ofstream out(boost::filesystem::path(path).string(), std::ios::binary);
  const std::string chunk = PatternBytes(1 << 20);
  for (size_t done = 0; done < bytes; done += chunk.size())
    out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), bytes - done)));
}

// Every file below `folder`, relative to it, sorted; empty when the folder is missing.
inline std::vector<std::wstring> FilesBelow(const std::wstring& folder) {
  namespace fs = boost::filesystem;
  std::vector<std::wstring> files;
  if (!fs::exists(folder)) return files;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
    if (fs::is_regular_file(it->path())) files.push_back(fs::relative(it->path(), folder).wstring());
  std::sort(files.begin(), files.end());
  return files;
}
