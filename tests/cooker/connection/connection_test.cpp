// Connecting a cooker to a cache folder, registering layer folders and preparing one for cooking,
// on real folders.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cooker/support/CacheDescriptions.h"
#include "cooker/support/CookerMaps.h"
#include "cooker/support/TestCooker.h"
#include "platform/basekit/File.h"
#include "platform/encodekit/ImageIO.h"
#include "platform/model/color/Color.h"
#include "platform/model/map/Backdrop.h"
#include "platform/model/map/ServiceInfos.h"
#include "platform/win/FileApi.h"
#include "support/TempFolder.h"
#include "tessik/CacheConfig.h"

using namespace cookertest;
using tessiktest::TempFolder;

namespace {

// The full path of `name` below the test folder as UTF-16 text, the form in which the cooker's
// folders are compared.
std::u16string U(const TempFolder& dir, const std::string& name = "") { return dir.Path(name).str(); }

// Uses EXPECT and not ASSERT because a googletest ASSERT returns without a value and so cannot
// stand in a function that returns one. The same holds for Storage below.
ComPtr<ITileImageInfo> Png() {
  ComPtr<ITileImageInfo> tii;
  EXPECT_EQ(S_OK, CreateObject(kTileImageInfoClass, &tii));
  EXPECT_EQ(S_OK, tii->put_Format(BString(u"PNG")));
  return tii;
}

ComPtr<ICacheStorageInfo> Storage() {
  ComPtr<ICacheStorageInfo> s;
  EXPECT_EQ(S_OK, CreateObject(kCacheStorageInfoClass, &s));
  return s;
}

// conf.xml of a two-level scheme in `folder`.
void WriteConfXml(const TempFolder& dir, const std::string& folder, LONG wkid = 0) {
  // The folder has to exist before the file is written into it. A failing ASSERT on the write
  // leaves this helper but not the test that called it.
  std::filesystem::create_directories(dir / folder);
  ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfo(dir.Path(folder + "/conf.xml"), Scheme(wkid, {{100, 1e6}, {50, 5e5}}),
                                             Png(), Storage()));
}

// The level ids start at 5 on purpose. Connect numbers levels from 0, so ids that were merely
// copied from the file would be noticed.
constexpr const char* kConfJson = R"({
  "tileCacheInfo": {"cols": 512, "rows": 512, "origin": {"x": -1000, "y": 1000},
                    "lods": [{"level": 5, "resolution": 8, "scale": 30000},
                             {"level": 6, "resolution": 4, "scale": 15000},
                             {"level": 7, "resolution": 2, "scale": 7500}]},
  "tileImageInfo": {"format": "JPEG"},
  "extent": {"xmin": 0, "ymin": 0, "xmax": 10, "ymax": 10}
})";

// Any failure: the reader's own result.
constexpr HRESULT kSomeFailure = static_cast<HRESULT>(0x8FFFFFFF);

// One row of the Connect test. `arrange` fills the folder before the cooker exists; `check` runs
// after Connect while both are alive, and also when a failure was expected, so a row can state
// what a failed connect leaves behind.
struct ConnectCase {
  const char* name;
  std::function<void(const TempFolder&)> arrange;
  const OLECHAR* cacheName;  // "" for a cache named after the map
  bool withMap;
  LONG cooker_wkid;  // a reference the cooker's tiling scheme holds before Connect (0: none)
  HRESULT result;
  std::function<void(const TempFolder&, Cooker&)> check;
};

}  // namespace

