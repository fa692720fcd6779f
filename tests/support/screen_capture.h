// Pictures of the screen from an in-process test, for states only a fake reaches. Saved only
// when the environment variable VARDELO_SCREENSHOT_DIR names a folder (a Windows path); the
// pictures are 24-bit BMP files "<folder>\<name>.bmp".
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ui_pump.h"

// Saves the whole screen once the windows have painted what is queued; false when no folder is
// named or the picture could not be written.
inline bool SaveScreenshot(const std::wstring& name) {
  wchar_t folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"VARDELO_SCREENSHOT_DIR", folder, MAX_PATH) || !folder[0]) return false;
  PumpPending();
  Sleep(300);  // what other threads' windows still paint
  PumpPending();
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info = {sizeof(info), width, height, 1, 24, BI_RGB};
  const DWORD stride = ((width * 3) + 3) & ~3u;
  std::vector<uint8_t> pixels(stride * height);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen((std::wstring(folder) + L"\\" + name + L".bmp").c_str(), L"wb");
  if (!out) return false;
  fwrite(&file, sizeof(file), 1, out);
  fwrite(&info, sizeof(info), 1, out);
  fwrite(pixels.data(), 1, pixels.size(), out);
  return fclose(out) == 0;
}
