// root.json and iteminfo.json.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "cachestore/config/support/ConfigFixture.h"
#include "cachestore/config/support/OpenWatch.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/Variant.h"
#include "tessik/CacheConfig.h"

using namespace config_test;

namespace {

// Checks the JSON side of a cache description: root.json and iteminfo.json are built from the
// cache objects, written, read back, and refused when unusable. The small helpers parse text,
// reach into objects and reduce a document to its member names, so a test can compare structure
// apart from values. RootJson builds a document with pieces spliced in, and ReadRoot parses it,
// runs the reader and returns the status with its outputs in one Read. Tests of the conversions
// need no cache folder, while those on the fixture class work in one.
ComPtr<IJSONObject> NewObject() {
  ComPtr<IJSONObject> o;
  EXPECT_EQ(S_OK, CreateObject(CLSID_JSONObject, &o));
  return o;
}

ComPtr<IJSONObject> Parse(const std::string& text) {
  ComPtr<IJSONObject> o;
  std::u16string why;
  // A text that doesn't parse marks the test as failed and carries the parser's reason, but the
  // helper still returns what it has, so a caller that can't go on must check for null.
  EXPECT_EQ(S_OK, json::ParseObject(text, &o, &why)) << Utf16ToUtf8(why);
  return o;
}

std::string Text(IJSONObject* o) {
  std::string t;
  json::ToUtf8(o, &t);
  return t;
}

ComPtr<IJSONObject> Child(IJSONObject* o, const OLECHAR* key) {
  ComPtr<IJSONObject> c;
  VARIANT_BOOL found = VARIANT_FALSE;
  o->TryGetValueAsObject(key, &c, &found);
  return c;
}

bool Has(IJSONObject* o, const OLECHAR* key) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  o->DoesMemberExist(key, &exists);
  return exists != VARIANT_FALSE;
}

// Member names in order, nested objects as "key{...}" and arrays by their first object.
std::string Shape(IJSONObject* o) {
  // For {"a":1,"b":{"c":2},"d":[{"e":3},{"f":4}]} the result is {a,b{c},d[{e}]}: values are
  // dropped, and the second array element is not looked at.
  std::string out = "{";
  LONG n = 0;
  o->get_MemberCount(&n);
  for (LONG i = 0; i < n; ++i) {
    BString name;
    o->GetMemberName(i, &name);
    out += (i ? "," : "") + name.ToString().ToUtf8();
    LONG type = 0;
    o->GetMemberType(name, &type);
    if (type == kovoJSONTypeObject) {
      out += Shape(Child(o, name).Get());
    } else if (type == kovoJSONTypeArray) {
      ComPtr<IJSONArray> a;
      VARIANT_BOOL found;
      o->TryGetValueAsArray(name, &a, &found);
      ComPtr<IJSONObject> first;
      // One object stands for the whole array, which suits lods, where every entry has the same
      // members. An array that is empty or starts with something else becomes [].
      if (a) a->TryGetValueAsObject(0, &first, &found);
      out += first ? "[" + Shape(first.Get()) + "]" : "[]";
    }
  }
  return out + "}";
}

// The root.json of a small Web Mercator cache with levels minLevel .. maxLevel.
std::string RootJson(const std::string& extra = "", const std::string& tileInfoExtra = "", int levels = 6) {
  std::string lods;
  // Levels run from 0 to levels - 1, and each halves the resolution and scale of the one before:
  // level 3 has kRes0 / 8. With the default of six, the ids are 0 to 5.
  for (int i = 0; i < levels; ++i) {
    lods += (i ? "," : "") + std::string("{\"level\":") + std::to_string(i) +
            ",\"resolution\":" + std::to_string(kRes0 / (1 << i)) + ",\"scale\":" + std::to_string(kScale0 / (1 << i)) +
            "}";
  }
  // extra goes in front of tileInfo and so must end with a comma, while tileInfoExtra follows a
  // value and must begin with one. Neither is checked here; a missing comma makes text that
  // doesn't parse.
  return "{" + extra + "\"tileInfo\":{\"rows\":256,\"cols\":256,\"dpi\":96" + tileInfoExtra +
         ",\"origin\":{\"x\":-20037508.342787,\"y\":20037508.342787},\"spatialReference\":{\"wkid\":3857},"
         "\"lods\":[" + lods + "]},"
         "\"tileImageInfo\":{\"format\":\"PNG\",\"compressionQuality\":0,\"bandCount\":4,\"lercError\":0.5}}";
}

