#pragma once
// Small generated tiles for the tile image tests.
#include <cstdint>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/model/stream/Stream.h"

namespace tilefixtures {

enum class Kind { Png32, Png24, Png8, Jpeg };

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> words;  // 0xAARRGGBB
  uint32_t at(int x, int y) const { return words[static_cast<size_t>(y) * width + x]; }
};

Pixels Solid(int width, int height, uint32_t word);
// Encodes pixels as a tile; `key` is the encoder's colour key (COLORREF).
ComPtr<IMemoryBlobStream> Encode(const Pixels& p, Kind kind, uint32_t key = 0xFDFDFD);
ComPtr<IMemoryBlobStream> StreamOf(const std::vector<uint8_t>& bytes);
// Opaque pixels that hardly compress.
Pixels Noise(int width, int height);
// A stream over `memory` (filled with the tile's bytes) that cannot grow beyond them, so writing
// a larger tile into it fails.
ComPtr<IMemoryBlobStream> FixedCopy(IMemoryBlobStream* tile, std::vector<uint8_t>& memory);
std::vector<uint8_t> BytesOf(IMemoryBlobStream* s);
// Decodes a tile (PNG or JPEG by its first bytes), keeping the PNG's alpha.
bool Decode(IMemoryBlobStream* s, Pixels* out);
bool IsPngBytes(IMemoryBlobStream* s);
// The colour type byte of a PNG's header chunk, -1 for anything else.
int PngColorType(IMemoryBlobStream* s);
bool IsJpegBytes(IMemoryBlobStream* s);
int MaxChannelDiff(uint32_t a, uint32_t b);

}  // namespace tilefixtures
