// Cache format predicates, the level range, description copies and level sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "cachestore/cloud/support/ScriptedStore.h"
#include "platform/basekit/Variant.h"
#include "platform/model/servercontext/ServerContext.h"
#include "tessik/CacheConfig.h"
#include "tessik/CacheFormat.h"

namespace fs = std::filesystem;

namespace {
// The fixtures keep paths as narrow strings, which the file helpers and std::filesystem take,
// while CacheUtils wants String. Each path handed to CacheUtils is converted here, so both sides
// name the same place on disk.
String W(const std::string& s) { return String(cloudtest::U16(s)); }

// A conf.xml with the given storage format and packet size.
void WriteConf(const std::string& folder, kovoMapCacheStorageFormat format, LONG packet, bool withCdi = false) {
  fs::create_directories(folder);
  ComPtr<ITileCacheInfo> tiles;
  ComPtr<ITileImageInfo> image;
  ComPtr<ICacheStorageInfo> storage;
  ASSERT_EQ(CreateObject(kTileCacheInfoClass, &tiles), S_OK);
  ASSERT_EQ(CreateObject(kTileImageInfoClass, &image), S_OK);
  ASSERT_EQ(CreateObject(kCacheStorageInfoClass, &storage), S_OK);
  // Only the format and packet size are set. The tile and image objects go into the file as
  // CreateObject made them, so tests can rely on these two values alone.
  storage->put_StorageFormat(format);
  storage->put_PacketSize(packet);
  // A failed ASSERT returns from this helper but not from the test that called it, which goes on
  // with an incomplete folder. ASSERT also needs a void function, so the result cannot be handed
  // back as a return value.
  ASSERT_EQ(CacheUtils::WriteCacheInfo(W(folder + "/conf.xml"), tiles, image, storage), S_OK);
  if (!withCdi) return;
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(CreateObject(kEnvelopeClass, &extent), S_OK);
  extent->PutCoords(0, 0, 10, 10);
  ASSERT_EQ(CacheUtils::AppendExtentToCDI(W(folder + "/conf.cdi"), extent), S_OK);
}

// A configuration that cannot be read gives {Exploded, 0}. No test writes a packet size of 0, so a
// failed read cannot pass for an expected pair.
std::pair<kovoMapCacheStorageFormat, LONG> ReadStorage(const std::string& folder) {
  FileSystemPath path(W(folder + "/conf.xml"));
  ComPtr<ITileCacheInfo> tiles;
  ComPtr<ITileImageInfo> image;
  ComPtr<ICacheStorageInfo> storage;
  kovoMapCacheStorageFormat format = kovoMapCacheStorageModeExploded;
  LONG packet = 0;
  if (SUCCEEDED(CacheUtils::ReadCacheConfiguration(path, &tiles, &image, &storage)) && storage) {
    storage->get_StorageFormat(&format);
    storage->get_PacketSize(&packet);
  }
  return {format, packet};
}
}  // namespace

