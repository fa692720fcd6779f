// What the download workers share: the check of a downloaded file before it
// is used (its size, then its MD5 when the catalogue gave a well-formed one),
// their log line and their average speed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/records.h"

// True when the file at `path` has `size` bytes and, when `md5` is 32 hex
// digits, that MD5 (letters' case aside). Another `md5` text is not checked
// (a line on the log says so). The hash stops between chunks when `stopped`
// answers true; the file then counts as not checked (false).
bool CheckDownloadedFile(const std::wstring& path, int64_t size, const std::string& md5,
                         const std::function<bool()>& stopped);

// An image counts as downloaded only once it has passed that check since it
// was written. A pass is remembered in a small file beside the image, its
// name followed by ".checked", which names the file as it was checked: its
// size, its last-write time and its MD5. A start finds a checked image by
// its mark without reading it again.

// Checks the image file at `path` as CheckDownloadedFile does. A file that
// passes gets its mark; any other ends without one (also when the check was
// stopped, or when the mark cannot be written: the next check tries again).
bool CheckImageFile(const std::wstring& path, int64_t size, const std::string& md5,
                    const std::function<bool()>& stopped);

// True when the mark beside the image at `path` names the file as it is now
// (size and last-write time), `size` bytes long and, when `md5` is 32 hex
// digits, with that MD5.
bool IsImageChecked(const std::wstring& path, int64_t size, const std::string& md5);

// The mark beside the image at `path` goes: the file it named is gone or changed.
void ForgetImageCheck(const std::wstring& path);

// What the check of an image file found without a passed check gave.
enum class FoundImageCheck { kGood, kBad, kStopped };

// Checks an image file the start found without a passed check, as a
// download worker does before it fetches the image (CheckImageFile). A bad
// file is deleted with its mark; a stopped check leaves the file as it was,
// still unchecked.
FoundImageCheck CheckFoundFile(const std::wstring& path, int64_t size, const std::string& md5,
                               const std::function<bool()>& stopped);

// CheckFoundFile for the file the start found for `record` (uncheckedPath):
// a good file makes the image present there (true); a bad one is deleted
// and no longer the record's. A stopped check leaves the record as it was.
bool CheckFoundImage(DownloadTaskRecord& record, const std::function<bool()>& stopped);

// A worker takes over the download of `record` that the reinstall download
// gave up: the log says so, and a record still marked as being downloaded
// falls back to its state without a file. Returns the record's state.
int32_t TakeOverDownload(DownloadTaskRecord& record);

// A line of the download workers on the program's log.
void DownloadLog(const std::wstring& text);

// `sum` / `samples`, 0 without samples.
inline int64_t AverageSpeed(int64_t sum, int samples) { return sum / (samples < 1 ? 1 : samples); }
