// The plain way: one libcurl transfer into a file, with a large receive
// buffer. The yardstick for xldl.dll under the same Wine.
//   curl_bench <url> <output file>
#include <windows.h>

#include <curl/curl.h>

#include "tools/bench/report.h"

namespace {

size_t Write(char* data, size_t size, size_t count, void* user) {
  DWORD put = 0;
  const DWORD n = static_cast<DWORD>(size * count);
  return WriteFile(static_cast<HANDLE>(user), data, n, &put, nullptr) && put == n ? n : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  char url[4096];
  WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, url, sizeof url, nullptr, nullptr);
  HANDLE out = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 2;
  curl_global_init(CURL_GLOBAL_ALL);
  LARGE_INTEGER began;
  QueryPerformanceCounter(&began);
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, out);
  const CURLcode rc = curl_easy_perform(e);
  curl_off_t bytes = 0;
  curl_easy_getinfo(e, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
  curl_easy_cleanup(e);
  CloseHandle(out);
  PrintReport(bytes, Seconds(began), rc == CURLE_OK);
  curl_global_cleanup();
  return rc == CURLE_OK ? 0 : 1;
}
