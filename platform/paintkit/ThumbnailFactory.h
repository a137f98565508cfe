#pragma once
// PaintKit's thumbnail maker: shrinks a bitmap to a fixed size by area averaging (each output
// pixel is the mean of the source area it covers, partly covered source pixels by their share),
// so thin lines fade instead of vanishing or aliasing.
#include "platform/Export.h"
#include "platform/win/Gdi.h"

class PLATFORM_API ThumbnailFactory {
 public:
  ThumbnailFactory(LONG width, LONG height) : width_(width), height_(height) {}
  ~ThumbnailFactory() {}

  // A new opaque 32-bit GDI bitmap of the factory's size from a 24- or 32-bit bitmap (the caller
  // deletes it); null for a bad source or size or when memory runs out. Out sizes when given.
  HBITMAP Generate(HBITMAP source, LONG* width = nullptr, LONG* height = nullptr) const;

 private:
  LONG width_;
  LONG height_;
};
