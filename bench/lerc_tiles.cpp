// LERC tile merging and clipping against the bare liblerc work on the same tiles: the decodes each
// call needs (blob info and decode with a mask) and one encode of the very samples the call
// writes, with the same tolerance, into memory. 257 × 257 float samples of generated elevation,
// with and without no-data areas. Prints each call's time, the bare time and their ratio.
// Arguments: a repetition count (default 5) and a text that picks the calls whose names hold it.
#include <Lerc_c_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchBuild.h"
#include "bench/BenchSupport.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/geometry/Geometry.h"
#include "tessik/TileImages.h"

namespace {

constexpr int kPixels = 256;
constexpr int kSide = kPixels + 1;
constexpr size_t kCount = static_cast<size_t>(kSide) * kSide;
constexpr int kTiles = 16;
constexpr double kTolerance = 0.01;  // a centimetre of elevation
constexpr unsigned kFloat = 6;

struct Surface {
  std::vector<float> samples;
  std::vector<uint8_t> valid;  // 1 valid, one byte per sample
};

uint32_t Rng(uint32_t* s) {
  *s ^= *s << 13;
  *s ^= *s >> 17;
  *s ^= *s << 5;
  return *s;
}

// Hills and valleys of a few hundred metres with fine noise; with holes, a lake and a strip
// along one edge have no data.
Surface Elevation(int seed, bool holes) {
  Surface s;
  s.samples.resize(kCount);
  s.valid.assign(kCount, 1);
  uint32_t r = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
  const double fx = 0.011 + (seed % 5) * 0.003, fy = 0.013 + (seed % 3) * 0.004;
  const int lakeX = 40 + seed * 11 % 170, lakeY = 60 + seed * 7 % 130;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const size_t k = static_cast<size_t>(y) * kSide + x;
      const double h = 800 + 250 * std::sin(x * fx + seed) * std::cos(y * fy - seed) +
                       60 * std::sin((x + 2 * y) * 0.045) + (Rng(&r) % 1000) * 0.002;
      s.samples[k] = static_cast<float>(h);
      if (holes) {
        const int dx = x - lakeX, dy = y - lakeY;
        if (dx * dx + 2 * dy * dy < 1600 || y > kSide - 20 - seed % 8) s.valid[k] = 0;
      }
    }
  }
  return s;
}

bool AllValid(const std::vector<uint8_t>& valid) {
  return std::all_of(valid.begin(), valid.end(), [](uint8_t v) { return v != 0; });
}

// One call into a buffer large enough, kept from call to call, as the codec object does; the
// blob is copied out once.
std::vector<uint8_t> BareEncode(const Surface& s) {
  const bool all = AllValid(s.valid);
  static std::vector<uint8_t> buffer(kCount * 4 + kCount / 2 + 4096);
  unsigned written = 0;
  if (lerc_encode(s.samples.data(), kFloat, 1, kSide, kSide, 1, all ? 0 : 1, all ? nullptr : s.valid.data(), kTolerance,
                  buffer.data(), static_cast<unsigned>(buffer.size()), &written) != 0) {
    std::fprintf(stderr, "bare encode failed\n");
    std::exit(1);
  }
  return std::vector<uint8_t>(buffer.data(), buffer.data() + written);
}

bool BareDecode(const std::vector<uint8_t>& blob, Surface* out) {
  unsigned info[11] = {};
  double range[3] = {};
  if (lerc_getBlobInfo(blob.data(), static_cast<unsigned>(blob.size()), info, range, 11, 3) != 0) return false;
  out->samples.resize(kCount);
  out->valid.resize(kCount);
  return lerc_decode(blob.data(), static_cast<unsigned>(blob.size()), 1, out->valid.data(), 1, kSide, kSide, 1, kFloat,
                     out->samples.data()) == 0;
}

using benchsupport::BytesOf;
using benchsupport::Seconds;
using benchsupport::StreamOf;

struct Inputs {
  std::vector<std::vector<uint8_t>> blobs;  // liblerc's encodes of the surfaces
  std::vector<Surface> surfaces;            // what a decode gives back
  std::vector<ComPtr<IMemoryBlobStream>> streams;
};

Inputs MakeInputs(bool holes, int seedBase) {
  Inputs in;
  for (int i = 0; i < kTiles; ++i) {
    in.blobs.push_back(BareEncode(Elevation(seedBase + i, holes)));
    Surface decoded;
    BareDecode(in.blobs.back(), &decoded);
    in.surfaces.push_back(std::move(decoded));
    in.streams.push_back(StreamOf(in.blobs.back()));
  }
  return in;
}

