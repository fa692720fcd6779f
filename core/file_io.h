// Whole files as bytes, opened by their wide path, so that a folder whose
// name code page 936 cannot hold works as well as any other.
#pragma once

#include <cstdint>
#include <string>

// Reads the whole file into `bytes`. False (and `bytes` untouched) when the
// file cannot be opened or read.
bool ReadWholeFile(const std::wstring& path, std::string& bytes);

// Writes `bytes` as they are into a temporary file beside `path`, then puts it
// in place of `path` in one rename: a reader sees the old file or the new one,
// never a part of either. False (and `path` untouched) on any failure.
bool ReplaceWholeFile(const std::wstring& path, const std::string& bytes);

// The size of a file; -1 for a missing file or a folder.
int64_t SizeOfFile(const std::wstring& path);

// Deletes a file whatever its attributes (read-only, hidden, system); true
// when no file is left under the path.
bool DeleteFileAnyway(const std::wstring& path);
