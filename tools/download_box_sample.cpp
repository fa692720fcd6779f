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
#include "ui/download_box.h"

using namespace DuiLib;

namespace {

constexpr UINT WM_SAMPLE_OPEN_BOX = WM_APP + 1;

class Host : public CXMLWnd {
 public:
  Host() : CXMLWnd(L"skin\\", L"Frame.xml") {}
  void InitWindow() override {
    CenterWindow();
    PostMessageW(WM_SAMPLE_OPEN_BOX);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    bHandled = uMsg == WM_SAMPLE_OPEN_BOX;
    if (bHandled) {
      Open();
      Close(2);
    }
    return 0;
  }
  std::wstring variant;

 private:
  void Open() {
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
    if (box.Create(GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                   CW_USEDEFAULT))
      ShowModalWithMask(&box);
  }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  CPaintManagerUI::SetInstance(instance);
  CPaintManagerUI::SetResourcePath((std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\").c_str());
  Host host;
  host.variant = argc > 1 ? argv[1] : L"running";
  host.Create(nullptr, L"Vardelo", kBoxStyle, kBoxExStyle);
  return static_cast<int>(ShowModalWithMask(&host));
}
