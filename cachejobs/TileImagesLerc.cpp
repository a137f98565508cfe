// LERC tile merging and clipping.
#include <cstring>
#include <type_traits>

#include "cachejobs/TileImagesInternal.h"
#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/LercCodec.h"
#include "platform/pixelkit/BitMask.h"
#include "tessik/TileImages.h"

namespace tileimages {

namespace {

// Decodes the stream's whole content, in place, into the block.
HRESULT ReadLercTile(ILercCodec* codec, IMemoryBlobStream* stream, IPixelBlock* block) {
  Block bytes;
  HRESULT hr = GetBlock(stream, &bytes);
  if (FAILED(hr)) return hr;
  // The array holds the stream while it lies over the stream's memory.
  SAFEARRAY* blob = SafeArrayCreateVectorOnMemory(VT_UI1, 0, bytes.size, bytes.data, stream);
  if (!blob) return E_FAIL;
  hr = codec->Decode(blob, block);
  SafeArrayDestroy(blob);
  return hr;
}

HRESULT WriteLercTile(ILercCodec* codec, IPixelBlock* block, double maxError, IMemoryBlobStream* output) {
  if (!output) return E_OUTOFMEMORY;  // the output scope could not stage the tile
  SAFEARRAY* blob = nullptr;
  HRESULT hr = codec->Encode(block, maxError, &blob);
  if (FAILED(hr)) return hr;
  EmptyStream(output);
  const ULONG size = blob->rgsabound[0].cElements;
  ULONG written = 0;
  hr = output->Write(blob->pvData, size, &written);
  SafeArrayDestroy(blob);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

// A block's samples through its band-0 sample array, and its validity bits through a view mask.
struct Samples {
  Variant array;
  BitMask mask;
  uint8_t* data = nullptr;

  HRESULT Take(IPixelBlock* block) {
    HRESULT hr = block->get_SampleArray(0, &array);
    if (FAILED(hr)) return hr;
    data = static_cast<uint8_t*>(array.parray->pvData);
    // A view, not a copy: bits set through it reach the block and so the encoder.
    mask = BitMask(block, 0);
    return mask.Bits() ? S_OK : E_UNEXPECTED;
  }
};

// BitMask's bit layout, inline for the sample loops (the mask's members are calls into the library).
constexpr BYTE BitAt(size_t k) { return static_cast<BYTE>(0x80u >> (k & 7)); }
bool BitOf(const BYTE* bits, size_t k) { return (bits[k >> 3] & BitAt(k)) != 0; }

// The output holds the lower samples, and the upper ones where `take` has its bit set, each with
// its validity. Whole bytes of `take` are handled at once. The merge takes the upper tile where it
// is valid; the clip takes the tile inside the clip mask.
template <size_t S>
void Overlay(const Samples& lower, const Samples& upper, const BYTE* take, Samples& out, size_t n) {
  const BYTE* lowerBits = lower.mask.Bits();
  const BYTE* upperBits = upper.mask.Bits();
  BYTE* outBits = out.mask.Bits();
  const size_t bytes = (n + 7) >> 3;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned b = take[i];
    outBits[i] = static_cast<BYTE>((upperBits[i] & b) | (lowerBits[i] & ~b));
    const size_t k0 = i * 8;
    if ((b == 0 || b == 0xFF) && k0 + 8 <= n) {
      const uint8_t* from = b ? upper.data : lower.data;
      std::memcpy(out.data + k0 * S, from + k0 * S, 8 * S);
      continue;
    }
    for (size_t k = k0; k < k0 + 8 && k < n; ++k) {
      std::memcpy(out.data + k * S, (BitOf(take, k) ? upper.data : lower.data) + k * S, S);
    }
  }
}

// One call: the codec and three blocks of (width + 1) × (height + 1) samples, the first two
// read from the inputs (an empty second input leaves its block as made: zeros, none valid), and
// the samples and masks of all three.
struct LercCall {
  ComPtr<ILercCodec> codec;
  ComPtr<IPixelBlock> blocks[3];
  Samples samples[3];
  LONG sampleBytes = 0;