// Shows how Connect decides by what it finds: nothing at all, root.json, conf.json or conf.xml.
// Every row has its own temporary folder and cooker, so no row sees the files of another.
TEST(CookerConnect, OnRealFolders) {
  const ConnectCase cases[] = {
      {"a new cache named after the map", [](const TempFolder&) {}, u"", true, 0, S_OK,
       [](const TempFolder& dir, Cooker& c) {
         EXPECT_EQ(U(dir, "Road Map"), c.M().m_path.str()) << "the map's name as it is, blanks kept";
         EXPECT_TRUE(std::filesystem::is_directory(dir / "Road Map"));
         // The description of a new cache takes its extent from the map, which is the box given to
         // NewMap in the loop below.
         auto extent = EnvelopeOfXml(dir.Read("Road Map/conf.cdi"));
         ASSERT_TRUE(extent);
         EXPECT_EQ((std::array<double, 4>{-10, -20, 30, 40}), *extent);
         EXPECT_TRUE(c.Folders().empty());
         ASSERT_TRUE(c.M().m_extent);
       }},
      {"a new cache whose scheme has another reference", [](const TempFolder&) {}, u"", true, 4326, E_FAIL,
       [](const TempFolder& dir, Cooker&) { EXPECT_TRUE(dir.Has("Road Map/conf.cdi")); }},
      {"a path and a name not there yet", [](const TempFolder&) {}, u"later", true, 0, S_OK,
       [](const TempFolder& dir, Cooker& c) {
         EXPECT_EQ(U(dir, "later"), c.M().m_path.str());
         EXPECT_FALSE(dir.Has("later")) << "made by Prepare, not by Connect";
       }},
      {"root.json", [](const TempFolder& dir) {
         std::filesystem::create_directories(dir / "rts");
         String error;
         ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfoRTS(dir.Path("rts"), Scheme(3857, {{100, 1e6}}), Png(), Storage(),
                                                       u"rts", error, nullptr, Box(0, 0, 10, 10).Get(),
                                                       Box(0, 0, 10, 10).Get()));
       },
       u"rts", false, 0, S_OK,
       [](const TempFolder& dir, Cooker& c) {
         // root.json marks the cache as package version 2. Its layer folder is tile, the same name
         // Prepare uses for that version, and it is registered although no map was passed.
         EXPECT_EQ(kovoTilePackageVersion2, c.M().m_tilePackageVersion);
         EXPECT_EQ(std::vector<std::u16string>{U(dir, "rts/tile")}, c.Folders());
       }},
      {"conf.json with levels 5, 6 and 7", [](const TempFolder& dir) {
         std::filesystem::create_directories(dir / "cj");
         dir.Write("cj/conf.json", kConfJson);
       },
       u"cj", false, 0, S_OK,
       [](const TempFolder&, Cooker& c) {
         const auto& m = c.M();
         // An ASSERT, since the loop below indexes three levels and must not run with fewer.
         ASSERT_EQ(3, m.m_numLevels);
         EXPECT_EQ(512, m.m_tileWidth);
         for (LONG i = 0; i < 3; ++i) {
           // Ids 5, 6 and 7 from the file become 0, 1 and 2. The resolutions keep their values and
           // order: 8 / 1, 8 / 2 and 8 / 4 give 8, 4 and 2.
           EXPECT_EQ(i, m.m_levelIds[i]);
           EXPECT_EQ(8.0 / (1 << i), m.m_resolutions[i]);
         }
         ComPtr<ILODInfos> lods;
         ASSERT_EQ(S_OK, m.m_tileCacheInfo->get_LODInfos(&lods));
         ComPtr<ILODInfo> last;
         // The renumbering reaches the tile cache info object too and not just the cooker's own
         // array: its third level says 2 where the file says 7.
         ASSERT_EQ(S_OK, lods->get_Element(2, &last));
         LONG id = -1;
         last->get_LevelID(&id);
         EXPECT_EQ(2, id);
         BString format;
         m.m_tileImageInfo->get_Format(&format);
         EXPECT_EQ(u"JPEG", format.ToString().str());
       }},
      {"an _ALLLAYERS folder beside conf.xml", [](const TempFolder& dir) {
         WriteConfXml(dir, "cx");
         // The default folder is recognised in capitals as well and registered with the spelling
         // found on disk. The other three entries are there to be passed over: a folder matching
         // no layer, a hidden folder and a plain file.
         std::filesystem::create_directories(dir / "cx/_ALLLAYERS");
         std::filesystem::create_directories(dir / "cx/Roads");
         std::filesystem::create_directories(dir / "cx/.hidden");
         dir.Write("cx/Rivers", "a file, not a folder");
       },
       u"cx", true, 0, S_OK,
       [](const TempFolder& dir, Cooker& c) {
         // Roads is no layer of the map, so only the default folder is registered.
         EXPECT_EQ(std::vector<std::u16string>{U(dir, "cx/_ALLLAYERS")}, c.Folders());
         EXPECT_EQ(2, c.M().m_numLevels);
       }},
      {"an unreadable conf.xml", [](const TempFolder& dir) {
         // The default folder exists, so the empty list checked below shows that no folder is
         // registered once the description cannot be read.
         std::filesystem::create_directories(dir / "bad/_alllayers");
         dir.Write("bad/conf.xml", "<not xml");
       },
       u"bad", false, 0, kSomeFailure,
       [](const TempFolder&, Cooker& c) { EXPECT_TRUE(c.Folders().empty()); }},
  };
  for (const ConnectCase& k : cases) {
    SCOPED_TRACE(k.name);
    TempFolder dir;
    k.arrange(dir);
    auto c = NewCooker();
    // With 4326 here and 3857 in the map, Connect ends in E_FAIL. That row also expects conf.cdi
    // to be there, so the new folder and its description are not taken back when the references
    // differ.
    if (k.cooker_wkid) c->M().m_tileCacheInfo->put_SpatialReference(Sr(k.cooker_wkid));
    ComPtr<IMap> map = NewMap(u"Road Map", Box(-10, -20, 30, 40), 3857);
    const HRESULT hr = c->Connect(dir.Path(), k.cacheName, k.withMap ? map.Get() : nullptr);
    // The exact code for broken XML is the reader's business, so any failing result is accepted;
    // the other rows name theirs.
    if (k.result == kSomeFailure) {
      EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    } else {
      EXPECT_EQ(k.result, hr) << std::hex << hr;
    }
    k.check(dir, *c);
  }
}

