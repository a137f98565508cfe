#pragma once
// JPEG coder on libjpeg(-turbo).
//
// Decoding gives opaque pixels, except those of exactly the key colour, which get alpha 0 (so
// that keyed comparisons see them as transparent). Encoding ignores alpha, but writes pixels whose
// alpha is below 128 as the key colour. Grey and YCbCr images are read; CMYK ones are refused.
//
// Alpha channel encoding ("JPEG32" tiles): the alpha plane goes, losslessly, into application
// segments beside the JPEG data (layout in Codecs.h); only pixels of alpha 0 are written as the key
// colour, the others keep their colour. This coder's decoder gives every pixel the stored alpha
// again; any other JPEG decoder skips the segments and reads the plain colour picture. An image
// whose pixels are all opaque gets no segment.
#include "platform/encodekit/ImageIO.h"

class PLATFORM_API JpgIO final : public ImageIO {
 public:
  // quality: -1 for the default 75; progressive: 1 writes a progressive JPEG; optimize: 1 computes
  // optimal Huffman tables.
  JpgIO(int quality, int progressive, int optimize);

  ImageIOErrorsEnum Load(ImageIODataAccess* source) override;
  using ImageIO::Load;
  ImageIOErrorsEnum Save(ImageIODataAccess* sink) override;
  std::unique_ptr<ImageIO> Clone() const override;

  // 1 turns alpha channel encoding on, 0 off (the default).
  void SetEncodeAlphaChannel(int on) { encodeAlpha_ = on != 0; }
  int GetEncodeAlphaChannel() const { return encodeAlpha_ ? 1 : 0; }

 private:
  bool progressive_;
  bool optimize_;
  bool encodeAlpha_ = false;
};
