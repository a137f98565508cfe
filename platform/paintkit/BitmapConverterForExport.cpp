/*
 * Reduces a 32-bit bitmap to one palette index per pixel plus a table of colours. Convert drops
 * the old result, has the quantizer build palette and indexes, and fills the members last, so a
 * failed run reports zero entries and a null buffer. Copying duplicates the index buffer, whose
 * size is always derived from width and height.
 */
#include "platform/paintkit/BitmapConverterForExport.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/encodekit/ImageIO.h"
#include "platform/encodekit/Quantizer.h"
#include "platform/paintkit/QzBitmap.h"

BitmapConverterForExport::~BitmapConverterForExport() { Release(); }

// buffer_ is already null here through its member initializer, so the Release inside the
// assignment has nothing to free.
BitmapConverterForExport::BitmapConverterForExport(const BitmapConverterForExport& other)
    : background_(other.background_) {
  *this = other;
}

BitmapConverterForExport& BitmapConverterForExport::operator=(const BitmapConverterForExport& other) {
  if (this == &other) return *this;
  // Allocated before the old buffer is released: if new throws, the target keeps its previous
  // palette and indexes.
  BYTE* copy = nullptr;
  const size_t bytes = static_cast<size_t>(other.width_) * static_cast<size_t>(other.height_);
  if (other.buffer_) {
    copy = new BYTE[bytes];  // throws like any copy that runs out of memory
    std::memcpy(copy, other.buffer_, bytes);
  }
  Release();
  std::memcpy(palette_, other.palette_, sizeof(palette_));
  entries_ = other.entries_;
  background_ = other.background_;
  width_ = other.width_;
  height_ = other.height_;
  buffer_ = copy;
  return *this;
}

void BitmapConverterForExport::Release() {
  delete[] buffer_;
  buffer_ = nullptr;
}

bool BitmapConverterForExport::Convert(const QzBitmap& source, bool keepTransparent) {
  Release();
  entries_ = 0;
  width_ = height_ = 0;
  const uint32_t* pixels = source.GetPixels();
  if (!pixels || source.IsEmpty()) return false;
  const LONG w = source.GetWidth(), h = source.GetHeight();
  try {
    std::vector<uint32_t> opaque;
    // The stride is in bytes, but pixels are addressed as 32-bit words.
    LONG strideWords = source.GetStride() / 4;
    if (!keepTransparent) {
      // Every pixel opaque, so no entry is spent on alpha 0.
      opaque.resize(static_cast<size_t>(w) * h);
      // Only alpha changes: 0x00123456 becomes 0xFF123456, so the stored colour shows and the
      // background is not blended in.
      for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
          opaque[static_cast<size_t>(y) * w + x] = pixels[static_cast<size_t>(y) * strideWords + x] | 0xFF000000u;
      pixels = opaque.data();
      strideWords = w;
    }
    encodekit::Palette palette;
    std::vector<uint8_t> indexes;
    encodekit::BuildPalette(pixels, w, h, strideWords, ColorKeyToPixel(background_), &palette, &indexes);
    buffer_ = new BYTE[indexes.size()];
    std::memcpy(buffer_, indexes.data(), indexes.size());
    // The quantizer's triples are red, green, blue, while RGBQUAD starts with blue. With
    // alphaCount 1, entry 0 takes its own alpha and the others get 255.
    for (int i = 0; i < palette.count; ++i)
      palette_[i] = {palette.rgb[i * 3 + 2], palette.rgb[i * 3 + 1], palette.rgb[i * 3],
                     i < palette.alphaCount ? palette.alpha[i] : BYTE(255)};
    entries_ = palette.count;
    width_ = w;
    height_ = h;
    return true;
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
}
