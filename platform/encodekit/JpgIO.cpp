#include "platform/encodekit/JpgIO.h"

#include <vector>

#include "platform/encodekit/Codecs.h"

namespace {

struct RowContext {
  const BYTE* base;
  LONG stride;
  LONG width;
  uint32_t key;
  bool anyClear;
  std::vector<uint32_t> scratch;
};

const uint8_t* JpegRow(void* c, int y) noexcept {
  RowContext* ctx = static_cast<RowContext*>(c);
  const uint32_t* row = reinterpret_cast<const uint32_t*>(ctx->base + static_cast<size_t>(y) * ctx->stride);
  if (!ctx->anyClear) return reinterpret_cast<const uint8_t*>(row);
  uint32_t* out = ctx->scratch.data();
  for (LONG x = 0; x < ctx->width; ++x) out[x] = (row[x] >> 24) < uint32_t(kDefaultAlphaThreshold) ? ctx->key : row[x];
  return reinterpret_cast<const uint8_t*>(out);
}

}  // namespace

JpgIO::JpgIO(int quality, int progressive, int optimize) : progressive_(progressive == 1), optimize_(optimize == 1) {
  if (quality >= 0) quality_ = quality;
}

ImageIOErrorsEnum JpgIO::Load(ImageIODataAccess* source) {
  if (!surface_) return kImageIONoSurface;
  if (!source) return kImageIOInvalidArgument;
  return static_cast<ImageIOErrorsEnum>(encodekit::JpegDecode(source, surface_, ColorKeyToPixel(colorKey_)));
}

ImageIOErrorsEnum JpgIO::Save(ImageIODataAccess* sink) {
  LONG w = 0, h = 0;
  ImageIOErrorsEnum prep = PrepareSave(&w, &h);
  if (prep != kImageIOSuccess) return prep;
  if (!sink) return kImageIOInvalidArgument;
  if (mode_ != 24) return kImageIOInvalidArgument;
  const bool anyClear =
      AnyAlphaBelow(surface_->GetPixels(), w, h, surface_->GetStride() / 4, uint32_t(kDefaultAlphaThreshold));
  RowContext rows{surface_->GetBits(), surface_->GetStride(), w, ColorKeyToPixel(colorKey_), anyClear, {}};
  if (rows.anyClear) rows.scratch.resize(static_cast<size_t>(w));
  encodekit::JpegEncodeRequest req;
  req.width = w;
  req.height = h;
  long q = quality_ < 1 ? 1 : quality_ > 100 ? 100 : quality_;
  req.quality = static_cast<int>(q);
  req.progressive = progressive_;
  req.optimize = optimize_;
  req.rows = JpegRow;
  req.rowContext = &rows;
  return static_cast<ImageIOErrorsEnum>(encodekit::JpegEncode(sink, &req));
}
