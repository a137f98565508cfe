// Tile, task and size estimates of a job: level matching, envelope arithmetic, bundle counts and
// the refusals of inputs that give no meaningful count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cachejobs/estimates/support/Schemes.h"
#include "tessik/JobEstimates.h"

namespace {

using namespace estimatetest;

// Origin (0, 1024), 256-pixel tiles; level 0 at resolution 1 (scale 500.5), levels 1 and 2 finer.
ComPtr<ITileCacheInfo> SmallScheme(LONG tile = 256) {
  // Level 7 has a tile side of 256 * 1e-6 = 0.000256 units, which pushes column numbers past 32
  // bits even for areas of modest size. The tests reach it with scale 1e-3.
  return Scheme(0, 1024, tile, tile, {{0, 500.5, 1.0}, {1, 250, 0.5}, {2, 125, 0.25}, {7, 1e-3, 1e-6}});
}
ComPtr<IEnvelope> LargeExtent() { return Envelope(0, -1e9, 1e9, 1024); }

// The total starts at -1, which no case expects, so a call that returned S_OK without writing its
// result would still fail. A null extent stands for LargeExtent(), whose temporary lives until the
// call has returned.
LONGLONG Tiles(IGeometry* area, const std::vector<double>& scales, IEnvelope* extent = nullptr) {
  auto s = Scales(scales);
  LONGLONG total = -1;
  EXPECT_EQ(S_OK, CacheUtils::EstimateJobTiles(SmallScheme().Get(), extent ? extent : LargeExtent().Get(), area, s,
                                               static_cast<LONG>(scales.size()), &total));
  return total;
}

// Starts from 12345 so that an expected 0 proves the call wrote its result.
ULONG Tasks(IGeometry* area, const std::vector<double>& scales) {
  auto s = Scales(scales);
  ULONG total = 12345;
  EXPECT_EQ(S_OK, CacheUtils::EstimateJobTasks(SmallScheme().Get(), LargeExtent().Get(), area, s,
                                               static_cast<LONG>(scales.size()), &total));
  return total;
}

ComPtr<IGeometry> EnvelopeArea(double x0, double y0, double x1, double y1) {
  return Envelope(x0, y0, x1, y1).As<IGeometry>();
}

// The sizes fit a fixed number of kilobytes per tile, divided by 1024 with the fraction dropped:
// png32 takes 6, so 1000000 tiles give 6000000 / 1024 = 5859. An unknown word or null gives 0. At
// the largest count the LERC product no longer fits 64 bits, and the expected max / 1024 is what a
// product held at the maximum yields.
TEST(ApproxCacheSize, MegabytesPerFormatWord) {
  struct Case {
    const char16_t* format;
    LONGLONG tiles;
    LONGLONG megabytes;
  } cases[] = {
      {u"png32", 1000000, 5859}, {u"PNG8", 100, 0},      {u"PNG", 1024, 4},       {u"Jpeg", 2048, 8},
      {u"MIXED", 1024, 6},       {u"LERC", 1024, 12},    {u"PNG24", 1024, 5},     {u"TIFF", 1000000, 0},
      {nullptr, 1000000, 0},     {u"LERC", std::numeric_limits<LONGLONG>::max(), std::numeric_limits<LONGLONG>::max() / 1024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.megabytes, CacheUtils::GetApproxCacheSizeInMB(c.format, c.tiles)) << String(c.format).ToUtf8();
  // The ULONG overload has to widen before it multiplies by 12: 4294967295 * 12 / 1024 is
  // 50331647.99, expected here without its fraction.
  EXPECT_EQ(50331647.0, CacheUtils::GetApproxCacheSizeInMB(u"LERC", ULONG{4294967295u}));
}

// Columns run right from x = 0 and rows run down from y = 1024, with both end tiles included. At
// resolution 0.5 a tile spans 128 units, so 256 to 512 covers columns 2 to 4, and with as many
// rows that makes 9. Scales match a level on their whole part, and two scales that hit one level
// are both counted.
TEST(EstimateJobTiles, EnvelopeArithmeticPerScale) {
  // Tile row 1, column 1 exactly: its far edges land on the next tiles, so 2 x 2.
  auto oneTile = EnvelopeArea(256, 512, 512, 768);
  struct Case {
    const char* what;
    std::vector<double> scales;
    LONGLONG tiles;
  } cases[] = {
      {"one tile's rectangle", {500.5}, 4},
      {"500.2 and 500.9 both match 500.5", {500.2, 500.9}, 8},
      {"499.99 matches nothing", {499.99}, 0},
      {"NaN matches nothing", {std::nan("")}, 0},
      {"a finer level", {250}, 9},
      {"no scales", {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tiles, Tiles(oneTile.Get(), c.scales)) << c.what;

  auto five = Scales({500.5, 250, 125, 500.5, 250});
  LONGLONG total = 0;
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(SmallScheme().Get(), LargeExtent().Get(), oneTile.Get(), five, 2, &total));
  EXPECT_EQ(4 + 9, total) << "only the first two scales";
  // A count of 99 is cut to the five entries. Level 2 adds 5 x 5 = 25, and the repeated scales are
  // counted again.
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(SmallScheme().Get(), LargeExtent().Get(), oneTile.Get(), five, 99, &total));
  EXPECT_EQ(4 + 9 + 25 + 4 + 9, total) << "no more scales than the array holds";
}

TEST(EstimateJobTiles, PerLevelMapKeepsTheLaterCountAndOtherEntries) {
  auto scales = Scales({500.5, 500.9, 250});
  std::map<LONG, LONGLONG> perLevel{{5, 77}, {0, 1}};
  LONGLONG total = 0;
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(SmallScheme().Get(), LargeExtent().Get(),
                                               EnvelopeArea(0, 0, 256, 1024).Get(), scales, 3, &total, perLevel));
  EXPECT_EQ((std::map<LONG, LONGLONG>{{0, 10}, {1, 27}, {5, 77}}), perLevel);
  EXPECT_EQ(10 + 10 + 27, total);
  std::map<LONG, LONGLONG> none;
  auto foreign = Scales({12345});
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(SmallScheme().Get(), LargeExtent().Get(),
                                               EnvelopeArea(0, 0, 256, 1024).Get(), foreign, 1, &total, none));
  EXPECT_TRUE(none.empty()) << "a scale without a level leaves no entry";
  EXPECT_EQ(0, total);
}

