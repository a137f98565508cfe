#pragma once
// PaintKit's conversion of a 32-bit bitmap to palette indexes for the exporters of palette
// formats: at most 256 entries (EncodeKit's palette: exact up to 256 colours, else median cut),
// every pixel of alpha 0 one entry of the background colour. A converter owns its index buffer;
// copies and assignments copy it, so no buffer has two owners.
#include <cstdint>

#include "platform/Export.h"
#include "platform/win/Gdi.h"

class QzBitmap;

class PLATFORM_API BitmapConverterForExport {
 public:
  explicit BitmapConverterForExport(COLORREF background = RGB(255, 255, 255)) : background_(background) {}
  ~BitmapConverterForExport();
  BitmapConverterForExport(const BitmapConverterForExport& other);
  BitmapConverterForExport& operator=(const BitmapConverterForExport& other);

  // Replaces palette and indexes with those of `source` (32 bits per pixel); with keepTransparent
  // false every pixel counts as opaque. False for another depth, an empty bitmap or when memory
  // runs out; the converter then holds no indexes.
  bool Convert(const QzBitmap& source, bool keepTransparent);

  // The entries in use; when `palette` is not null, that many entries are copied to it first.
  // rgbReserved holds an entry's alpha (0 for the transparent entry, 255 for opaque ones).
  int GetPalette(RGBQUAD* palette) const {
    if (palette)
      for (int i = 0; i < entries_; ++i) palette[i] = palette_[i];
    return entries_;
  }
  COLORREF GetBkColor() const { return background_; }
  // One palette index per pixel, rows of GetWidth() bytes, top row first; null before a Convert.
  const BYTE* GetIndexes() const { return buffer_; }
  LONG GetWidth() const { return width_; }
  LONG GetHeight() const { return height_; }

 private:
  void Release();

  RGBQUAD palette_[256] = {};
  int entries_ = 0;
  BYTE* buffer_ = nullptr;
  COLORREF background_;
  LONG width_ = 0;
  LONG height_ = 0;
};
