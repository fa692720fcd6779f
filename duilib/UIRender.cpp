/*
 * Decodes image files through GDI+ into premultiplied 32-bit top-down DIBs held in TImageInfo, and
 * paints solid or translucent fills, lines, frames, nine-slice images and text onto a GDI device
 * context. LoadImage starts GDI+ on demand and hands the decoded bitmap to ImageFromBitmap, whose
 * result later goes to DrawImage and finally to FreeImage. DrawImageString parses a textual image
 * description, asks the paint manager for the image and feeds DrawImage with the resulting
 * rectangles and fade. DrawColor keeps one static 1x1 DIB shared by every translucent fill, and
 * DrawRect builds frames from DrawColor bands.
 */
#include "duilib/UIRender.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>

// GDI+ headers expect min/max and the COM basics.
#include <objidl.h>
using std::max;
using std::min;
#include <gdiplus.h>

#include "duilib/UIManager.h"

namespace DuiLib {

namespace {

// The lambda sits in a function-local static, so it runs on the first call only and GDI+ is
// started once per process; the language makes that first initialization thread-safe.
void EnsureGdiplusOnce() {
  static ULONG_PTR token = [] {
    ULONG_PTR t = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&t, &input, nullptr);
    return t;
  }();
  (void)token;
}

// Example: 0x00FF0000 and 0xFFFF0000 both yield 255, while 0x80FF0000 yields 128.
BYTE AlphaOf(DWORD color) {
  const BYTE a = static_cast<BYTE>(color >> 24);
  return a == 0 ? 255 : a;
}

// Reads four base-10 numbers separated by commas; text after the fourth number is ignored. It
// returns false as soon as a comma is missing, after writing the fields read so far: "1,2" sets
// left 1 and top 2, then fails.
bool ParseRect(const wchar_t* text, RECT& rc) {
  wchar_t* end = nullptr;
  rc.left = wcstol(text, &end, 10);
  if (*end == L',') rc.top = wcstol(end + 1, &end, 10); else return false;
  if (*end == L',') rc.right = wcstol(end + 1, &end, 10); else return false;
  if (*end == L',') rc.bottom = wcstol(end + 1, &end, 10); else return false;
  return true;
}

}  // namespace

void CRenderEngine::StartGdiplus() { EnsureGdiplusOnce(); }

TImageInfo* CRenderEngine::LoadImage(const wchar_t* path) {
  EnsureGdiplusOnce();
  Gdiplus::Bitmap source(path);
  if (source.GetLastStatus() != Gdiplus::Ok) return nullptr;
  return ImageFromBitmap(source);
}

TImageInfo* CRenderEngine::ImageFromBitmap(Gdiplus::Bitmap& source) {
  const UINT width = source.GetWidth(), height = source.GetHeight();
  if (width == 0 || height == 0) return nullptr;
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = static_cast<LONG>(width);
  // A negative height makes the DIB top-down, so its first row is the image's top row, matching
  // the Scan0 and positive stride given to LockBits.
  bmi.bmiHeader.biHeight = -static_cast<LONG>(height);
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  Gdiplus::BitmapData data = {};
  data.Width = width;
  data.Height = height;
  // Rows of a 32-bit DIB need no padding, so width times 4 is exactly the DIB's row size.
  data.Stride = static_cast<INT>(width * 4);
  data.PixelFormat = PixelFormat32bppPARGB;
  data.Scan0 = bits;
  Gdiplus::Rect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  // ImageLockModeUserInputBuf makes LockBits convert the pixels to premultiplied ARGB and write
  // them into the DIB memory named by Scan0, so the DIB already holds the image when the lock is
  // released.
  if (source.LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf, PixelFormat32bppPARGB,
                      &data) != Gdiplus::Ok) {
    DeleteObject(bitmap);
    return nullptr;
  }
  source.UnlockBits(&data);
  auto* image = new TImageInfo;
  image->hBitmap = bitmap;
  image->nX = static_cast<int>(width);
  image->nY = static_cast<int>(height);
  const DWORD* px = static_cast<const DWORD*>(bits);
  // bAlpha becomes true as soon as any pixel's alpha is below 0xFF; a fully opaque image keeps
  // false and DrawImage can then use plain BitBlt or StretchBlt.
  for (UINT i = 0; i < width * height; ++i)
    if ((px[i] >> 24) != 0xFF) {
      image->bAlpha = true;
      break;
    }
  return image;
}

