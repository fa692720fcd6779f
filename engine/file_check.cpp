#include "engine/file_check.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/file_io.h"
#include "core/md5.h"
#include "core/text.h"

namespace {

std::wstring MarkPath(const std::wstring& image) { return image + L".checked"; }

// The file's size and last-write time; false when it cannot be read.
bool FileIdentity(const std::wstring& path, int64_t& size, uint64_t& writeTime) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  size = static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  writeTime = static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
  return true;
}

// The mark's text: "size=", "time=" and "md5=" lines; the head is all but
// the MD5 and the line end.
std::string MarkHead(int64_t size, uint64_t writeTime) {
  return "size=" + std::to_string(size) + "\r\ntime=" + std::to_string(writeTime) + "\r\nmd5=";
}

}  // namespace

void DownloadLog(const std::wstring& text) { std::printf("%s", WideToAnsi(text).c_str()); }

namespace {

// The check; `hex` gets the MD5 that was compared, empty when only the size
// was.
bool CheckFile(const std::wstring& path, int64_t size, const std::string& md5, const std::function<bool()>& stopped,
               std::string& hex) {
  hex.clear();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  const int64_t length = static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  if (length != size) {
    DownloadLog(L"文件大小不符：" + path + L"\n");
    return false;
  }
  if (md5.empty()) return true;
  if (!IsMd5Hex(md5)) {
    DownloadLog(L"没有可用的校验值，只核对大小：" + path + L"\n");
    return true;
  }
  if (!Md5OfFile(path, hex, stopped)) return false;
  if (_stricmp(hex.c_str(), md5.c_str()) == 0) return true;
  DownloadLog(L"文件校验失败：" + path + L"\n");
  return false;
}

}  // namespace

bool CheckDownloadedFile(const std::wstring& path, int64_t size, const std::string& md5,
                         const std::function<bool()>& stopped) {
  std::string hex;
  return CheckFile(path, size, md5, stopped, hex);
}

bool CheckImageFile(const std::wstring& path, int64_t size, const std::string& md5,
                    const std::function<bool()>& stopped) {
  // An earlier pass says nothing about the file as it is now.
  const std::wstring mark = MarkPath(path);
  DeleteFileW(mark.c_str());
  int64_t before = 0;
  uint64_t time = 0;
  std::string hex;
  if (!FileIdentity(path, before, time) || !CheckFile(path, size, md5, stopped, hex)) return false;
  // The mark names the file as it was before it was read; a file changed
  // meanwhile no longer matches it.
  if (!ReplaceWholeFile(mark, MarkHead(before, time) + hex + "\r\n"))
    DownloadLog(L"无法记录校验结果：" + mark + L"\n");
  return true;
}

bool IsImageChecked(const std::wstring& path, int64_t size, const std::string& md5) {
  int64_t length = 0;
  uint64_t time = 0;
  std::string text;
  if (!FileIdentity(path, length, time) || length != size || !ReadWholeFile(MarkPath(path), text)) return false;
  const std::string head = MarkHead(length, time);
  if (text.compare(0, head.size(), head) != 0) return false;
  std::string marked = text.substr(head.size());  // the MD5 the mark names
  while (!marked.empty() && (marked.back() == '\n' || marked.back() == '\r')) marked.pop_back();
  if (!IsMd5Hex(md5)) return true;
  return _stricmp(marked.c_str(), md5.c_str()) == 0;
}

void ForgetImageCheck(const std::wstring& path) {
  if (!path.empty()) DeleteFileW(MarkPath(path).c_str());
}

namespace {

// Checks an image file the start found without a passed check (CheckImageFile):
// present when good; a bad file is deleted with its mark (to fetch); a stopped
// check leaves the file as it was, still unchecked.
FoundImageResult CheckFoundFile(const std::wstring& path, int64_t size, const std::string& md5,
                                const std::function<bool()>& stopped) {
  if (CheckImageFile(path, size, md5, stopped)) return FoundImageResult::kPresent;
  if (stopped && stopped()) return FoundImageResult::kStopped;
  DeleteFileW(path.c_str());
  ForgetImageCheck(path);
  return FoundImageResult::kFetch;
}

}  // namespace

FoundImageResult CheckFoundImage(DownloadTaskRecord& record, std::mutex& recordLock, const void* worker,
                                 const std::function<bool()>& stopped, const std::function<bool()>& wait,
                                 const FoundImageSteps& steps) {
  // Under recordLock: the worker's last step, with the result in the record.
  const auto settle = [&steps](FoundImageResult result) {
    if (steps.settled) steps.settled(result);
    return result;
  };
  std::wstring path;
  int64_t size = 0;
  std::string md5;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(recordLock);
      if (record.state == DownloadTaskRecord::kPresent) return settle(FoundImageResult::kPresent);
      if (record.uncheckedPath.empty()) return settle(FoundImageResult::kFetch);
      if (!record.checkingBy) {
        record.checkingBy = worker;
        path = record.uncheckedPath;
        size = record.size;
        md5 = WideToAnsi(record.md5);
        if (steps.held) steps.held();
        break;
      }
    }
    // Another worker checks the file: its result is taken once it is in.
    if (!wait()) {
      std::lock_guard<std::mutex> lock(recordLock);
      return settle(FoundImageResult::kStopped);
    }
  }
  if (steps.reading) steps.reading();
  const FoundImageResult result = CheckFoundFile(path, size, md5, stopped);
  std::lock_guard<std::mutex> lock(recordLock);
  record.checkingBy = nullptr;
  if (result != FoundImageResult::kStopped) record.uncheckedPath.clear();
  if (result == FoundImageResult::kPresent) {
    record.localPath = path;
    record.state = DownloadTaskRecord::kPresent;
  }
  return settle(result);
}

int32_t TakeOverDownload(DownloadTaskRecord& record) {
  DownloadLog(L"接手下载：\n    " + record.url + L"\n");
  if (record.state == DownloadTaskRecord::kDownloading) record.state = record.StateWithoutFile();
  return record.state;
}
