#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ClassRegistry.h"
#include "tessik/CacheShapes.h"

namespace {

struct Box {
  double xmin, ymin, xmax, ymax;
};

// A scheme of tiles w x h with an origin (or none), levels of the given resolutions with ids
// starting at firstId, and a spatial reference whose domain is set.
struct Scheme {
  ComPtr<ITileCacheInfo> info;
  ComPtr<ISpatialReference> sr;

  Scheme(double x0, double y0, std::vector<double> resolutions, LONG firstId = 0, LONG tile = 256,
         bool withOrigin = true, Box domain = {-1e7, -1e7, 1e7, 1e7}) {
    EXPECT_EQ(S_OK, CreateObject(kTileCacheInfoClass, &info));
    ComPtr<ISpatialReferenceFactory> f;
    CreateObject(kSpatialReferenceEnvironmentClass, &f);
    f->CreateSpatialReference(3857, &sr);
    sr->SetDomain(domain.xmin, domain.xmax, domain.ymin, domain.ymax);
    info->put_SpatialReference(sr);
    if (withOrigin) {
      ComPtr<IPoint> o;
      CreateObject(kPointClass, &o);
      o->PutCoords(x0, y0);
      info->put_Origin(o);
    }
    info->put_TileCols(tile);
    info->put_TileRows(tile);
    ComPtr<ILODInfos> lods;
    info->get_LODInfos(&lods);
    for (size_t i = 0; i < resolutions.size(); ++i) {
      ComPtr<ILODInfo> lod;
      CreateObject(kLODInfoClass, &lod);
      lod->put_LevelID(firstId + static_cast<LONG>(i));
      lod->put_Resolution(resolutions[i]);
      lod->put_Scale(1000.0 * (i + 1));
      lods->Add(lod);
    }
  }
};

ComPtr<IEnvelope> Env(Box b) {
  ComPtr<IEnvelope> e;
  CreateObject(kEnvelopeClass, &e);
  e->PutCoords(b.xmin, b.ymin, b.xmax, b.ymax);
  return e;
}

ComPtr<IPoint> Pt(double x, double y) {
  ComPtr<IPoint> p;
  CreateObject(kPointClass, &p);
  p->PutCoords(x, y);
  return p;
}

ComPtr<IGeometry> NewPolygon() {
  ComPtr<IGeometry> g;
  CreateObject(kPolygonClass, &g);
  return g;
}

std::vector<WKSPoint> Ring(IGeometry* g) {
  auto pc = ComPtr<IPointCollection>::QueryFrom(g);
  LONG n = 0;
  pc->get_PointCount(&n);
  std::vector<WKSPoint> pts(static_cast<size_t>(n));
  if (n) pc->QueryWKSPoints(0, n, pts.data());
  return pts;
}

void ExpectRing(IGeometry* g, Box b) {
  const std::vector<WKSPoint> want = {
      {b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}, {b.xmin, b.ymin}};
  std::vector<WKSPoint> got = Ring(g);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_DOUBLE_EQ(want[i].X, got[i].X) << i;
    EXPECT_DOUBLE_EQ(want[i].Y, got[i].Y) << i;
  }
}

Box BoundsOf(IGeometry* g) {
  WKSEnvelope e{};
  ComPtr<IGeometry2>::QueryFrom(g)->QueryWKSEnvelope(&e);
  return Box{e.XMin, e.YMin, e.XMax, e.YMax};
}

TEST(TileShape, RingOfOneTileClampedToTheDomain) {
  const Box anyEnvelope{0, 0, 1, 1};
  Scheme wide(0, 1000, {1.0});
  auto g = NewPolygon();
  ASSERT_EQ(S_OK, CacheUtils::GetTileShape(wide.info, Env(anyEnvelope), 0, 1, 2, g));
  ExpectRing(g, {512, 488, 768, 744});

  // The same polygon again: the previous five points give way to the new ring.
  Scheme narrow(0, 1000, {1.0}, 0, 256, true, {600, -1e7, 1e7, 1e7});
  ASSERT_EQ(S_OK, CacheUtils::GetTileShape(narrow.info, Env(anyEnvelope), 0, 1, 2, g));
  ExpectRing(g, {600, 488, 768, 744});
  // A tile wholly outside the domain has no part in it: an empty shape, not a ring turned inside
  // out across the domain's edge.
  ASSERT_EQ(S_OK, CacheUtils::GetTileShape(narrow.info, Env(anyEnvelope), 0, 1, 1, g));
  EXPECT_TRUE(Ring(g).empty());

  // No origin in the scheme: the envelope's upper-left corner serves.
  Scheme noOrigin(0, 0, {2.0}, 0, 256, false);
  ASSERT_EQ(S_OK, CacheUtils::GetTileShape(noOrigin.info, Env({100, -50, 300, 1000}), 0, 0, 0, g));
  ExpectRing(g, {100, 488, 612, 1000});
}