// AddCachedLayers walks the folders on disk and registers them, skipping _alllayers in exactly
// that spelling. Of the four folders made here three are registered, including tile, for which the
// map has no layer.
TEST(CookerConnect, AddCachedLayersPassesEveryFolderButTheLowerCaseDefaultToFindLayer) {
  TempFolder dir;
  WriteConfXml(dir, "c");
  for (const char* f : {"c/_ALLLAYERS", "c/_alllayers", "c/Main_Roads", "c/tile"})
    std::filesystem::create_directories(dir / f);
  // The layer's name differs from the folder _ALLLAYERS in letter case, and yet the two are
  // paired. In the other layer the blank in the name stands against the underscore in the folder.
  ComPtr<ILayer> upper = NewLayer(u"_AllLayers");
  ComPtr<ILayer> roads = NewLayer(u"Main Roads");
  ComPtr<IMap> map = NewMap(u"m", Box(0, 0, 1, 1), 0, {upper.Get(), roads.Get()});
  auto c = NewCooker();
  // Without a path the cooker is not connected, and the answer is E_PENDING. Setting m_path
  // directly is enough to get past this.
  EXPECT_EQ(E_PENDING, c->AddCachedLayers(map));
  c->M().m_path = dir.Path("c");
  EXPECT_EQ(S_OK, c->AddCachedLayers(map));
  VARIANT_BOOL has = VARIANT_FALSE;
  EXPECT_EQ(S_OK, c->HasLayerCache(upper, &has));
  EXPECT_EQ(VARIANT_TRUE, has) << "_ALLLAYERS is compared with letter case here";
  BSTR folder = nullptr;
  ASSERT_EQ(S_OK, c->GetCacheDirectory(roads, &folder));
  EXPECT_EQ(U(dir, "c/Main_Roads"), Take(folder));
  const auto folders = c->Folders();
  EXPECT_EQ(3u, folders.size());
  for (const auto& f : folders) EXPECT_NE(U(dir, "c/_alllayers"), f);
  // Folder names, layers and infos are three arrays sharing one index, so their counts must agree
  // after any registration.
  EXPECT_EQ(c->M().m_layers.count, c->M().m_layerCacheNames.count);
  EXPECT_EQ(c->M().m_layerInfos.count, c->M().m_layerCacheNames.count);
}

