// usb_box_sample: the USB tool's format box and make box over a window with the main window's
// skin, for looking at (see scripts/usb-box-screenshots.sh), with stand-ins for the USB maker that
// touch no disk. The boxes are then driven from outside with uidriver (clicks, and the workers'
// messages posted to the box).
//
//   usb_box_sample format <warning|init|ntfs>   the format box; its job "runs" until a
//                                               WM_FORMAT_RESULT is posted to it
//   usb_box_sample format init-refused          the initialise, its failure given a reason
//   usb_box_sample make refused                 the make box (state 0), its failure given a reason
//   usb_box_sample make [state]                 the make box over a make that reached `state`
//                                               (0 to 3); step and result messages are posted to it
//   usb_box_sample make nostick|made|failed     no stick chosen; a make that ended well or badly
//   usb_box_sample copy                         the make box copying "E:\win10_x64.gho", held at
//                                               37.52% until the box is closed
//
// The skins come from build\dist.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <thread>

#include "tools/sample_host.h"
#include "ui/format_msg_box.h"
#include "ui/make_box.h"

using namespace DuiLib;

namespace {

constexpr uint64_t kImageBytes = 4ULL << 30;
// What the page says under a failure whose job could not tell the stick from another disk.
constexpr const wchar_t* kRefusal = L"无法确认哪个磁盘是所选U盘，请拔下其他U盘或移动硬盘后重试";

class SampleFormatJob : public IFormatJob {
 public:
  bool StartFormat(bool, bool, HWND) override { return held = true; }
  bool HasFormatWorker() override { return held; }
  void StopFormat() override { held = false; }
  std::wstring FailureReason() override { return reason; }
  bool held = false;
  std::wstring reason;
};

class SampleMakeJob : public IMakeJob {
 public:
  bool HasStick() override { return hasStick; }
  bool IsMakeDone() override { return done; }
  bool GetMakeResult() override { return result; }
  int GetMakeState() override { return state; }
  bool HasMakeWorker() override { return held; }
  bool IsMakeRunning() override { return held; }
  bool StartMakeThread() override { return held = true; }
  void SetMakeTarget(HWND target) override { box = target; }
  void SetMakeBoxWindow(HWND) override {}
  uint64_t GetQueuedBytes() override { return copying ? kImageBytes : 0; }
  uint64_t GetMadeBytes() override { return 0; }
  std::wstring FailureReason() override { return reason; }
  void AbandonMake() override {
    held = false;
    stop = true;
    if (copier.joinable()) copier.join();
  }

  bool hasStick = true, done = false, result = false, held = false, copying = false;
  int state = 0;
  std::wstring reason;
  HWND box = nullptr;
  std::atomic<bool> stop{false};
  std::thread copier;
};

void Open(HWND host, const std::wstring& kind, const std::wstring& variant) {
  if (kind == L"format") {
    SampleFormatJob job;
    if (variant == L"init-refused") job.reason = kRefusal;
    if (variant == L"warning") {
      CFormatMsgBox box(&job, L"您的U盘（E:(hd1) KINGSTON）将被格式化，请确认好您的资料已经备份！", L"");
      box.SetFlags(false, false, false);
      sample::ShowBox(host, box);
    } else if (variant == L"ntfs") {
      CFormatMsgBox box(&job, L"您确定要将U盘（E:(hd1) KINGSTON）转化为NTFS格式吗?", L"询问");
      box.SetFlags(false, true, true);
      sample::ShowBox(host, box);
    } else {
      CFormatMsgBox box(&job,
                        L"本次操作将会永久删除 E:(hd1) KINGSTON 盘上的所有数据，且不能恢复，您是否继续执行该操作?",
                        L"询问");
      box.SetFlags(true, false, true);
      sample::ShowBox(host, box);
    }
    return;
  }
  SampleMakeJob job;
  if (variant == L"refused") job.reason = kRefusal;
  if (variant == L"nostick") {
    job.hasStick = false;
  } else if (variant == L"made" || variant == L"failed") {
    job.done = true;
    job.result = variant == L"made";
  } else if (kind == L"copy") {
    job.state = 3;
    job.copying = true;
  } else {
    job.state = _wtoi(variant.c_str());
  }
  CMakeBox box(&job);
  if (kind == L"copy") {
    // The copy as the make worker reports it: begun, the file, 37.52 %.
    job.copier = std::thread([&job, &box] {
      while (!job.box && !job.stop) Sleep(10);
      const HWND target = job.box;
      ::SendMessageW(target, WM_UMAKE_COPY_BEGIN, static_cast<WPARAM>(kImageBytes >> 12), 0);
      wchar_t file[] = L"E:\\win10_x64.gho";
      ::SendMessageW(target, WM_UMAKE_COPY_FILE, reinterpret_cast<WPARAM>(file), 0);
      ::PostMessageW(target, WM_UMAKE_COPY_PROGRESS, static_cast<WPARAM>((kImageBytes >> 12) * 3752 / 10000), 0);
      while (!job.stop) Sleep(20);
    });
  }
  sample::ShowBox(host, box);
  job.AbandonMake();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring kind = argc > 1 ? argv[1] : L"format";
  const std::wstring variant = argc > 2 ? argv[2] : L"";
  sample::UseDistSkins(instance);
  return sample::RunHost([&](HWND host) { Open(host, kind, variant); });
}
