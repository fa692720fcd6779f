// The rows of a download box as a download worker writes them: one row per
// record, found by the record, never by its position (the user may delete
// rows while the worker runs).
//
// Any thread may call; no call waits for the box's thread. The box carries
// each call to its own thread and ignores a record that has no row (any
// more). Arguments are values.
#pragma once

#include <cstdint>
#include <string>

#include "engine/records.h"

class IDownloadRows {
 public:
  virtual ~IDownloadRows() = default;

  // The row's progress bar, in 4 KiB units (the box has set its range).
  virtual void SetRowProgress(const DownloadTaskRecord* record, int32_t value) = 0;
  // The row's speed label, and its percent label: "已下载：%d%%", or "等待"
  // when `percent` is negative.
  virtual void SetRowSpeed(const DownloadTaskRecord* record, int64_t bytesPerSecond, int percent) = 0;
  // The row is finished: percent 100, bar 0..100 at 100, speed "%.1fK/s" of
  // bytesPerSecond / 1024.
  virtual void SetRowDone(const DownloadTaskRecord* record, double bytesPerSecond) = 0;
  // The row has failed for good: its percent label says `text` ("下载失败",
  // "校验失败"); its bar and speed go back to nothing (no usable bytes are
  // there, and none are coming).
  virtual void SetRowFailed(const DownloadTaskRecord* record, const std::wstring& text) = 0;
  // Every row has finished well: the box is told (WM_DOWNLOAD_DONE on its
  // thread). The image-only download ends so.
  virtual void AllRowsDone() = 0;
};

// The texts of a failed row.
constexpr const wchar_t* kRowDownloadFailed = L"下载失败";
constexpr const wchar_t* kRowCheckFailed = L"校验失败";