// Clipping to the extent can turn both width and height negative, and their bare product would
// then be a positive count. Each side therefore has to be checked before multiplying.
TEST(EstimateJobTiles, AreasOutsideTheExtentCountNothing) {
  struct Case {
    const char* what;
    double x0, y0, x1, y1;
  } cases[] = {
      {"left of and above the origin (two negative factors)", -2000, 2000, -1000, 3000},
      {"below the extent", 0, -3e9, 100, -2e9},
      {"an empty envelope", NAN, NAN, NAN, NAN},
  };
  for (const Case& c : cases) {
    auto area = EnvelopeArea(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(0, Tiles(area.Get(), {500.5})) << c.what;
    EXPECT_EQ(0u, Tasks(area.Get(), {500.5})) << c.what;
  }
}

TEST(EstimateJobTiles, TheNarrowFormKeepsTheLow32Bits) {
  auto huge = EnvelopeArea(0, -1e6, 1e6, 1024);
  const LONGLONG wide = Tiles(huge.Get(), {1e-3});
  // Without a total above 2^32 the two forms would agree even if no bits were dropped, and the
  // comparison below would prove nothing.
  ASSERT_GT(wide, LONGLONG{1} << 32);
  auto scales = Scales({1e-3});
  ULONG narrow = 0;
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(SmallScheme().Get(), LargeExtent().Get(), huge.Get(), scales, 1, &narrow));
  EXPECT_EQ(static_cast<ULONG>(wide), narrow);
}

