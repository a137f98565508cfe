/*
 * Creates the COM objects that describe a tile cache and checks their defaults, value rules, level
 * list, scale calculation and cloning. Objects come from the class registry by program id or class
 * id and are reached through several interfaces that share one state. Getters for parts hand out
 * the live inner object, so changing a part changes the definition that owns it; a clone has parts
 * of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "platform/com/ClassRegistry.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace {

// Takes over the string and frees it after copying, so the caller must not use it again. Null
// gives an empty string.
std::u16string Take(BSTR b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}

// Uses EXPECT because ASSERT cannot return from a function with a result. A failed creation
// therefore returns an empty pointer, which the caller would go on to use.
template <class I>
ComPtr<I> ByProgId(const char16_t* progId) {
  ComPtr<I> obj;
  EXPECT_EQ(S_OK, QzCreateInstanceByProgID(progId, __uuidof(I), reinterpret_cast<void**>(obj.GetAddressOf())))
      << Utf16ToUtf8(progId);
  return obj;
}

TEST(CacheInfoObjects, DefaultsOfNewObjects) {
  auto image = ByProgId<ITileImageInfo>(u"kovoCarto.TileImageInfo");
  BSTR format = nullptr;
  ASSERT_EQ(S_OK, image->get_Format(&format));
  EXPECT_EQ(u"PNG8", Take(format));
  LONG quality = 0;
  image->get_CompressionQuality(&quality);
  EXPECT_EQ(75, quality);
  // Preset to the opposite of the expected default, so that a getter which writes nothing is
  // noticed; the storage format below is preset in the same way.
  VARIANT_BOOL aa = VARIANT_TRUE;
  image.As<ITileImageInfo3>()->get_Antialiasing(&aa);
  EXPECT_EQ(VARIANT_FALSE, aa);

  auto storage = ByProgId<ICacheStorageInfo>(u"kovoCarto.CacheStorageInfo");
  kovoMapCacheStorageFormat sf = kovoMapCacheStorageModeExploded;
  LONG packet = 0;
  storage->get_StorageFormat(&sf);
  storage->get_PacketSize(&packet);
  EXPECT_EQ(kovoMapCacheStorageModeCompactV2, sf);
  EXPECT_EQ(128, packet);

  ComPtr<ITileCacheInfo> tiles;
  ASSERT_EQ(S_OK, CreateObject(kTileCacheInfoClass, &tiles));
  LONG w = 0, h = 0, dpi = 0;
  tiles->get_TileCols(&w);
  tiles->get_TileRows(&h);
  tiles->get_Dpi(&dpi);
  EXPECT_EQ(256, w);
  EXPECT_EQ(256, h);
  EXPECT_EQ(96, dpi);
  ComPtr<IPoint> origin;
  // A part that was never set is no error: the getter succeeds and gives null, unlike the level
  // list, which exists from the start and is empty.
  EXPECT_EQ(S_OK, tiles->get_Origin(&origin));
  EXPECT_EQ(nullptr, origin.Get());
  ComPtr<ILODInfos> lods;
  tiles->get_LODInfos(&lods);
  ASSERT_TRUE(lods);
  LONG n = -1;
  lods->get_Count(&n);
  EXPECT_EQ(0, n);

  // A whole definition comes with its three parts.
  auto info = ByProgId<ICacheInfo2>(u"kovoCarto.CacheInfo");
  ComPtr<ITileCacheInfo> t;
  ComPtr<ITileImageInfo> i;
  ComPtr<ICacheStorageInfo> s;
  info->get_TileCacheInfo(&t);
  info->get_TileImageInfo(&i);
  info->get_CacheStorageInfo(&s);
  EXPECT_TRUE(t && i && s);

  auto dataset = ByProgId<ICacheDatasetInfo>(u"kovoCarto.CacheDatasetInfo");
  ComPtr<IEnvelope> extent;
  EXPECT_EQ(S_OK, dataset->get_Extent(&extent));
  EXPECT_EQ(nullptr, extent.Get());
}

TEST(CacheInfoObjects, PreciseAndWholeDpiAreOneValue) {
  ComPtr<ITileCacheInfo> tiles;
  CreateObject(kTileCacheInfoClass, &tiles);
  auto precise = tiles.As<ITileCacheInfo2>();
  ASSERT_TRUE(precise);
  // The precise value is kept as given, and the whole-number interface reads it rounded:
  // 90.7142857 becomes 91.
  ASSERT_EQ(S_OK, precise->put_Dpi(90.7142857));
  LONG whole = 0;
  tiles->get_Dpi(&whole);
  EXPECT_EQ(91, whole);
  // Writing the whole value replaces the precise one, so no fraction of the earlier setting
  // survives.
  tiles->put_Dpi(120);
  double d = 0;
  precise->get_Dpi(&d);
  EXPECT_EQ(120.0, d);
  EXPECT_EQ(E_INVALIDARG, tiles->put_Dpi(0));
  // A precise DPI whose whole value would not be a positive 32-bit one is refused, so that what
  // is written reads back.
  for (double bad : {0.0, 0.49, -1.0, 2147483647.5, 3e9, 9e101, HUGE_VAL, std::nan("")}) {
    // 0.49 would round to 0, and 2147483647.5 to 2^31, one past the largest 32-bit value.
    EXPECT_EQ(E_INVALIDARG, precise->put_Dpi(bad)) << bad;
    precise->get_Dpi(&d);
    // A refused value must leave the earlier 120 in place.
    EXPECT_EQ(120.0, d) << bad;
  }
  for (auto [good, rounded] : {std::pair{0.5, 1}, std::pair{2147483647.4, 2147483647}}) {
    // The two ends of the accepted range: 0.5 rounds up to 1, and 2147483647.4 rounds down to the
    // largest 32-bit value.
    ASSERT_EQ(S_OK, precise->put_Dpi(good)) << good;
    tiles->get_Dpi(&whole);
    EXPECT_EQ(rounded, whole) << good;
  }
  EXPECT_EQ(E_INVALIDARG, tiles->put_TileCols(0));
  // The two interfaces share the other properties too.
  precise->put_TileRows(512);
  LONG h = 0;
  tiles->get_TileRows(&h);
  EXPECT_EQ(512, h);
}

TEST(CacheInfoObjects, LevelListOperations) {
  ComPtr<ILODInfos> list;
  ASSERT_EQ(S_OK, CreateObject(kLODInfosClass, &list));
  // Ids 0 and 2 leave a gap that the insertion at index 1 fills, so afterwards the id of each
  // level equals its index.
  for (LONG id : {0, 2}) {
    ComPtr<ILODInfo> lod;
    CreateObject(kLODInfoClass, &lod);
    lod->put_LevelID(id);
    ASSERT_EQ(S_OK, list->Add(lod));
  }
  ComPtr<ILODInfo> one;
  CreateObject(kLODInfoClass, &one);
  one->put_LevelID(1);
  EXPECT_EQ(S_OK, list->Insert(1, one));
  // The list holds three levels at this point, so index 5 lies beyond the end.
  EXPECT_EQ(E_INVALIDARG, list->Insert(5, one));
  EXPECT_EQ(E_INVALIDARG, list->Insert(-1, one));
  EXPECT_EQ(E_POINTER, list->Add(nullptr));
  LONG n = 0;
  list->get_Count(&n);
  ASSERT_EQ(3, n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILODInfo> lod;
    ASSERT_EQ(S_OK, list->get_Element(i, &lod));
    LONG id = -1;
    lod->get_LevelID(&id);
    EXPECT_EQ(i, id);
  }
  ComPtr<ILODInfo> none;
  // Valid indexes run from 0 to the count less one; with three levels, 3 is the first refused.
  EXPECT_EQ(E_INVALIDARG, list->get_Element(3, &none));
  list->RemoveAll();
  list->get_Count(&n);
  EXPECT_EQ(0, n);
}

TEST(CacheInfoObjects, RecalcGivesScalesToLevelsWithoutOne) {
  ComPtr<ITileCacheInfo> tiles;
  CreateObject(kTileCacheInfoClass, &tiles);
  ComPtr<ISpatialReferenceFactory> f;
  CreateObject(kSpatialReferenceEnvironmentClass, &f);
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(S_OK, f->CreateSpatialReference(3857, &sr));
  // The scale depends on the length of a map unit, which comes from the spatial reference; in 3857
  // it is the metre.
  tiles->put_SpatialReference(sr);
  ComPtr<ILODInfos> lods;
  tiles->get_LODInfos(&lods);
  ComPtr<ILODInfo> a, b;
  CreateObject(kLODInfoClass, &a);
  CreateObject(kLODInfoClass, &b);
  a->put_Resolution(1.0);
  b->put_Resolution(2.0);
  b->put_Scale(1234);
  // The list came from the getter, yet levels added to it belong to the tile definition.
  // RecalcLODs writes to these same objects, so the results can be read through a and b.
  lods->Add(a);
  lods->Add(b);
  ASSERT_EQ(S_OK, tiles->RecalcLODs());
  double sa = 0, sb = 0;
  a->get_Scale(&sa);
  b->get_Scale(&sb);
  // Resolution times DPI divided by the inch in metres: 1 * 96 / 0.0254000508001016 is about
  // 3779.52.
  EXPECT_NEAR(96 / 0.0254000508001016, sa, 1e-6);  // one meter per pixel at 96 DPI
  EXPECT_EQ(1234, sb);                 // a scale of its own is kept
}

TEST(CacheInfoObjects, CloneIsDeep) {
  ComPtr<ICacheInfo2> info;
  CreateObject(kCacheInfoClass, &info);
  ComPtr<ITileImageInfo> image;
  info->get_TileImageInfo(&image);
  // Something other than the default PNG8, so a clone that merely came with fresh defaults would
  // not pass for a copy.
  image->put_Format(u"JPEG");
  ComPtr<IClone> copy;
  ASSERT_EQ(S_OK, info.As<IClone>()->Clone(&copy));
  VARIANT_BOOL eq = VARIANT_FALSE;
  info.As<IClone>()->IsEqual(copy, &eq);
  EXPECT_EQ(VARIANT_TRUE, eq);

  auto other = copy.As<ICacheInfo>();
  ComPtr<ITileImageInfo> otherImage;
  other->get_TileImageInfo(&otherImage);
  // Different objects with equal content: the clone copied the part and does not share it.
  EXPECT_FALSE(IsSameObject(image, otherImage));
  BSTR f = nullptr;
  otherImage->get_Format(&f);
  EXPECT_EQ(u"JPEG", Take(f));
  // Changing the clone's part must make the two unequal, which shows that the comparison looks
  // inside the parts and that the original kept its JPEG.
  otherImage->put_Format(u"PNG32");
  info.As<IClone>()->IsEqual(copy, &eq);
  EXPECT_EQ(VARIANT_FALSE, eq);
}

}  // namespace