TEST(TileShape, Failures) {
  Scheme s(0, 1000, {1.0}, 3);
  auto env = Env({0, 0, 1, 1});
  auto g = NewPolygon();
  EXPECT_EQ(E_FAIL, CacheUtils::GetTileShape(s.info, env, 7, 0, 0, g));  // no level 7
  EXPECT_EQ(E_INVALIDARG, CacheUtils::GetTileShape(s.info, env, -1, 0, 0, g));
  EXPECT_EQ(E_POINTER, CacheUtils::GetTileShape(nullptr, env, 3, 0, 0, g));
  EXPECT_EQ(E_POINTER, CacheUtils::GetTileShape(s.info, env, 3, 0, 0, nullptr));
  s.info->put_SpatialReference(nullptr);
  EXPECT_EQ(E_FAIL, CacheUtils::GetTileShape(s.info, env, 3, 0, 0, g));
  // A geometry without a point collection cannot take a ring.
  Scheme ok(0, 1000, {1.0});
  EXPECT_EQ(E_NOINTERFACE, CacheUtils::GetTileShape(ok.info, env, 0, 0, 0, Env({0, 0, 1, 1})));
}

TEST(SuperTileShape, TheFourForms) {
  auto g = NewPolygon();
  Scheme s(0, 1000, {1.0});
  // Two columns by one row from tile (1, 2), no clipping.
  ASSERT_EQ(S_OK, CacheUtils::GetSuperTileShape(s.info, Env({0, 0, 1, 1}), 0, 1, 2, 2, 1, g, false));
  ExpectRing(g, {512, 488, 1024, 744});
  // With clipping the block is cut to the envelope.
  ASSERT_EQ(S_OK, CacheUtils::GetSuperTileShape(s.info, Env({600, 0, 900, 700}), 0, 1, 2, 2, 1, g, true));
  Box b = BoundsOf(g);
  EXPECT_DOUBLE_EQ(600, b.xmin);
  EXPECT_DOUBLE_EQ(488, b.ymin);
  EXPECT_DOUBLE_EQ(900, b.xmax);
  EXPECT_DOUBLE_EQ(700, b.ymax);

  // The point form moves the upper-left corner 5 pixels inward.
  Scheme p(123, 456, {1.0});
  ASSERT_EQ(S_OK, CacheUtils::GetSuperTileShape(p.info, Pt(0, 0), 0, 0, 0, 1, 1, g));
  ExpectRing(g, {5, -256, 256, -5});
  EXPECT_EQ(E_FAIL, CacheUtils::GetSuperTileShape(p.info, static_cast<IPoint*>(nullptr), 0, 0, 0, 1, 1, g));

  // The fixed-size form: 256-pixel tiles at the given resolution.
  ASSERT_EQ(S_OK, CacheUtils::GetSuperTileShape(Pt(0, 0), nullptr, 0, 0, 2.0, 1, 1, g));
  ExpectRing(g, {0, -512, 512, 0});
  ASSERT_EQ(S_OK, CacheUtils::GetSuperTileShape(nullptr, Env({10, 0, 20, 100}), 1, 1, 1.0, 1, 1, g));
  ExpectRing(g, {266, -412, 522, -156});
}

