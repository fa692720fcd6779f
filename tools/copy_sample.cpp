// copy_sample: the image-copy box over a window with the main window's skin, for looking at (see
// scripts/copy-screenshots.sh), with a stand-in copy that writes nothing.
//
//   copy_sample iso              the box holds at 37.52% of a 4 GiB image until it is stopped
//   copy_sample isofail          the copy fails at 61.80% as on a full disk; the box says so
//   copy_sample hold <file> <s>  holds <file> open without sharing for <s> seconds, as another
//                                program might
//
// The skins come from build\dist; the image is a sparse file in the temp folder, removed at the
// end.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "tools/sample_host.h"
#include "ui/copy_box.h"

using namespace DuiLib;

namespace {

constexpr int64_t kImageBytes = 4LL << 30;

// Reports the start, then (after the box's 300 ms) the part `share` of the image, then holds
// until cancelled, or fails as a full disk when `fail` is set. Nothing is written.
CopyFileFunction Reporting(double share, bool fail) {
  return [share, fail](const wchar_t*, const wchar_t*, LPPROGRESS_ROUTINE progress, void* context, BOOL* cancel,
                       DWORD) -> BOOL {
    LARGE_INTEGER total, done = {};
    total.QuadPart = kImageBytes;
    progress(total, done, total, done, 1, CALLBACK_STREAM_SWITCH, nullptr, nullptr, context);
    Sleep(400);
    done.QuadPart = static_cast<LONGLONG>(kImageBytes * share);
    progress(total, done, total, done, 1, CALLBACK_CHUNK_FINISHED, nullptr, nullptr, context);
    Sleep(fail ? 1000 : 0);
    while (!fail && !*cancel) Sleep(20);
    SetLastError(fail ? ERROR_DISK_FULL : ERROR_REQUEST_ABORTED);
    return FALSE;
  };
}

int Hold(const wchar_t* file, const wchar_t* seconds) {
  HANDLE h = CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  Sleep(static_cast<DWORD>(_wtoi(seconds)) * 1000);
  CloseHandle(h);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring mode = argc > 1 ? argv[1] : L"iso";
  if (mode == L"hold") return argc > 3 ? Hold(argv[2], argv[3]) : 1;

  sample::UseDistSkins(instance);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring source = std::wstring(temp) + L"vardelo-copy-sample.gho";
  HANDLE image = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  LARGE_INTEGER size;
  size.QuadPart = kImageBytes;
  SetFilePointerEx(image, size, nullptr, FILE_BEGIN);
  SetEndOfFile(image);
  CloseHandle(image);
  const CopyFileFunction copy = mode == L"isofail" ? Reporting(0.618, true) : Reporting(0.3752, false);
  const int result =
      sample::RunHost([&](HWND host) { CopyImageWithBox(host, source, L"D:\\win10_x64.gho", copy); });
  DeleteFileW(source.c_str());
  return result;
}
