#pragma once
// What the tile image functions share: format words, kind tests, coders and the two ways of
// writing the output.
#include <memory>

#include "platform/com/ComPtr.h"
#include "platform/encodekit/ImageIO.h"
#include "platform/model/raster/Raster.h"
#include "platform/model/raster/TileEncoder.h"
#include "platform/model/stream/Stream.h"
#include "platform/paintkit/QzBitmap.h"

namespace tileimages {

enum class Format { Png8, Png24, Png32, Png, Jpeg, Mixed, Unknown };
Format ParseFormat(const OLECHAR* word);

struct Block {
  BYTE* data = nullptr;
  ULONG size = 0;
};
HRESULT GetBlock(IMemoryBlobStream* stream, Block* block);

// 0x89 "PNG" at the start.
bool IsPng(const Block& b);
// A PNG whose header chunk comes first and has colour type 4 or 6.
bool HasAlphaChannel(const Block& b);

std::unique_ptr<ImageIO> MakePngDecoder(bool keepAlpha);
std::unique_ptr<ImageIO> MakeJpegDecoder();
// Seeks the stream to its start and decodes its block into `bitmap`; E_FAIL when that fails.
HRESULT Decode(IMemoryBlobStream* stream, const Block& block, ImageIO* decoder, QzBitmap* bitmap);

enum class Encoder { Jpeg, Png8, Png24, Png32 };
std::unique_ptr<ImageIO> MakeEncoder(Encoder kind);
// Empties the output, then encodes the bitmap into it with `key` as the colour key.
HRESULT WriteThroughEncoder(ImageIO* encoder, QzBitmap* bitmap, DWORD key, IMemoryBlobStream* output);
// Writes the bitmap through the tile encoder as a PNG that keeps its alpha.
HRESULT WriteWithAlpha(QzBitmap* bitmap, IMemoryBlobStream* output);

HRESULT InitTileRenderTarget(ITileEncoder* encoder, IStream* encoded, const LONG pixelSize[2],
                             const double resolution[2], ITileEncoderOptions* options);

void EmptyStream(IStream* stream);

// The clip mask on the tile's pixel grid: band 0 at (x, y) holds the 16-bit integer 1 inside the
// clip geometry and no value outside (QueryRow gives -1 there). The grid is the tile geometry's envelope in cells of
// `resolution` map units, in the tile geometry's spatial reference; `grow` widens the envelope by
// that much on every side (LERC samples sit on the pixel corners, half a cell out).
HRESULT ComputeClipMask(IGeometry* tileGeometry, IGeometry* clipGeometry, double resolution, LONG width,
                        LONG height, IPixelBlock** mask, double grow = 0);
// QueryRow's value outside the clip geometry.
constexpr SHORT kMaskOutside = -1;
// Reads the mask: true for the 16-bit integer 1.
bool MaskInside(IPixelBlock* mask, LONG x, LONG y);

// The output side of one call: empties the output at the start and leaves it empty after a
// failure. An output that is also an input keeps its bytes until the new tile is whole: the tile
// is written to a stream of its own (Target) and takes the output's place only when Done sees
// success, in a step that either happens whole or leaves the output as it was.
class OutputScope {
 public:
  OutputScope(IMemoryBlobStream* output, IMemoryBlobStream* input1, IMemoryBlobStream* input2 = nullptr);
  // Where the new tile is written (null when the stream of its own could not be made).
  IMemoryBlobStream* Target() const { return aliased_ ? staged_.Get() : output_; }
  HRESULT Done(HRESULT hr);

 private:
  HRESULT MoveStagedIntoOutput();

  IMemoryBlobStream* output_;
  bool aliased_;
  ComPtr<IMemoryBlobStream> staged_;
};

}  // namespace tileimages
