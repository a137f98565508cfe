/*
 * Builds tiling schemes from a system's code, its text or an object, and checks origins,
 * resolutions, scales and refusals. The tests go through small makers that call the generator, and
 * a reader that copies the resulting definition into plain fields, so the checks compare numbers
 * and need few interface calls. Expected values follow from one rule: level 0 fits a square of the
 * system's extent on one tile, and each further level halves the resolution. That extent is fixed
 * for the world systems, comes from the area of use for regional ones and otherwise from the XY
 * domain. A refused request gives a null definition, so each test looks at that pointer before it
 * reads the other fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/ole/OleAuto.h"
#include "tessik/TilingSchemeGenerator.h"

namespace {

using TilingScheme::TilingSchemeGenerator;

constexpr double kPi = 3.14159265358979323846;
// This is 1 / 39.37 metres, not the 0.0254 of the international inch. The two differ by 2 parts in
// a million, which is about 1183 in a level 0 scale of 591657527 and far outside the tolerances
// used here.
constexpr double kInch = 0.0254000508001016;
// Half the width of the Web Mercator square in metres, pi times 6378137. The square reaches this
// far from zero in each direction.
constexpr double kWebMercatorHalf = 20037508.342789244;

// A transverse Mercator system of our own: PROJ knows no code and no area of use for it, so its
// tiling scheme comes from its XY domain.
const char16_t kCustomWkt[] =
    u"PROJCS[\"Tessik local grid\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    u"298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
    u"PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
    u"PARAMETER[\"central_meridian\",7.3721],PARAMETER[\"scale_factor\",0.99931],"
    u"PARAMETER[\"false_easting\",123456],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

struct Scheme {
  ComPtr<ICacheInfo> info;
  ComPtr<ITileCacheInfo> tiles;
  std::vector<LONG> ids;
  std::vector<double> resolutions, scales;
  double x0 = 0, y0 = 0;
  LONG wkid = 0;

  // Attach takes over the reference that the generator returned, without adding one. For a null
  // definition the constructor stops there, so the lists stay empty and the numbers zero.
  explicit Scheme(ICacheInfo* made) {
    info.Attach(made);
    if (!info) return;
    info->get_TileCacheInfo(&tiles);
    ComPtr<ILODInfos> lods;
    tiles->get_LODInfos(&lods);
    LONG n = 0;
    lods->get_Count(&n);
    // The three lists grow together, so one index means the same level in each of them.
    for (LONG i = 0; i < n; ++i) {
      ComPtr<ILODInfo> lod;
      lods->get_Element(i, &lod);
      LONG id;
      double r, s;
      lod->get_LevelID(&id);
      lod->get_Resolution(&r);
      lod->get_Scale(&s);
      ids.push_back(id);
      resolutions.push_back(r);
      scales.push_back(s);
    }
    ComPtr<IPoint> origin;
    tiles->get_Origin(&origin);
    origin->QueryCoords(&x0, &y0);
    ComPtr<ISpatialReference> sr;
    tiles->get_SpatialReference(&sr);
    sr->get_FactoryCode(&wkid);
  }
};

// The order of the arguments here differs from the generator's: levels and first level come early
// because the tests vary them most, while the tile size and the DPI have defaults.
Scheme FromWkid(int wkid, int levels = 3, int first = 0, double dpi = 96, int tile = 256) {
  return Scheme(TilingSchemeGenerator::GetCacheInfoFromWKID(wkid, tile, dpi, kovoMapCacheStorageModeCompact, 90,
                                                            u"PNG", levels, first));
}

Scheme FromSpRef(ISpatialReference* sr, int levels = 2) {
  return Scheme(TilingSchemeGenerator::GetCacheInfoFromSpRef(sr, 256, 96, kovoMapCacheStorageModeCompact, 90,
                                                             u"PNG", levels, 0));
}

ComPtr<ISpatialReferenceFactory> Factory() {
  ComPtr<ISpatialReferenceFactory> f;
  CreateObject(kSpatialReferenceEnvironmentClass, &f);
  return f;
}

TEST(TilingScheme, WebMercator) {
  for (int wkid : {3857, 102100}) {
    SCOPED_TRACE(wkid);
    Scheme s = FromWkid(wkid);
    ASSERT_TRUE(s.info);
    EXPECT_EQ(3857, s.wkid);  // 102100 becomes 3857
    EXPECT_EQ((std::vector<LONG>{0, 1, 2}), s.ids);
    // The whole width on one tile: 2 * 20037508.342789244 / 256 = 156543.03392804096 metres per
    // pixel. Level 1 is half of that.
    EXPECT_DOUBLE_EQ(156543.03392804096, s.resolutions[0]);
    EXPECT_DOUBLE_EQ(78271.51696402048, s.resolutions[1]);
    // A scale is the resolution divided by the metres in an inch, times the DPI: 156543.0339 /
    // 0.0254000508 * 96 = 591657527.59.
    EXPECT_NEAR(591657527.5917, s.scales[0], 1e-3);
    // The origin is the upper left corner, so x is the smallest and y the largest value of the
    // square.
    EXPECT_DOUBLE_EQ(-kWebMercatorHalf, s.x0);
    EXPECT_DOUBLE_EQ(kWebMercatorHalf, s.y0);

    LONG w = 0, h = 0;
    s.tiles->get_TileCols(&w);
    s.tiles->get_TileRows(&h);
    EXPECT_EQ(256, w);
    EXPECT_EQ(256, h);
    double dpi = 0;
    s.tiles.As<ITileCacheInfo2>()->get_Dpi(&dpi);
    EXPECT_EQ(96.0, dpi);

    ComPtr<ICacheStorageInfo> storage;
    s.info.As<ICacheInfo2>()->get_CacheStorageInfo(&storage);
    LONG packet = 0;
    // It starts as the other format, so the check below can't pass on a value that was never
    // written.
    kovoMapCacheStorageFormat format = kovoMapCacheStorageModeExploded;
    storage->get_PacketSize(&packet);
    storage->get_StorageFormat(&format);
    EXPECT_EQ(128, packet);
    EXPECT_EQ(kovoMapCacheStorageModeCompact, format);

    ComPtr<ITileImageInfo> image;
    s.info->get_TileImageInfo(&image);
    // The text read into this belongs to the caller, so it is freed after the comparison.
    BSTR word = nullptr;
    LONG quality = 0;
    image->get_Format(&word);
    image->get_CompressionQuality(&quality);
    EXPECT_EQ(std::u16string(u"PNG"), std::u16string(word));
    SysFreeString(word);
    EXPECT_EQ(90, quality);
  }
}

TEST(TilingScheme, GeographicWorld) {
  Scheme s = FromWkid(4326, 2);
  ASSERT_TRUE(s.info);
  EXPECT_EQ(4326, s.wkid);
  // 180 / 256 is exact in binary, so plain equality works here. At this resolution the 360 degrees
  // of width take 512 pixels, which is two tiles side by side.
  EXPECT_EQ(0.703125, s.resolutions[0]);  // 180 degrees of height on 256 pixels
  EXPECT_EQ(0.3515625, s.resolutions[1]);
  // The scale needs metres, so a degree counts as its length along the equator of a sphere with
  // radius 6378137. The scale is then checked twice, against a fixed number and against the
  // formula.
  const double metersPerDegree = kPi * 6378137.0 / 180;
  EXPECT_NEAR(111319.4908, metersPerDegree, 1e-4);
  EXPECT_NEAR(295828763.7959, s.scales[0], 1e-3);
  EXPECT_NEAR(0.703125 * metersPerDegree / kInch * 96, s.scales[0], 1e-6);
  EXPECT_EQ(-180, s.x0);
  EXPECT_EQ(90, s.y0);
}

TEST(TilingScheme, FirstLevelShiftsResolutionsNotIds) {
  // Three levels starting at 2 take the resolutions that levels 2, 3 and 4 would have, so the
  // divisors are 4, 8 and 16. The ids still count from 0.
  Scheme s = FromWkid(3857, 3, 2);
  ASSERT_TRUE(s.info);
  EXPECT_EQ((std::vector<LONG>{0, 1, 2}), s.ids);
  const double level0 = 156543.03392804096;
  EXPECT_DOUBLE_EQ(level0 / 4, s.resolutions[0]);
  EXPECT_DOUBLE_EQ(level0 / 8, s.resolutions[1]);
  EXPECT_DOUBLE_EQ(level0 / 16, s.resolutions[2]);
  // The deepest level there is: 2^31 in 64 bits.
  Scheme deep = FromWkid(3857, 1, 31);
  ASSERT_TRUE(deep.info);
  EXPECT_DOUBLE_EQ(level0 / 2147483648.0, deep.resolutions[0]);
}

TEST(TilingScheme, RegionalSystemIsASquareAsWideAsItsAreaOfUse) {
  ComPtr<ISpatialReference> swiss;
  ASSERT_EQ(S_OK, Factory()->CreateSpatialReference(2056, &swiss));
  VARIANT_BOOL has = VARIANT_FALSE;
  ComPtr<IEnvelope> area;
  // The expected extent comes from the library at run time, so the test follows the area of use
  // that the installed PROJ data gives.
  Factory().As<ISpatialReferenceAreaOfUse>()->GetAreaOfUse(swiss, &has, &area);
  ASSERT_EQ(VARIANT_TRUE, has);
  double xmin, ymin, xmax, ymax;
  area->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  // The square keeps the left edge and is centred on the area's height. An area 400 wide with its
  // middle at y = 100 would get its top, and so its origin, at 100 + 200 = 300.
  const double width = xmax - xmin, cy = (ymin + ymax) / 2;

  Scheme s = FromWkid(2056);
  ASSERT_TRUE(s.info);
  EXPECT_EQ(2056, s.wkid);
  EXPECT_DOUBLE_EQ(xmin, s.x0);
  EXPECT_NEAR(cy + width / 2, s.y0, 1e-6);
  EXPECT_NEAR(width / 256, s.resolutions[0], 1e-9);
  EXPECT_NEAR(width / 256 / kInch * 96, s.scales[0], 1e-3);

  // The same system given as text and as an object.
  BSTR wkt = nullptr;
  swiss.As<ISpatialReferenceText>()->ExportToWkt(&wkt);
  Scheme fromText(TilingSchemeGenerator::GetCacheInfoFromWKT(String(wkt), 256, 96, kovoMapCacheStorageModeCompact, 90,
                                                             u"PNG", 3, 0));
  SysFreeString(wkt);
  Scheme fromObject = FromSpRef(swiss, 3);
  for (const Scheme* other : {&fromText, &fromObject}) {
    ASSERT_TRUE(other->info);
    // The comparison is exact: the same system must give identical numbers whether it comes as a
    // code, as text or as an object.
    EXPECT_EQ(s.resolutions, other->resolutions);
    EXPECT_EQ(s.y0, other->y0);
  }
}

// Systems without an area of use take their scheme from the XY domain.
TEST(TilingScheme, DomainRatiosDecideTheKind) {
  // The ratio of the longer side to the shorter decides. 1400 by 1000 is 1.4 and gets a square of
  // 1400. 1000 by 600 is about 1.67 and wide: squares of 600 are laid side by side, and two cover
  // 1200. 600 by 1000 is tall, and one tile of level 0 spans two squares, 1200. A ratio of 2 or
  // more is refused, as with 1000 by 500 and 500 by 1001.
  struct Case {
    double w, h;
    bool refused;
    double level0;  // resolution of level 0
    double y0;      // the origin's y (ymax of the domain)
  } cases[] = {
      {1000, 1000, false, 1000.0 / 256, 1000},
      {1400, 1000, false, 1400.0 / 256, 1000},  // below 1.5: a square of the larger side
      {1000, 600, false, 600.0 / 256, 600},     // wide: two squares of the smaller side
      {600, 1000, false, 1200.0 / 256, 1000},   // tall: two squares down from the top
      {1000, 500, true, 0, 0},                  // twice as wide: superwide
      {500, 1001, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(S_OK, Factory()->CreateSpatialReferenceFromWkt(kCustomWkt, &sr));
    LONG code = -1;
    sr->get_FactoryCode(&code);
    // A code of 0 means that the system wasn't recognised. Otherwise an area of use could decide
    // the scheme and the domain set below would not be tested.
    ASSERT_EQ(0, code);
    // The x range starts at -200 and the y range at 0, so the origin must come out as -200 and the
    // full height. A swap of the axes or of top and bottom would be seen.
    ASSERT_EQ(S_OK, sr->SetDomain(-200, -200 + c.w, 0, c.h));
    Scheme s = FromSpRef(sr);
    if (c.refused) {
      EXPECT_FALSE(s.info);
      continue;
    }
    ASSERT_TRUE(s.info);
    EXPECT_DOUBLE_EQ(c.level0, s.resolutions[0]);
    EXPECT_DOUBLE_EQ(c.level0 / 2, s.resolutions[1]);
    EXPECT_EQ(-200, s.x0);
    EXPECT_EQ(c.y0, s.y0);
    EXPECT_EQ(0, s.wkid);
  }
}

TEST(TilingScheme, RefusedAndAcceptedSystems) {
  // The World Cube: PROJ gives it no usable area of use and the generator does not take it.
  EXPECT_FALSE(FromWkid(54051).info);
  // Regional and unidentified geographic systems have the whole globe as their area of use, so
  // they get the geographic scheme like 4326.
  for (LONG wkid : {4267, 4269}) {
    SCOPED_TRACE(wkid);
    EXPECT_TRUE(FromWkid(wkid).info);
  }
  // A datum and spheroid made up for this test, so no code can identify the system. Being
  // geographic is enough for it to be accepted.
  ComPtr<ISpatialReference> odd;
  ASSERT_EQ(S_OK, Factory()->CreateSpatialReferenceFromWkt(
                      u"GEOGCS[\"Odd\",DATUM[\"Odd datum\",SPHEROID[\"Odd\",6370000,300]],PRIMEM[\"Greenwich\",0],"
                      u"UNIT[\"degree\",0.0174532925199433]]",
                      &odd));
  EXPECT_TRUE(FromSpRef(odd).info);
  // References that cannot be made.
  EXPECT_FALSE(FromWkid(999999).info);
  EXPECT_FALSE(FromWkid(0).info);
  // A null reference gives a null definition.
  EXPECT_FALSE(FromSpRef(nullptr).info);
  EXPECT_FALSE(Scheme(TilingSchemeGenerator::GetCacheInfoFromWKT(u"not wkt", 256, 96, kovoMapCacheStorageModeCompact,
                                                                 90, u"PNG", 3, 0))
                   .info);
  // An unknown system has no text to be made again from.
  ComPtr<ISpatialReference> unknown;
  Factory()->CreateUnknownCoordinateSystem(&unknown);
  EXPECT_FALSE(FromSpRef(unknown).info);
}

TEST(TilingScheme, ArgumentsAreValidated) {
  // Tile sizes run from 1 to 32767, and the DPI must be finite and above zero. The first level may
  // not be negative, and with the number of levels it may reach 32 at most: 0 + 32 is accepted,
  // while 30 + 3 and 32 + 1 are refused.
  struct Case {
    int tile;
    double dpi;
    int levels, first;
    bool made;
  } cases[] = {
      {256, 96, 3, 0, true},     {512, 90.7, 3, 0, true},  {32767, 96, 1, 0, true},  {0, 96, 3, 0, false},
      {32768, 96, 3, 0, false},  {-256, 96, 3, 0, false},  {256, 0, 3, 0, false},    {256, -96, 3, 0, false},
      {256, NAN, 3, 0, false},   {256, INFINITY, 3, 0, false},
      {256, 96, 3, -1, false},   {256, 96, 1, 32, false},  {256, 96, 33, 0, false},  {256, 96, 3, 30, false},
      {256, 96, 32, 0, true},    {256, 96, 70000, 0, false},
      {256, 96, 0, 0, true},     {256, 96, -5, 0, true},  // no levels, still a definition
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tile << " " << c.dpi << " " << c.levels << " " << c.first);
    Scheme s = FromWkid(3857, c.levels, c.first, c.dpi, c.tile);
    EXPECT_EQ(c.made, s.info != nullptr);
    if (s.info) {
      // A negative level count is accepted like 0 and gives an empty list, so the expected size is
      // clamped at 0.
      EXPECT_EQ(static_cast<size_t>(std::max(c.levels, 0)), s.ids.size());
    }
  }
}

}  // namespace
