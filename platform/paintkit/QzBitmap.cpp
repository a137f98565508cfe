/*
 * Gives one interface to pixels from three sources: a block from the cache, a GDI bitmap or the
 * caller's memory. Every creating method starts with Destroy and sets the members only once its
 * checks have passed, so failure leaves an empty bitmap. owns_ marks a cache block and ownsHandle_
 * a GDI bitmap to delete; with neither set, the pixels belong to someone else.
 */
#include "platform/paintkit/QzBitmap.h"

#include <cstdlib>
#include <cstring>

#include "platform/basekit/BlockCache.h"

QzBitmap::~QzBitmap() { Destroy(); }

void QzBitmap::Destroy() {
  // The size is recomputed from stride and height to match what Create took, so this must run
  // before the fields are zeroed.
  if (owns_) blockcache::Give(bits_, static_cast<size_t>(stride_) * static_cast<size_t>(height_));
  if (ownsHandle_) DeleteObject(handle_);
  handle_ = nullptr;
  ownsHandle_ = false;
  bits_ = nullptr;
  owns_ = false;
  width_ = height_ = stride_ = 0;
  bpp_ = 0;
}

bool QzBitmap::Create(LONG width, LONG height, int bitsPerPixel) {
  Destroy();
  if (bitsPerPixel == 24) {
    if (!SizeAllowed(width, height)) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes GDI store the top row first.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP h = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!h || !Create(h, kOwnHandle)) {
      // A failed wrap has not taken the handle, so it is still deleted here.
      if (h && !handle_) DeleteObject(h);
      return false;
    }
    return true;
  }
  if (!SizeAllowed(width, height) || (bitsPerPixel != 32 && bitsPerPixel != 1)) return false;
  // One-bit rows round up to whole bytes: width 10 gives 2.
  LONG stride = bitsPerPixel == 32 ? width * 4 : (width + 7) / 8;
  void* p = blockcache::Take(static_cast<size_t>(stride) * static_cast<size_t>(height));
  if (!p) return false;
  bits_ = static_cast<BYTE*>(p);
  owns_ = true;
  width_ = width;
  height_ = height;
  stride_ = stride;
  bpp_ = bitsPerPixel;
  return true;
}

bool QzBitmap::CreateOnMemory(BYTE* bits, LONG width, LONG height, LONG stride, int bitsPerPixel) {
  Destroy();
  if (!bits || !SizeAllowed(width, height) || (bitsPerPixel != 32 && bitsPerPixel != 1)) return false;
  LONG minStride = bitsPerPixel == 32 ? width * 4 : (width + 7) / 8;
  // GetPixels reads rows as 32-bit words, so each must start a multiple of 4 bytes after the last.
  if (stride < minStride || (bitsPerPixel == 32 && stride % 4 != 0)) return false;
  bits_ = bits;
  width_ = width;
  height_ = height;
  stride_ = stride;
  bpp_ = bitsPerPixel;
  return true;
}

bool QzBitmap::Create(HBITMAP bitmap, DWORD flags) {
  Destroy();
  BITMAP bm{};
  // bmBits is null for a bitmap that is not a DIB section, whose pixels cannot be addressed
  // directly.
  if (!bitmap || GetObjectW(bitmap, sizeof bm, &bm) == 0 || !bm.bmBits || (bm.bmBitsPixel != 24 && bm.bmBitsPixel != 32))
    return false;
  bits_ = static_cast<BYTE*>(bm.bmBits);
  width_ = bm.bmWidth;
  height_ = bm.bmHeight;
  stride_ = bm.bmWidthBytes;
  bpp_ = bm.bmBitsPixel;
  handle_ = bitmap;
  ownsHandle_ = (flags & kOwnHandle) != 0;
  return true;
}
