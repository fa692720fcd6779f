// The image download box over the main window's skin with a stand-in worker
// that writes its rows, for pictures (scripts/download-box-screenshots.sh):
//   download_box_sample running   two images downloading
//   download_box_sample mixed     one image done, one whose copy stayed bad
//   download_box_sample finished  every image done: the button reads "完成"
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>

#include "engine/records.h"
#include "tools/sample_host.h"
#include "ui/download_box.h"

using namespace DuiLib;

namespace {

void Open(HWND host, const std::wstring& variant) {
  DownloadTaskRecord win10(L"Win10 64位 专业版", L"", L"win10_x64.gho", 4563402752LL, L"http://x/1.gho", 64);
  DownloadTaskRecord win7(L"Win7 64位 旗舰版", L"", L"win7_x64.gho", 3865470566LL, L"http://x/2.gho", 64);
  std::thread worker;
  const std::wstring v = variant;
  CDownloadBox1 box(
      {&win10, &win7}, L"D:\\Vardelo\\gho-relm\\",
      [&worker, v, &win10, &win7](IDownloadRows* rows) {
        worker = std::thread([rows, v, &win10, &win7] {
          if (v == L"running") {
            rows->SetRowProgress(&win10, static_cast<int32_t>((win10.size * 45 / 100) >> 12));
            rows->SetRowSpeed(&win10, 3400000, 45);
            rows->SetRowProgress(&win7, static_cast<int32_t>((win7.size / 8) >> 12));
            rows->SetRowSpeed(&win7, 820000, 12);
          } else {
            rows->SetRowDone(&win10, 2900000);
            if (v == L"mixed") rows->SetRowFailed(&win7, kRowCheckFailed);
            else rows->SetRowDone(&win7, 3100000);
            if (v == L"finished") rows->AllRowsDone();
          }
        });
        return true;
      },
      [&worker] {
        if (worker.joinable()) worker.join();
      });
  sample::ShowBox(host, box);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring variant = argc > 1 ? argv[1] : L"running";
  sample::UseDistSkins(instance);
  return sample::RunHost([&](HWND host) { Open(host, variant); });
}
