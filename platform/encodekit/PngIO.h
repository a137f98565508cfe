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
// every pixel of alpha 0 sharing one transparent entry. Files are written by EncodeKit's own
// writer on libdeflate (rows filtered by libpng's adaptive choice, plain or Adam7) and read by
// libpng.
//
// The compression level is libdeflate's, 0 (stored) to 12 (smallest and slowest). A new coder takes
// the process's default, 4 unless SetDefaultCompressionLevel changed it: on map tiles that is about
// 1.04 times the size of libpng's default output at four times its speed, well within 1.1 times;
// 3 is a few per cent faster at about 1.07 times, 1 faster still but beyond 1.1, 6 a little smaller
// at about three times libpng's speed, 7 as small as libpng and still faster.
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
  // False, the level unchanged, outside 0..12.
  bool SetCompressionLevel(int level);
  int GetCompressionLevel() const { return level_; }
  // For coders made from now on, in every thread (the tile functions make their own).
  static bool SetDefaultCompressionLevel(int level);
  static int GetDefaultCompressionLevel();

 private:
  int interlace_;
  int alphaThreshold_;
  bool trueAlpha_ = false;
  bool preserveAlpha_ = false;
  int level_;
};