struct Read {
  // Starts as a failure, so a Read that never went through the reader can't pass for a success.
  HRESULT hr = E_FAIL;
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  ComPtr<ICacheDatasetInfo> dsi;
  ComPtr<IPropertySet> props;
};

Read ReadRoot(const std::string& text, bool ignoreRange = false) {
  Read r;
  ComPtr<IJSONObject> root = Parse(text);
  r.hr = CacheUtils::ReadCacheConfigurationFromJSON(root.Get(), &r.tci, &r.tii, &r.csi, &r.dsi, &r.props, ignoreRange);
  return r;
}

std::vector<LONG> LevelIds(ITileCacheInfo* tci) {
  std::vector<LONG> ids;
  for (auto& l : Levels(tci)) ids.push_back(std::get<0>(l));
  return ids;
}

class RootJsonTest : public CacheFolderTest {};

TEST(RootJsonMembers, RootDocumentMatchesTheFixtureMemberOrder) {
  Scheme s = MakeScheme(2);
  ComPtr<IJSONObject> root = NewObject();
  ASSERT_EQ(S_OK, CacheUtils::QueryRootJO(s.tci.Get(), s.csi.Get(), s.tii.Get(), root.Get()));
  std::ifstream in(std::string(TESSIK_SOURCE_DIR) + "/tests/fixtures/rootjson/root.json");
  // The extra parentheses keep this from being read as a function declaration, and the empty
  // braces are the end-of-stream iterator.
  std::string fixture((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(fixture.empty());
  // Only names, nesting and order are compared, so differing values don't show here; the read
  // below checks those against the same scheme.
  EXPECT_EQ(Shape(Parse(fixture).Get()), Shape(root.Get())) << Text(root.Get());
  // The fixture itself reads as the scheme it describes.
  Read r = ReadRoot(fixture);
  ASSERT_EQ(S_OK, r.hr);
  ExpectSameScheme(s, r.tci.Get(), r.tii.Get(), r.csi.Get());
  ComPtr<IJSONObject> tileInfo = Child(root.Get(), u"tileInfo");
  ASSERT_TRUE(tileInfo);
  for (const OLECHAR* key : {u"preciseDpi", u"format", u"compressionQuality"}) EXPECT_FALSE(Has(tileInfo.Get(), key));
  EXPECT_FALSE(Has(Child(root.Get(), u"tileImageInfo").Get(), u"antialiasing"));
  double version = 0, dpi = 0;
  VARIANT_BOOL found;
  root->TryGetValueAsDouble(u"version", &version, &found);
  tileInfo->TryGetValueAsDouble(u"dpi", &dpi, &found);
  EXPECT_EQ(1.0, version);
  EXPECT_EQ(96.0, dpi);
  LONG type = 0;
  // The value alone doesn't tell how the number is held, so the type is checked too: a dpi of 96
  // is stored as a double.
  tileInfo->GetMemberType(u"dpi", &type);
  EXPECT_EQ(kovoJSONTypeDouble, type);
}

TEST(RootJsonMembers, StorageFormatWords) {
  struct Case {
    LONG format;
    const char* json;
  } cases[] = {
      {0, "{\"packetSize\":64,\"storageFormat\":\"kovoMapCacheStorageModeCompact\"}"},
      {1, "{\"packetSize\":64,\"storageFormat\":\"kovoMapCacheStorageModeExploded\"}"},
      {2, "{\"packetSize\":64,\"storageFormat\":\"kovoMapCacheStorageModeCompactV2\"}"},
      {3, "{\"packetSize\":64}"},
  };
  Scheme s = MakeScheme(1);
  for (const Case& c : cases) {
    // The cast lets the table reach 3, a value the writer has no word for; it then leaves
    // storageFormat out and still writes packetSize.
    s.csi->put_StorageFormat(static_cast<kovoMapCacheStorageFormat>(c.format));
    ComPtr<IJSONObject> root = NewObject();
    CacheUtils::QueryRootJO(s.tci.Get(), s.csi.Get(), s.tii.Get(), root.Get());
    EXPECT_EQ(c.json, Text(Child(root.Get(), u"storageInfo").Get())) << c.format;
  }
  ComPtr<IJSONObject> root = NewObject();
  CacheUtils::QueryRootJO(s.tci.Get(), nullptr, s.tii.Get(), root.Get());
  EXPECT_EQ("{}", Text(Child(root.Get(), u"storageInfo").Get()));

  struct Word {
    const char* json;
    kovoMapCacheStorageFormat format;
    LONG packet;
  } words[] = {
      {"{\"storageFormat\":\"kovoMapCacheStorageModeCompactV2\",\"packetSize\":128}", kovoMapCacheStorageModeCompactV2, 128},
      {"{\"storageFormat\":\"KOVOMAPCACHESTORAGEMODECOMPACT\"}", kovoMapCacheStorageModeCompact, 128},
      {"{\"storageFormat\":\"kovoMapCacheStorageModeExploded\"}", kovoMapCacheStorageModeExploded, 128},
      {"{\"storageFormat\":\"compact\"}", kovoMapCacheStorageModeExploded, 128},
      {"{}", kovoMapCacheStorageModeExploded, 128},
      // A size the cooker could not divide by keeps 128, as the cache info reader does.
      {"{\"packetSize\":0}", kovoMapCacheStorageModeExploded, 128},
      {"{\"packetSize\":-16}", kovoMapCacheStorageModeExploded, 128},
      {"{\"packetSize\":16}", kovoMapCacheStorageModeExploded, 16},
  };
  // The words match without regard to case but only in full: compact alone is not one, and like a
  // missing word it gives Exploded. That differs from the cache info reader, whose default is
  // CompactV2.
  for (const Word& w : words) {
    ComPtr<ICacheStorageInfo> csi;
    ASSERT_EQ(S_OK, CacheUtils::CacheStorageInfoFromJSON(Parse(w.json).Get(), &csi)) << w.json;
    kovoMapCacheStorageFormat f;
    LONG packet = -1;
    csi->get_StorageFormat(&f);
    csi->get_PacketSize(&packet);
    EXPECT_EQ(w.format, f) << w.json;
    EXPECT_EQ(w.packet, packet) << w.json;
  }
  ComPtr<ICacheStorageInfo> csi;
  EXPECT_EQ(E_INVALIDARG, CacheUtils::CacheStorageInfoFromJSON(nullptr, &csi));
  EXPECT_EQ(E_POINTER, CacheUtils::CacheStorageInfoFromJSON(Parse("{}").Get(), nullptr));
}

TEST(RootJsonRead, VersionCases) {
  struct Case {
    const char* version;
    HRESULT hr;
  } cases[] = {{"", S_OK}, {"\"version\":1.0,", S_OK}, {"\"version\":1.5,", S_OK},
               {"\"version\":2,", TESSIK_E_ROOT_VERSION}, {"\"version\":2.0,", TESSIK_E_ROOT_VERSION},
               {"\"version\":\"3\",", S_OK}};
  // 1.5 passes and 2 doesn't, so the limit lies above 1.5 and no higher than 2. A version held in
  // a string is not taken as a number, so "3" passes just as a document without a version does.
  for (const Case& c : cases) {
    Read r = ReadRoot(RootJson(c.version));
    EXPECT_EQ(c.hr, r.hr) << c.version;
    EXPECT_EQ(SUCCEEDED(c.hr), static_cast<bool>(r.tci)) << c.version;
  }
}

TEST(RootJsonRead, LevelRange) {
  struct Case {
    const char* range;
    bool ignore;
    std::vector<LONG> levels;
  } cases[] = {
      {"\"minLOD\":3,\"maxLOD\":5,", false, {3, 4, 5}},
      {"\"minLOD\":3,", false, {0, 1, 2, 3, 4, 5}},
      {"\"maxLOD\":1,", false, {0, 1, 2, 3, 4, 5}},
      {"\"minLOD\":3,\"maxLOD\":5,", true, {0, 1, 2, 3, 4, 5}},
      {"\"minLOD\":4,\"maxLOD\":4,", false, {4}},
  };
  // The range applies only when both ends are given, and it includes both: 3 and 5 keep levels 3,
  // 4 and 5 of 0 to 5. One end alone is ignored rather than taken as open.
  for (const Case& c : cases) {
    Read r = ReadRoot(RootJson(c.range), c.ignore);
    ASSERT_EQ(S_OK, r.hr) << c.range;
    EXPECT_EQ(c.levels, LevelIds(r.tci.Get())) << c.range;
  }
}

TEST(RootJsonRead, WhatTheReaderHandsOut) {
  Read r = ReadRoot(RootJson("\"resampling\":true,\"fullExtent\":{\"xmin\":1,\"ymin\":2,\"xmax\":3,\"ymax\":4},"));
  ASSERT_EQ(S_OK, r.hr);
  EXPECT_FALSE(r.csi);  // no storage info anywhere
  ASSERT_TRUE(r.props);
  Variant v;
  ASSERT_EQ(S_OK, r.props->GetProperty(BString(u"TilePackageResample"), &v));
  // resampling in the document becomes TilePackageResample in the property set, as a real VT_BOOL,
  // whose true is -1 and not 1.
  EXPECT_EQ(VT_BOOL, v.vt);
  EXPECT_EQ(VARIANT_TRUE, v.boolVal);
  ComPtr<IEnvelope> e;
  r.dsi->get_Extent(&e);
  ASSERT_TRUE(e);
  double c[4];
  e->QueryCoords(&c[0], &c[1], &c[2], &c[3]);
  EXPECT_EQ(3, c[2]);
  LONG bands = 0;
  r.tii.As<ITileImageInfo2>()->get_BandCount(&bands);
  EXPECT_EQ(4, bands);

  // The storage info may sit inside "cacheInfo".
  r = ReadRoot(RootJson("\"cacheInfo\":{\"storageInfo\":{\"storageFormat\":\"kovoMapCacheStorageModeCompact\","
                        "\"packetSize\":16}},"));
  ASSERT_EQ(S_OK, r.hr);
  ASSERT_TRUE(r.csi);
  LONG packet = 0;
  r.csi->get_PacketSize(&packet);
  EXPECT_EQ(16, packet);
}

TEST(RootJsonRead, UnusableDocumentsAreRefused) {
  struct Case {
    const char* what;
    std::string json;
    HRESULT hr;
  } cases[] = {
      {"no tileInfo", "{\"tileImageInfo\":{}}", E_FAIL},
      {"no tileImageInfo", "{\"tileInfo\":{\"rows\":256,\"cols\":256,\"dpi\":96,\"lods\":[{\"level\":0,"
                           "\"resolution\":1}]}}",
       E_FAIL},
      {"no dpi", "{\"tileInfo\":{\"rows\":256,\"cols\":256,\"lods\":[{\"level\":0,\"resolution\":1}]},"
                 "\"tileImageInfo\":{}}",
       E_INVALIDARG},
      {"zero cols", "{\"tileInfo\":{\"rows\":256,\"cols\":0,\"dpi\":96,\"lods\":[{\"level\":0,\"resolution\":1}]},"
                    "\"tileImageInfo\":{}}",
       E_INVALIDARG},
      {"negative rows", "{\"tileInfo\":{\"rows\":-1,\"cols\":256,\"dpi\":96,\"lods\":[{\"level\":0,\"resolution\":1}]},"
                        "\"tileImageInfo\":{}}",
       E_INVALIDARG},
      {"no lods", "{\"tileInfo\":{\"rows\":256,\"cols\":256,\"dpi\":96},\"tileImageInfo\":{}}", E_INVALIDARG},
      {"zero resolution", "{\"tileInfo\":{\"rows\":256,\"cols\":256,\"dpi\":96,\"lods\":[{\"level\":0,"
                          "\"resolution\":0}]},\"tileImageInfo\":{}}",
       E_INVALIDARG},
      {"range keeps nothing", RootJson("\"minLOD\":10,\"maxLOD\":12,"), E_INVALIDARG},
  };
  // A missing section gives E_FAIL, while a section with a value that can't be used gives
  // E_INVALIDARG. The last case is sound in itself, but the range 10 to 12 keeps none of the
  // levels 0 to 5, and a scheme without levels is refused like a missing lods.
  for (const Case& c : cases) {
    Read r = ReadRoot(c.json);
    EXPECT_EQ(c.hr, r.hr) << c.what;
    EXPECT_FALSE(r.tci) << c.what;
    EXPECT_FALSE(r.tii) << c.what;
  }
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  EXPECT_EQ(E_INVALIDARG, CacheUtils::TileInfoFromJSON(nullptr, &tci, &tii, false));
  EXPECT_EQ(E_POINTER, CacheUtils::TileInfoFromJSON(Parse("{}").Get(), nullptr, &tii, false));
  // A non-integral DPI is taken rounded rather than refused.
  Read r = ReadRoot(RootJson("", ",\"dpi\":90.7"));
  ASSERT_EQ(S_OK, r.hr);
  LONG dpi = 0;
  r.tci->get_Dpi(&dpi);
  // RootJson already writes a dpi of 96, so the object holds the key twice and the later 90.7 is
  // the one that counts; it rounds up to 91, where dropping the fraction would give 90.
  EXPECT_EQ(91, dpi);
}

TEST_F(RootJsonTest, WriteThenReadTheCacheFolder) {
  Scheme s = MakeScheme(4);
  ComPtr<ICacheDatasetInfo> dsi;
  CreateObject(kCacheDatasetInfoClass, &dsi);
  dsi->put_Extent(MakeEnvelope(-1000, -2000, 3000, 4000, MakeSR(3857).Get()).Get());
  // With and without a trailing separator on the folder.
  for (std::string folder : {dir_.Utf8(), dir_.Utf8() + "/"}) {
    // Each pass has to create the tile folder itself; root.json and iteminfo.json stay from the
    // first pass, so the second also covers replacing them.
    std::filesystem::remove_all(dir_ / "tile");
    String error;
    // The writer has an overload for extents as JSON and one for envelopes; the casts pick the
    // JSON one, since a bare nullptr fits both. With both null, the extents come from the dataset
    // info.
    ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfoRTS(String::FromUtf8(folder), s.tci.Get(), s.tii.Get(), s.csi.Get(),
                                                  u"Sample", error, dsi.Get(), static_cast<IJSONObject*>(nullptr),
                                                  static_cast<IJSONObject*>(nullptr)))
        << error.ToUtf8();
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ((std::vector<std::string>{"iteminfo.json", "root.json", "tile"}), dir_.Names());
  }
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  ComPtr<ICacheDatasetInfo> back;
  ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfigurationFromJSON(dir_.Path("root.json"), &tci, &tii, &csi, &back, nullptr,
                                                             false));
  ExpectSameScheme(s, tci.Get(), tii.Get(), csi.Get());

  ComPtr<IJSONObject> root;
  ASSERT_EQ(S_OK, CacheUtils::FileToJson(dir_.Path("root.json"), &root));
  std::vector<std::string> keys;
  LONG n = 0;
  root->get_MemberCount(&n);
  for (LONG i = 0; i < n; ++i) {
    BString key;
    root->GetMemberName(i, &key);
    keys.push_back(key.ToString().ToUtf8());
  }
  EXPECT_EQ((std::vector<std::string>{"version", "tileBundlesPath", "spatialReference", "tileInfo", "storageInfo",
                                      "tileImageInfo", "fullExtent", "initialExtent", "geoFullExtent",
                                      "spatialReferenceDomain", "geoInitialExtent", "wmtsScaleFactor"}),
            keys);
  double factor = 0;
  VARIANT_BOOL found;
  root->TryGetValueAsDouble(u"wmtsScaleFactor", &factor, &found);
  // The WMTS standard defines scale by a pixel of 0.28 mm, so the factor is 1 / 0.00028, about
  // 3571.43.
  EXPECT_NEAR(1 / 0.00028, factor, 1e-6);
  ComPtr<IJSONObject> geo = Child(root.Get(), u"geoFullExtent");
  double xmax = 0;
  geo->TryGetValueAsDouble(u"xmax", &xmax, &found);
  // One degree of longitude is 111319.49 meters along x in this projection, evenly from west to
  // east, so 3000 gives about 0.02695 degrees. y has no such fixed factor, so x is the handier one
  // to check.
  EXPECT_NEAR(3000 / 111319.49079327358, xmax, 1e-6);  // degrees, not meters

  ComPtr<IJSONObject> item;
  ASSERT_EQ(S_OK, CacheUtils::FileToJson(dir_.Path("iteminfo.json"), &item));
  BString name;
  item->TryGetValueAsString(u"name", &name, &found);
  EXPECT_EQ(u"Sample", name.view());
  EXPECT_EQ(Text(Child(root.Get(), u"fullExtent").Get()), Text(Child(item.Get(), u"extent").Get()));
}