TEST(BundleShape, CoordsFromTheNameAndTheBlockOfAPacket) {
  struct Case {
    const char16_t* name;
    LONG column, row;
  } cases[] = {
      {u"R0080C0100.bundle", 256, 128},
      {u"R0000C0000.bundle", 0, 0},
      {u"R00ffC0a1b.bundlx", 0xa1b, 0xff},
      {u"Rxyz", -7, -7},  // nothing readable: both stay
      {u"R12", -7, 0x12},
      {u"", -7, -7},
  };
  for (const Case& c : cases) {
    LONG column = -7, row = -7;
    EXPECT_EQ(S_OK, CacheUtils::GetBundleCoords(c.name, &column, &row));
    EXPECT_EQ(c.column, column);
    EXPECT_EQ(c.row, row);
  }

  Scheme s(0, 0, {1.0}, 0, 1);  // one-pixel tiles: coordinates count tiles
  ComPtr<ICacheStorageInfo> storage;
  CreateObject(kCacheStorageInfoClass, &storage);
  auto g = NewPolygon();
  ASSERT_EQ(S_OK, CacheUtils::GetBundleShape(s.info, Env({0, -1000, 1000, 0}), 0, storage, u"R0080C0100.bundle", g));
  // Rows 128 to 255 and columns 256 to 383, cut to the envelope.
  Box b = BoundsOf(g);
  EXPECT_DOUBLE_EQ(256, b.xmin);
  EXPECT_DOUBLE_EQ(384, b.xmax);
  EXPECT_DOUBLE_EQ(-256, b.ymin);
  EXPECT_DOUBLE_EQ(-128, b.ymax);

  storage->put_PacketSize(0);
  EXPECT_EQ(E_INVALIDARG,
            CacheUtils::GetBundleShape(s.info, Env({0, -1000, 1000, 0}), 0, storage, u"R0080C0100.bundle", g));
}

