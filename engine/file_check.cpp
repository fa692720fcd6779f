#include "engine/file_check.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/md5.h"
#include "core/text.h"

void DownloadLog(const std::wstring& text) { std::printf("%s", WideToAnsi(text).c_str()); }

bool CheckDownloadedFile(const std::wstring& path, int64_t size, const std::string& md5,
                         const std::function<bool()>& stopped) {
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
  std::string hex;
  if (!Md5OfFile(path, hex, stopped)) return false;
  if (_stricmp(hex.c_str(), md5.c_str()) == 0) return true;
  DownloadLog(L"文件校验失败：" + path + L"\n");
  return false;
}
