#pragma once
// The largest image any decoder or picture of the platform takes: anything beyond is refused
// from its header, before memory is taken for it.
#include <cstdint>

#include "platform/win/WinTypes.h"

constexpr LONG kMaxBitmapSide = 16384;
constexpr int64_t kMaxBitmapPixels = int64_t(32) * 1024 * 1024;

// Whether an image of width x height pixels is within the limits (both sides at least 1).
constexpr bool ImageSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxBitmapSide && height <= kMaxBitmapSide &&
         width * height <= kMaxBitmapPixels;
}
