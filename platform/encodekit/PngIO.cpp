/*
 * Loads PNG images into the attached surface and saves it as true colour, true colour with alpha,
 * or an 8-bit palette image. Load decodes first and then, unless alpha is to be preserved, reduces
 * each pixel to either opaque or the key colour. Save turns the mode into a request with a row
 * function and its context; these point at local objects, which must live until PngEncode returns.
 * The compression level starts from a process-wide default and can then be changed per object.
 */
#include "platform/encodekit/PngIO.h"

#include <atomic>
#include <vector>

#include "platform/encodekit/Codecs.h"
#include "platform/encodekit/Quantizer.h"

namespace {

struct IndexContext {
  const uint8_t* indexes;
  LONG width;
};
// Rows of indexes are packed at one byte per pixel without padding, so row y starts at y * width.
const uint8_t* IndexRow(void* c, int y) noexcept {
  IndexContext* ctx = static_cast<IndexContext*>(c);
  return ctx->indexes + static_cast<size_t>(y) * ctx->width;
}

// Relaxed order is enough, since no other data depends on this value. A change reaches only coders
// constructed later.
std::atomic<int> g_defaultLevel{encodekit::kPngDefaultCompressionLevel};

bool LevelAllowed(int level) { return level >= 0 && level <= encodekit::kPngMaxCompressionLevel; }

}  // namespace

bool PngIO::SetCompressionLevel(int level) {
  if (!LevelAllowed(level)) return false;
  level_ = level;
  return true;
}

bool PngIO::SetDefaultCompressionLevel(int level) {
  if (!LevelAllowed(level)) return false;
  g_defaultLevel.store(level, std::memory_order_relaxed);
  return true;
}

int PngIO::GetDefaultCompressionLevel() { return g_defaultLevel.load(std::memory_order_relaxed); }

PngIO::PngIO(int interlace, int alphaThreshold)
    : interlace_(interlace), alphaThreshold_(alphaThreshold), level_(GetDefaultCompressionLevel()) {
  // Alpha ends at 255, so a threshold of 256 makes every pixel count as clear, while 0 leaves only
  // the key colour.
  if (alphaThreshold_ < 0) alphaThreshold_ = 0;
  if (alphaThreshold_ > 256) alphaThreshold_ = 256;
}

ImageIOErrorsEnum PngIO::Load(ImageIODataAccess* source) {
  if (!surface_) return kImageIONoSurface;
  if (!source) return kImageIOInvalidArgument;
  encodekit::PngDecodeInfo info;
  int rc = encodekit::PngDecode(source, surface_, &info);
  if (rc != kImageIOSuccess) return static_cast<ImageIOErrorsEnum>(rc);
  // The file's transparent colour replaces this object's key, so it also applies to later loads
  // and saves.
  if (info.hasTransparentColor) colorKey_ = info.transparentColor;
  if (!preserveAlpha_) {
    const uint32_t key = ColorKeyToPixel(colorKey_);
    const uint32_t threshold = static_cast<uint32_t>(alphaThreshold_);
    uint32_t* p = surface_->GetPixels();
    const size_t n = static_cast<size_t>(surface_->GetWidth()) * surface_->GetHeight();
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = p[i];
      // With threshold 128, 0x7F123456 becomes the key and 0x80123456 becomes 0xFF123456. The
      // comparison relies on the key pixel having a zero top byte.
      const bool clear = ((c >> 24) < threshold) | ((c & 0xFFFFFFu) == key);
      p[i] = clear ? key : (c | 0xFF000000u);
    }
  }
  return kImageIOSuccess;
}

ImageIOErrorsEnum PngIO::Save(ImageIODataAccess* sink) {
  LONG w = 0, h = 0;
  ImageIOErrorsEnum prep = PrepareSave(&w, &h);
  if (prep != kImageIOSuccess) return prep;
  if (!sink) return kImageIOInvalidArgument;
  encodekit::PngEncodeRequest req;
  req.width = w;
  req.height = h;
  req.interlace = interlace_ == 1;
  req.level = level_;
  const uint32_t key = ColorKeyToPixel(colorKey_);
  encodekit::SurfaceRows rows{surface_->GetBits(), surface_->GetStride(), w, key,
                              static_cast<uint32_t>(alphaThreshold_), {}};
  encodekit::Palette palette;
  std::vector<uint8_t> indexes;
  IndexContext indexRows{nullptr, w};

  // Alpha has its own channel here, so no colour has to be marked as transparent.
  if (mode_ == 24 && trueAlpha_) {
    req.colorType = 6;
    req.rows = encodekit::PlainRow;
    req.rowContext = &rows;
  } else if (mode_ == 24) {
    req.colorType = 2;
    // Without an alpha channel, transparency needs one reserved colour; it is marked only if some
    // pixel lies below the threshold.
    if (AnyAlphaBelow(surface_->GetPixels(), w, h, surface_->GetStride() / 4, rows.threshold)) {
      req.markTransparentColor = true;
      // The key holds red in its low byte: 0x00112233 gives 0x33, 0x22, 0x11.
      req.transparentRgb[0] = static_cast<uint8_t>(colorKey_);
      req.transparentRgb[1] = static_cast<uint8_t>(colorKey_ >> 8);
      req.transparentRgb[2] = static_cast<uint8_t>(colorKey_ >> 16);
      rows.scratch.resize(static_cast<size_t>(w));
      req.rows = encodekit::KeyedRow;
    } else {
      req.rows = encodekit::PlainRow;
    }
    req.rowContext = &rows;
  } else if (mode_ == 8) {
    encodekit::BuildPalette(surface_->GetPixels(), w, h, surface_->GetStride() / 4, key, &palette, &indexes);
    req.colorType = 3;
    req.paletteRgb = palette.rgb;
    req.paletteCount = palette.count;
    req.paletteAlpha = palette.alpha;
    req.paletteAlphaCount = palette.alphaCount;
    // Taken only after BuildPalette has filled the vector, since growing it can move its storage.
    indexRows.indexes = indexes.data();
    req.rows = IndexRow;
    req.rowContext = &indexRows;
  } else {
    return kImageIOInvalidArgument;
  }
  return static_cast<ImageIOErrorsEnum>(encodekit::PngEncode(sink, &req));
}

std::unique_ptr<ImageIO> PngIO::Clone() const {
  auto copy = std::make_unique<PngIO>(interlace_, alphaThreshold_);
  copy->CopySettingsFrom(*this);
  copy->trueAlpha_ = trueAlpha_;
  copy->preserveAlpha_ = preserveAlpha_;
  // The constructor took the current default level, so this object's own level has to be copied
  // over it.
  copy->level_ = level_;
  return copy;
}