TEST(EstimateJobTiles, BadArgumentsAreRefused) {
  auto scales = Scales({500.5});
  auto area = EnvelopeArea(0, 0, 10, 10);
  auto tci = SmallScheme();
  auto ext = LargeExtent();
  LONGLONG total = 99;
  ULONG narrow = 99;
  std::map<LONG, LONGLONG> m;
  // The casts on the null results choose the overload, since a plain nullptr would fit both the
  // LONGLONG and the ULONG form. A null result gives E_POINTER, a null input E_FAIL.
  EXPECT_EQ(E_POINTER, CacheUtils::EstimateJobTiles(tci.Get(), ext.Get(), area.Get(), scales, 1, static_cast<LONGLONG*>(nullptr)));
  EXPECT_EQ(E_POINTER, CacheUtils::EstimateJobTiles(tci.Get(), ext.Get(), area.Get(), scales, 1, true, nullptr));
  EXPECT_EQ(E_POINTER, CacheUtils::EstimateJobTiles(tci.Get(), ext.Get(), area.Get(), scales, 1, static_cast<ULONG*>(nullptr)));
  EXPECT_EQ(E_POINTER, CacheUtils::EstimateJobTasks(tci.Get(), ext.Get(), area.Get(), scales, 1, nullptr));
  EXPECT_EQ(E_FAIL, CacheUtils::EstimateJobTiles(nullptr, ext.Get(), area.Get(), scales, 1, &total));
  EXPECT_EQ(99, total) << "untouched before the inputs are checked";
  EXPECT_EQ(E_FAIL, CacheUtils::EstimateJobTiles(tci.Get(), nullptr, area.Get(), scales, 1, &total, m));
  EXPECT_EQ(E_FAIL, CacheUtils::EstimateJobTiles(tci.Get(), ext.Get(), nullptr, scales, 1, &narrow));
  EXPECT_EQ(0u, narrow) << "the narrow form clears its result first";
  EXPECT_EQ(E_FAIL, CacheUtils::EstimateJobTasks(tci.Get(), ext.Get(), nullptr, scales, 1, &narrow));
  ComPtr<IPoint> point;
  CreateObject(kPointClass, &point);
  point->PutCoords(5, 5);
  // The bundle count refuses a point, although it is a valid geometry.
  EXPECT_EQ(E_INVALIDARG, CacheUtils::EstimateJobTasks(tci.Get(), ext.Get(), point.As<IGeometry>().Get(), scales, 1, &narrow));
  // No origin.
  ComPtr<ITileCacheInfo> bare;
  CreateObject(kTileCacheInfoClass, &bare);
  EXPECT_EQ(E_FAIL, CacheUtils::EstimateJobTiles(bare.Get(), ext.Get(), area.Get(), scales, 1, &total));
  // The exact walk needs a whole tile per supertile.
  auto polygon = Polygon({Box(0, 0, 10, 10)});
  // A supertile is 4096 pixels a side, so 8192-pixel tiles give 4096 / 8192 = 0 tiles per
  // supertile.
  EXPECT_EQ(E_INVALIDARG, CacheUtils::EstimateJobTiles(SmallScheme(8192).Get(), ext.Get(), polygon.Get(), scales, 1, true, &total));
  EXPECT_EQ(S_OK, CacheUtils::EstimateJobTiles(SmallScheme(8192).Get(), ext.Get(), area.Get(), scales, 1, true, &total))
      << "an envelope area takes the arithmetic";
}

// Asking for the exact count changes nothing for an envelope. Here level 0 gives 20 x 16 = 320,
// level 1 gives 40 x 32 = 1280 and level 2 gives 78 x 62 = 4836, together 6436.
TEST(EstimateJobTiles, ExactFormWithAnEnvelopeIsTheArithmetic) {
  auto area = EnvelopeArea(100, -3000, 5000, 900);
  auto scales = Scales({500.5, 250, 125});
  LONGLONG exact = 0;
  ASSERT_EQ(S_OK, CacheUtils::EstimateJobTiles(SmallScheme().Get(), LargeExtent().Get(), area.Get(), scales, 3, true, &exact));
  EXPECT_EQ(Tiles(area.Get(), {500.5, 250, 125}), exact);
}

// A bundle is 128 x 128 tiles, so tiles 120 to 130 fall in bundles 0 and 1 both ways, which makes
// 4. The two boxes meeting at a corner have a common envelope over 2 x 2 bundles, yet only the two
// on the diagonal hold any area; touching the others at the corner does not count.
TEST(EstimateJobTasks, BundlesTakeTheirFarEdgesHalfAPixelInside) {
  struct Case {
    const char* what;
    ComPtr<IGeometry> area;
    std::vector<double> scales;
    ULONG bundles;
  } cases[] = {
      {"one tile's rectangle", EnvelopeArea(256, 512, 512, 768), {500.5}, 1},
      {"tiles 120 to 130 both ways", EnvelopeArea(120 * 256, 1024 - 131 * 256, 131 * 256, 1024 - 120 * 256), {500.5}, 4},
      {"a scale without a level", EnvelopeArea(0, 0, 256, 1024), {777}, 0},
      // At 1e-6 per pixel the strip's columns run from 2.3e9 to 3.9e12, all past 32 bits.
      {"a polygon beyond 32-bit columns", Polygon({Box(6e5, 1023, 1e9, 1024)}), {1e-3}, 0},
      {"polygon across two bundles", Polygon({Box(127 * 256, 1024 - 256, 129 * 256, 1024)}), {500.5}, 2},
      {"two boxes meeting at a bundle corner", Polygon({Box(0, 1024 - 128 * 256, 128 * 256, 1024 - 126 * 256),
                                                         Box(128 * 256, 1024 - 130 * 256, 130 * 256, 1024 - 128 * 256)}),
       {500.5}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bundles, Tasks(c.area.Get(), c.scales)) << c.what;
}

}  // namespace
