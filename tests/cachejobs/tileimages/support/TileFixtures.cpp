/*
 * Makes test tiles and takes results apart again. Pictures are plain arrays of 32-bit words;
 * Encode copies them into a bitmap and runs the JPEG or PNG coder into a blob stream, and Decode
 * goes the other way through a memory source. The remaining helpers build streams from bytes, read
 * format marks from the encoded data and compare colours with a margin. Tests can thus check both
 * the file format and the pixels of an output.
 */
#include "TileFixtures.h"

#include <cstdlib>

#include "platform/com/ClassRegistry.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "tessik/ImageDataSinks.h"

namespace tilefixtures {

Pixels Solid(int width, int height, uint32_t word) {
  Pixels p;
  p.width = width;
  p.height = height;
  p.words.assign(static_cast<size_t>(width) * height, word);
  return p;
}

ComPtr<IMemoryBlobStream> StreamOf(const std::vector<uint8_t>& bytes) {
  ComPtr<IMemoryBlobStream2> s;
  CreateObject(CLSID_MemoryBlobStream, &s);
  s->ImportMemory(bytes.data(), static_cast<ULONG>(bytes.size()));
  return ComPtr<IMemoryBlobStream>(s.Get());
}

Pixels Noise(int width, int height) {
  Pixels p = Solid(width, height, 0);
  // A fixed, non-zero start value gives the same picture on each call; from zero the shifts and
  // XORs below would stay at zero.
  uint32_t x = 2463534242u;
  for (uint32_t& w : p.words) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    w = 0xFF000000u | (x & 0x00FFFFFFu);
  }
  return p;
}

// The stream uses the caller's vector as its memory, so the vector must outlive it and must not be
// resized meanwhile.
ComPtr<IMemoryBlobStream> FixedCopy(IMemoryBlobStream* tile, std::vector<uint8_t>& memory) {
  memory = BytesOf(tile);
  ComPtr<IMemoryBlobStream> s;
  CreateMemoryStreamOnMemory(memory.data(), static_cast<ULONG>(memory.size()), false, &s);
  return s;
}

std::vector<uint8_t> BytesOf(IMemoryBlobStream* s) {
  BYTE* data = nullptr;
  ULONG size = 0;
  s->get_Memory(&data, &size);
  return std::vector<uint8_t>(data, data + size);
}

ComPtr<IMemoryBlobStream> Encode(const Pixels& p, Kind kind, uint32_t key) {
  QzBitmap bitmap;
  bitmap.Create(p.width, p.height, 32);
  std::copy(p.words.begin(), p.words.end(), bitmap.GetPixels());
  ComPtr<IMemoryBlobStream> out;
  CreateObject(CLSID_MemoryBlobStream, &out);
  StreamIODataAccess sink(out);
  ImageIOErrorsEnum rc;
  if (kind == Kind::Jpeg) {
    JpgIO jpg(-1, 0, 0);
    // Top quality keeps colours close enough for the tests' small margins.
    jpg.SetQuality(100);
    jpg.SetSurface(&bitmap);
    jpg.SetColorKeyTransparency(key);
    rc = jpg.Save(&sink);
  } else {
    PngIO png(0, 128);
    png.SetImageMode(kind == Kind::Png8 ? 8 : 24);
    // Png24 and Png32 share mode 24; true alpha is what separates them.
    png.SetTrueAlpha(kind == Kind::Png32);
    png.SetSurface(&bitmap);
    png.SetColorKeyTransparency(key);
    rc = png.Save(&sink);
  }
  // A tile that cannot be made would spoil later checks, so the run ends here.
  if (rc != kImageIOSuccess) std::abort();
  // Encoding leaves the position at the end, so it is set back for readers.
  out->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  return out;
}

bool IsPngBytes(IMemoryBlobStream* s) {
  auto b = BytesOf(s);
  return b.size() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

int PngColorType(IMemoryBlobStream* s) {
  auto b = BytesOf(s);
  // Byte 25 follows the signature (8), chunk length and type (8), width and height (8) and bit
  // depth (1).
  return IsPngBytes(s) && b.size() > 25 ? b[25] : -1;
}

bool IsJpegBytes(IMemoryBlobStream* s) {
  auto b = BytesOf(s);
  return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8;
}

bool Decode(IMemoryBlobStream* s, Pixels* out) {
  auto bytes = BytesOf(s);
  QzBitmap bitmap;
  // Reads from the local copy, which has to live until Load returns.
  InMemoryIODataAccess source(bytes.data(), static_cast<ULONG>(bytes.size()));
  ImageIOErrorsEnum rc;
  if (IsPngBytes(s)) {
    PngIO png(0, 128);
    png.SetPreserveAlpha(true);
    png.SetSurface(&bitmap);
    rc = png.Load(&source);
  } else {
    JpgIO jpg(-1, 0, 0);
    jpg.SetSurface(&bitmap);
    rc = jpg.Load(&source);
  }
  if (rc != kImageIOSuccess) return false;
  out->width = bitmap.GetWidth();
  out->height = bitmap.GetHeight();
  out->words.assign(bitmap.GetPixels(), bitmap.GetPixels() + static_cast<size_t>(out->width) * out->height);
  // JPEG has no transparency: show key-coloured pixels as the plain colours they are.
  if (!IsPngBytes(s)) {
    for (uint32_t& w : out->words) w |= 0xFF000000u;
  }
  return true;
}

// Largest difference over the four bytes, alpha included: 0xFFFF0000 against 0xFFFC0203 gives 3.
int MaxChannelDiff(uint32_t a, uint32_t b) {
  int m = 0;
  for (int i = 0; i < 32; i += 8) {
    int d = std::abs(static_cast<int>((a >> i) & 0xFF) - static_cast<int>((b >> i) & 0xFF));
    if (d > m) m = d;
  }
  return m;
}

}  // namespace tilefixtures
