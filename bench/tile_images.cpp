// Tile clipping, merging and recompression against the bare codec work on the same tiles: the
// decodes each call needs and the encode of the same result pixels, with the same coders and
// settings, into memory. Prints each call's time, the bare time and their ratio. Run with an iteration count to change
// the default of 5 repetitions.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "tessik/ImageDataSinks.h"
#include "tessik/TileImages.h"

namespace {

constexpr int kSize = 256;
constexpr int kTiles = 16;

class VectorSink final : public ImageIODataAccess {
 public:
  bool Write(const void* p, ULONG n) override {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return true;
  }
  bool Flush() override { return true; }
  std::vector<uint8_t> bytes;
};

uint32_t Rng(uint32_t* s) {
  *s ^= *s << 13;
  *s ^= *s >> 17;
  *s ^= *s << 5;
  return *s;
}

// A map-like tile: shaded land, water, roads, a few labels' worth of sharp detail, and for
// overlays a transparent background.
void Draw(int seed, bool overlay, QzBitmap* b) {
  b->Create(kSize, kSize, 32);
  uint32_t s = 0x9E3779B9u * (seed + 1);
  uint32_t* px = b->GetPixels();
  const double fx = 0.02 + (seed % 5) * 0.004, fy = 0.017 + (seed % 3) * 0.005;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double h = std::sin(x * fx + seed) * std::cos(y * fy - seed) + 0.3 * std::sin((x + y) * 0.05);
      uint32_t c;
      if (overlay) {
        c = 0;
      } else if (h < -0.6) {
        c = 0xFF000000u | 0x9CC0F9u;  // water
      } else {
        int shade = 180 + static_cast<int>(h * 40) + static_cast<int>(Rng(&s) % 6);
        shade = std::clamp(shade, 0, 255);
        c = 0xFF000000u | uint32_t(shade - 10) << 16 | uint32_t(shade) << 8 | uint32_t(shade - 40 < 0 ? 0 : shade - 40);
      }
      px[y * kSize + x] = c;
    }
  }
  for (int r = 0; r < 6; ++r) {  // roads
    int y0 = static_cast<int>(Rng(&s) % kSize), y1 = static_cast<int>(Rng(&s) % kSize);
    uint32_t colour = r % 2 ? 0xFFFFFFFFu : 0xFFF7C46Bu;
    for (int x = 0; x < kSize; ++x) {
      int yc = y0 + (y1 - y0) * x / kSize;
      for (int w = -2; w <= 2; ++w) {
        int y = yc + w;
        if (y >= 0 && y < kSize) px[y * kSize + x] = std::abs(w) == 2 ? 0xFF808080u : colour;
      }
    }
  }
  for (int t = 0; t < 40; ++t) {  // label-like specks
    int x0 = static_cast<int>(Rng(&s) % (kSize - 8)), y0 = static_cast<int>(Rng(&s) % (kSize - 8));
    for (int k = 0; k < 20; ++k) px[(y0 + Rng(&s) % 8) * kSize + x0 + Rng(&s) % 8] = 0xFF202020u;
  }
}

ComPtr<IMemoryBlobStream> EncodeTile(QzBitmap* b, bool jpeg) {
  VectorSink sink;
  if (jpeg) {
    JpgIO j(-1, 0, 0);
    j.SetQuality(100);
    j.SetSurface(b);
    j.Save(&sink);
  } else {
    PngIO p(0, 128);
    p.SetImageMode(24);
    p.SetTrueAlpha(true);
    p.SetSurface(b);
    p.Save(&sink);
  }
  ComPtr<IMemoryBlobStream2> s;
  CreateObject(CLSID_MemoryBlobStream, &s);
  s->ImportMemory(sink.bytes.data(), static_cast<ULONG>(sink.bytes.size()));
  return ComPtr<IMemoryBlobStream>(s.Get());
}

// Bare work: decode one tile with the given coder into a bitmap.
void BareDecode(IMemoryBlobStream* s, bool jpeg, bool keepAlpha, QzBitmap* out) {
  BYTE* data;
  ULONG size;
  s->get_Memory(&data, &size);
  InMemoryIODataAccess src(data, size);
  if (jpeg) {
    JpgIO j(-1, 0, 0);
    j.SetSurface(out);
    j.Load(&src);
  } else {
    PngIO p(0, 128);
    p.SetPreserveAlpha(keepAlpha);
    p.SetSurface(out);
    p.Load(&src);
  }
}

void BareEncode(QzBitmap* b, bool jpeg, long quality, bool trueAlpha) {
  VectorSink sink;
  if (jpeg) {
    JpgIO j(-1, 0, 0);
    j.SetQuality(quality);
    j.SetSurface(b);
    j.Save(&sink);
  } else {
    PngIO p(0, 128);
    p.SetImageMode(24);
    p.SetTrueAlpha(trueAlpha);
    p.SetSurface(b);
    p.Save(&sink);
  }
}

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Input {
  std::vector<ComPtr<IMemoryBlobStream>>* tiles;
  int offset;  // tile i uses tiles[(i + offset) % kTiles]
  bool jpeg;
  bool keepAlpha;
};