TEST_F(RootJsonTest, WriteRefusals) {
  Scheme s = MakeScheme(1);
  String error = u"earlier failure";
  ComPtr<IEnvelope> extent = MakeEnvelope(0, 0, 1, 1, MakeSR(3857).Get());
  // A message already in error makes the writer refuse before it writes anything, so a caller that
  // reuses the string must empty it first, as is done after this.
  EXPECT_EQ(E_FAIL, CacheUtils::WriteCacheInfoRTS(dir_.Path(), s.tci.Get(), s.tii.Get(), s.csi.Get(), u"x", error,
                                                  nullptr, extent.Get(), extent.Get()));
  EXPECT_TRUE(dir_.Names().empty());
  error.Empty();
  // Without a dataset info and with two null envelopes there is no extent to write. One envelope
  // is enough, as the later calls with a null second one get as far as the files.
  EXPECT_EQ(E_POINTER,
            CacheUtils::WriteCacheInfoRTS(dir_.Path(), s.tci.Get(), s.tii.Get(), s.csi.Get(), u"x", error, nullptr,
                                          static_cast<IEnvelope*>(nullptr), static_cast<IEnvelope*>(nullptr)));
  EXPECT_EQ(E_POINTER, CacheUtils::WriteCacheInfoRTS(dir_.Path(), s.tci.Get(), s.tii.Get(), s.csi.Get(), u"", error,
                                                     nullptr, extent.Get(), extent.Get()));
  // A missing cache folder: root.json can't be written, and the message names the file.
  error.Empty();
  String missing = dir_.Path("no/such/folder");
  EXPECT_TRUE(FAILED(CacheUtils::WriteCacheInfoRTS(missing, s.tci.Get(), s.tii.Get(), s.csi.Get(), u"x", error,
                                                   nullptr, extent.Get(), nullptr)));
  EXPECT_EQ("Failed to write root.json to this location: " + missing.ToUtf8() + "/root.json", error.ToUtf8());
  // A file where the "tile" folder belongs: both documents are written, but a cache that can't
  // take tiles is a failure, not a success.
  error.Empty();
  dir_.Write("tile", "not a folder");
  EXPECT_TRUE(FAILED(CacheUtils::WriteCacheInfoRTS(dir_.Path(), s.tci.Get(), s.tii.Get(), s.csi.Get(), u"x", error,
                                                   nullptr, extent.Get(), nullptr)));
  // The documents are written before the folder is made, so they stay behind after this failure.
  EXPECT_EQ("Failed to create tile folder", error.ToUtf8());
  EXPECT_EQ((std::vector<std::string>{"iteminfo.json", "root.json", "tile"}), dir_.Names());

  ComPtr<IJSONObject> item = NewObject();
  EXPECT_EQ(E_POINTER, CacheUtils::QueryItemInfoJO(u"", NewObject().Get(), item.Get()));
  EXPECT_EQ(S_OK, CacheUtils::QueryItemInfoJO(u"n", NewObject().Get(), item.Get()));
  EXPECT_EQ("{\"name\":\"n\",\"extent\":{}}", Text(item.Get()));
  String geoError;
  CacheUtils::AddGeoExtents(nullptr, geoError);
  EXPECT_EQ("No resource object provided.", geoError.ToUtf8());
}

