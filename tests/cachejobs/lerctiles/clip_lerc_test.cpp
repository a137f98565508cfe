// Clipping LERC tiles: samples on the pixel corners, the base tile outside, validity carried.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/ClassRegistry.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/raster/LercCodec.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "support/LercBlobs.h"
#include "tessik/TileImages.h"

using namespace lercblobs;

namespace {

ComPtr<IGeometry> Box(double x0, double y0, double x1, double y1) {
  ComPtr<IPointCollection> points;
  EXPECT_EQ(CreateObject(kPolygonClass, &points), S_OK);
  const WKSPoint ring[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  points->AddWKSPoints(5, ring);
  return points.As<IGeometry>();
}

ComPtr<IGeometry> TileEnvelope(double size) {
  ComPtr<IEnvelope> e;
  EXPECT_EQ(CreateObject(kEnvelopeClass, &e), S_OK);
  e->PutCoords(0, 0, size, size);
  return ComPtr<IGeometry>(e.Get());
}

// "v" for a valid sample of value v, "-" for an invalid one, rows from the top.
std::string Show(IMemoryBlobStream* s) {
  Decoded d;
  if (!Decode(BytesOf(s), &d)) return "no LERC blob";
  std::string out;
  for (int y = 0; y < d.rows; ++y) {
    for (int x = 0; x < d.cols; ++x) {
      out += d.grid.IsValid(x, y) ? std::to_string(static_cast<int>(d.grid.at(x, y))) : "-";
    }
    out += "/";
  }
  return out;
}

// A 4 × 4 pixel tile over (0,0)-(4,4) at resolution 1: 5 × 5 samples at the whole coordinates,
// column c at x = c, row r at y = 4 - r. The tile holds 1 (its corner sample at the top left
// invalid), the base 2 (its bottom right corner invalid).
struct Tiles {
  ComPtr<IGeometry> geometry = TileEnvelope(4);
  ComPtr<IMemoryBlobStream> tile, base;
  Tiles() {
    Grid t(5, 5, 1), b(5, 5, 2);
    t.SetValid(0, 0, false);
    b.SetValid(4, 4, false);
    tile = StreamOf(Encode(t, kFloat));
    base = StreamOf(Encode(b, kFloat));
  }
};

const kovoCacheExporterMode kMode{};

HRESULT Clip(IMemoryBlobStream* tile, IMemoryBlobStream* base, IMemoryBlobStream* out, IGeometry* tileGeometry,
             IGeometry* clip, double resolution = 1, kovoCacheExporterMode mode = kMode) {
  return CacheUtils::ClipLERCTile(tile, base, out, tileGeometry, clip, resolution, 4, 4, PT_FLOAT, 0, mode);
}

}  // namespace

TEST(ClipLERCTile, InsideFromTheTileOutsideFromTheBaseEachWithItsValidity) {
  Tiles t;
  struct Case {
    const char* name;
    ComPtr<IGeometry> clip;
    bool withBase;
    const char* expected;
  } cases[] = {
      // Columns 0 and 1 lie inside: on the grid grown by half a cell their centres are x = 0 and 1.
      {"left two columns", Box(-1, -1, 1.5, 5), true, "-1222/11222/11222/11222/1122-/"},
      {"left two columns, no base", Box(-1, -1, 1.5, 5), false, "-1---/11---/11---/11---/11---/"},
      {"samples on the tile's edges", Box(-0.25, -0.25, 4.25, 4.25), true, "-1111/11111/11111/11111/11111/"},
      {"bottom row only", Box(-1, -1, 5, 0.5), true, "22222/22222/22222/22222/11111/"},
      {"beside the tile", Box(10, 10, 20, 20), true, "22222/22222/22222/22222/2222-/"},
      {"beside the tile, no base", Box(10, 10, 20, 20), false, "-----/-----/-----/-----/-----/"},
  };
  for (const auto& c : cases) {
    auto out = StreamOf({});
    ASSERT_EQ(Clip(t.tile, c.withBase ? t.base.Get() : StreamOf({}).Get(), out, t.geometry, c.clip), S_OK) << c.name;
    EXPECT_EQ(Show(out), c.expected) << c.name;
  }
}

TEST(ClipLERCTile, ExporterModeDoesNotChangeTheResult) {
  Tiles t;
  auto clip = Box(-1, -1, 2.5, 5);
  auto a = StreamOf({}), b = StreamOf({});
  ASSERT_EQ(Clip(t.tile, t.base, a, t.geometry, clip, 1, kovoCacheExporterMode(0)), S_OK);
  ASSERT_EQ(Clip(t.tile, t.base, b, t.geometry, clip, 1, kovoCacheExporterMode(5)), S_OK);
  EXPECT_EQ(BytesOf(a), BytesOf(b));
}

TEST(ClipLERCTile, ClipAreaInAnotherSpatialReferenceIsProjected) {
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(CreateObject(kSpatialReferenceEnvironmentClass, &factory), S_OK);
  ComPtr<ISpatialReference> mercator, geographic;
  ASSERT_EQ(factory->CreateSpatialReference(3857, &mercator), S_OK);
  ASSERT_EQ(factory->CreateSpatialReference(4326, &geographic), S_OK);
  Tiles t;
  auto tileGeometry = TileEnvelope(400000);  // 4 × 4 pixels of 100 km: samples every 100 km
  tileGeometry->putref_SpatialReference(mercator);
  // Longitudes up to 1.3 degrees reach about 145 km east: the samples at 0 and 100 km.
  auto clip = Box(-0.5, -1, 1.3, 5);
  clip->putref_SpatialReference(geographic);
  auto out = StreamOf({});
  ASSERT_EQ(Clip(t.tile, t.base, out, tileGeometry, clip, 100000), S_OK);
  EXPECT_EQ(Show(out), "-1222/11222/11222/11222/1122-/");
}

TEST(ClipLERCTile, FailuresAreReportedAndLeaveTheOutputEmpty) {
  Tiles t;
  auto clip = Box(-1, -1, 1.5, 5);
  auto other = StreamOf(Encode(Grid(4, 4, 1), kFloat));
  struct Case {
    const char* name;
    ComPtr<IMemoryBlobStream> tile, base;
    double resolution;
    HRESULT expected;
  } cases[] = {
      {"base of another size", t.tile, other, 1, E_INVALIDARG},
      {"tile of another size", other, t.base, 1, E_INVALIDARG},
      {"damaged tile", StreamOf({1, 2, 3, 4, 5}), t.base, 1, E_FAIL},
      {"no cell size", t.tile, t.base, 0, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    auto out = StreamOf({7, 7});
    EXPECT_EQ(Clip(c.tile, c.base, out, t.geometry, clip, c.resolution), c.expected) << c.name;
    EXPECT_TRUE(BytesOf(out).empty()) << c.name;
  }
  auto out = StreamOf({7});
  EXPECT_EQ(Clip(t.tile, t.base, out, nullptr, clip), E_POINTER);
  EXPECT_EQ(Clip(t.tile, t.base, out, t.geometry, nullptr), E_POINTER);
  EXPECT_EQ(Clip(t.tile, t.base, nullptr, t.geometry, clip), E_POINTER);
  for (CLSID clsid : {CLSID_FunctionRaster, CLSID_ClipFunction, CLSID_LercCodec}) {
    com::ScopedCreationFailure failure(clsid, E_ACCESSDENIED);
    EXPECT_EQ(Clip(t.tile, t.base, out, t.geometry, clip), E_ACCESSDENIED);
    EXPECT_TRUE(BytesOf(out).empty());
  }
  // The tile itself as the output: kept when the call fails, replaced when it succeeds.
  const auto before = BytesOf(t.tile);
  EXPECT_EQ(Clip(t.tile, other, t.tile, t.geometry, clip), E_INVALIDARG);
  EXPECT_EQ(BytesOf(t.tile), before);
  ASSERT_EQ(Clip(t.tile, t.base, t.tile, t.geometry, clip), S_OK);
  EXPECT_EQ(Show(t.tile), "-1222/11222/11222/11222/1122-/");
}
