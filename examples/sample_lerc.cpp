// The sample host's LERC tiles: two 256-pixel elevation tiles (257 × 257 float samples) made
// through a pixel block and the LERC codec, the second with a lake without data; merged with the
// second on top (the first shows through the lake) and clipped to a diamond over the first.
// Writes merged.lerc and clipped.lerc into <cache folder>/lerc and prints their valid samples.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/LercCodec.h"
#include "tessik/BitMask.h"
#include "tessik/TileImages.h"

int WriteSampleLercTiles(const std::string& cacheDir);

namespace {

constexpr LONG kPixels = 256;
constexpr double kTolerance = 0.01;  // metres

ComPtr<IPixelBlock> NewBlock() {
  ComPtr<IPixelBlock> block;
  if (FAILED(CreateObject(CLSID_PixelBlock, &block)) || FAILED(block->Init(1, kPixels + 1, kPixels + 1, PT_FLOAT))) {
    return nullptr;
  }
  return block;
}

// Hills of a few hundred metres; with a lake, its samples have no data.
ComPtr<IMemoryBlobStream> ElevationTile(ILercCodec* codec, double phase, bool lake) {
  ComPtr<IPixelBlock> block = NewBlock();
  if (!block) return nullptr;
  Variant samples;
  block->get_SampleArray(0, &samples);
  auto* z = static_cast<float*>(samples.parray->pvData);
  BitMask valid(block, 0);  // a view: what it marks valid, the block's samples are
  for (LONG row = 0; row <= kPixels; ++row) {
    for (LONG column = 0; column <= kPixels; ++column) {
      const long long k = static_cast<long long>(row) * (kPixels + 1) + column;
      z[k] = static_cast<float>(900 + 300 * std::sin(column * 0.02 + phase) * std::cos(row * 0.017));
      const LONG dx = column - 128, dy = row - 100;
      if (!lake || dx * dx + dy * dy > 40 * 40) valid.SetValid(k);
    }
  }
  SAFEARRAY* blob = nullptr;
  if (FAILED(codec->Encode(block, kTolerance, &blob))) return nullptr;
  ComPtr<IMemoryBlobStream> stream;
  CreateObject(CLSID_MemoryBlobStream, &stream);
  stream->Write(blob->pvData, blob->rgsabound[0].cElements, nullptr);
  SafeArrayDestroy(blob);
  return stream;
}

LONG ValidSamples(ILercCodec* codec, IMemoryBlobStream* tile) {
  ComPtr<IPixelBlock> block = NewBlock();
  VARIANT bytes;
  if (!block || FAILED(tile->ExportToVariant(&bytes))) return -1;
  const HRESULT hr = codec->Decode(bytes.parray, block);
  VariantClear(&bytes);
  return SUCCEEDED(hr) ? BitMask(block, 0).CountValidBits() : -1;
}

}  // namespace

int WriteSampleLercTiles(const std::string& cacheDir) {
  FileSystemPath folder(String::FromUtf8(cacheDir.c_str()));
  folder.Append(u"lerc");
  if (!File::CreateDirectories(folder.c_str())) {
    std::fprintf(stderr, "cannot create %s\n", folder.ToUtf8().c_str());
    return 1;
  }
  ComPtr<ILercCodec> codec;
  CreateObject(CLSID_LercCodec, &codec);
  ComPtr<IMemoryBlobStream> first = ElevationTile(codec, 0.0, false), second = ElevationTile(codec, 1.0, true);
  if (!first || !second) {
    std::fprintf(stderr, "cannot encode the LERC tiles\n");
    return 1;
  }
  ComPtr<IMemoryBlobStream> merged, clipped;
  CreateObject(CLSID_MemoryBlobStream, &merged);
  CreateObject(CLSID_MemoryBlobStream, &clipped);
  HRESULT hr = CacheUtils::MergeLERCTile(first, second, merged, u"LERC", u"LERC", true, kPixels, kPixels, PT_FLOAT,
                                         kTolerance);
  // The tile covers (0, 0)-(256, 256) in map units of one pixel; the diamond touches its edges.
  ComPtr<IEnvelope> tileArea;
  CreateObject(kEnvelopeClass, &tileArea);
  tileArea->PutCoords(0, 0, kPixels, kPixels);
  ComPtr<IPointCollection> diamond;
  CreateObject(kPolygonClass, &diamond);
  const WKSPoint corners[] = {{128, 0}, {256, 128}, {128, 256}, {0, 128}, {128, 0}};
  diamond->AddWKSPoints(5, corners);
  ComPtr<IMemoryBlobStream> none;
  CreateObject(CLSID_MemoryBlobStream, &none);
  if (SUCCEEDED(hr)) {
    hr = CacheUtils::ClipLERCTile(first, none, clipped, ComPtr<IGeometry>(tileArea.Get()),
                                  diamond.As<IGeometry>(), 1.0, kPixels, kPixels, PT_FLOAT, kTolerance,
                                  kovoCacheExporterMode{});
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "LERC merge or clip failed: 0x%08x\n", static_cast<unsigned>(hr));
    return 1;
  }
  std::printf("\nLERC tiles (%d x %d samples, tolerance %g m)\n", kPixels + 1, kPixels + 1, kTolerance);
  const struct {
    const char16_t* name;
    IMemoryBlobStream* tile;
  } outputs[] = {{u"second (with a lake)", second}, {u"merged.lerc", merged}, {u"clipped.lerc", clipped}};
  for (const auto& o : outputs) {
    ULONG size = 0;
    o.tile->get_Size(&size);
    std::printf("  %-22s %7u bytes, %6d valid samples\n", String(o.name).ToUtf8().c_str(), size,
                ValidSamples(codec, o.tile));
  }
  for (const auto& o : {std::pair{u"merged.lerc", merged.Get()}, std::pair{u"clipped.lerc", clipped.Get()}}) {
    FileSystemPath file(folder.GetPath());
    file.Append(o.first);
    BString path(file.GetPath());
    if (FAILED(o.second->SaveToFile(path))) {
      std::fprintf(stderr, "cannot write %s\n", file.ToUtf8().c_str());
      return 1;
    }
    std::printf("  wrote %s\n", file.ToUtf8().c_str());
  }
  return 0;
}
