// ui_bench: what the image list and the download page cost the window's thread.
//   - filling the image list with 1000 rows (per control made);
//   - a frame of the choice step (layout and full paint) with 10 and with 1000 rows, a wheel notch
//     with its repaint, and selecting the last row (scrolled into view);
//   - the download worker's pattern of updates (progress every 50 ms, the texts every 21st time)
//     sent from another thread, against the same updates made on the window's thread: the window
//     thread's CPU time, and the longest the library's queue grew.
// Prints one line per figure; scripts/bench.sh sets them against duilib_bench's of the same run.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "duilib/UIlib.h"
#include "engine/records.h"
#include "ui/db_task.h"
#include "ui/os_list.h"

using namespace DuiLib;

namespace {

double Ms(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
  return 1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

const wchar_t* const kSkin =
    L"<Window size=\"900,600\"><Font id=\"0\" name=\"微软雅黑\" size=\"13\" default=\"true\" />"
    L"<Font id=\"1\" name=\"微软雅黑\" size=\"24\" bold=\"true\" /><Font id=\"2\" name=\"微软雅黑\" size=\"16\" />"
    L"<Font id=\"3\" name=\"微软雅黑\" size=\"20\" />"
    L"<VerticalLayout bkcolor=\"#FFF4F6F8\"><Control height=\"161\" bkcolor=\"#FF17AD65\" />"
    L"<VerticalLayout inset=\"120,8,120,12\"><OsList name=\"oslist\" vscrollbar=\"true\" bkcolor=\"#FFFFFFFF\" "
    L"itemhotbkcolor=\"#FFF2FBF6\" itemselectedbkcolor=\"#FFE8F7EF\" /><Control height=\"52\" /></VerticalLayout>"
    L"<DbTask name=\"dbTask\" visible=\"false\" /></VerticalLayout></Window>";

class BenchWindow : public WindowImplBase {
 public:
  const wchar_t* GetWindowClassName() const override { return L"UiBench"; }
  CDuiString GetSkinFile() override { return CDuiString(kSkin); }
  CControlUI* CreateControl(const wchar_t* cls) override {
    if (_wcsicmp(cls, L"OsList") == 0) return new COsListUI;
    if (wcscmp(cls, L"DbTask") == 0) return new CDbTaskUI(L"C:\\Ko_Relm\\gho-relm\\");
    return nullptr;
  }
};

std::list<DownloadTaskRecord*> MakeRecords(int count) {
  std::list<DownloadTaskRecord*> records;
  for (int i = 0; i < count; ++i) {
    auto* r = new DownloadTaskRecord(L"Win10 64位 专业版 " + std::to_wstring(i), L"2022-01-01",
                                     L"many_" + std::to_wstring(i) + L".gho", (int64_t(4) << 30) + i,
                                     L"http://127.0.0.1/many.gho", 64);
    r->state = i == 0 ? 1 : (i % 7 == 3 ? 3 : 0);
    records.push_back(r);
  }
  return records;
}

// The choice page's fill: one row per record, row 0 selected.
void Fill(COsListUI* list, const std::list<DownloadTaskRecord*>& records) {
  list->RemoveAll();
  for (DownloadTaskRecord* r : records)
    list->Add(new COsListItem1(r->os_name, r->file_time, r->size, L"", r->state, r));
  if (list->GetCount() > 0) list->SelectItem(0, false);
}

void PumpAll() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

struct Frame {
  HDC screen, dc;
  HBITMAP bmp;
  HGDIOBJ old;
  RECT all;
  explicit Frame(HWND window) : all{0, 0, 900, 600} {
    screen = GetDC(window);
    dc = CreateCompatibleDC(screen);
    bmp = CreateCompatibleBitmap(screen, 900, 600);
    old = SelectObject(dc, bmp);
  }
  void Paint(CPaintManagerUI& pm) {
    pm.Render(dc, all);
    BitBlt(screen, 0, 0, 900, 600, dc, 0, 0, SRCCOPY);
  }
  ~Frame() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

// Milliseconds per frame of layout plus full paint with `rows` rows.
double FrameCost(BenchWindow& window, COsListUI* list, int rows, LARGE_INTEGER freq) {
  std::list<DownloadTaskRecord*> records = MakeRecords(rows);
  Fill(list, records);
  CPaintManagerUI& pm = window.GetPaintManager();
  Frame frame(window.GetHWND());
  frame.Paint(pm);
  constexpr int kFrames = 60;
  const LARGE_INTEGER t0 = Now();
  for (int i = 0; i < kFrames; ++i) {
    pm.NeedUpdate();
    frame.Paint(pm);
  }
  GdiFlush();
  const double ms = Ms(t0, Now(), freq) / kFrames;
  list->RemoveAll();
  PumpAll();
  FreeRecords(records);
  return ms;
}

ULONGLONG ThreadCpu100ns() {
  FILETIME c, e, k, u;
  GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
  return (ULONGLONG(k.dwHighDateTime) << 32 | k.dwLowDateTime) + (ULONGLONG(u.dwHighDateTime) << 32 | u.dwLowDateTime);
}

// One download-worker cycle's updates on the panel.
void WorkerCycle(CDbTaskUI* panel, int cycle) {
  panel->GetProgress()->SetValue(cycle * 10);
  if (cycle % 21 == 0) {
    panel->SetSpeed(1048576 + cycle * 1000);
    wchar_t text[32];
    swprintf(text, 32, L"%2.02f%%", (cycle % 1000) / 10.0);
    panel->GetPercentLabel()->SetText(text);
  }
}

}  // namespace

int wmain() {
  CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  CPaintManagerUI::SetResourcePath((std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\").c_str());
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  BenchWindow window;
  if (!window.Create(nullptr, L"ui_bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, 900, 600)) {
    fprintf(stderr, "cannot create the window\n");
    return 1;
  }
  CPaintManagerUI& pm = window.GetPaintManager();
  auto* list = static_cast<COsListUI*>(pm.FindControl(L"oslist"));

  // The fill of 1000 rows (7 controls and the row each).
  {
    std::list<DownloadTaskRecord*> records = MakeRecords(1000);
    Fill(list, records);  // warm the fonts and the images
    list->RemoveAll();
    PumpAll();
    constexpr int kFills = 5;
    double total = 0;
    for (int i = 0; i < kFills; ++i) {
      const LARGE_INTEGER t0 = Now();
      Fill(list, records);
      total += Ms(t0, Now(), freq);
      list->RemoveAll();
      PumpAll();
    }
    printf("fill 1000 rows: %.2f ms, %.4f ms per control (%d controls)\n", total / kFills,
           total / kFills / 8000.0, 8000);
    FreeRecords(records);
  }

  const double frame10 = FrameCost(window, list, 10, freq);
  const double frame1000 = FrameCost(window, list, 1000, freq);
  printf("frame with 10 rows: %.2f ms\n", frame10);
  printf("frame with 1000 rows: %.2f ms\n", frame1000);

  // A wheel notch with its repaint, and selecting the last row, on 1000 rows.
  {
    std::list<DownloadTaskRecord*> records = MakeRecords(1000);
    Fill(list, records);
    Frame frame(window.GetHWND());
    frame.Paint(pm);
    constexpr int kNotches = 40;
    LARGE_INTEGER t0 = Now();
    for (int i = 0; i < kNotches; ++i) {
      SendMessageW(window.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, i < kNotches / 2 ? -WHEEL_DELTA : WHEEL_DELTA),
                   MAKELPARAM(400, 300));
      frame.Paint(pm);
    }
    GdiFlush();
    printf("wheel notch and repaint (1000 rows): %.2f ms\n", Ms(t0, Now(), freq) / kNotches);
    constexpr int kSelects = 20;
    t0 = Now();
    for (int i = 0; i < kSelects; ++i) {
      list->SelectItem(i % 2 ? 0 : 999, false);
      frame.Paint(pm);
    }
    GdiFlush();
    printf("SelectItem with EnsureVisible and repaint (1000 rows): %.2f ms\n", Ms(t0, Now(), freq) / kSelects);
    list->RemoveAll();
    PumpAll();
    FreeRecords(records);
  }

  // The download worker's updates for `seconds`, from another thread or directly.
  auto* panel = static_cast<CDbTaskUI*>(pm.FindControl(L"dbTask")->GetInterface(L"DbTaskUI"));
  panel->SetVisible(true);
  constexpr int kSeconds = 10;
  const int cycles = kSeconds * 1000 / 50;
  {
    const ULONGLONG cpu0 = ThreadCpu100ns();
    for (int cycle = 0; cycle < cycles; ++cycle) {
      WorkerCycle(panel, cycle);
      const DWORD until = GetTickCount() + 50;
      while (static_cast<LONG>(until - GetTickCount()) > 0) {
        PumpAll();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      }
    }
    PumpAll();
    printf("worker pattern on the window's thread: %.1f ms of its CPU in %d s\n",
           (ThreadCpu100ns() - cpu0) / 10000.0, kSeconds);
  }
  {
    std::atomic<bool> done{false};
    std::atomic<int> posted{0};
    int lagAtEnd = 0, maxLag = 0, samples = 0;
    long long lagSum = 0;
    const ULONGLONG cpu0 = ThreadCpu100ns();
    std::thread worker([&] {
      for (int cycle = 0; cycle < cycles; ++cycle) {
        WorkerCycle(panel, cycle);
        posted = cycle;
        Sleep(50);
      }
      done = true;
    });
    while (!done) {
      PumpAll();
      // How many cycles the window is behind the worker: a queue that grows shows as a lag that grows.
      const int lag = posted - panel->GetProgress()->GetValue() / 10;
      if (lag > maxLag) maxLag = lag;
      lagSum += lag;
      ++samples;
      lagAtEnd = lag;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    worker.join();
    PumpAll();
    printf("worker pattern from another thread: %.1f ms of the window thread's CPU in %d s\n",
           (ThreadCpu100ns() - cpu0) / 10000.0, kSeconds);
    printf("window behind the worker: at most %d cycles, %.2f on average, %d at the end\n", maxLag,
           samples ? static_cast<double>(lagSum) / samples : 0.0, lagAtEnd);
  }
  DestroyWindow(window.GetHWND());
  return 0;
}
