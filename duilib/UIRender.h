// Drawing helpers: colours, lines, images with 9-slice corners, text.
#pragma once

#include "duilib/UIString.h"

namespace Gdiplus {
class Bitmap;
}

namespace DuiLib {

// A decoded image: a premultiplied 32-bit DIB ready for AlphaBlend.
struct TImageInfo {
  HBITMAP hBitmap = nullptr;
  int nX = 0;
  int nY = 0;
  bool bAlpha = false;
};

class UILIB_API CRenderEngine {
 public:
  // Starts GDI+ once per process (images are decoded with it).
  static void StartGdiplus();
  // Loads a PNG, BMP, JPEG or GIF file (first frame); null when it cannot be read.
  static TImageInfo* LoadImage(const wchar_t* path);
  // Copies a GDI+ bitmap into a new premultiplied DIB; null when that fails.
  static TImageInfo* ImageFromBitmap(Gdiplus::Bitmap& source);
  static void FreeImage(TImageInfo* image);

  // Colours are 0xAARRGGBB; an alpha byte of 0 is taken as opaque.
  static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
  static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle = PS_SOLID);
  static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
  // Draws rcBmPart of the image into rc; corners (left, top, right, bottom widths) keep their size.
  static void DrawImage(HDC hDC, const TImageInfo* image, const RECT& rc, const RECT& rcPaint, const RECT& rcBmPart,
                        const RECT& rcCorners, BYTE uFade = 255);
  // Draws an image description: "a.png" or "file='a.png' corner='l,t,r,b' source='..' dest='..' fade='..'".
  static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                              const wchar_t* pStrImage, const wchar_t* pStrModify = nullptr);
  static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, const wchar_t* pstrText, DWORD dwTextColor,
                       int iFont, UINT uStyle);
  static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, const wchar_t* pstrText, int iFont, UINT uStyle);
  static COLORREF ToColorRef(DWORD color) {
    return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
  }
};

}  // namespace DuiLib