TEST_F(RootJsonTest, JsonFilesTakeEveryNameTheFileSystemTakes) {
  ComPtr<IJSONObject> doc = Parse("{\"a\":1}");
  // A temporary name built from the whole name passed the 255-byte limit (0x800700CE).
  const std::string longest = std::string(250, 'r') + ".json";
  ASSERT_EQ(S_OK, CacheUtils::JsonToFile(doc.Get(), dir_.Path(longest)));
  EXPECT_EQ("{\"a\":1}", dir_.Read(longest));
  EXPECT_EQ(std::vector<std::string>{longest}, dir_.Names());
}

TEST_F(RootJsonTest, JsonFilesRefuseAnUnpairedSurrogateWithItsError) {
  ComPtr<IJSONObject> doc = Parse("{\"a\":1}");
  // An unpaired surrogate names no file: error 123, as every file call gives it, and nothing is
  // left behind, whether it falls in the part of the name the temporary name copies or beyond.
  struct Case {
    std::u16string name;
    const char* logged;
  };
  const Case cases[] = {
      {u"bad\xD800.json", "JsonToFile: unable to open read write format: "},
      {std::u16string(20, u'b') + u"\xDC00.json", "JsonToFile: unable to delete file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    const String bad = dir_.Path() + u"/" + c.name.c_str();
    platform::ScopedLogCapture log;
    ServerLogger logger;
    // Both names fail with the same code; only the logged step tells how far the write came. At
    // index 3 the bad unit already stops the open, while at index 20 it shows only when the full
    // name is used.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_NAME), CacheUtils::JsonToFile(doc.Get(), bad, logger, u"Test::Write", 1));
    std::vector<ServerLogRecord> records = log.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(c.logged + bad.ToUtf8(), records[0].text.ToUtf8());
    EXPECT_TRUE(dir_.Names().empty());
  }
}

TEST_F(RootJsonTest, JsonFilesReplaceWholeAndReportFailures) {
  ComPtr<IJSONObject> doc = Parse("{\"a\":1}");
  String path = dir_.Path("doc.json");
  // The old text is longer than the new one, so writing over it in place without cutting it would
  // leave a tail behind the new document.
  dir_.Write("doc.json", "{\"old\": \"a much longer old document than the new one\"}");
  ASSERT_EQ(S_OK, CacheUtils::JsonToFile(doc.Get(), path));
  EXPECT_EQ("{\"a\":1}", dir_.Read("doc.json"));
  EXPECT_EQ(std::vector<std::string>{"doc.json"}, dir_.Names());
  EXPECT_EQ(E_POINTER, CacheUtils::JsonToFile(doc.Get(), u""));

  platform::ScopedLogCapture log;
  ServerLogger logger;
  String bad = dir_.Path("missing/doc.json");
  EXPECT_TRUE(FAILED(CacheUtils::JsonToFile(doc.Get(), bad, logger, u"Test::Write", 25800)));
  std::vector<ServerLogRecord> records = log.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(1, records[0].level);
  // The source and code given by the caller go into the record unchanged, so a log entry points to
  // the call that asked for the file.
  EXPECT_EQ(25800, records[0].code);
  EXPECT_EQ(u"Test::Write", records[0].source.str());
  EXPECT_EQ("JsonToFile: unable to open read write format: " + bad.ToUtf8(), records[0].text.ToUtf8());

  ComPtr<IJSONObject> out;
  EXPECT_EQ(E_INVALIDARG, CacheUtils::FileToJson(u"", &out));
  EXPECT_EQ(E_POINTER, CacheUtils::FileToJson(path, nullptr));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), CacheUtils::FileToJson(dir_.Path("none.json"), &out));
  // An empty file, a cut one, a root that is an array, and a complete object with a brace too
  // many: text after the document counts as an error.
  for (const char* text : {"", "{\"a\":", "[1,2]", "{\"a\":1}}"}) {
    dir_.Write("bad.json", text);
    EXPECT_TRUE(FAILED(CacheUtils::FileToJson(dir_.Path("bad.json"), &out))) << text;
    EXPECT_FALSE(out) << text;
  }
}