struct Pair {
  const char* name;
  std::function<void(int)> call;  // one tile
  std::vector<Input> inputs;      // what the call decodes
  bool jpegOut;                   // and how it encodes
  long quality;
  // The call's result for each tile, decoded once: the bare encode writes the same pixels.
  std::vector<std::unique_ptr<QzBitmap>> results;
};

void PrepareResults(Pair* p, IMemoryBlobStream* out) {
  for (int i = 0; i < kTiles; ++i) {
    p->call(i);
    BYTE* data;
    ULONG size;
    out->get_Memory(&data, &size);
    auto b = std::make_unique<QzBitmap>();
    const bool png = size > 4 && data[0] == 0x89;
    BareDecode(out, !png, true, b.get());
    p->results.push_back(std::move(b));
  }
}

void Bare(const Pair& p, int i) {
  for (const Input& in : p.inputs) {
    QzBitmap b;
    BareDecode((*in.tiles)[(i + in.offset) % kTiles], in.jpeg, in.keepAlpha, &b);
  }
  BareEncode(p.results[i].get(), p.jpegOut, p.quality, true);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<ComPtr<IMemoryBlobStream>> jpegs, pngs, overlays;
  for (int i = 0; i < kTiles; ++i) {
    QzBitmap b;
    Draw(i, false, &b);
    jpegs.push_back(EncodeTile(&b, true));
    pngs.push_back(EncodeTile(&b, false));
    QzBitmap o;
    Draw(i + 100, true, &o);
    overlays.push_back(EncodeTile(&o, false));
  }
  ComPtr<IEnvelope> tileEnvelope;
  CreateObject(kEnvelopeClass, &tileEnvelope);
  tileEnvelope->PutCoords(0, 0, kSize, kSize);
  ComPtr<IGeometry> tileGeometry(tileEnvelope.Get());
  ComPtr<IPointCollection> clipPoints;
  CreateObject(kPolygonClass, &clipPoints);
  std::vector<WKSPoint> ring;
  for (int k = 0; k < 24; ++k) {
    double a = k * 2 * M_PI / 24, r = 90 + 40 * std::sin(3 * a);
    ring.push_back({128 + r * std::cos(a), 128 + r * std::sin(a)});
  }
  ring.push_back(ring.front());
  clipPoints->AddWKSPoints(static_cast<LONG>(ring.size()), ring.data());
  ComPtr<IGeometry> clip = clipPoints.As<IGeometry>();
  ComPtr<IMemoryBlobStream> out;
  CreateObject(CLSID_MemoryBlobStream, &out);

  const kovoCacheExporterMode mode{};
  std::vector<Pair> pairs;
  pairs.push_back({"RecompressTile JPEG q75", [&](int i) { CacheUtils::RecompressTile(jpegs[i], out, 75); },
                   {{&jpegs, 0, true, false}}, true, 75, {}});
  pairs.push_back({"MergeTile JPEG",
                   [&](int i) { CacheUtils::MergeTile(jpegs[i], jpegs[(i + 1) % kTiles], out, u"JPEG", u"JPEG", true); },
                   {{&jpegs, 0, true, false}, {&jpegs, 1, true, false}}, true, 100, {}});
  pairs.push_back({"MergeTile PNG32",
                   [&](int i) { CacheUtils::MergeTile(pngs[i], overlays[i], out, u"PNG32", u"PNG32", true); },
                   {{&pngs, 0, false, true}, {&overlays, 0, false, true}}, false, 0, {}});
  pairs.push_back({"ClipTile JPEG, no base",
                   [&](int i) { CacheUtils::ClipTile(jpegs[i], out, tileGeometry, clip, 1.0, u"JPEG", mode, false); },
                   {{&jpegs, 0, true, false}}, true, 100, {}});
  pairs.push_back({"ClipTile PNG32, no base",
                   [&](int i) { CacheUtils::ClipTile(pngs[i], out, tileGeometry, clip, 1.0, u"PNG32", mode, false); },
                   {{&pngs, 0, false, true}}, false, 0, {}});
  pairs.push_back({"ClipTile MIXED, PNG base",
                   [&](int i) { CacheUtils::ClipTile(jpegs[i], overlays[i], out, tileGeometry, clip, 1.0, u"MIXED", mode); },
                   {{&jpegs, 0, true, false}, {&overlays, 0, false, true}}, false, 0, {}});
  for (Pair& p : pairs) PrepareResults(&p, out);

  std::printf("%d tiles of %dx%d, best of %d runs\n", kTiles, kSize, kSize, reps);
  std::printf("%-28s %12s %12s %8s\n", "call", "call ms", "bare ms", "ratio");
  for (const Pair& p : pairs) {
    double best = 1e30, bestBare = 1e30;
    for (int r = 0; r < reps; ++r) {
      best = std::min(best, Seconds([&] { for (int i = 0; i < kTiles; ++i) p.call(i); }));
      bestBare = std::min(bestBare, Seconds([&] { for (int i = 0; i < kTiles; ++i) Bare(p, i); }));
    }
    std::printf("%-28s %12.2f %12.2f %8.3f\n", p.name, best * 1e3, bestBare * 1e3, best / bestBare);
  }
  return 0;
}