TEST(CookerConnect, AConfCdiThatCannotBeWrittenFailsAndLeavesNone) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "m");
  auto c = NewCooker();
  {
    // The failure hits the move onto conf.cdi, the step that gives the finished file its name. By
    // then the content has been written under another name, which has to be cleaned up.
    platform::ScopedFileFailure fail(platform::FileOp::Move, dir.Path("m/conf.cdi").c_str(), 1, ERROR_DISK_FULL);
    EXPECT_TRUE(FAILED(c->Connect(dir.Path(), u"", NewMap(u"m", Box(0, 0, 1, 1)))));
  }
  // The folder itself stays but must be empty: neither conf.cdi nor the file that was to become
  // it.
  std::vector<std::string> inside;
  for (const auto& e : std::filesystem::directory_iterator(dir / "m")) inside.push_back(e.path().filename());
  EXPECT_TRUE(inside.empty()) << inside.size() << " entries, the first " << (inside.empty() ? "" : inside[0]);
  // The same cooker and folder work once the failure is gone, so the failed attempt left no state
  // that blocks another.
  EXPECT_EQ(S_OK, c->Connect(dir.Path(), u"", NewMap(u"m", Box(0, 0, 1, 1))));
  EXPECT_TRUE(dir.Has("m/conf.cdi"));
}

// A cache name must be exactly one folder below the given path. Dots would name the root or its
// parent, and both kinds of slash would reach into another folder. The name is checked whether it
// is given directly or taken from the map.
TEST(CookerConnect, RefusesNamesThatAreNotOneFolder) {
  TempFolder dir;
  for (const OLECHAR* bad : {u"..", u".", u"a/b", u"a\\b"}) {
    SCOPED_TRACE(String(bad).ToUtf8());
    auto c = NewCooker();
    EXPECT_EQ(E_INVALIDARG, c->Connect(dir.Path(), bad, nullptr));
    EXPECT_EQ(E_INVALIDARG, c->Connect(dir.Path(), u"", NewMap(bad, Box(0, 0, 1, 1))));
    // Refusal comes before the path is stored, so the cooker is still unconnected after both
    // attempts.
    EXPECT_TRUE(c->M().m_path.IsEmpty());
  }
  auto c = NewCooker();
  EXPECT_EQ(E_INVALIDARG, c->Connect(dir.Path(), u"", NewMap(u"", Box(0, 0, 1, 1)))) << "an unnamed map";
  EXPECT_EQ(E_INVALIDARG, c->Connect(u"", u"", NewMap(u"m", Box(0, 0, 1, 1))))
      << "neither path nor name: the root of all caches is no cache";
  EXPECT_TRUE(dir.Names().empty());
}

