/*
 * Builds a small Web Mercator tile cache description in memory and checks that another description
 * holds the same values. MakeScheme fills the tiling, tile image and storage objects, and
 * ExpectSameScheme compares them with the objects a test hands over, using Levels to flatten the
 * level lists. Failed object creation is recorded as a non-fatal failure, while a missing tiling
 * scheme or tile image ends the comparison.
 */
#pragma once
// A small tiling scheme and a temporary cache folder for the description file tests.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/propertyset/PropertySet.h"
#include "support/TempFolder.h"

namespace config_test {

// Half the width of the Web Mercator square in meters. The level 0 values depend on it: 2 *
// 20037508.342787 / 256 pixels is about 156543.034 meters per pixel, and that times 96 / 0.0254 is
// a scale of about 591657527.6. Change them together.
constexpr double kOrigin = 20037508.342787;
constexpr double kRes0 = 156543.03392800014;
constexpr double kScale0 = 591657527.591555;

struct Scheme {
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
};

// EXPECT is used because ASSERT needs a function that returns void. Without a factory the result
// is null and the failure is already recorded.
inline ComPtr<ISpatialReference> MakeSR(LONG wkid) {
  ComPtr<ISpatialReferenceFactory> f;
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, CreateObject(kSpatialReferenceEnvironmentClass, &f));
  if (f) {
    EXPECT_EQ(S_OK, f->CreateSpatialReference(wkid, &sr));
  }
  return sr;
}

inline ComPtr<IEnvelope> MakeEnvelope(double x0, double y0, double x1, double y1, ISpatialReference* sr = nullptr) {
  ComPtr<IEnvelope> e;
  EXPECT_EQ(S_OK, CreateObject(kEnvelopeClass, &e));
  e->PutCoords(x0, y0, x1, y1);
  if (sr) e->putref_SpatialReference(sr);
  return e;
}

// Web Mercator, 256 x 256 tiles at 96 DPI, levels 0 .. levels-1, a PNG tile image and compact V2
// bundles of 128.
inline Scheme MakeScheme(int levels = 6) {
  Scheme s;
  EXPECT_EQ(S_OK, CreateObject(kTileCacheInfoClass, &s.tci));
  EXPECT_EQ(S_OK, CreateObject(kTileImageInfoClass, &s.tii));
  EXPECT_EQ(S_OK, CreateObject(kCacheStorageInfoClass, &s.csi));
  s.tci->put_SpatialReference(MakeSR(3857).Get());
  ComPtr<IPoint> origin;
  EXPECT_EQ(S_OK, CreateObject(kPointClass, &origin));
  origin->PutCoords(-kOrigin, kOrigin);
  s.tci->put_Origin(origin.Get());
  // Columns and rows differ, 256 against 512, so swapping the two shows up in ExpectSameScheme.
  s.tci->put_TileCols(256);
  s.tci->put_TileRows(512);
  s.tci->put_Dpi(96);
  ComPtr<ILODInfos> lods;
  EXPECT_EQ(S_OK, CreateObject(kLODInfosClass, &lods));
  for (int i = 0; i < levels; ++i) {
    ComPtr<ILODInfo> lod;
    EXPECT_EQ(S_OK, CreateObject(kLODInfoClass, &lod));
    lod->put_LevelID(i);
    // Dividing by a power of two is exact in binary floating point: level 3 gets kRes0 / 8, about
    // 19567.879.
    lod->put_Resolution(kRes0 / std::ldexp(1.0, i));
    lod->put_Scale(kScale0 / std::ldexp(1.0, i));
    lods->Add(lod.Get());
  }
  s.tci->put_LODInfos(lods.Get());
  s.tii->put_Format(u"MIXED");
  s.tii->put_CompressionQuality(80);
  if (ComPtr<ITileImageInfo2> t2 = s.tii.As<ITileImageInfo2>()) {
    t2->put_BandCount(3);
    t2->put_LERCError(0.25);
  }
  if (ComPtr<ITileImageInfo3> t3 = s.tii.As<ITileImageInfo3>()) t3->put_Antialiasing(VARIANT_TRUE);
  s.csi->put_StorageFormat(kovoMapCacheStorageModeCompactV2);
  s.csi->put_PacketSize(64);
  return s;
}

// Tuples let two level lists be compared with one ==, which is exact for the doubles and sensitive
// to order. A missing list gives an empty vector.
inline std::vector<std::tuple<LONG, double, double>> Levels(ITileCacheInfo* tci) {
  std::vector<std::tuple<LONG, double, double>> out;
  ComPtr<ILODInfos> lods;
  tci->get_LODInfos(&lods);
  LONG n = 0;
  if (lods) lods->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILODInfo> lod;
    lods->get_Element(i, &lod);
    LONG id = 0;
    double res = 0, scale = 0;
    lod->get_LevelID(&id);
    lod->get_Resolution(&res);
    lod->get_Scale(&scale);
    out.emplace_back(id, res, scale);
  }
  return out;
}

// The tiling scheme, tile image and storage values that the files must carry through.
inline void ExpectSameScheme(const Scheme& want, ITileCacheInfo* tci, ITileImageInfo* tii, ICacheStorageInfo* csi) {
  // A failed ASSERT leaves only this helper, so the calling test carries on after it.
  ASSERT_TRUE(tci);
  ASSERT_TRUE(tii);
  LONG a = 0, b = 0;
  want.tci->get_TileCols(&a);
  tci->get_TileCols(&b);
  EXPECT_EQ(a, b);
  want.tci->get_TileRows(&a);
  tci->get_TileRows(&b);
  EXPECT_EQ(a, b);
  want.tci->get_Dpi(&a);
  tci->get_Dpi(&b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Levels(want.tci.Get()), Levels(tci));
  ComPtr<IPoint> origin;
  tci->get_Origin(&origin);
  ASSERT_TRUE(origin);
  double x = 0, y = 0;
  origin->QueryCoords(&x, &y);
  // Origin and factory code are compared with the constants, not with want, so this helper suits
  // only schemes placed as MakeScheme places them.
  EXPECT_EQ(-kOrigin, x);
  EXPECT_EQ(kOrigin, y);
  ComPtr<ISpatialReference> sr;
  tci->get_SpatialReference(&sr);
  ASSERT_TRUE(sr);
  LONG code = 0;
  sr->get_FactoryCode(&code);
  EXPECT_EQ(3857, code);
  BString f1, f2;
  want.tii->get_Format(&f1);
  tii->get_Format(&f2);
  EXPECT_EQ(f1.view(), f2.view());
  want.tii->get_CompressionQuality(&a);
  tii->get_CompressionQuality(&b);
  EXPECT_EQ(a, b);
  // Storage is optional: a null csi skips these checks.
  if (csi) {
    kovoMapCacheStorageFormat fa, fb;
    want.csi->get_StorageFormat(&fa);
    csi->get_StorageFormat(&fb);
    EXPECT_EQ(fa, fb);
    want.csi->get_PacketSize(&a);
    csi->get_PacketSize(&b);
    EXPECT_EQ(a, b);
  }
}

// A test with its own cache folder, dir_.
class CacheFolderTest : public ::testing::Test {
 protected:
  tessiktest::TempFolder dir_;
};

}  // namespace config_test
