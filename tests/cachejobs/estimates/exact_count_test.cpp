// The exact count by arithmetic equals the tile-by-tile walk: random polygons with holes, edges on
// tile boundaries, areas touching or leaving the extent, tiles cut by the domain, 512-pixel tiles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cachejobs/estimates/support/ExactWalk.h"
#include "cachejobs/estimates/support/Schemes.h"
#include "tessik/JobEstimates.h"

namespace {

using namespace estimatetest;

constexpr double kY0 = 100000;

// Tiles of `tile` pixels at resolutions 1 and 0.5 from origin (0, 100000). Tile columns 118 to
// 138 straddle a block border, so the extent below covers parts of four blocks.
struct Grid {
  LONG tile = 256;
  ComPtr<ISpatialReference> sr;
  ComPtr<ITileCacheInfo> scheme;
  ComPtr<IEnvelope> extent;
  double unit() const { return tile; }  // a tile's side at resolution 1

  explicit Grid(LONG t = 256, ComPtr<ISpatialReference> reference = nullptr) : tile(t), sr(reference) {
    if (!sr) sr = Reference(3857);
    scheme = Scheme(0, kY0, tile, tile, {{0, 4000, 1.0}, {1, 2000, 0.5}}, sr.Get());
    const double u = unit();
    // Mid-tile edges, so blocks along the border are clipped through tiles.
    extent = Envelope(118.5 * u, kY0 - 138.25 * u, 138.75 * u, kY0 - 118.5 * u);
  }
  WKSPoint Corner(double col, double row) const { return WKSPoint{col * unit(), kY0 - row * unit()}; }
};

void ExpectSameCount(const Grid& s, IGeometry* area, const std::string& what) {
  for (double scale : {4000.0, 2000.0}) {
    LONGLONG want = -1, got = -2;
    ASSERT_EQ(S_OK, ReferenceExactCount(s.scheme.Get(), s.extent.Get(), area, {scale}, &want)) << what;
    auto scales = Scales({scale});
    ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(s.scheme.Get(), s.extent.Get(), area, scales, 1, true, &got)) << what;
    EXPECT_EQ(want, got) << what << " at scale " << scale;
  }
}

TEST(ExactCount, RandomPolygonsWithHoles) {
  std::mt19937 rng(20240611);
  for (LONG tile : {256, 512}) {
    Grid s(tile);
    std::uniform_real_distribution<double> where(110, 146);
    for (int trial = 0; trial < 12; ++trial) {
      const double cx = where(rng) * s.unit(), cy = kY0 - where(rng) * s.unit(), u = s.unit();
      std::vector<std::vector<WKSPoint>> rings{StarRing(rng, cx, cy, 4 * u, 9 * u, 30 + trial * 3, false)};
      if (trial % 2 == 0) rings.push_back(StarRing(rng, cx, cy, 1 * u, 3 * u, 12, true));
      ExpectSameCount(s, Polygon(rings).Get(), "trial " + std::to_string(trial) + " tile " + std::to_string(tile));
    }
  }
}

TEST(ExactCount, EdgesOnTileBoundaries) {
  Grid s;
  auto at = [&](double c, double r) { return s.Corner(c, r); };
  struct Case {
    const char* what;
    std::vector<std::vector<WKSPoint>> rings;
  } cases[] = {
      {"a box on tile borders", {{at(120, 120), at(125, 120), at(125, 130), at(120, 130), at(120, 120)}}},
      {"a diamond through tile corners", {{at(128, 119), at(134, 125), at(128, 131), at(122, 125), at(128, 119)}}},
      {"a box on a block border", {{at(126, 126), at(128, 126), at(128, 128), at(126, 128), at(126, 126)}}},
      {"a frame: box with a box-shaped hole",
       {{at(120, 120), at(136, 120), at(136, 136), at(120, 136), at(120, 120)},
        {at(124, 124), at(124, 132), at(132, 132), at(132, 124), at(124, 124)}}},
      {"a staircase",
       {{at(121, 121), at(125, 121), at(125, 124), at(129, 124), at(129, 128), at(133, 128), at(133, 133),
         at(121, 133), at(121, 121)}}},
  };
  for (const Case& c : cases) ExpectSameCount(s, Polygon(c.rings).Get(), c.what);
}