struct Pair {
  const char* name;
  std::function<HRESULT(int)> call;  // one tile
  const Inputs* first;
  const Inputs* second;
  std::vector<Surface> results;  // the samples each call encodes
};

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* only = argc > 2 ? argv[2] : nullptr;
  const Inputs plainA = MakeInputs(false, 0), plainB = MakeInputs(false, 100);
  const Inputs holesA = MakeInputs(true, 200), holesB = MakeInputs(true, 300);

  ComPtr<IGeometry> tileGeometry = benchsupport::TileGeometry(kPixels);
  ComPtr<IGeometry> clip = benchsupport::ClipArea();
  ComPtr<IMemoryBlobStream> out;
  CreateObject(CLSID_MemoryBlobStream, &out);
  const kovoCacheExporterMode mode{};

  // Which samples the clip takes from the tile: a clip of an all-valid constant tile over an
  // empty base is valid exactly there.
  std::vector<uint8_t> inside(kCount, 0);
  {
    Surface one{std::vector<float>(kCount, 1.0f), std::vector<uint8_t>(kCount, 1)};
    auto probe = StreamOf(BareEncode(one));
    Surface got;
    if (FAILED(CacheUtils::ClipLERCTile(probe, StreamOf({}), out, tileGeometry, clip, 1.0, kPixels, kPixels, PT_FLOAT,
                                        kTolerance, mode)) ||
        !BareDecode(BytesOf(out), &got)) {
      std::fprintf(stderr, "clip probe failed\n");
      return 1;
    }
    inside = got.valid;
  }

  auto merge = [&](const Inputs& a, const Inputs& b) {
    return [&a, &b, &out](int i) {
      return CacheUtils::MergeLERCTile(a.streams[i], b.streams[i], out, u"LERC", u"LERC", true, kPixels, kPixels,
                                       PT_FLOAT, kTolerance);
    };
  };
  auto clipCall = [&](const Inputs& a, const Inputs& b) {
    return [&a, &b, &out, &tileGeometry, &clip, mode](int i) {
      return CacheUtils::ClipLERCTile(a.streams[i], b.streams[i], out, tileGeometry, clip, 1.0, kPixels, kPixels,
                                      PT_FLOAT, kTolerance, mode);
    };
  };
  std::vector<Pair> pairs;
  pairs.push_back({"MergeLERCTile, no no-data", merge(plainA, plainB), &plainA, &plainB, {}});
  pairs.push_back({"MergeLERCTile, no-data areas", merge(holesA, holesB), &holesA, &holesB, {}});
  pairs.push_back({"ClipLERCTile, no no-data", clipCall(plainA, plainB), &plainA, &plainB, {}});
  pairs.push_back({"ClipLERCTile, no-data areas", clipCall(holesA, holesB), &holesA, &holesB, {}});
  if (only) {
    std::erase_if(pairs, [only](const Pair& p) { return std::strstr(p.name, only) == nullptr; });
  }

  // The samples each call encodes, from the decoded inputs by the calls' own rules.
  for (Pair& p : pairs) {
    const bool isMerge = std::strstr(p.name, "Merge") != nullptr;
    for (int i = 0; i < kTiles; ++i) {
      const Surface& a = p.first->surfaces[i];
      const Surface& b = p.second->surfaces[i];
      Surface r{std::vector<float>(kCount), std::vector<uint8_t>(kCount)};
      for (size_t k = 0; k < kCount; ++k) {
        const Surface& from = isMerge ? (b.valid[k] ? b : a) : (inside[k] ? a : b);
        r.samples[k] = from.samples[k];
        r.valid[k] = from.valid[k];
      }
      if (FAILED(p.call(i))) {
        std::fprintf(stderr, "%s: tile %d failed\n", p.name, i);
        return 1;
      }
      Surface written;
      if (!BareDecode(BytesOf(out), &written) || written.valid != r.valid) {
        std::fprintf(stderr, "%s: tile %d is not the expected tile\n", p.name, i);
        return 1;
      }
      p.results.push_back(std::move(r));
    }
  }

  PrintBuild();
  std::printf("%d tiles of %dx%d float samples, tolerance %g, best of %d runs\n", kTiles, kSide, kSide, kTolerance, reps);
  std::printf("%-32s %10s %10s %8s\n", "call", "call ms", "bare ms", "ratio");
  for (const Pair& p : pairs) {
    double best = 1e30, bestBare = 1e30;
    // The bare decodes reuse their buffers, as the tile functions reuse their blocks' memory.
    Surface a, b;
    for (int r = 0; r < reps; ++r) {
      best = std::min(best, Seconds([&] {
                        for (int i = 0; i < kTiles; ++i) p.call(i);
                      }));
      bestBare = std::min(bestBare, Seconds([&] {
                            for (int i = 0; i < kTiles; ++i) {
                              BareDecode(p.first->blobs[i], &a);
                              BareDecode(p.second->blobs[i], &b);
                              BareEncode(p.results[i]);
                            }
                          }));
    }
    std::printf("%-32s %10.2f %10.2f %8.3f\n", p.name, best * 1e3, bestBare * 1e3, best / bestBare);
  }
  return 0;
}
