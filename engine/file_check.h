// What the download workers share: the check of a downloaded file before it
// is used (its size, then its MD5 when the catalogue gave a well-formed one),
// their log line and their average speed.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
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

// What became of the file the start found for an image, for the worker that
// asked.
enum class FoundImageResult {
  kPresent,  // the image is present (localPath)
  kFetch,    // no file is left to check and the image is not present
  kStopped,  // the worker was stopped while it checked or waited
};

// What a worker does around its check of a found file; each step may be
// empty.
struct FoundImageSteps {
  // Under the records' lock, once the worker holds the file for its check.
  std::function<void()> held;
  // Without the lock, before the file is read.
  std::function<void()> reading;
  // Under the records' lock, once the result is in the record (and the hold
  // released), whether this worker checked or waited.
  std::function<void(FoundImageResult)> settled;
};

// Checks the file the start found for `record` (uncheckedPath), as a
// download worker does before it fetches the image (CheckImageFile), by one
// worker at a time. The record's fields are read and written under
// `recordLock`, which is never held while the file is read. The worker
// `worker` holds the record while it checks (checkingBy); another worker
// that comes meanwhile waits, asking `wait` between looks (it pauses briefly
// and answers false once that worker is to stop), and takes the result: a
// good file makes the image present there for both; a bad one was deleted
// by the worker that checked it and is no longer the record's. A stopped
// check leaves the file unchecked, for the next worker to check.
FoundImageResult CheckFoundImage(DownloadTaskRecord& record, std::mutex& recordLock, const void* worker,
                                 const std::function<bool()>& stopped, const std::function<bool()>& wait,
                                 const FoundImageSteps& steps = FoundImageSteps());

// A worker takes over the download of `record` that the reinstall download
// gave up: the log says so, and a record still marked as being downloaded
// falls back to its state without a file. Returns the record's state. Under
// the records' lock.
int32_t TakeOverDownload(DownloadTaskRecord& record);

// A line of the download workers on the program's log.
void DownloadLog(const std::wstring& text);

// `sum` / `samples`, 0 without samples.
inline int64_t AverageSpeed(int64_t sum, int samples) { return sum / (samples < 1 ? 1 : samples); }
