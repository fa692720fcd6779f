// What the download workers share: the check of a downloaded file before it
// is used (its size, then its MD5 when the catalogue gave a well-formed one),
// their log line and their average speed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// True when the file at `path` has `size` bytes and, when `md5` is 32 hex
// digits, that MD5 (letters' case aside). Another `md5` text is not checked
// (a line on the log says so). The hash stops between chunks when `stopped`
// answers true; the file then counts as not checked (false).
bool CheckDownloadedFile(const std::wstring& path, int64_t size, const std::string& md5,
                         const std::function<bool()>& stopped);

// A line of the download workers on the program's log.
void DownloadLog(const std::wstring& text);

// `sum` / `samples`, 0 without samples.
inline int64_t AverageSpeed(int64_t sum, int samples) { return sum / (samples < 1 ? 1 : samples); }
