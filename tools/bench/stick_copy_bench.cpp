// The make worker's image copy onto a stick letter, against plain copies of
// the same file (scripts/bench-stick-copy.sh):
//   1. the worker with the program's own copy (CopyFileExW), its progress
//      handled by a window on this thread, against CopyFileW;
//   2. the worker with a copy that reports progress every 1 MiB, as Windows
//      does, against a plain 1 MiB read/write loop;
//   3. how long a stop takes while the worker copies.
// The stick is described to the program by a stick world (the fake machine),
// its letter is linked to a folder by the script.
//   stick_copy_bench <program folder> <image> <stick letter> <world file>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/global_param.h"
#include "core/window_messages.h"
#include "engine/install_session.h"
#include "stats/sender.h"
#include "tests/support/fake_machine.h"
#include "tools/bench/report.h"
#include "tools/fake_stick/stick_world.h"
#include "usbmaker/udisk_session.h"

namespace {

// Step size of SteppedCopy, and the divisor that turns the image's byte size into the MiB figure
// used for every throughput line.
constexpr DWORD kChunk = 1 << 20;

// Shared by BoxProc and RunWorker, both on the main thread because RunWorker dispatches the
// window's messages itself; RunWorker clears g_done and g_progressMessages before each run, so the
// counts are per run.
bool g_done = false;
int g_progressMessages = 0;
// Starts at 1 so a progress message arriving before any begin message divides by 1, not 0.
WPARAM g_total4k = 1;
wchar_t g_percent[32];

LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_UMAKE_RESULT:
      g_done = true;
      return 0;
    case WM_UMAKE_COPY_PROGRESS:
      // What the make box does with each: a percent text.
      ++g_progressMessages;
      // Formats the percent the way the make box does, so its cost is in the timing: wParam 512
      // over g_total4k 2048 gives "25.00%".
      swprintf(g_percent, 32, L"%.2f%%", static_cast<double>(wParam) * 100.0 / static_cast<double>(g_total4k));
      return 0;
    case WM_UMAKE_COPY_BEGIN:
      // A begin message with wParam 0 keeps the divisor at 1.
      g_total4k = wParam ? wParam : 1;
      return 0;
    case WM_UMAKE_COPY_FILE:
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A make page with no visible UI: it agrees to every confirm and box, turns a row selection into a
// stick selection in the session, and gives the message-only window as the main window. RunWorker
// sets session and window before the session uses the page.
class BenchPage : public IUDiskPage {
 public:
  CUDiskSession* session = nullptr;
  HWND window = nullptr;
  void AddRow(const std::wstring&, int64_t, const DriveInfo*) override {}
  bool SelectRowByKey(const DriveInfo* key) override {
    session->SelectStick(key);
    return true;
  }
  bool RemoveRowOf(const DriveInfo*) override { return true; }
  bool ChangeRow(const DriveInfo*, const std::wstring&, int64_t) override { return true; }
  void SetListBackground(const std::wstring&) override {}
  HWND MainWindow() override { return window; }
  bool IsMainWindowEnabled() override { return true; }
  void AskSelectUDisk() override {}
  bool ConfirmMake() override { return true; }
  // False, so no download box is offered during a make.
  bool ShowDownloadBox(const std::list<DownloadTaskRecord*>&) override { return false; }
  bool ShowMakeBox() override { return true; }
};

// A copy in 1 MiB steps, each reported.
BOOL SteppedCopy(const wchar_t* source, const wchar_t* target, LPPROGRESS_ROUTINE progress, void* context,
                 BOOL* cancel, DWORD) {
  HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr);
  // Created with no sharing and truncated if present, so each run starts from an empty target.
  HANDLE out = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return FALSE;
  LARGE_INTEGER total, done;
  GetFileSizeEx(in, &total);
  done.QuadPart = 0;
  std::vector<char> buffer(kChunk);
  BOOL ok = TRUE;
  for (;;) {
    // The flag is checked before each chunk, so a stop waits for at most one 1 MiB read and write.
    if (*cancel) {
      ok = FALSE;
      break;
    }
    DWORD got = 0, put = 0;
    if (!ReadFile(in, buffer.data(), kChunk, &got, nullptr)) ok = FALSE;
    // Ends on a read failure or at end of file (got 0); only the failure clears ok.
    if (!ok || got == 0) break;
    if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
      ok = FALSE;
      break;
    }
    done.QuadPart += got;
    // Called after every chunk with the same totals for file and stream 1. Its return value is not
    // looked at, so stopping comes only through *cancel.
    if (progress) progress(total, done, total, done, 1, CALLBACK_CHUNK_FINISHED, in, out, context);
  }
  CloseHandle(in);
  CloseHandle(out);
  // A failed or cancelled copy removes the target, so no partial file remains from this copy.
  if (!ok) DeleteFileW(target);
  return ok;
}