// Takes ownership of both the TImageInfo and its HBITMAP; a null image is accepted.
void CRenderEngine::FreeImage(TImageInfo* image) {
  if (!image) return;
  if (image->hBitmap) DeleteObject(image->hBitmap);
  delete image;
}

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  const BYTE alpha = AlphaOf(color);
  // ExtTextOutW with ETO_OPAQUE and no text fills rc with the background colour, a quick solid
  // fill; the DC's previous background colour is then restored.
  if (alpha == 255) {
    const COLORREF old = SetBkColor(hDC, ToColorRef(color));
    ExtTextOutW(hDC, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
    SetBkColor(hDC, old);
    return;
  }
  // A translucent fill: blend one premultiplied pixel stretched over the rectangle.
  static HBITMAP pixel = nullptr;
  static DWORD* pixelBits = nullptr;
  // The 1x1 DIB is made once and reused by every later translucent fill; pixelBits points into its
  // memory, so each call just rewrites that one pixel. Both statics are shared across calls
  // without locking.
  if (!pixel) {
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 1;
    bmi.bmiHeader.biHeight = 1;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    pixel = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixelBits), nullptr, 0);
  }
  if (!pixel) return;
  // AlphaBlend with AC_SRC_ALPHA expects premultiplied colour, so each channel is scaled by
  // alpha/255 with integer division. Example 0x80FF0000: alpha 128, red 255*128/255 = 128, stored
  // pixel 0x80800000.
  const DWORD r = ((color >> 16) & 0xFF) * alpha / 255, g = ((color >> 8) & 0xFF) * alpha / 255,
              b = (color & 0xFF) * alpha / 255;
  *pixelBits = (static_cast<DWORD>(alpha) << 24) | (r << 16) | (g << 8) | b;
  HDC mem = CreateCompatibleDC(hDC);
  HGDIOBJ old = SelectObject(mem, pixel);
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // The single source pixel is stretched over the whole rectangle.
  AlphaBlend(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, mem, 0, 0, 1, 1, bf);
  SelectObject(mem, old);
  DeleteDC(mem);
}

void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle) {
  LOGBRUSH lb = {BS_SOLID, ToColorRef(dwPenColor), 0};
  // A geometric pen allows any width, and flat end caps stop the stroke from reaching past its end
  // points; widths of 0 or less become 1.
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | nStyle | PS_ENDCAP_FLAT, nSize > 0 ? nSize : 1, &lb, 0, nullptr);
  HGDIOBJ old = SelectObject(hDC, pen);
  POINT prev;
  // The line runs from (left, top) to (right, bottom); the DC's current position is saved here and
  // restored after drawing.
  MoveToEx(hDC, rc.left, rc.top, &prev);
  LineTo(hDC, rc.right, rc.bottom);
  MoveToEx(hDC, prev.x, prev.y, nullptr);
  SelectObject(hDC, old);
  DeleteObject(pen);
}

// Top and bottom bands span the full width, while the side bands cover only the rows between them,
// so translucent colours are not blended twice at the corners. Example rc 0,0,10,10 with size 2:
// rows 0-2 and 8-10 full width, then columns 0-2 and 8-10 over rows 2-8.
void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
  if (nSize <= 0) return;
  RECT edge = {rc.left, rc.top, rc.right, rc.top + nSize};
  DrawColor(hDC, edge, dwPenColor);
  edge = {rc.left, rc.bottom - nSize, rc.right, rc.bottom};
  DrawColor(hDC, edge, dwPenColor);
  edge = {rc.left, rc.top + nSize, rc.left + nSize, rc.bottom - nSize};
  DrawColor(hDC, edge, dwPenColor);
  edge = {rc.right - nSize, rc.top + nSize, rc.right, rc.bottom - nSize};
  DrawColor(hDC, edge, dwPenColor);
}