TEST(Estimates, TileCountOverLevels) {
  // Origin (0, 1000); tiles of 256 at resolutions 1, 0.5, 0.25.
  Scheme s(0, 1000, {1.0, 0.5, 0.25});
  struct Case {
    const char* what;
    Box area;
    LONG count;
  } cases[] = {
      {"inside one tile at every level", {1, 990, 2, 999}, 3},
      // The half pixel keeps an edge on a tile border out of the next tile.
      {"one level-0 tile exactly", {0, 744, 256, 1000}, 1 + 4 + 16},
      {"left of and above the origin", {-500, 1000, -100, 1500}, 0},
      {"straddling the origin", {-100, 900, 100, 1100}, 1 + 1 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LONG n = -1;
    ASSERT_EQ(S_OK, CacheUtils::EstimateCacheTileCount(s.info, Env(c.area), nullptr, &n));
    EXPECT_EQ(c.count, n);
  }

  // A polygon area counts over its envelope.
  ComPtr<ISegmentCollection> poly;
  CreateObject(kPolygonClass, &poly);
  poly->SetRectangle(Env({0, 744, 256, 1000}));
  LONG n = 0;
  ASSERT_EQ(S_OK, CacheUtils::EstimateCacheTileCount(s.info, poly.As<IGeometry>(), nullptr, &n));
  EXPECT_EQ(21, n);
  // A point is no area.
  EXPECT_EQ(E_FAIL, CacheUtils::EstimateCacheTileCount(s.info, Pt(1, 1), nullptr, &n));
  EXPECT_EQ(0, n);
  // Empty areas (their envelopes read as NaN) hold no tile.
  ComPtr<IEnvelope> emptyEnvelope;
  CreateObject(kEnvelopeClass, &emptyEnvelope);
  n = -1;
  ASSERT_EQ(S_OK, CacheUtils::EstimateCacheTileCount(s.info, emptyEnvelope, nullptr, &n));
  EXPECT_EQ(0, n);
  n = -1;
  ASSERT_EQ(S_OK, CacheUtils::EstimateCacheTileCount(s.info, NewPolygon(), nullptr, &n));
  EXPECT_EQ(0, n);
}

TEST(Estimates, ScaleListPicksLevelsAndIsNotReadPastItsCount) {
  Scheme s(0, 1000, {1.0, 0.5, 0.25});  // scales 1000, 2000, 3000
  auto area = Env({0, 744, 256, 1000});
  BaseArray<double> scales;
  scales.Add(3000);  // position 0 counts at the level of scale 3000 (16 tiles)
  scales.Add(999);   // position 1 matches no level
  LONG n = 0;
  ASSERT_EQ(S_OK, CacheUtils::EstimateCacheTileCount(s.info, area, &scales, &n));
  EXPECT_EQ(16, n);
  // Three levels but one scale: the list's count bounds the walk, whatever lies past it.
  scales.count = 1;
  scales.elements[1] = 1000;
  ASSERT_EQ(S_OK, CacheUtils::EstimateCacheTileCount(s.info, area, &scales, &n));
  EXPECT_EQ(16, n);
}

TEST(Estimates, DeepLevelsOfAWorldAreaSaturate) {
  // 2^0 .. 2^24 tiles per side: far beyond 32 bits.
  std::vector<double> res;
  for (int i = 0; i <= 24; ++i) res.push_back(156543.03392804097 / (1 << i));
  const double half = 20037508.342789244;
  Scheme s(-half, half, res);
  LONG n = 0;
  ASSERT_EQ(S_OK, CacheUtils::EstimateCacheTileCount(s.info, Env({-half, -half, half, half}), nullptr, &n));
  EXPECT_EQ(0x7fffffff, n);
  // Up to level 15 the sum still fits: (4^16 - 1) / 3.
  Scheme fits(-half, half, std::vector<double>(res.begin(), res.begin() + 16));
  ASSERT_EQ(S_OK, CacheUtils::EstimateCacheTileCount(fits.info, Env({-half, -half, half, half}), nullptr, &n));
  EXPECT_EQ(1431655765, n);
}

TEST(Estimates, LevelForBundles) {
  // One-pixel tiles: a 1000 x 1000 area is 1000^2 tiles at resolution 1.
  Scheme s(0, 0, {8.0, 4.0, 2.0, 1.0}, 0, 1);
  ComPtr<ICacheStorageInfo> storage;
  CreateObject(kCacheStorageInfoClass, &storage);
  storage->put_PacketSize(100);
  auto area = Env({0, -1000, 1000, 0});
  struct Case {
    LONG limit;
    LONG level;
  } cases[] = {{0, 0}, {100000, 2}, {10000000, 3}};
  for (const Case& c : cases) {
    LONG level = -1;
    ASSERT_EQ(S_OK, CacheUtils::EstimateLevelForBundles(s.info, storage, area, c.limit, &level));
    EXPECT_EQ(c.level, level) << c.limit;
  }
  storage->put_PacketSize(0);
  LONG level = -1;
  EXPECT_EQ(E_INVALIDARG, CacheUtils::EstimateLevelForBundles(s.info, storage, area, 10, &level));
  // Without storage the packet is 128.
  EXPECT_EQ(S_OK, CacheUtils::EstimateLevelForBundles(s.info, nullptr, area, 10000000, &level));
  EXPECT_EQ(3, level);
  // An empty envelope holds no bundle: no level passes even a limit of 0.
  ComPtr<IEnvelope> emptyEnvelope;
  CreateObject(kEnvelopeClass, &emptyEnvelope);
  ASSERT_EQ(S_OK, CacheUtils::EstimateLevelForBundles(s.info, nullptr, emptyEnvelope, 0, &level));
  EXPECT_EQ(3, level);
}

TEST(Levels, GetLodByLevelId) {
  Scheme s(0, 0, {7, 6, 5, 4, 3, 2, 1}, 3);  // ids 3 .. 9
  ComPtr<ILODInfos> lods;
  s.info->get_LODInfos(&lods);
  ComPtr<ILODInfo> lod;
  ASSERT_EQ(S_OK, CacheUtils::GetLOD(lods, 5, &lod));
  double r = 0;
  lod->get_Resolution(&r);
  EXPECT_EQ(5, r);  // the element at index 2
  EXPECT_EQ(E_INVALIDARG, CacheUtils::GetLOD(lods, -1, &lod));
  EXPECT_EQ(E_FAIL, CacheUtils::GetLOD(lods, 10, &lod));
  EXPECT_EQ(E_POINTER, CacheUtils::GetLOD(nullptr, 5, &lod));
  ComPtr<ILODInfos> empty;
  CreateObject(kLODInfosClass, &empty);
  EXPECT_EQ(E_FAIL, CacheUtils::GetLOD(empty, 0, &lod));
}

TEST(Clones, EnvelopeAndGeometry) {
  ComPtr<IEnvelope> copy;
  EXPECT_EQ(S_OK, CloneEnvelope(nullptr, &copy));
  EXPECT_EQ(nullptr, copy.Get());
  auto env = Env({1, 2, 3, 4});
  ASSERT_EQ(S_OK, CloneEnvelope(env, &copy));
  EXPECT_FALSE(IsSameObject(env, copy));
  double xmax = 0;
  copy->get_XMax(&xmax);
  EXPECT_EQ(3, xmax);
  ComPtr<ILODInfo> noClone;
  ComPtr<IGeometry> g;
  // A polygon is no envelope.
  EXPECT_EQ(E_NOINTERFACE, CloneEnvelope(NewPolygon(), &copy));
  ASSERT_EQ(S_OK, CloneGeometry(NewPolygon(), &g));
  EXPECT_TRUE(g);
  ComPtr<IUnknown> plain;
  ComPtr<ISpatialReferenceFactory> f;
  CreateObject(kSpatialReferenceEnvironmentClass, &f);
  EXPECT_EQ(E_NOINTERFACE, CloneGeometry(f, &g));
  EXPECT_EQ(nullptr, g.Get());
}

}  // namespace