TEST(ExactCount, AreasTouchingOrLeavingTheExtent) {
  Grid s;
  double ex0, ey0, ex1, ey1;
  s.extent->QueryCoords(&ex0, &ey0, &ex1, &ey1);
  const double u = s.unit();
  struct Case {
    const char* what;
    std::vector<WKSPoint> ring;
  } cases[] = {
      {"touching the left edge from outside", Box(ex0 - 5 * u, ey0 + 3 * u, ex0, ey0 + 9 * u)},
      {"touching the top edge from outside", Box(ex0 + 2 * u, ey1, ex0 + 7 * u, ey1 + 4 * u)},
      {"touching the right edge from inside", Box(ex1 - 3 * u, ey0 + 2 * u, ex1, ey0 + 5 * u)},
      {"crossing the bottom edge", Box(ex0 + 4 * u, ey0 - 6 * u, ex0 + 11 * u, ey0 + 2 * u)},
      {"over the whole extent", Box(ex0 - 50 * u, ey0 - 50 * u, ex1 + 50 * u, ey1 + 50 * u)},
      {"a triangle leaving by a corner", {{ex1 - 6 * u, ey1 - 1 * u}, {ex1 + 3 * u, ey1 + 5 * u}, {ex1 - 1 * u, ey1 - 8 * u}, {ex1 - 6 * u, ey1 - 1 * u}}},
      {"wholly outside", Box(ex1 + 2 * u, ey0, ex1 + 9 * u, ey1)},
  };
  for (const Case& c : cases) ExpectSameCount(s, Polygon({c.ring}).Get(), c.what);
  // A part in the edge tiles but beyond the extent: its block, clipped to the extent, misses it.
  ExpectSameCount(s, Polygon({Box(ex0 - 0.4 * u, ey0 + 2 * u, ex0 - 0.1 * u, ey0 + 6 * u),
                              Box(130 * u, ey0 + 2 * u, 134 * u, ey0 + 6 * u)}).Get(),
                  "a part beyond the extent");
}

TEST(ExactCount, TilesCutByTheDomain) {
  ComPtr<ISpatialReference> sr = Reference(3857);
  const double u = 256;
  // The domain ends inside tiles: column 124 and row 131 are cut, tiles beyond have no shape.
  ASSERT_EQ(S_OK, sr->SetDomain(-1e7, 124.4 * u, kY0 - 131.6 * u, 1e7));
  Grid s(256, sr);
  std::mt19937 rng(7);
  for (int trial = 0; trial < 4; ++trial)
    ExpectSameCount(s, Polygon({StarRing(rng, 125 * u, kY0 - 129 * u, 3 * u, 8 * u, 25, false)}).Get(),
                    "domain trial " + std::to_string(trial));
  ExpectSameCount(s, Polygon({Box(124.45 * u, kY0 - 126 * u, 130 * u, kY0 - 120 * u)}).Get(), "beyond the domain only");
}

TEST(ExactCount, ScalesSumAndPointsCount) {
  Grid s;
  const double u = s.unit();
  auto area = Polygon({Box(121.5 * u, kY0 - 130.5 * u, 131.5 * u, kY0 - 121.5 * u)});
  auto both = Scales({4000, 2000, 999});
  LONGLONG total = 0, a = 0, b = 0;
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(s.scheme.Get(), s.extent.Get(), area.Get(), both, 3, true, &total));
  ReferenceExactCount(s.scheme.Get(), s.extent.Get(), area.Get(), {4000}, &a);
  ReferenceExactCount(s.scheme.Get(), s.extent.Get(), area.Get(), {2000}, &b);
  EXPECT_EQ(a + b, total);
  EXPECT_EQ(11 * 10, a);
  ComPtr<IPoint> corner;
  CreateObject(kPointClass, &corner);
  corner->PutCoords(125 * u, kY0 - 125 * u);
  auto one = Scales({4000});
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(s.scheme.Get(), s.extent.Get(), corner.As<IGeometry>().Get(), one, 1, true, &total));
  EXPECT_EQ(4, total) << "a point on a tile corner touches four tiles";
}

}  // namespace

namespace {

TEST(ExactCount, DeepLevelsCountRowsNotTiles) {
  // A million rows and columns of 2.56 m tiles: counted row by row from the edges, so it takes
  // a moment and little memory where a walk would test 10^12 tiles.
  auto scheme = Scheme(0, 1e7, 256, 256, {{0, 1, 0.01}});
  auto extent = Envelope(0, 0, 1e7, 1e7);
  const double u = 2.56, x0 = 100.5 * u, x1 = 1000100.5 * u;
  auto box = Polygon({Box(x0, 1e7 - x1, x1, 1e7 - x0)});
  auto scales = Scales({1});
  LONGLONG exact = 0, envelope = 0;
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(scheme.Get(), extent.Get(), box.Get(), scales, 1, true, &exact));
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(scheme.Get(), extent.Get(), box.Get(), scales, 1, &envelope));
  EXPECT_EQ(1000001LL * 1000001LL, exact);
  EXPECT_EQ(envelope, exact);
}

}  // namespace