void CRenderEngine::DrawImage(HDC hDC, const TImageInfo* image, const RECT& rc, const RECT& rcPaint,
                              const RECT& rcBmPart, const RECT& rcCorners, BYTE uFade) {
  if (!image || !image->hBitmap) return;
  RECT clip;
  if (!IntersectRect(&clip, &rc, &rcPaint)) return;
  HDC mem = CreateCompatibleDC(hDC);
  HGDIOBJ old = SelectObject(mem, image->hBitmap);
  const BLENDFUNCTION bf = {AC_SRC_OVER, 0, uFade, AC_SRC_ALPHA};
  // Blending is needed when the image has translucent pixels or a fade below 255 is asked;
  // otherwise plain copies suffice, BitBlt when no scaling is needed.
  const bool blend = image->bAlpha || uFade < 255;
  auto part = [&](int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
    // Slices with no size are skipped, which happens for zero corners or a rc narrower than its
    // corners; slices wholly outside rcPaint are skipped too.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    RECT dest = {dx, dy, dx + dw, dy + dh}, tmp;
    if (!IntersectRect(&tmp, &dest, &rcPaint)) return;
    if (blend) {
      AlphaBlend(hDC, dx, dy, dw, dh, mem, sx, sy, sw, sh, bf);
    } else if (dw == sw && dh == sh) {
      BitBlt(hDC, dx, dy, dw, dh, mem, sx, sy, SRCCOPY);
    } else {
      StretchBlt(hDC, dx, dy, dw, dh, mem, sx, sy, sw, sh, SRCCOPY);
    }
  };
  const int dl = rc.left, dt = rc.top, dr = rc.right, db = rc.bottom;
  const int sl = rcBmPart.left, st = rcBmPart.top, sr = rcBmPart.right, sb = rcBmPart.bottom;
  const int cl = rcCorners.left, ct = rcCorners.top, cr = rcCorners.right, cb = rcCorners.bottom;
  // Middle, then the four edges, then the four corners.
  part(dl + cl, dt + ct, dr - dl - cl - cr, db - dt - ct - cb, sl + cl, st + ct, sr - sl - cl - cr, sb - st - ct - cb);
  part(dl + cl, dt, dr - dl - cl - cr, ct, sl + cl, st, sr - sl - cl - cr, ct);
  part(dl + cl, db - cb, dr - dl - cl - cr, cb, sl + cl, sb - cb, sr - sl - cl - cr, cb);
  part(dl, dt + ct, cl, db - dt - ct - cb, sl, st + ct, cl, sb - st - ct - cb);
  part(dr - cr, dt + ct, cr, db - dt - ct - cb, sr - cr, st + ct, cr, sb - st - ct - cb);
  part(dl, dt, cl, ct, sl, st, cl, ct);
  part(dr - cr, dt, cr, ct, sr - cr, st, cr, ct);
  part(dl, db - cb, cl, cb, sl, sb - cb, cl, cb);
  part(dr - cr, db - cb, cr, cb, sr - cr, sb - cb, cr, cb);
  SelectObject(mem, old);
  DeleteDC(mem);
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                    const wchar_t* pStrImage, const wchar_t* pStrModify) {
  if (!pStrImage || !*pStrImage || !pManager) return false;
  std::wstring file;
  RECT rcDest = rcItem, rcSource = {0, 0, 0, 0}, rcCorner = {0, 0, 0, 0};
  bool hasSource = false;
  BYTE fade = 255;
  // A text without any '=' is taken whole as the file name; otherwise it is read as
  // whitespace-separated key=value pairs whose values may be quoted with ' or " or run to the next
  // whitespace. Unknown keys are ignored, and a later key overrides an earlier one.
  auto apply = [&](const wchar_t* text) {
    if (!text || !*text) return;
    if (!wcschr(text, L'=')) {
      file = text;
      return;
    }
    const wchar_t* p = text;
    while (*p) {
      while (*p && iswspace(*p)) ++p;
      std::wstring key;
      while (*p && *p != L'=' && !iswspace(*p)) key += *p++;
      while (*p && *p != L'=') ++p;
      // A key with no '=' after it ends parsing of this text.
      if (*p != L'=') break;
      ++p;
      while (*p && iswspace(*p)) ++p;
      const wchar_t quote = (*p == L'\'' || *p == L'"') ? *p++ : 0;
      std::wstring value;
      while (*p && (quote ? *p != quote : !iswspace(*p))) value += *p++;
      if (quote && *p) ++p;
      if (key == L"file" || key == L"res") {
        file = value;
      } else if (key == L"dest") {
        RECT r;
        // dest is relative to rcItem's top-left: rcItem at (100,50) with dest '0,0,16,16' gives
        // 100,50,116,66.
        if (ParseRect(value.c_str(), r))
          rcDest = {rcItem.left + r.left, rcItem.top + r.top, rcItem.left + r.right, rcItem.top + r.bottom};
      } else if (key == L"source") {
        hasSource = ParseRect(value.c_str(), rcSource);
      } else if (key == L"corner") {
        ParseRect(value.c_str(), rcCorner);
      } else if (key == L"fade") {
        // Only the low byte of the number is kept: 128 stays 128, 300 becomes 44.
        fade = static_cast<BYTE>(_wtoi(value.c_str()));
      }
    }
  };
  // pStrModify is applied second so its keys override those of pStrImage.
  apply(pStrImage);
  apply(pStrModify);
  if (file.empty()) return false;
  const TImageInfo* image = pManager->GetImage(file.c_str());
  if (!image) return false;
  // Without a source the whole image is used; a given source is clipped on the right and bottom to
  // the image size.
  if (!hasSource) rcSource = {0, 0, image->nX, image->nY};
  rcSource.right = std::min<LONG>(rcSource.right, image->nX);
  rcSource.bottom = std::min<LONG>(rcSource.bottom, image->nY);
  DrawImage(hDC, image, rcDest, rcPaint, rcSource, rcCorner, fade);
  return true;
}

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, const wchar_t* pstrText,
                             DWORD dwTextColor, int iFont, UINT uStyle) {
  if (!pstrText || !*pstrText || !pManager) return;
  HFONT font = pManager->GetFont(iFont);
  HGDIOBJ old = SelectObject(hDC, font);
  SetBkMode(hDC, TRANSPARENT);
  SetTextColor(hDC, ToColorRef(dwTextColor));
  ::DrawTextW(hDC, pstrText, -1, &rc, uStyle | DT_NOPREFIX);
  SelectObject(hDC, old);
}

// The extent is that of one unwrapped line in the chosen font; uStyle is not read.
SIZE CRenderEngine::GetTextSize(HDC hDC, CPaintManagerUI* pManager, const wchar_t* pstrText, int iFont,
                                UINT uStyle) {
  SIZE size = {0, 0};
  if (!pstrText || !pManager) return size;
  HGDIOBJ old = SelectObject(hDC, pManager->GetFont(iFont));
  GetTextExtentPoint32W(hDC, pstrText, static_cast<int>(wcslen(pstrText)), &size);
  SelectObject(hDC, old);
  return size;
}

}  // namespace DuiLib
