/*
 * Connects the JPEG codec functions to the image coder interface: Load decodes a source into the
 * attached surface, and Save encodes that surface into a sink. Save validates its input, builds
 * the optional alpha payload, and chooses a row function that either passes pixels on or puts in
 * the key colour. The request only points at the payload and the row state, so both must live
 * until JpegEncode returns.
 */
#include "platform/encodekit/JpgIO.h"

#include <vector>

#include "platform/encodekit/Codecs.h"

// A negative quality keeps the default, and only the exact value 1 turns either option on.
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
  // With the alpha stored beside the colours only fully clear pixels need the key's colour.
  const uint32_t threshold = encodeAlpha_ ? 1 : kDefaultAlphaThreshold;
  std::vector<uint8_t> alpha;
  int alphaError = kImageIOSuccess;
  const bool withAlpha = encodeAlpha_ && encodekit::BuildJpegAlphaPayload(surface_, w, h, &alpha, &alphaError);
  // No payload without an error just means an opaque picture, which is saved without segments.
  if (alphaError != kImageIOSuccess) return static_cast<ImageIOErrorsEnum>(alphaError);
  encodekit::SurfaceRows rows{surface_->GetBits(), surface_->GetStride(), w, ColorKeyToPixel(colorKey_), threshold, {}};
  const bool anyClear = AnyAlphaBelow(surface_->GetPixels(), w, h, surface_->GetStride() / 4, threshold);
  if (anyClear) rows.scratch.resize(static_cast<size_t>(w));
  encodekit::JpegEncodeRequest req;
  if (withAlpha) {
    req.alphaPayload = alpha.data();
    req.alphaPayloadSize = alpha.size();
  }
  req.width = w;
  req.height = h;
  // Quality 0 becomes 1 and 250 becomes 100.
  long q = quality_ < 1 ? 1 : quality_ > 100 ? 100 : quality_;
  req.quality = static_cast<int>(q);
  req.progressive = progressive_;
  req.optimize = optimize_;
  req.rows = anyClear ? encodekit::KeyedRow : encodekit::PlainRow;
  req.rowContext = &rows;
  return static_cast<ImageIOErrorsEnum>(encodekit::JpegEncode(sink, &req));
}

std::unique_ptr<ImageIO> JpgIO::Clone() const {
  // Settings this class adds are carried over by hand; a new one has to be added here too.
  auto copy = std::make_unique<JpgIO>(-1, progressive_ ? 1 : 0, optimize_ ? 1 : 0);
  copy->CopySettingsFrom(*this);
  copy->encodeAlpha_ = encodeAlpha_;
  return copy;
}
