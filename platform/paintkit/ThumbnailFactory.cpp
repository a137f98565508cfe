/*
 * Scales a bitmap in two passes, first across each row and then down the columns, which gives the
 * same area average as weighting both directions at once. Taps works out the weights for one axis,
 * and Generate applies them to the source through a QzBitmap that wraps it without owning it.
 * Intermediate values stay doubles, so rounding happens once, at the end.
 */
#include "platform/paintkit/ThumbnailFactory.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/paintkit/QzBitmap.h"

namespace {

struct Tap {
  LONG source;
  double weight;
};

// For each of `to` output cells, the source cells of 0 .. from - 1 it covers and their shares
// (the weights of one cell add up to 1).
std::vector<std::vector<Tap>> Taps(LONG from, LONG to) {
  std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
  const double scale = double(from) / double(to);
  for (LONG o = 0; o < to; ++o) {
    const double a = o * scale, b = (o + 1) * scale;
    // From 5 cells to 2 the scale is 2.5: output 0 takes sources 0 and 1 at 0.4 each and source 2
    // at 0.2; output 1 takes 2 at 0.2, then 3 and 4 at 0.4. The bound by `from` keeps the index
    // inside the source if rounding lifts b past the end.
    for (LONG s = static_cast<LONG>(std::floor(a)); s < std::min<double>(std::ceil(b), from); ++s) {
      const double share = std::min<double>(b, s + 1) - std::max<double>(a, s);
      if (share > 0) taps[o].push_back({s, share / scale});
    }
  }
  return taps;
}

}  // namespace

HBITMAP ThumbnailFactory::Generate(HBITMAP source, LONG* width, LONG* height) const {
  if (width) *width = 0;
  if (height) *height = 0;
  QzBitmap src;
  // Flag 0 leaves the source with the caller: src does not delete it on return.
  if (!QzBitmap::SizeAllowed(width_, height_) || !src.Create(source, 0)) return nullptr;
  const LONG sw = src.GetWidth(), sh = src.GetHeight();
  // 3 or 4 bytes per pixel; blue, green and red come first in both, and a fourth byte is ignored.
  const int bytes = src.GetBitsPerPixel() / 8;
  try {
    const auto xs = Taps(sw, width_);
    const auto ys = Taps(sh, height_);
    // Rows first: each source row shrunk to the output width, three channels as doubles.
    std::vector<double> rows(static_cast<size_t>(sh) * width_ * 3);
    for (LONG y = 0; y < sh; ++y) {
      const BYTE* row = src.GetBits() + static_cast<size_t>(y) * src.GetStride();
      double* out = rows.data() + static_cast<size_t>(y) * width_ * 3;
      for (LONG x = 0; x < width_; ++x) {
        double b = 0, g = 0, r = 0;
        for (const Tap& t : xs[x]) {
          const BYTE* p = row + static_cast<size_t>(t.source) * bytes;
          b += p[0] * t.weight;
          g += p[1] * t.weight;
          r += p[2] * t.weight;
        }
        out[x * 3] = b;
        out[x * 3 + 1] = g;
        out[x * 3 + 2] = r;
      }
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // Created after the last vector allocation, so no bad_alloc can leave this bitmap without an
    // owner.
    HBITMAP result = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!result) return nullptr;
    auto* pixels = static_cast<uint32_t*>(bits);
    for (LONG y = 0; y < height_; ++y)
      for (LONG x = 0; x < width_; ++x) {
        double c[3] = {0, 0, 0};
        for (const Tap& t : ys[y])
          for (int k = 0; k < 3; ++k) c[k] += rows[(static_cast<size_t>(t.source) * width_ + x) * 3 + k] * t.weight;
        uint32_t w = 0xFF000000u;
        // Channel 0 is blue and lands in the lowest byte: 10.4, 20.6 and 255 give 0xFFFF150A.
        for (int k = 0; k < 3; ++k)
          w |= static_cast<uint32_t>(std::clamp(std::lround(c[k]), 0L, 255L)) << (8 * k);
        // Rows of 32-bit pixels need no padding, so width_ words lead to the next row.
        pixels[static_cast<size_t>(y) * width_ + x] = w;
      }
    if (width) *width = width_;
    if (height) *height = height_;
    return result;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