// A reference text in root.json names a grid file for PROJ; projecting the extents (as every
// conversion to root.json does) opens no file outside PROJ's data folders and no special file.
TEST_F(RootJsonTest, ReferenceTextsOpenNoFileOutsideProjData) {
  const std::string outside = (dir_ / "secret.gsb").string();
  dir_.Write("secret.gsb", "not a grid");
  const std::filesystem::path data = dir_ / "xdg" / "proj";  // PROJ's user data folder under XDG_DATA_HOME
  std::filesystem::create_directories(data);
  // Opening a fifo to read normally blocks until someone opens it to write, so a lookup that
  // opened one of these could hang as well as be seen by the watch.
  ASSERT_EQ(0, ::mkfifo((dir_ / "trap.gsb").c_str(), 0600));
  ASSERT_EQ(0, ::mkfifo((data / "trap.gsb").c_str(), 0600));
  // The link lies in PROJ's folder but leads out of it, so looking only at where the name is found
  // would not be enough.
  std::filesystem::create_symlink(outside, data / "out.gsb");
  struct Case {
    std::string grid;     // as root.json names it
    std::string watched;  // what PROJ would open
  } cases[] = {
      {outside, outside},                          // a path to a regular file
      {(dir_ / "trap.gsb").string(), (dir_ / "trap.gsb").string()},  // a path to a fifo
      {"@" + outside, outside},
      {std::filesystem::relative(outside).string(), outside},   // a relative path (from the working folder)
      {"trap.gsb", (data / "trap.gsb").string()},  // a bare name: a fifo in PROJ's own folder
      {"out.gsb", outside},                        // a bare name: a link out of it
  };
  std::optional<std::string> xdg;
  // Copied before the change, since the pointer from getenv may not survive setenv. An unset
  // variable stays distinct from an empty one, so it can be removed again at the end.
  if (const char* v = std::getenv("XDG_DATA_HOME")) xdg = v;
  ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    // The text is escaped twice: the C++ literal gives a backslash and a quote, and the JSON
    // parser turns these into the plain quotes the WKT needs.
    const std::string wkt =
        "PROJCS[\\\"Mercator on a grid\\\",GEOGCS[\\\"WGS 84\\\",DATUM[\\\"WGS_1984\\\",SPHEROID[\\\"WGS 84\\\",6378137,"
        "298.257223563]],PRIMEM[\\\"Greenwich\\\",0],UNIT[\\\"degree\\\",0.0174532925199433]],PROJECTION[\\\"Mercator_1SP\\\"],"
        "PARAMETER[\\\"central_meridian\\\",0],PARAMETER[\\\"scale_factor\\\",1],PARAMETER[\\\"false_easting\\\",0],"
        "PARAMETER[\\\"false_northing\\\",0],UNIT[\\\"metre\\\",1],EXTENSION[\\\"PROJ4\\\",\\\"+proj=merc +a=6378137 "
        "+b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=" + c.grid + " +wktext +no_defs\\\"]]";
    const std::string sr = "{\"wkt\":\"" + wkt + "\"}";
    ComPtr<IJSONObject> root = Parse("{\"spatialReference\":" + sr + ",\"fullExtent\":{\"xmin\":-1000,\"ymin\":-1000,"
                                     "\"xmax\":1000,\"ymax\":1000,\"spatialReference\":" + sr + "}}");
    ASSERT_TRUE(root);
    // The watch has to be in place before the thread starts, or an early open would be missed.
    OpenWatch watch(c.watched);
    ASSERT_TRUE(watch.Watching());
    // A thread of its own: its PROJ context is made now, under this XDG_DATA_HOME.
    std::thread([&] {
      String error;
      // Neither the result nor error is looked at, as a refused grid may well make the projection
      // fail; what counts is which files were opened.
      CacheUtils::AddGeoExtents(root.Get(), error);
    }).join();
    EXPECT_FALSE(watch.Opened());
  }
  if (xdg) {
    ::setenv("XDG_DATA_HOME", xdg->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
