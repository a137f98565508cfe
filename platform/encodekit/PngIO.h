#pragma once
// PNG coder on libpng.
//
// Decoding: with the alpha-keeping setting the pixels get the file's alpha (0xFF where the file
// has none); without it every pixel is opaque except those the file marks transparent (alpha below
// the threshold) and those of the key colour, which become the key colour with alpha 0. A file
// with a transparent colour (tRNS on a grey or RGB image) makes that colour the coder's key.
//
// Encoding: mode 24 with true alpha writes RGBA; mode 24 without writes RGB, and when a pixel's
// alpha is below the threshold it is written as the key colour, which is then marked transparent;
// mode 8 writes a palette image (exact up to 256 colours, quantized beyond) with per-entry alpha,
// every pixel of alpha 0 sharing one transparent entry.
#include "platform/encodekit/ImageIO.h"

class PLATFORM_API PngIO final : public ImageIO {
 public:
  // interlace: 0 writes plain rows, 1 Adam7. alphaThreshold: see above (128 usual).
  PngIO(int interlace, int alphaThreshold);

  ImageIOErrorsEnum Load(ImageIODataAccess* source) override;
  using ImageIO::Load;
  ImageIOErrorsEnum Save(ImageIODataAccess* sink) override;
  std::unique_ptr<ImageIO> Clone() const override;

  void SetTrueAlpha(bool on) { trueAlpha_ = on; }
  bool GetTrueAlpha() const { return trueAlpha_; }
  void SetPreserveAlpha(bool on) { preserveAlpha_ = on; }
  bool GetPreserveAlpha() const { return preserveAlpha_; }

 private:
  int interlace_;
  int alphaThreshold_;
  bool trueAlpha_ = false;
  bool preserveAlpha_ = false;
};
