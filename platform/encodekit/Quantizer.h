#pragma once
// Palette for 8-bit PNGs: exact when an image has 256 colours or fewer, otherwise median cut over
// red, green, blue and alpha, weighted by how often each colour occurs.
#include <cstdint>
#include <vector>

namespace encodekit {

struct Palette {
  int count = 0;
  uint8_t rgb[256 * 3] = {};
  uint8_t alpha[256] = {};
  int alphaCount = 0;  // entries with alpha below 0xFF come first; this many carry an alpha
};

// pixels: width x height words 0xAARRGGBB, `strideWords` apart. Every pixel of alpha 0 maps to one
// transparent entry with the colour of `transparentPixel`. Fills one index per pixel.
void BuildPalette(const uint32_t* pixels, int width, int height, int strideWords, uint32_t transparentPixel,
                  Palette* palette, std::vector<uint8_t>* indexes);

}  // namespace encodekit
