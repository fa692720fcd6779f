// duilib_bench: how long loading a large skin and painting a full window take.
// Prints milliseconds per skin load and per frame of a 1000 x 650 window.
#include <windows.h>

#include <cstdio>
#include <string>

#include "duilib/UIlib.h"
#include "tools/png_file.h"

using namespace DuiLib;

namespace {

// Path of the generated skin file. wmain sets it before BenchWindow is created, because
// GetSkinFile reads it when the window builds its controls.
std::wstring g_skin;

class BenchWindow : public WindowImplBase {
 public:
  const wchar_t* GetWindowClassName() const override { return L"DuiBench"; }
  CDuiString GetSkinFile() override { return CDuiString(g_skin.c_str()); }
};

// Writes a 24 x 24 ARGB PNG for the skin to use. GDI+ is started first because Gdiplus::Bitmap
// needs it. The first Color argument is alpha, 80 + x * 7, so it rises from 80 to 241 across the
// columns.
bool SavePng(const std::wstring& path) {
  CRenderEngine::StartGdiplus();
  Gdiplus::Bitmap bitmap(24, 24, PixelFormat32bppARGB);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) bitmap.SetPixel(x, y, Gdiplus::Color(static_cast<BYTE>(80 + x * 7), 30, 150, 90));
  return SaveBitmapAsPng(bitmap, path);
}

// Each row holds 8 labels, a button, an option and a progress bar inside its HorizontalLayout,
// which makes 12 controls. With the root VerticalLayout the total is rows * 12 + 1, so 26 rows
// give 313, the count printed after the load timing.
std::wstring MakeSkin(const std::wstring& image, int rows) {
  std::wstring xml = L"<Window size=\"1000,650\"><Font id=\"0\" name=\"微软雅黑\" size=\"12\" default=\"true\"/>"
                     L"<VerticalLayout bkcolor=\"#FFF5F5F5\" inset=\"10,10,10,10\">";
  for (int r = 0; r < rows; ++r) {
    xml += L"\n<HorizontalLayout height=\"24\" childpadding=\"4\" bkimage=\"file='" + image + L"' corner='4,4,4,4'\">";
    for (int c = 0; c < 8; ++c) {
      xml += L"<Label text=\"第" + std::to_wstring(r) + L"行 第" + std::to_wstring(c) +
             L"列\" textcolor=\"#FF333333\" width=\"100\" />";
    }
    xml += L"<Button text=\"按钮\" normalimage=\"file='" + image + L"' corner='4,4,4,4'\" width=\"60\" />"
           L"<Option text=\"选项\" group=\"g\" width=\"60\" /><Progress value=\"40\" foreimage=\"file='" +
           image + L"' corner='4,4,4,4'\" width=\"80\" /></HorizontalLayout>\n";
  }
  return xml + L"</VerticalLayout></Window>";
}

// Milliseconds between two counter readings. At a frequency of 10,000,000, a difference of 25,000
// ticks gives 2.5 ms.
double Ms(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
  return 1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

int wmain() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring image = std::wstring(temp) + L"duilib_bench.png";
  if (!SavePng(image)) {
    fprintf(stderr, "cannot write the test image\n");
    return 1;
  }
  // 26 rows fill the window: about 300 controls. Written as a UTF-8 file, as skins ship.
  const std::wstring xml = MakeSkin(image, 26);
  // Passing -1 makes the returned length include the terminating null. pop_back removes it
  // afterwards, so the file holds only the text.
  std::string utf8(WideCharToMultiByte(CP_UTF8, 0, xml.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, xml.c_str(), -1, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.pop_back();
  g_skin = std::wstring(temp) + L"duilib_bench.xml";
  HANDLE file = CreateFileW(g_skin.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);

  {
    // One untimed load comes first, so a skin that fails to parse is reported with the builder's
    // error before anything is timed.
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(g_skin.c_str(), nullptr, &pm);
    if (!root) {
      fwprintf(stderr, L"cannot load the skin: %ls\n", builder.GetLastError().GetData());
      return 1;
    }
    delete root;
  }
  constexpr int kLoads = 20;
  QueryPerformanceCounter(&t0);
  // A fresh paint manager and builder on each pass make every pass parse the whole file. Deleting
  // the returned root is part of the timed work.
  for (int i = 0; i < kLoads; ++i) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    delete builder.Create(g_skin.c_str(), nullptr, &pm);
  }
  QueryPerformanceCounter(&t1);
  printf("skin load (%d controls): %.2f ms\n", 26 * 12 + 1, Ms(t0, t1, freq) / kLoads);

  BenchWindow window;
  if (!window.Create(nullptr, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 650)) {
    fprintf(stderr, "cannot create the window\n");
    return 1;
  }
  // Frames are rendered into a memory bitmap of the window's size and then copied to the window,
  // so each timed frame covers both steps.
  HDC screen = GetDC(window.GetHWND());
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 1000, 650);
  HGDIOBJ old = SelectObject(dc, bmp);
  const RECT all = {0, 0, 1000, 650};
  window.GetPaintManager().Render(dc, all);  // warm the image cache and the layout
  constexpr int kFrames = 100;
  QueryPerformanceCounter(&t0);
  for (int i = 0; i < kFrames; ++i) {
    // NeedUpdate makes the next Render lay the controls out again, so every frame includes layout.
    window.GetPaintManager().NeedUpdate();
    window.GetPaintManager().Render(dc, all);
    BitBlt(screen, 0, 0, 1000, 650, dc, 0, 0, SRCCOPY);
  }
  // GDI may batch calls, so the queue is flushed before the clock stops.
  GdiFlush();
  QueryPerformanceCounter(&t1);
  printf("full paint 1000x650 with layout: %.2f ms per frame\n", Ms(t0, t1, freq) / kFrames);
  // The DC's original bitmap goes back in before ours is deleted, because a bitmap still selected
  // into a DC should not be deleted.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(window.GetHWND(), screen);
  DestroyWindow(window.GetHWND());
  DeleteFileW(image.c_str());

  return 0;
}