// An empty first argument means the folder is named after the layer. Blanks become underscores,
// and a name already taken gets a number: Main Roads gives Main_Roads, then Main_Roads_1.
TEST(CookerLayerFolders, NamesBlanksDuplicatesAndRefusals) {
  TempFolder dir;
  auto c = NewCooker();
  c->M().m_path = dir.Path();
  ComPtr<ILayer> first = NewLayer(u"Main Roads");
  ComPtr<ILayer> second = NewLayer(u"Main Roads");
  EXPECT_EQ(S_OK, c->AddLayer(u"", first.Get()));
  EXPECT_EQ(S_OK, c->AddLayer(u"", second.Get()));
  EXPECT_EQ((std::vector<std::u16string>{U(dir, "Main_Roads"), U(dir, "Main_Roads_1")}), c->Folders());
  EXPECT_TRUE(dir.Has("Main_Roads_1"));
  // Registration goes by object and not by name. `second` got a folder of its own in spite of the
  // equal name, while `first` is recognised and reported with S_FALSE, adding nothing.
  EXPECT_EQ(S_FALSE, c->AddLayer(u"", first.Get())) << "a layer registered already";
  EXPECT_EQ(2, c->M().m_layerCacheNames.count);

  for (const OLECHAR* bad : {u"..", u"x/y", u"x\\y"}) {
    SCOPED_TRACE(String(bad).ToUtf8());
    EXPECT_EQ(E_INVALIDARG, c->AddLayer(u"", NewLayer(bad).Get())) << "by the layer's name";
    EXPECT_EQ(E_INVALIDARG, c->AddLayer(bad, NewLayer(u"ok").Get())) << "by the given name";
    ComPtr<IMapLayerInfo> info;
    ASSERT_EQ(S_OK, CreateObject(kMapLayerInfoClass, &info));
    info->put_Name(bad);
    EXPECT_EQ(E_INVALIDARG, c->AddLayer(u"", info.Get())) << "by the info's name";
  }
  // Nine refused calls have left neither an entry nor a folder: the name is judged before anything
  // is made.
  EXPECT_EQ(2, c->M().m_layerCacheNames.count);
  EXPECT_EQ((std::vector<std::string>{"Main_Roads", "Main_Roads_1"}), dir.Names());
}

TEST(CookerLayerFolders, RegisteredLayersAndInfosStayAliveAndPaired) {
  TempFolder dir;
  auto c = NewCooker();
  c->M().m_path = dir.Path();
  // Detach hands over the reference without releasing it, so the Release below leaves the layer
  // alive through the cooker alone. The calls after it would use a destroyed object if AddLayer
  // did not hold one.
  ILayer* layer = NewLayer(u"Roads").Detach();
  ASSERT_EQ(S_OK, c->AddLayer(u"", layer));
  layer->Release();  // the cooker's reference keeps it
  VARIANT_BOOL has = VARIANT_FALSE;
  EXPECT_EQ(S_OK, c->HasLayerCache(layer, &has));
  EXPECT_EQ(VARIANT_TRUE, has);
  BSTR folder = nullptr;
  EXPECT_EQ(S_OK, c->GetCacheDirectory(layer, &folder));
  EXPECT_EQ(U(dir, "Roads"), Take(folder));
  EXPECT_EQ(E_FAIL, c->GetCacheDirectory(NewLayer(u"Roads").Get(), &folder)) << "another object of that name";

  ComPtr<IMapLayerInfo> info;
  ASSERT_EQ(S_OK, CreateObject(kMapLayerInfoClass, &info));
  info->put_Name(u"Rivers");
  EXPECT_EQ(S_OK, c->AddLayer(u"", info.Get()));
  EXPECT_EQ(U(dir, "Rivers"), std::u16string(c->FindLayerCacheName(info.Get())));
  const auto& m = c->M();
  ASSERT_EQ(2, m.m_layerCacheNames.count);
  ASSERT_EQ(2, m.m_layers.count);
  ASSERT_EQ(2, m.m_layerInfos.count);
  // Each entry has either a layer or an info, and the other array has null at that index. Roads,
  // entry 0, has no info and Rivers, entry 1, no layer; code walking either array must expect
  // nulls.
  EXPECT_EQ(nullptr, m.m_layers.elements[1]);
  EXPECT_EQ(nullptr, m.m_layerInfos.elements[0]);
  c->ClearLayerCacheNames();
  EXPECT_EQ(0, m.m_layers.count);
  EXPECT_EQ(0, m.m_layerInfos.count);
}