// Each folder differs from a neighbour by one item. Beside root.json, anything named tile will do,
// even a plain file, whereas _alllayers has to be a real folder: tilefile is accepted and tradfile
// is not.
TEST(CacheFormat, LocalLayouts) {
  tessiktest::TempFolder s;
  cloudtest::WriteFile(s / "rts/root.json", "{}");
  fs::create_directories(s / "rts/tile");
  cloudtest::WriteFile(s / "rootonly/root.json", "{}");
  cloudtest::WriteFile(s / "tilefile/root.json", "{}");
  cloudtest::WriteFile(s / "tilefile/tile", "a file named tile");
  fs::create_directories(s / "trad/_alllayers");
  cloudtest::WriteFile(s / "tradfile/_alllayers", "not a folder");
  const struct {
    const char* folder;
    bool tpkx, traditional;
  } cases[] = {{"rts", true, false},      {"rootonly", false, false}, {"tilefile", true, false},
               {"trad", false, true},     {"tradfile", false, false}, {"absent", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(CacheUtils::IsTpkxStyleService(W(s / c.folder)), c.tpkx) << c.folder;
    EXPECT_EQ(CacheUtils::IsTraditionalCache(W(s / c.folder)), c.traditional) << c.folder;
  }
  EXPECT_FALSE(CacheUtils::IsTpkxStyleService(String(u"/")));
  EXPECT_FALSE(CacheUtils::IsTraditionalCache(String(u"")));
}

// OnlyRoot lies under /gavrincache and is recognised only when the last argument is true, where
// root.json alone is enough. With false, Full and NoItem both have root.json and a tile below
// tile/, so the missing iteminfo.json is what turns NoItem's answer to false.
TEST(CacheFormat, CloudLayouts) {
  ComPtr<cloudtest::ScriptedStore> store = MakeComObject<cloudtest::ScriptedStore>();
  store->Put("/gavrincache/OnlyRoot/root.json", "{}");
  store->Put("/Full/root.json", "{}");
  store->Put("/Full/iteminfo.json", "{}");
  store->Put("/Full/tile/L00/R0000C0000.bundle", "b");
  store->Put("/NoItem/root.json", "{}");
  store->Put("/NoItem/tile/L00/x", "b");
  CacheUtils::CloudStorageHelper helper(store.Get());
  EXPECT_TRUE(CacheUtils::IsTpkxStyleService(helper, String(u"OnlyRoot"), true));
  EXPECT_FALSE(CacheUtils::IsTpkxStyleService(helper, String(u"OnlyRoot"), false));
  EXPECT_TRUE(CacheUtils::IsTpkxStyleService(helper, String(u"Full"), false));
  EXPECT_FALSE(CacheUtils::IsTpkxStyleService(helper, String(u"NoItem"), false));
  store->failures["HasFile"] = -1;  // a store that cannot answer: false
  EXPECT_FALSE(CacheUtils::IsTpkxStyleService(helper, String(u"Full"), false));
}

// The text is compared without regard to case, and a value of another type, such as the number 1,
// gives false rather than an error.
TEST(CacheFormat, ReadyToServeFlagOfAPropertySet) {
  const struct {
    Variant value;
    bool set, expected;
  } cases[] = {{Variant(u"ReadyToServeFormatCache"), true, true}, {Variant(u"readytoserveformatcache"), true, true},
               {Variant(u"TraditionalCache"), true, false},      {Variant(LONG{1}), true, false},
               {Variant(), false, false}};
  for (const auto& c : cases) {
    ComPtr<IPropertySet> set;
    ASSERT_EQ(CreateObject(CLSID_PropertySet, &set), S_OK);
    // The last case leaves the property out altogether, which is not the same as storing an empty
    // value under its name.
    if (c.set) set->SetProperty(BString(u"CacheFormatType"), c.value);
    EXPECT_EQ(CacheUtils::IsReadyToServeCacheFormat(set), c.expected);
  }
  EXPECT_FALSE(CacheUtils::IsReadyToServeCacheFormat(nullptr));
}

// A level counts only if its folder holds a .bundle file, in either case of the extension. Under
// _alllayers that drops L00 (empty), L09 (index only) and L10 (lock only), leaving 3 to 7. The
// ready-to-serve form looks under tile instead and finds just level 2.
TEST(CacheFormat, LevelRangeOfBundleFolders) {
  tessiktest::TempFolder s;
  fs::create_directories(s / "c/_alllayers/L00");
  cloudtest::WriteFile(s / "c/_alllayers/L03/R0000C0000.bundle", "b");
  cloudtest::WriteFile(s / "c/_alllayers/L07/R0080C0080.BUNDLE", "b");
  cloudtest::WriteFile(s / "c/_alllayers/L09/R0000C0000.bundlx", "index only");
  cloudtest::WriteFile(s / "c/_alllayers/L10/R0000C0000.bundle.lock", "lock only");
  cloudtest::WriteFile(s / "c/tile/L02/R0000C0000.bundle", "b");
  const struct {
    const char* folder;
    bool readyToServe;
    LONG low, high;
  } cases[] = {{"c", false, 3, 7}, {"c", true, 2, 2}, {"absent", false, 100, -1}};
  for (const auto& c : cases) {
    // Neither start value is an expected result, so a call that failed to write its outputs would
    // show. A folder without levels gives low 100 and high -1, a range with low above high.
    LONG low = -9, high = 99;
    CacheUtils::QueryMinMaxLOD(W(s / c.folder), low, high, c.readyToServe);
    EXPECT_EQ(low, c.low) << c.folder << c.readyToServe;
    EXPECT_EQ(high, c.high);
  }
  // For this path the arguments keep what the caller put in them, unlike the absent folder above,
  // so a caller has to initialise both.
  LONG low = -9, high = 99;
  CacheUtils::QueryMinMaxLOD(String(u"x"), low, high, false);
  EXPECT_EQ(low, -9);
  EXPECT_EQ(high, 99);
}

TEST(CacheDescriptionCopies, TraditionalCopiesTakeTheNewStorage) {
  tessiktest::TempFolder s;
  // The source gets a conf.cdi too, so that the comparison of the two files below has real
  // content.
  WriteConf(s / "src", kovoMapCacheStorageModeExploded, 128, true);
  fs::create_directories(s / "src/_alllayers/L00");
  cloudtest::WriteFile(s / "src/_alllayers/L00/R0000C0000.bundle", "tile");
  fs::create_directories(s / "dst");
  ASSERT_EQ(CacheUtils::CopyCacheInfo(W(s / "src"), W(s / "dst"), kovoMapCacheStorageModeCompact, 64), S_OK);
  EXPECT_EQ(ReadStorage(s / "dst"), std::make_pair(kovoMapCacheStorageModeCompact, LONG{64}));
  EXPECT_EQ(cloudtest::ReadFile(s / "dst/conf.cdi"), cloudtest::ReadFile(s / "src/conf.cdi"));
  EXPECT_TRUE(fs::is_directory(s / "dst/_alllayers"));
  EXPECT_FALSE(fs::exists(s / "dst/_alllayers/L00"));  // tiles are never copied
  // A target that says compact V2 keeps it and takes the packet size.
  WriteConf(s / "v2", kovoMapCacheStorageModeCompactV2, 128);
  // The target's own conf.xml decides here: Exploded is asked for, but V2 stays and only the
  // packet size goes from 128 to 256.
  ASSERT_EQ(CacheUtils::CopyCacheInfo(W(s / "src"), W(s / "v2"), kovoMapCacheStorageModeExploded, 256), S_OK);
  EXPECT_EQ(ReadStorage(s / "v2"), std::make_pair(kovoMapCacheStorageModeCompactV2, LONG{256}));
  // Through a server context the given format is written, compact V2 or not.
  ComPtr<IServerContext> context;
  ASSERT_EQ(CreateObject(CLSID_ServerContext, &context), S_OK);
  // The same target is used again while it still says V2, which proves that this route replaces
  // the format.
  ASSERT_EQ(CacheUtils::CopyCacheInfoInSOC(context, W(s / "src"), W(s / "v2"), kovoMapCacheStorageModeExploded, 32), S_OK);
  EXPECT_EQ(ReadStorage(s / "v2"), std::make_pair(kovoMapCacheStorageModeExploded, LONG{32}));
}

TEST(CacheDescriptionCopies, SameFolderIsOneFolderOnDisk) {
  tessiktest::TempFolder s;
  WriteConf(s / "Cache", kovoMapCacheStorageModeExploded, 128);
  fs::create_directories(s / "Cache/_alllayers");
  ASSERT_EQ(symlink((s / "Cache").c_str(), (s / "alias").c_str()), 0);
  // Through a link: one folder, nothing done.
  EXPECT_EQ(CacheUtils::CopyCacheInfo(W(s / "Cache"), W(s / "alias"), kovoMapCacheStorageModeCompact, 64), S_OK);
  // S_OK alone would not tell a skipped copy from a made one; the old pair, not {Compact, 64},
  // shows that nothing was written.
  EXPECT_EQ(ReadStorage(s / "Cache"), std::make_pair(kovoMapCacheStorageModeExploded, LONG{128}));
  // Texts that differ only in case name two folders here: the copy is made.
  fs::create_directories(s / "cache");
  // This needs a file system that tells Cache from cache. On one that ignores case both names
  // would be one folder, and the two expectations below could not both hold.
  EXPECT_EQ(CacheUtils::CopyCacheInfo(W(s / "Cache"), W(s / "cache"), kovoMapCacheStorageModeCompact, 64), S_OK);
  EXPECT_EQ(ReadStorage(s / "cache"), std::make_pair(kovoMapCacheStorageModeCompact, LONG{64}));
  EXPECT_EQ(ReadStorage(s / "Cache"), std::make_pair(kovoMapCacheStorageModeExploded, LONG{128}));
  // Missing pieces fail before anything changes.
  EXPECT_EQ(CacheUtils::CopyCacheInfo(W(s / "Cache"), W(s / "absent"), kovoMapCacheStorageModeCompact, 64), E_FAIL);
  EXPECT_FALSE(fs::exists(s / "absent"));
  fs::create_directories(s / "empty");
  // The target is a complete cache, so the failure comes from the source, which has no conf.xml.
  EXPECT_EQ(CacheUtils::CopyCacheInfo(W(s / "empty"), W(s / "cache"), kovoMapCacheStorageModeCompact, 64), E_FAIL);
}

TEST(CacheDescriptionCopies, ReadyToServeCopies) {
  tessiktest::TempFolder s;
  cloudtest::WriteFile(s / "Src/root.json", "{\"v\":1}");
  cloudtest::WriteFile(s / "Src/iteminfo.json", "{}");
  cloudtest::WriteFile(s / "Src/tile/L00/R0000C0000.bundle", "t");
  // The target exists beforehand and differs from the source only in case, so the two must not be
  // taken for one folder.
  fs::create_directories(s / "src");
  EXPECT_EQ(CacheUtils::CopyCacheInfoForTPK2(W(s / "Src"), W(s / "src")), S_OK);
  EXPECT_EQ(cloudtest::ReadFile(s / "src/root.json"), "{\"v\":1}");
  EXPECT_TRUE(fs::is_directory(s / "src/tile"));
  EXPECT_FALSE(fs::exists(s / "src/iteminfo.json"));
  EXPECT_FALSE(fs::exists(s / "src/tile/L00"));
  // The target's text is made different from the source's, since with equal texts an overwrite
  // would go unnoticed.
  cloudtest::WriteFile(s / "src/root.json", "{\"v\":2}");
  EXPECT_EQ(CacheUtils::CopyCacheInfoForTPK2(W(s / "Src"), W(s / "src")), S_OK);
  EXPECT_EQ(cloudtest::ReadFile(s / "src/root.json"), "{\"v\":2}");  // an existing one stays
  EXPECT_EQ(CacheUtils::CopyCacheInfoForTPK2(W(s / "src/tile"), W(s / "src")), E_FAIL);
}

TEST(LevelSize, BytesOfTheLevelWithTheScale) {
  tessiktest::TempFolder s;
  ComPtr<ITileCacheInfo> info;
  ASSERT_EQ(CreateObject(kTileCacheInfoClass, &info), S_OK);
  ComPtr<ILODInfos> lods;
  ASSERT_EQ(CreateObject(kLODInfosClass, &lods), S_OK);
  double size = -1;
  // The list is handed over empty and filled later through lods. The first call therefore finds no
  // levels, while the cases below need info to see the ones added.
  info->put_LODInfos(lods);
  EXPECT_EQ(CacheUtils::GetLevelSize(W(s.path()), u"", false, 1000, info, &size), E_FAIL);  // no levels
  // The level with scale -5.0 is there so that a request for -5.0 has an exact equal and must
  // still be refused.
  for (auto [id, scale] : {std::pair{0, 591657527.591555}, std::pair{1, 295828763.795777}, std::pair{2, -5.0}}) {
    ComPtr<ILODInfo> lod;
    CreateObject(kLODInfoClass, &lod);
    lod->put_LevelID(id);
    lod->put_Scale(scale);
    lods->Add(lod);
  }
  cloudtest::WriteFile(s / "Layers/_alllayers/L01/R0000C0000.bundle", std::string(1000, 'x'));
  // Files in subfolders count whatever their name: 1000 + 24 = 1024 bytes for level 1.
  cloudtest::WriteFile(s / "Layers/_alllayers/L01/sub/more", std::string(24, 'y'));
  const struct {
    // Scales match within a tiny relative tolerance. Near 295828763.8, a factor of 1 + 1e-15
    // shifts the scale by about 3e-7 and still matches, while 1 + 1e-13 shifts it by about 3e-5
    // and does not.
    double scale;
    // When false, the scale still matches its level, but the bytes under Layers are not counted,
    // so the size is 0 with S_OK.
    bool useLayer;
    HRESULT hr;
    double size;
  } cases[] = {
      {295828763.795777, true, S_OK, 1024},
      {295828763.795777 * (1 + 1e-15), true, S_OK, 1024},
      {295828763.795777 * (1 + 1e-13), true, E_FAIL, -1},
      {591657527.591555, true, S_OK, 0},  // a matching level without a folder
      {295828763.795777, false, S_OK, 0},
      {-5.0, true, E_FAIL, -1},  // a scale that is not positive matches no level
      {-1.0, true, E_FAIL, -1},
      {0.0, true, E_FAIL, -1},
      {std::numeric_limits<double>::quiet_NaN(), true, E_FAIL, -1},
  };
  for (const auto& c : cases) {
    // Reset for each case, so that a failing call is seen to leave the output alone and an earlier
    // 1024 cannot carry over.
    size = -1;
    EXPECT_EQ(CacheUtils::GetLevelSize(W(s.path()), u"Layers", c.useLayer, c.scale, info, &size), c.hr) << c.scale;
    EXPECT_EQ(size, c.size) << c.scale;
  }
}