  HRESULT Read(IMemoryBlobStream* first, IMemoryBlobStream* second, LONG width, LONG height, rstPixelType type) {
    if (width < 1 || height < 1 || width == 0x7FFFFFFF || height == 0x7FFFFFFF) return E_INVALIDARG;
    HRESULT hr = CreateObject(CLSID_LercCodec, &codec);
    for (auto& block : blocks) {
      if (SUCCEEDED(hr)) hr = CreateObject(CLSID_PixelBlock, &block);
      if (SUCCEEDED(hr)) hr = block->Init(1, width + 1, height + 1, type);
    }
    if (SUCCEEDED(hr)) hr = blocks[2]->put_NoDataAsValue(VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = ReadLercTile(codec, first, blocks[0]);
    ULONG secondSize = 0;
    if (SUCCEEDED(hr)) hr = second->get_Size(&secondSize);
    if (SUCCEEDED(hr) && secondSize != 0) hr = ReadLercTile(codec, second, blocks[1]);
    for (int i = 0; i < 3 && SUCCEEDED(hr); ++i) hr = samples[i].Take(blocks[i]);
    if (SUCCEEDED(hr)) hr = blocks[0]->get_BytesPerSample(&sampleBytes);
    return hr;
  }
  size_t Count() const {
    return static_cast<size_t>(samples[0].mask.GetWidth()) * static_cast<size_t>(samples[0].mask.GetHeight());
  }
  HRESULT Write(double maxError, IMemoryBlobStream* output) {
    return WriteLercTile(codec, blocks[2], maxError, output);
  }
};

template <class F>
void BySampleSize(LONG bytes, F&& f) {
  switch (bytes) {
    case 1: f(std::integral_constant<size_t, 1>{}); break;
    case 2: f(std::integral_constant<size_t, 2>{}); break;
    case 4: f(std::integral_constant<size_t, 4>{}); break;
    default: f(std::integral_constant<size_t, 8>{}); break;
  }
}

}  // namespace

}  // namespace tileimages

using namespace tileimages;

namespace CacheUtils {

HRESULT MergeLERCTile(IMemoryBlobStream* first, IMemoryBlobStream* second, IMemoryBlobStream* output,
                      const OLECHAR* inputFormat, const OLECHAR* outputFormat, bool secondOnTop, LONG width,
                      LONG height, rstPixelType pixelType, double maxError) {
  if (!inputFormat || !outputFormat || !EqualsNoCase(inputFormat, outputFormat)) return E_FAIL;
  if (!first || !second || !output) return E_POINTER;
  OutputScope scope(output, first, second);
  LercCall call;
  HRESULT hr = call.Read(first, second, width, height, pixelType);
  if (FAILED(hr)) return scope.Done(hr);
  const Samples& upper = secondOnTop ? call.samples[1] : call.samples[0];
  const Samples& lower = secondOnTop ? call.samples[0] : call.samples[1];
  BySampleSize(call.sampleBytes, [&](auto size) {
    Overlay<decltype(size)::value>(lower, upper, upper.mask.Bits(), call.samples[2], call.Count());
  });
  return scope.Done(call.Write(maxError, scope.Target()));
}

HRESULT ClipLERCTile(IMemoryBlobStream* tile, IMemoryBlobStream* baseTile, IMemoryBlobStream* output,
                     IGeometry* tileGeometry, IGeometry* clipGeometry, double resolution, LONG width, LONG height,
                     rstPixelType pixelType, double maxError, kovoCacheExporterMode) {
  if (!tile || !baseTile || !output || !tileGeometry || !clipGeometry) return E_POINTER;
  OutputScope scope(output, tile, baseTile);
  LercCall call;
  HRESULT hr = call.Read(tile, baseTile, width, height, pixelType);
  if (FAILED(hr)) return scope.Done(hr);
  const LONG w = call.samples[0].mask.GetWidth(), h = call.samples[0].mask.GetHeight();
  ComPtr<IPixelBlock> mask;
  if (FAILED(hr = ComputeClipMask(tileGeometry, clipGeometry, resolution, w, h, &mask, resolution * 0.5))) {
    return scope.Done(hr);
  }
  // The mask holds 1 inside and no value outside: its validity is the inside.
  const BitMask inside(mask, 0);
  if (!inside.Bits()) return scope.Done(E_UNEXPECTED);
  BySampleSize(call.sampleBytes, [&](auto size) {
    Overlay<decltype(size)::value>(call.samples[1], call.samples[0], inside.Bits(), call.samples[2], call.Count());
  });
  return scope.Done(call.Write(maxError, scope.Target()));
}

}  // namespace CacheUtils
