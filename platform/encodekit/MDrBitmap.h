#pragma once
// EncodeKit's description of a bitmap handed to its image coders: the GDI handles, the pixel
// address and the row layout. It describes memory another object owns and frees nothing.
#include <cstdint>
#include <cstdlib>

#include "platform/win/Gdi.h"

// How the coders treat the pixels; the meaning of the values is the coders'.
struct MDr_BMP_MODE {
  BYTE values[16] = {};
  double scale = 0.0;
};

class MDr_BITMAP {
 public:
  MDr_BITMAP() = default;
  // `step` is the distance from one row to the next in bytes, negative for rows stored bottom-up
  // (`bits` then points at the top row, the last in memory).
  MDr_BITMAP(HBITMAP bitmap, HPALETTE palette, BYTE* bits, LONG width, LONG height, LONG step,
             const MDr_BMP_MODE& mode = {})
      : bitmap_(bitmap), palette_(palette), mode_(mode), bits_(bits), width_(width), height_(height), step_(step) {}

  HBITMAP hBMP() const { return bitmap_; }
  HPALETTE hPalette() const { return palette_; }
  BYTE* BMP_Addr() const { return bits_; }
  LONG X_Size() const { return width_; }
  LONG Y_Size() const { return height_; }
  LONG X_Step() const { return step_; }
  // Bytes of pixel data, whichever way the rows run.
  uint32_t Size() const { return static_cast<uint32_t>(std::llabs(int64_t(step_)) * height_); }
  MDr_BMP_MODE Mode() { return mode_; }

 private:
  HBITMAP bitmap_ = nullptr;
  HPALETTE palette_ = nullptr;
  MDr_BMP_MODE mode_;
  BYTE* bits_ = nullptr;
  LONG width_ = 0;
  LONG height_ = 0;
  LONG step_ = 0;
};
