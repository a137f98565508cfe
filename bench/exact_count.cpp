// The exact tile count of a job's polygon, by arithmetic, side by side with the tile-by-tile walk
// through the object model it replaces: a generated polygon of a few thousand vertices with
// holes, about 100 km across, at Web Mercator level 18. Prints both times, both counts and the
// ratio walk / arithmetic; fails (exit 1) when the counts differ.
//
//   bench_exact_count [level]     (18 by default; a coarser level makes the walk quicker)
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench/BenchBuild.h"
#include "bench/BenchSupport.h"
#include "cachejobs/estimates/support/ExactWalk.h"
#include "platform/com/ClassRegistry.h"
#include "tessik/JobEstimates.h"

namespace {

constexpr double kOrigin = 20037508.342787;
constexpr double kRes0 = 156543.03392800014;
constexpr double kScale0 = 591657527.591555;

void AddRing(IPointCollection* pc, std::mt19937& rng, double cx, double cy, double r0, double r1, int n, bool hole) {
  const std::vector<WKSPoint> ring = estimatetest::StarRing(rng, cx, cy, r0, r1, n, hole);
  pc->AddWKSPoints(static_cast<LONG>(ring.size()), ring.data());
}

template <class F>
double Seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int level = argc > 1 ? std::atoi(argv[1]) : 18;
  if (level < 0 || level > 20) return 2;
  // The walk allocates and frees large blocks for every tile; keep them in the heap instead of
  // mapping them anew each time, so the baseline is not slowed by page faults.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ComPtr<ITileCacheInfo> scheme = benchsupport::WebMercatorScheme(21);
  // Around a point in central Europe: an outer ring 90 to 100 km across and six holes.
  const double cx = 1113194.9, cy = 6446275.8;
  std::mt19937 rng(42);
  ComPtr<IPointCollection> pc;
  CreateObject(kPolygonClass, &pc);
  AddRing(pc.Get(), rng, cx, cy, 45000, 50000, 3000, false);
  for (int i = 0; i < 6; ++i) {
    const double a = i * M_PI / 3;
    AddRing(pc.Get(), rng, cx + 25000 * std::cos(a), cy + 25000 * std::sin(a), 4000, 8000, 150, true);
  }
  ComPtr<IGeometry> area = pc.As<IGeometry>();
  ComPtr<IEnvelope> extent;
  CreateObject(kEnvelopeClass, &extent);
  extent->PutCoords(cx - 60000.3, cy - 60000.7, cx + 60000.1, cy + 60000.9);
  const double scale = kScale0 / std::ldexp(1.0, level);
  BaseArray<double> scales;
  scales.Add(scale);

  LONGLONG arithmetic = -1, walked = -2;
  HRESULT hrA = S_OK, hrW = S_OK;
  // The arithmetic is quick: take the best of a few runs.
  double tA = 1e9;
  for (int i = 0; i < 5; ++i)
    tA = std::min(tA, Seconds([&] { hrA = CacheUtils::EstimateJobTiles(scheme.Get(), extent.Get(), area.Get(), scales, 1, true, &arithmetic); }));
  const double tW = Seconds([&] { hrW = estimatetest::ReferenceExactCount(scheme.Get(), extent.Get(), area.Get(), {scale}, &walked); });

  PrintBuild();
  std::printf("exact tile count, Web Mercator level %d, polygon of %d vertices with 6 holes, ~100 km across\n", level,
              3001 + 6 * 151);
  std::printf("  arithmetic  %12.6f s   %lld tiles  (0x%08x)\n", tA, static_cast<long long>(arithmetic), static_cast<unsigned>(hrA));
  std::printf("  tile walk   %12.6f s   %lld tiles  (0x%08x)\n", tW, static_cast<long long>(walked), static_cast<unsigned>(hrW));
  std::printf("  ratio walk / arithmetic: %.0f\n", tW / tA);
  if (FAILED(hrA) || FAILED(hrW) || arithmetic != walked) {
    std::printf("FAILED: the counts differ\n");
    return 1;
  }
  return 0;
}