// The same stepped copy with no progress routine and a flag never set, so it differs from the
// worker run only by the worker and its progress handling.
double PlainLoop(const std::wstring& source, const std::wstring& target) {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  BOOL cancel = FALSE;
  SteppedCopy(source.c_str(), target.c_str(), nullptr, nullptr, &cancel, 0);
  return Seconds(start);
}

double PlainCopyFileW(const std::wstring& source, const std::wstring& target) {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  CopyFileW(source.c_str(), target.c_str(), FALSE);
  return Seconds(start);
}

// State kept across runs: the install session is built once in wmain, while RunWorker builds a new
// make session each run and points the page at it.
struct Rig {
  std::shared_ptr<CGlobalParam> params;
  std::shared_ptr<CFixedPoint> sender;
  DownloadTaskList images;
  PeComponentInfo pe;
  std::unique_ptr<CInstallSession> install;
  std::unique_ptr<CUDiskSession> udisk;
  BenchPage page;
};

// The worker over one image; with stopAfterBytes, stopped once that much is
// copied and the stop's length returned instead.
double RunWorker(Rig& rig, HWND window, const std::wstring& image, CopyFileFunction copy, uint64_t stopAfterBytes = 0) {
  InstallEnvironment env;
  env.params = rig.params;
  env.sender = rig.sender;
  UDiskEnvironment usb;
  // makeUsb returns 1 without touching its arguments, so the copy is the only real work in a run.
  usb.makeUsb = [](const UsbStickChoice&, std::atomic<HWND>*) { return 1; };
  usb.copy = std::move(copy);
  rig.udisk = std::make_unique<CUDiskSession>(&rig.images, &rig.pe, rig.install.get(), env, usb);
  rig.page.session = rig.udisk.get();
  rig.page.window = window;
  // The page is attached before RefreshUsbList so that SelectRowByKey reaches this session.
  rig.udisk->SetPage(&rig.page);
  rig.udisk->RefreshUsbList();
  // -1 is returned where a time would be, and the caller prints it as seconds.
  if (!rig.udisk->StartMake()) return -1;
  rig.udisk->peOnly = false;
  rig.udisk->openMakeBox = window;
  g_done = false;
  g_progressMessages = 0;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  rig.udisk->StartMakeThread();
  rig.udisk->HandToMakeWorker(image);
  rig.udisk->EndMakeQueue();
  // Each pass dispatches every pending message so BoxProc runs on this thread, then waits up to 5
  // ms for more.
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (g_done) break;
    // For a stop run, only AbandonMake is timed; the session is destroyed after the clock is read.
    if (stopAfterBytes && rig.udisk->GetMadeBytes() >= stopAfterBytes) {
      LARGE_INTEGER stop;
      QueryPerformanceCounter(&stop);
      rig.udisk->AbandonMake();
      const double took = Seconds(stop);
      rig.udisk.reset();
      return took;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  // The full run, from before StartMakeThread until BoxProc saw WM_UMAKE_RESULT.
  const double took = Seconds(start);
  rig.udisk.reset();
  return took;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: stick_copy_bench <program folder> <image> <stick letter> <world file>\n");
    return 2;
  }
  const std::wstring program = argv[1], image = argv[2], world = argv[4];
  const wchar_t letter = argv[3][0];
  const std::wstring onStick = std::wstring(1, letter) + L":\\bench.gho";
  const std::wstring plainTarget = std::wstring(1, letter) + L":\\plain.gho";
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(image.c_str(), GetFileExInfoStandard, &data)) return 2;
  // Image size in MiB, e.g. 4 GiB gives 4096.0.
  const double mib = static_cast<double>(static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) / kChunk;

  FakeMachine machine;
  machine.FollowWorld(world);
  g_bPointSend = false;
  g_bPointPrint = false;
  Rig rig;
  rig.params = std::make_shared<CGlobalParam>(program);
  rig.sender = std::make_shared<CFixedPoint>(L"");
  rig.sender->Start();
  rig.pe.sFileName = L"pe.iso";
  rig.pe.nFileSize = 4;
  // A 4-byte pe.iso matching nFileSize 4 in the PE component folder.
  FILE* pe = _wfopen((rig.params->m_sPeFolder + L"pe.iso").c_str(), L"wb");
  if (pe) {
    std::fputs("pepe", pe);
    std::fclose(pe);
  }
  InstallEnvironment env;
  env.params = rig.params;
  env.sender = rig.sender;
  rig.install = std::make_unique<CInstallSession>(&rig.images, &rig.pe, env);

  WNDCLASSW wc = {};
  wc.lpfnWndProc = BoxProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"StickCopyBenchBox";
  RegisterClassW(&wc);
  // HWND_MESSAGE makes a message-only window; it only carries the worker's messages to BoxProc.
  HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);

  auto line = [&](const char* what, double seconds) {
    std::printf("%-44s %7.2f s  %8.1f MiB/s\n", what, seconds, mib / seconds);
  };
  // 1. The program's own copy against CopyFileW.
  DeleteFileW(plainTarget.c_str());
  const double copyFileW = PlainCopyFileW(image, plainTarget);
  // Each copy is removed before the next, so the stick holds one image at a time.
  DeleteFileW(plainTarget.c_str());
  DeleteFileW(onStick.c_str());
  const double worker1 = RunWorker(rig, window, image, CopyFileFunction());
  DeleteFileW(onStick.c_str());
  line("CopyFileW", copyFileW);
  line("make worker, CopyFileExW", worker1);
  // Seconds of CopyFileW over seconds of the worker is the worker's throughput over CopyFileW's:
  // 10 s against 12.5 s gives 0.80.
  std::printf("  ratio (worker / CopyFileW throughput): %.2f; progress messages: %d\n", copyFileW / worker1,
              g_progressMessages);

  // 2. Progress every 1 MiB against a plain 1 MiB loop.
  const double loop = PlainLoop(image, plainTarget);
  DeleteFileW(plainTarget.c_str());
  const double worker2 = RunWorker(rig, window, image, SteppedCopy);
  DeleteFileW(onStick.c_str());
  line("1 MiB read/write loop", loop);
  line("make worker, progress every 1 MiB", worker2);
  // The report count is the size in MiB rounded for printing, one report per 1 MiB chunk.
  std::printf("  ratio (worker / loop throughput): %.2f; progress messages: %d (of %.0f reports)\n", loop / worker2,
              g_progressMessages, mib);

  // 3. A stop while it copies (after a quarter of the file).
  const uint64_t quarter = static_cast<uint64_t>(mib / 4 * kChunk);
  // The threshold is a quarter of the size in bytes: a 4096 MiB image stops once 1024 MiB are
  // made.
  const double stop = RunWorker(rig, window, image, SteppedCopy, quarter);
  std::printf("%-44s %7.3f s\n", "stop while copying", stop);
  // Looks for the worker's target after the stop, to show whether the abandoned copy left a file.
  const bool leftover = GetFileAttributesW(onStick.c_str()) != INVALID_FILE_ATTRIBUTES;
  std::printf("  partial file left on the stick: %s\n", leftover ? "yes" : "no");
  DeleteFileW(onStick.c_str());
  // Teardown: the install session goes first, then the sender is given 2000 to finish, then the
  // window is destroyed.
  rig.install.reset();
  rig.sender->Finish(2000);
  DestroyWindow(window);
  return 0;
}