// With tile output off the folder makers return an empty path and touch nothing. Connect still
// succeeds, so S_OK is no proof that a folder exists on disk.
TEST(CookerLayerFolders, TileOutputDisabledMakesNothing) {
  TempFolder dir;
  auto c = NewCooker();
  c->M().m_tileIODisabled = true;
  String parent = dir.Path();
  EXPECT_TRUE(c->CreateMapCacheDirectory(parent, u"cache").IsEmpty());
  EXPECT_TRUE(c->CreateLayerCacheDirectory(parent, u"Main Roads").IsEmpty());
  EXPECT_EQ(S_OK, c->Connect(dir.Path(), u"", NewMap(u"m", Box(0, 0, 1, 1))));
  EXPECT_TRUE(dir.Names().empty());
}

TEST(CookerLayerFolders, AnExistingMapFolderIsReusedAndTheLevelNameHasTwoDigits) {
  TempFolder dir;
  auto c = NewCooker();
  String parent = dir.Path();
  std::filesystem::create_directories(dir / "cache");
  // A map folder that is already there is used as it is, without a number. Layer folders differ:
  // an equal name leads to a new, numbered one.
  EXPECT_EQ(U(dir, "cache"), c->CreateMapCacheDirectory(parent, u"cache").str());
  {
    // Another process makes the folder between the test and the creation: the next free name.
    platform::ScopedFileFailure race(platform::FileOp::CreateDirectory, dir.Path("new").c_str(), 1,
                                     ERROR_ALREADY_EXISTS);
    // The creation of new is answered with "already exists" and new_1 is really there, so the
    // search passes both and makes new_2. A folder that turns up during the creation is thus not
    // taken over as an existing one would be.
    std::filesystem::create_directories(dir / "new_1");
    EXPECT_EQ(U(dir, "new_2"), c->CreateMapCacheDirectory(parent, u"new").str());
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "new_2"));
  String level;
  // Two digits are the least and not the limit: 7 is padded to L07 and 123 keeps all three digits.
  c->GenerateLevelSubDirName(7, level);
  EXPECT_EQ(u"L07", level.str());
  c->GenerateLevelSubDirName(123, level);
  EXPECT_EQ(u"L123", level.str());
}

namespace {

// One row for Prepare called without a layer. `folders` are registered but not created on disk,
// and `current` is the folder expected to be chosen.
struct PrepareCase {
  const char* name;
  std::vector<const char*> folders;  // registered before Prepare, below the cache folder
  LONG tilePackageVersion;
  HRESULT result;
  const char* current;  // below the cache folder; null for none
};

}  // namespace

