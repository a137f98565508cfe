#pragma once
// EncodeKit's image coders. A coder decodes into, or encodes from, its drawing surface, a 32-bit
// QzBitmap (pixel words 0xAARRGGBB, see docs/ARCHITECTURE.md "Pixel contract").
//
//   QzBitmap bitmap;
//   PngIO png(0, 128);
//   png.SetSurface(&bitmap);
//   if (png.Load(&source) != kImageIOSuccess) ...
//
// Colour keys are COLORREF words 0x00BBGGRR (red in the lowest byte). Decoders never trust the
// sizes an image declares: anything beyond kMaxBitmapSide or kMaxBitmapPixels is refused before
// memory is taken, and a damaged image is an error, never a partial picture.
#include <memory>

#include "platform/Export.h"
#include "platform/encodekit/ImageIODataAccess.h"
#include "platform/paintkit/QzBitmap.h"

enum ImageIOErrorsEnum : int {
  kImageIOSuccess = 0,
  kImageIONoSurface = 1,        // no drawing surface, or one that is not 32 bits per pixel
  kImageIOInvalidArgument = 2,  // dimensions larger than the surface, an unknown image mode
  kImageIOReadFailed = 3,       // the source failed or holds no bytes
  kImageIOWriteFailed = 4,      // the sink refused bytes
  kImageIOOutOfMemory = 5,
  kImageIOUnsupported = 6,      // a valid image of a kind the coder does not handle (CMYK JPEG)
  kImageIOCorruptData = 7,      // not an image of the coder's format, damaged or truncated
  kImageIOTooLarge = 8,         // declared size beyond the limits
  kImageIOFileNotFound = 9,     // Load(path): the file cannot be opened
};

constexpr DWORD kDefaultColorKey = 0xFDFDFD;
// Encoders without true alpha write pixels whose alpha is below this as the colour key.
constexpr int kDefaultAlphaThreshold = 128;

// The pixel form of a colour key: red to bits 16-23, blue to bits 0-7, alpha 0.
constexpr uint32_t ColorKeyToPixel(DWORD key) {
  return ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu);
}
constexpr DWORD PixelToColorKey(uint32_t pixel) { return ColorKeyToPixel(pixel & 0xFFFFFFu); }

// True when some pixel of the rows has alpha below `threshold`. Branch-free, so it vectorizes.
inline bool AnyAlphaBelow(const uint32_t* pixels, LONG width, LONG height, LONG strideWords, uint32_t threshold) {
  uint32_t any = 0;
  for (LONG y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * strideWords;
    for (LONG x = 0; x < width; ++x) any |= static_cast<uint32_t>((row[x] >> 24) < threshold);
  }
  return any != 0;
}

class PLATFORM_API ImageIO {
 public:
  virtual ~ImageIO() = default;
  ImageIO(const ImageIO&) = delete;
  ImageIO& operator=(const ImageIO&) = delete;

  void SetSurface(QzBitmap* surface) { surface_ = surface; }
  QzBitmap* GetSurface() const { return surface_; }

  // Decodes into the surface, which is re-created at the image's size. On failure the surface is
  // left empty.
  virtual ImageIOErrorsEnum Load(ImageIODataAccess* source) = 0;
  // Decodes a file; the two reserved arguments are ignored.
  ImageIOErrorsEnum Load(const OLECHAR* path, void* reserved1, void* reserved2);
  // Encodes the surface (the top-left image-dimension part of it).
  virtual ImageIOErrorsEnum Save(ImageIODataAccess* sink) = 0;
  // A new coder of the same kind with the same settings and no surface.
  virtual std::unique_ptr<ImageIO> Clone() const = 0;

  // 24: true colour; 8: palette (PNG only).
  void SetImageMode(int mode) { mode_ = mode; }
  int GetImageMode() const { return mode_; }
  // JPEG quality (clamped to 1..100 when used); other coders ignore it.
  void SetQuality(long quality) { quality_ = quality; }
  long GetQuality() const { return quality_; }
  // Size written by Save; 0 x 0 means the surface's size. The resolution is kept for callers.
  void SetImageDimensions(LONG width, LONG height, double resolution) {
    width_ = width;
    height_ = height;
    resolution_ = resolution;
  }
  LONG GetImageWidth() const { return width_; }
  LONG GetImageHeight() const { return height_; }
  double GetResolution() const { return resolution_; }

  DWORD GetColorKeyTransparency() const { return colorKey_; }
  void SetColorKeyTransparency(DWORD key) { colorKey_ = key & 0xFFFFFFu; }

 protected:
  ImageIO() = default;
  // Checks the surface and dimensions for Save; fills width and height.
  ImageIOErrorsEnum PrepareSave(LONG* width, LONG* height) const;
  // The settings of this base (not the surface), for Clone.
  void CopySettingsFrom(const ImageIO& other) {
    mode_ = other.mode_;
    quality_ = other.quality_;
    width_ = other.width_;
    height_ = other.height_;
    resolution_ = other.resolution_;
    colorKey_ = other.colorKey_;
  }

  QzBitmap* surface_ = nullptr;
  int mode_ = 24;
  long quality_ = 75;
  LONG width_ = 0;
  LONG height_ = 0;
  double resolution_ = 0.0;
  DWORD colorKey_ = kDefaultColorKey;
};
