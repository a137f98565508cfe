#pragma once
// JPEG coder on libjpeg(-turbo).
//
// Decoding gives opaque pixels, except those of exactly the key colour, which get alpha 0 (so
// that keyed comparisons see them as transparent). Encoding ignores alpha, but writes pixels whose
// alpha is below 128 as the key colour. Grey and YCbCr images are read; CMYK ones are refused.
#include "platform/encodekit/ImageIO.h"

class PLATFORM_API JpgIO final : public ImageIO {
 public:
  // quality: -1 for the default 75; progressive: 1 writes a progressive JPEG; optimize: 1 computes
  // optimal Huffman tables.
  JpgIO(int quality, int progressive, int optimize);

  ImageIOErrorsEnum Load(ImageIODataAccess* source) override;
  using ImageIO::Load;
  ImageIOErrorsEnum Save(ImageIODataAccess* sink) override;

 private:
  bool progressive_;
  bool optimize_;
};