// With nothing registered, Prepare makes the default folder, _alllayers or, for version 2, tile. A
// single registered folder is taken if it bears a default name in any letter case; version 2 takes
// it under any name. Two folders leave the choice open and fail.
TEST(CookerPrepare, WithoutALayerTheOneDefaultFolderBecomesCurrent) {
  const PrepareCase cases[] = {
      {"none registered", {}, kovoTilePackageVersionNone, S_OK, "_alllayers"},
      {"none registered, version 2", {}, kovoTilePackageVersion2, S_OK, "tile"},
      {"one default", {"TILE"}, kovoTilePackageVersionNone, S_OK, "TILE"},
      {"one layer folder", {"roads"}, kovoTilePackageVersionNone, E_FAIL, nullptr},
      {"one layer folder, version 2", {"roads"}, kovoTilePackageVersion2, S_OK, "roads"},
      {"two", {"_alllayers", "roads"}, kovoTilePackageVersionNone, E_FAIL, nullptr},
  };
  for (const PrepareCase& k : cases) {
    SCOPED_TRACE(k.name);
    TempFolder dir;
    // The cache sits below a folder named "tile", which a test of the whole text would take for
    // the default folder.
    const std::string cache = "tile/cache";
    auto c = NewCooker();
    // The casts choose the overload for a map and a layer, since others take service infos. The
    // call comes before m_path is set and so finds the cooker unconnected.
    EXPECT_EQ(E_PENDING, c->Prepare(static_cast<IMap*>(nullptr), static_cast<ILayer*>(nullptr)));
    c->M().m_path = dir.Path(cache);
    c->M().m_tilePackageVersion = static_cast<kovoTilePackageVersion>(k.tilePackageVersion);
    for (const char* f : k.folders) c->Register(dir.Path(cache + "/" + f).c_str());
    EXPECT_EQ(k.result, c->Prepare(static_cast<IMap*>(nullptr), static_cast<ILayer*>(nullptr)));
    EXPECT_TRUE(std::filesystem::is_directory(dir / cache)) << "made when connected";
    if (k.current) {
      EXPECT_EQ(U(dir, cache + "/" + k.current), c->Current());
      // Checked on disk just for the folder Prepare made itself; those from the table were merely
      // registered.
      if (k.folders.empty()) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / cache / k.current));
      }
    } else {
      // A failed Prepare leaves no current folder, although the cache folder has been made by
      // then.
      EXPECT_EQ(u"(none)", c->Current());
    }
  }
}

TEST(CookerPrepare, ALayerGetsItsFolderAndServiceInfosTheirs) {
  TempFolder dir;
  auto c = NewCooker();
  c->M().m_path = dir.Path("cache");
  ComPtr<ILayer> layer = NewLayer(u"Main Roads");
  EXPECT_EQ(S_OK, c->Prepare(static_cast<IMap*>(nullptr), layer.Get()));
  EXPECT_EQ(U(dir, "cache/Main_Roads"), c->Current());
  // The second call finds the entry for the same layer object and makes it current again without
  // adding one.
  EXPECT_EQ(S_OK, c->Prepare(static_cast<IMap*>(nullptr), layer.Get())) << "found the second time";
  EXPECT_EQ(1, c->M().m_layerCacheNames.count);

  auto s = NewCooker();
  s->M().m_path = dir.Path("service");
  ComPtr<IMapLayerInfo> info;
  ASSERT_EQ(S_OK, CreateObject(kMapLayerInfoClass, &info));
  info->put_Name(u"Rivers");
  EXPECT_EQ(S_OK, s->Prepare(static_cast<IMapServerInfo*>(nullptr), info.Get()));
  EXPECT_EQ(U(dir, "service/Rivers"), s->Current());
  ComPtr<IMapLayerInfo> same;
  ASSERT_EQ(S_OK, CreateObject(kMapLayerInfoClass, &same));
  // A service info is matched by name, unlike a layer: this is another object with other letter
  // case, and it still finds the folder Rivers.
  same->put_Name(u"RIVERS");
  EXPECT_EQ(S_OK, s->Prepare(static_cast<IMapServerInfo*>(nullptr), same.Get())) << "by name, without regard to case";
  EXPECT_EQ(1, s->M().m_layerCacheNames.count);
  EXPECT_EQ(E_FAIL, s->Prepare(static_cast<IImageServiceInfo*>(nullptr))) << "its one folder is no default folder";
}

