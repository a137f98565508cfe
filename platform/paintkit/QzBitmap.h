#pragma once
// PaintKit's bitmap: a block of pixels in memory.
//
// 32 bits per pixel: one 32-bit word per pixel, 0xAARRGGBB (in memory on this platform the bytes
// are B, G, R, A), rows of `width` words without gaps, top row first, straight (not premultiplied)
// alpha. 24 bits per pixel: a GDI bitmap (platform/win/Gdi.h) of B, G, R bytes, rows padded to 4
// bytes, which GetHandle hands to device contexts. 1 bit per pixel: rows of GetStride() bytes, the
// most significant bit is the leftmost pixel.
#include <cstdint>

#include "platform/Export.h"
#include "platform/win/Gdi.h"
#include "platform/win/ImageLimits.h"
#include "platform/win/WinTypes.h"

class PLATFORM_API QzBitmap {
 public:
  QzBitmap() = default;
  virtual ~QzBitmap();
  QzBitmap(const QzBitmap&) = delete;
  QzBitmap& operator=(const QzBitmap&) = delete;

  // Allocates a zeroed bitmap (bitsPerPixel 32, 24 or 1; 24 makes a GDI bitmap, owned); false for
  // a bad size or depth or when memory runs out, leaving the bitmap empty.
  bool Create(LONG width, LONG height, int bitsPerPixel = 32);
  // Wraps a GDI bitmap of 24 or 32 bits in place: its pixels are read and drawn through this
  // object. `flags` kOwnHandle hands the bitmap over (Destroy deletes it); 0 leaves it to the
  // caller, who keeps it alive while the wrapper is used.
  static constexpr DWORD kOwnHandle = 1;
  bool Create(HBITMAP bitmap, DWORD flags);
  // Uses `bits` (rows `stride` bytes apart) in place; the memory is neither copied nor freed and
  // must outlive the bitmap's use of it.
  bool CreateOnMemory(BYTE* bits, LONG width, LONG height, LONG stride, int bitsPerPixel = 32);
  void Destroy();

  // The GDI bitmap behind a 24-bit or wrapped bitmap; null otherwise.
  HBITMAP GetHandle() const { return handle_; }
  LONG GetWidth() const { return width_; }
  LONG GetHeight() const { return height_; }
  int GetBitsPerPixel() const { return bpp_; }
  // Bytes from one row to the next.
  LONG GetStride() const { return stride_; }
  bool IsEmpty() const { return bits_ == nullptr; }

  BYTE* GetBits() { return bits_; }
  const BYTE* GetBits() const { return bits_; }
  // The 32-bit pixel words (null unless the bitmap has 32 bits per pixel).
  uint32_t* GetPixels() { return bpp_ == 32 ? reinterpret_cast<uint32_t*>(bits_) : nullptr; }
  const uint32_t* GetPixels() const { return bpp_ == 32 ? reinterpret_cast<const uint32_t*>(bits_) : nullptr; }

  static bool SizeAllowed(int64_t width, int64_t height) { return ImageSizeAllowed(width, height); }

 private:
  BYTE* bits_ = nullptr;
  LONG width_ = 0;
  LONG height_ = 0;
  LONG stride_ = 0;
  int bpp_ = 0;
  bool owns_ = false;
  HBITMAP handle_ = nullptr;
  bool ownsHandle_ = false;
};
