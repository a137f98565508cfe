#pragma once
// GDI, the part a host draws map pictures with: bitmaps in memory, memory device contexts over
// them, solid brushes, rectangles and block copies. Nothing reaches a screen: a window's device
// context (GetDC) is a context without a surface that memory contexts are made compatible with.
//
// Bitmaps are top-down DIB sections of 24 bits (B, G, R bytes, rows padded to 4 bytes) or 32 bits
// (pixel words 0xAARRGGBB, see docs/ARCHITECTURE.md "Pixel contract"). Drawing into a 32-bit
// bitmap writes opaque pixels (alpha 0xFF). A context draws into the bitmap selected into it,
// clipped to the bitmap; with none selected (the 1 x 1 stock bitmap) drawing changes nothing.
// Handles are process-wide; one context is used by one thread at a time.
#include <cstdint>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

struct HGDIOBJ__;
struct HDC__;
struct HWND__;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using HPEN = HGDIOBJ;
using HDC = HDC__*;
using HWND = HWND__*;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int DEFAULT_PALETTE = 15;

// Object kinds for GetCurrentObject and GetObjectType.
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_DC = 3;
constexpr UINT OBJ_PAL = 5;
constexpr UINT OBJ_BITMAP = 7;
constexpr UINT OBJ_MEMDC = 10;

// Stretch modes.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

constexpr DWORD SRCCOPY = 0x00CC0020;

// A window's context (any window, null included: there is no screen); release it with ReleaseDC.
PLATFORM_API HDC GetDC(HWND window);
PLATFORM_API int ReleaseDC(HWND window, HDC dc);
// A memory context holding the 1 x 1 stock bitmap, the white brush and the default palette.
PLATFORM_API HDC CreateCompatibleDC(HDC dc);
// FALSE for an unknown context or one from GetDC.
PLATFORM_API BOOL DeleteDC(HDC dc);
// Selects a bitmap, brush or palette into a memory context; returns the one it replaces, null
// on failure (a bitmap already selected into another context, an unknown object).
PLATFORM_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
PLATFORM_API HGDIOBJ GetCurrentObject(HDC dc, UINT type);
PLATFORM_API HGDIOBJ GetStockObject(int which);
// FALSE for an unknown object or a bitmap selected into a context; stock objects stay.
PLATFORM_API BOOL DeleteObject(HGDIOBJ object);
PLATFORM_API DWORD GetObjectType(HGDIOBJ object);
// Fills `out` (a BITMAP) for a bitmap; the bytes written, 0 on failure.
PLATFORM_API int GetObjectW(HGDIOBJ object, int size, void* out);
// The previous mode, 0 for a bad context or mode.
PLATFORM_API int SetStretchBltMode(HDC dc, int mode);
PLATFORM_API int GetStretchBltMode(HDC dc);

// A bitmap of info's width and height (height negative or positive: rows are always top-down) and
// 24 or 32 bits, zeroed; `bits` gets its pixels. Null for another depth or a size beyond the
// bitmap limits.
PLATFORM_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section,
                                      DWORD offset);
PLATFORM_API HBRUSH CreateSolidBrush(COLORREF color);
// Fills the rectangle (right and bottom edges excluded) with the brush; the null brush paints
// nothing. 0 on failure.
PLATFORM_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Copies a block between the bitmaps of two memory contexts (SRCCOPY only), clipped to both.
PLATFORM_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);

namespace gditest {
// What is alive now, for tests that check every path gives back what it made: device contexts
// (window and memory ones) and objects other than the stock ones.
PLATFORM_API size_t LiveContexts();
PLATFORM_API size_t LiveObjects();
}  // namespace gditest