TEST(CookerPrepare, TheMapsBackgroundKeysEveryWriterThatExists) {
  TempFolder dir;
  auto c = NewCooker();
  c->M().m_path = dir.Path("cache");
  // A MIXED format leaves its flag set when the format changes, and only the PNG writer exists.
  ASSERT_EQ(S_OK, c->put_Format(BString(u"MIXED")));
  ASSERT_EQ(S_OK, c->put_Format(BString(u"PNG24")));
  ASSERT_TRUE(c->M().m_writer);

  ComPtr<IMap> map = NewMap(u"m", Box(0, 0, 1, 1));
  EXPECT_EQ(S_OK, c->Prepare(map.Get(), static_cast<ILayer*>(nullptr)));
  // The default from construction is kept, so a map without a backdrop does not reset the colour
  // to 0.
  EXPECT_EQ(0xFDFDFDu, c->M().m_backgroundColor) << "no backdrop: the colour stays";

  ComPtr<IRgbColor> color;
  ComPtr<IBackground> background;
  ComPtr<IBackdrop> backdrop;
  ASSERT_EQ(S_OK, CreateObject(CLSID_RgbColor, &color));
  ASSERT_EQ(S_OK, CreateObject(kBackgroundClass, &background));
  ASSERT_EQ(S_OK, CreateObject(kBackdropClass, &backdrop));
  color->put_RGB(0x123456);
  background->putref_Color(color.Get());
  backdrop->putref_Background(background.Get());
  // The colour is reached in three steps, from the map to its backdrop, its background and the
  // colour, so all the links have to be in place before the second Prepare.
  ComPtr<IMapBackdropSource>::QueryFrom(map.Get())->putref_Backdrop(backdrop.Get());
  EXPECT_EQ(S_OK, c->Prepare(map.Get(), static_cast<ILayer*>(nullptr)));
  EXPECT_EQ(0x123456u, c->M().m_backgroundColor);
  // The colour key has to follow the background colour. In this state the writer pair of the Mixed
  // format is not complete, so Prepare must go by the writers that exist and not by the format
  // flag.
  EXPECT_EQ(0x123456u, c->M().m_writer->GetColorKeyTransparency());
}

// A reference missing on one side is filled in from the other, so both codes are equal afterwards.
// Two different ones fail and both stay as they were; nothing is reprojected or overwritten.
TEST(CookerSpatialReference, CacheAndMapReferences) {
  struct Case {
    const char* name;
    LONG cache, map;  // 0: none
    bool otherDomain;
    HRESULT result;
    LONG cacheAfter, mapAfter;
  } cases[] = {
      {"the cache has none", 0, 3857, false, S_OK, 3857, 3857},
      {"the map has none", 4326, 0, false, S_OK, 4326, 4326},
      {"equal", 3857, 3857, false, S_OK, 3857, 3857},
      {"equal but for the XY domain", 3857, 3857, true, S_OK, 3857, 3857},
      {"different", 4326, 3857, false, E_FAIL, 4326, 3857},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = NewCooker();
    ComPtr<ISpatialReference> cached = k.cache ? Sr(k.cache) : nullptr;
    if (cached && k.otherDomain) {
      // Gives the cache's reference a narrow XY domain that the map's does not have. The two must
      // still count as equal, since the domain is no part of the coordinate system.
      ASSERT_EQ(S_OK, cached->SetDomain(-10, 10, -10, 10));
    }
    c->M().m_tileCacheInfo->put_SpatialReference(cached);
    c->M().m_spatialReference = k.map ? Sr(k.map) : nullptr;
    EXPECT_EQ(k.result, c->ValidateSpatialReference());
    ComPtr<ISpatialReference> after;
    c->M().m_tileCacheInfo->get_SpatialReference(&after);
    LONG code = 0;
    if (after) after->get_FactoryCode(&code);
    EXPECT_EQ(k.cacheAfter, code);
    // Reset because the next read is skipped when the map has no reference, and the cache's code
    // would otherwise be compared again.
    code = 0;
    if (c->M().m_spatialReference) c->M().m_spatialReference->get_FactoryCode(&code);
    EXPECT_EQ(k.mapAfter, code);
    if (cached && k.otherDomain) {
      // The variables start at 0, so the 10 checked below has to come from the domain set before
      // the comparison.
      double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
      cached->GetDomain(&xmin, &xmax, &ymin, &ymax);
      EXPECT_EQ(10, xmax) << "the domain set aside is put back";
    }
  }
}
