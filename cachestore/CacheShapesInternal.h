#pragma once
// Arithmetic the shape functions share with the job estimates (not exported): tile and block
// rectangles exactly as the shapes are written, and 64-bit counting that saturates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/win/WinTypes.h"

namespace CacheUtils {
namespace shapes_detail {

struct Rect {
  double xmin, ymin, xmax, ymax;
};

// The block of columns x rows tiles from tile (row, column), from the origin at resolution r.
// Products are taken left to right in double, so a block at the far end of the grid cannot
// overflow 32 bits, and every caller gets the very same edges.
inline Rect BlockRect(double x0, double y0, double r, LONG w, LONG h, LONG row, LONG column, LONG columns, LONG rows) {
  const double c = column, rw = row;
  return Rect{x0 + c * r * w, y0 - (rw + rows) * r * h, x0 + (c + columns) * r * w, y0 - rw * r * h};
}

// trunc toward zero, kept inside what 64 bits hold (NaN counts as 0).
inline int64_t Trunc64(double v) {
  constexpr double kLimit = 4.0e18;
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

// The same inside 32 bits.
inline LONG Trunc32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<LONG>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// a * b + total, stopping at the largest 64-bit value instead of wrapping.
inline int64_t AddProduct(int64_t total, int64_t a, int64_t b) {
  int64_t product = 0, sum = 0;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(total, product, &sum))
    return std::numeric_limits<int64_t>::max();
  return sum;
}

}  // namespace shapes_detail
}  // namespace CacheUtils
