#pragma once
// The codec cores behind PngIO and JpgIO. libpng and libjpeg report errors by longjmp, so each of
// their cores is a C-style function: between its setjmp and any longjmp back to it no C++ object with a destructor
// is alive (only the caller's frame, which the jump never crosses, holds such objects).
#include <cstdint>
#include <vector>

#include "platform/encodekit/ImageIODataAccess.h"
#include "platform/paintkit/QzBitmap.h"

namespace encodekit {

// Big-endian words, as PNG chunks and the alpha segments store them.
inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// PNG compression levels: libdeflate's, 0 (stored) to 12 (smallest, slowest). The default keeps
// tiles well within 1.1 times the size of libpng's default output at over three times its speed
// (bench/tile_images.cpp measures both at every level).
constexpr int kPngMaxCompressionLevel = 12;
constexpr int kPngDefaultCompressionLevel = 3;

// Hands out row y of the image to encode: width 32-bit pixels (BGRA in memory) for true-colour
// images, width one-byte palette indexes for palette images. Must not throw.
using RowSource = const uint8_t* (*)(void* context, int y) noexcept;

// Rows of a 32-bit surface for an encoder: as they are (PlainRow), or with every pixel whose alpha
// is below `threshold` written as `key` (KeyedRow, through `scratch` of `width` words).
struct SurfaceRows {
  const BYTE* base;
  LONG stride;
  LONG width;
  uint32_t key;
  uint32_t threshold;
  std::vector<uint32_t> scratch;
};
const uint8_t* PlainRow(void* rows, int y) noexcept;
const uint8_t* KeyedRow(void* rows, int y) noexcept;

struct PngDecodeInfo {
  bool hasTransparentColor = false;  // tRNS on a grey or RGB image
  uint32_t transparentColor = 0;     // COLORREF
};
// Decodes into `out` as 32-bit BGRA pixels with the file's alpha (0xFF where it has none).
int PngDecode(ImageIODataAccess* source, QzBitmap* out, PngDecodeInfo* info);

// The writer (libdeflate, no longjmp): rows filtered by libpng's adaptive choice among the five
// filters (none for palette images, whose indexes do not predict), plain or Adam7.
struct PngEncodeRequest {
  int width = 0;
  int height = 0;
  int colorType = 0;  // 6 RGBA, 2 RGB, 3 palette
  bool interlace = false;
  int level = kPngDefaultCompressionLevel;
  // Palette images: entries as RGB triples, per-entry alpha for the first trnsCount entries.
  const uint8_t* paletteRgb = nullptr;
  int paletteCount = 0;
  const uint8_t* paletteAlpha = nullptr;
  int paletteAlphaCount = 0;
  // RGB images: the transparent colour to mark, when set.
  bool markTransparentColor = false;
  uint8_t transparentRgb[3] = {0, 0, 0};
  RowSource rows = nullptr;
  void* rowContext = nullptr;
};
int PngEncode(ImageIODataAccess* sink, const PngEncodeRequest* request);

// Decodes into `out` as 32-bit BGRA pixels, alpha 0xFF, except that pixels whose colour is
// `keyPixel`'s become `keyPixel` (alpha 0). An alpha plane carried in the image's alpha segments
// (JpegAlpha.cpp) then gives every pixel its alpha; damaged segments are kImageIOCorruptData.
int JpegDecode(ImageIODataAccess* source, QzBitmap* out, uint32_t keyPixel);

struct JpegEncodeRequest {
  int width = 0;
  int height = 0;
  int quality = 75;
  bool progressive = false;
  bool optimize = false;
  RowSource rows = nullptr;  // BGRA rows; the alpha byte is ignored
  void* rowContext = nullptr;
  // Alpha segment payload to write after the frame header's markers (none when null).
  const uint8_t* alphaPayload = nullptr;
  size_t alphaPayloadSize = 0;
};
int JpegEncode(ImageIODataAccess* sink, const JpegEncodeRequest* request);

// The alpha plane of a "JPEG32" tile rides in application segments that other decoders skip:
// APP15 markers, each "TessikAlpha\0", a version byte (1), its index and the segment count (16-bit
// big-endian each), then the next piece of the payload. The payload is the width and height
// (32-bit big-endian each) and the zlib stream of the width x height alpha bytes, row by row.
constexpr int kJpegAlphaMarker = 0xE0 + 15;
constexpr char kJpegAlphaTag[] = "TessikAlpha";  // with its zero, 12 bytes
constexpr size_t kJpegAlphaHeader = sizeof(kJpegAlphaTag) + 1 + 2 + 2;
constexpr size_t kJpegAlphaChunk = 65533 - kJpegAlphaHeader;

// The payload for the top-left width x height pixels of the surface; false when every pixel is
// opaque (nothing to carry). Errors (memory, a payload beyond 65535 segments) set *error.
bool BuildJpegAlphaPayload(const QzBitmap* surface, LONG width, LONG height, std::vector<uint8_t>* payload,
                           int* error);
// Gives the bitmap's pixels the payload's alpha; kImageIOCorruptData when it does not fit them.
int ApplyJpegAlphaPayload(const uint8_t* payload, size_t size, QzBitmap* bitmap);

}  // namespace encodekit
