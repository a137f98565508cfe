// Cache info, tiling scheme and storage info JSON in both directions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/basekit/String.h"
#include "platform/model/json/JSONConverterGeometry.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/JSONSerializerCarto.h"

namespace {

// A parse error is reported with the parser's message, but the function still returns, so the
// caller may get a null object.
ComPtr<IJSONObject> Parse(const std::string& text) {
  ComPtr<IJSONObject> o;
  std::u16string error;
  EXPECT_EQ(json::ParseObject(text, &o, &error), S_OK) << String(error).ToUtf8();
  return o;
}

ComPtr<IJSONObject> NewObject() {
  ComPtr<IJSONObject> o;
  CreateObject(CLSID_JSONObject, &o);
  return o;
}

// Comparing written text checks the order of the members along with their values, which a
// comparison member by member would miss.
std::string Text(IUnknown* node) {
  std::string s;
  EXPECT_EQ(json::ToUtf8(node, &s), S_OK);
  return s;
}

// A file that can't be opened gives an empty string and no error, so a caller has to test for
// that. Binary mode keeps the line ends as they are stored.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(TESSIK_SOURCE_DIR) + "/tests/fixtures/cacheinfo/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Parts {
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> storage;
};

// The storage part is reached through the second interface, and its pointer stays null for an
// object without it.
Parts PartsOf(ICacheInfo* info) {
  Parts p;
  info->get_TileCacheInfo(&p.tci);
  info->get_TileImageInfo(&p.tii);
  ComPtr<ICacheInfo2> info2 = ComPtr<ICacheInfo2>::QueryFrom(info);
  if (info2) info2->get_CacheStorageInfo(&p.storage);
  return p;
}

kovoMapCacheStorageFormat FormatOf(ICacheStorageInfo* s) {
  // No format has the value -1, so a getter that wrote nothing can't be mistaken for one that
  // returned a real format. The packet size below starts at -1 for the same reason.
  kovoMapCacheStorageFormat f = static_cast<kovoMapCacheStorageFormat>(-1);
  s->get_StorageFormat(&f);
  return f;
}

LONG PacketOf(ICacheStorageInfo* s) {
  LONG p = -1;
  s->get_PacketSize(&p);
  return p;
}

// A null pointer becomes a bare JSON null, while an empty word becomes an empty string. Nothing is
// escaped, so a word may hold no quotes or backslashes.
std::string WordJSON(const char* word) { return word ? std::string("\"") + word + "\"" : "null"; }

TEST(CacheInfoJSON, FixtureRoundTripsWithMemberOrder) {
  const std::string fixture = Fixture("cacheinfo.json");
  ASSERT_FALSE(fixture.empty());
  JSONDeserializerCarto reader;
  ComPtr<ICacheInfo> info;
  ASSERT_EQ(reader.ToICacheInfo(Parse(fixture), &info), S_OK);
  ComPtr<IJSONObject> out = NewObject();
  JSONSerializerCarto writer;
  ASSERT_EQ(writer.QueryJSONCacheInfo(info, out), S_OK);
  // The expected side is the fixture parsed and written again, not its raw text. Spacing and the
  // spelling of numbers therefore don't count, but the order of the members does.
  EXPECT_EQ(Text(out), Text(Parse(fixture)));
}

TEST(CacheInfoJSON, ReadsTheFixturesValues) {
  JSONDeserializerCarto reader;
  ComPtr<ICacheInfo> info;
  ASSERT_EQ(reader.ToICacheInfo(Parse(Fixture("cacheinfo.json")), &info), S_OK);
  Parts p = PartsOf(info);
  LONG rows = 0, cols = 0, dpi = 0, quality = 0;
  p.tci->get_TileRows(&rows);
  p.tci->get_TileCols(&cols);
  p.tci->get_Dpi(&dpi);  // written 96.0, read with the integer read
  p.tii->get_CompressionQuality(&quality);
  EXPECT_EQ(rows, 256);
  // Rows and columns differ in the fixture, so a reader that swapped them would fail here.
  EXPECT_EQ(cols, 512);
  EXPECT_EQ(dpi, 96);
  EXPECT_EQ(quality, 60);
  ComPtr<ISpatialReference> sr;
  p.tci->get_SpatialReference(&sr);
  ASSERT_TRUE(sr);
  LONG code = 0;
  sr->get_FactoryCode(&code);
  // Both codes name Web Mercator, and the test accepts either of them.
  EXPECT_TRUE(code == 3857 || code == 102100) << code;
  ComPtr<ILODInfos> lods;
  p.tci->get_LODInfos(&lods);
  LONG n = 0;
  lods->get_Count(&n);
  ASSERT_EQ(n, 3);
  ComPtr<ILODInfo> last;
  lods->get_Element(2, &last);
  LONG level = 0;
  last->get_LevelID(&level);
  // The third element has level 5, so the id comes from the document and not from the position in
  // the list.
  EXPECT_EQ(level, 5);
  EXPECT_EQ(PacketOf(p.storage), 64);
}

// One storage word and the format that each of the three readers makes of it. They don't know the
// same words, so one document can read differently depending on the entry point.
struct WordCase {
  const char* word;  // null: a JSON null
  kovoMapCacheStorageFormat storageReader, cacheInfoReader, tilingSchemeReader;
};

// tilingSchemeReader: the new object's own format (CompactV2) stays for words it doesn't know.
TEST(CacheInfoJSON, StorageWordsPerReader) {
  // The storage reader and the tiling scheme reader know the long words, and the cache info reader
  // knows the short ones; case doesn't matter. For an unknown word the first and the last of these
  // readers' columns differ: the storage and cache info readers fall back to Exploded, while the
  // tiling scheme reader leaves CompactV2 in place. So "Compact" gives Exploded, Compact and
  // CompactV2 in the order of the columns.
  const auto C = kovoMapCacheStorageModeCompact;
  const auto E = kovoMapCacheStorageModeExploded;
  const auto V2 = kovoMapCacheStorageModeCompactV2;
  const WordCase cases[] = {
      {"kovoMapCacheStorageModeCompact", C, E, C},
      {"KOVOMAPCACHESTORAGEMODECOMPACT", C, E, C},
      {"kovoMapCacheStorageModeExploded", E, E, E},
      {"kovoMapCacheStorageModeCompactV2", V2, E, V2},
      {"Compact", E, C, V2},
      {"compactv2", E, V2, V2},
      {"CompactV2 ", E, E, V2},  // the whole word must match
      {"", E, E, V2},
      {nullptr, E, E, V2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word ? c.word : "null");
    std::string storage = "{\"storageFormat\":" + WordJSON(c.word) + ",\"packetSize\":16}";
    JSONDeserializerCarto reader;
    ComPtr<ICacheStorageInfo> s;
    ASSERT_EQ(reader.ToICacheStorageInfo(Parse(storage), &s), S_OK);
    EXPECT_EQ(FormatOf(s), c.storageReader);

    ComPtr<ICacheInfo> info;
    ASSERT_EQ(reader.ToICacheInfo(Parse("{\"tileStorageInfo\":" + storage + "}"), &info), S_OK);
    EXPECT_EQ(FormatOf(PartsOf(info).storage), c.cacheInfoReader);

    // The image and tile parts are empty but have to be present, as this reader refuses a document
    // that lacks one.
    std::string scheme = R"({"tileImageInfo":{},"cacheStorageInfo":)" + storage + R"(,"tileCacheInfo":{}})";
    ASSERT_EQ(reader.TilingSchemaToCacheInfo(Parse(scheme), &info), S_OK);
    EXPECT_EQ(FormatOf(PartsOf(info).storage), c.tilingSchemeReader);
    EXPECT_EQ(PacketOf(PartsOf(info).storage), 16);
  }
}

TEST(CacheInfoJSON, WrittenLongWordsReadBackPerReader) {
  for (auto format : {kovoMapCacheStorageModeCompact, kovoMapCacheStorageModeExploded, kovoMapCacheStorageModeCompactV2}) {
    ComPtr<ICacheInfo> info;
    ASSERT_EQ(CreateObject(kCacheInfoClass, &info), S_OK);
    // PartsOf hands out the info's own storage object, so setting the format on it changes what
    // the writer sees below. A copy would leave the info with its first format.
    PartsOf(info).storage->put_StorageFormat(format);
    ComPtr<IJSONObject> doc = NewObject();
    JSONSerializerCarto writer;
    writer.QueryJSONCacheInfo(info, doc);

    JSONDeserializerCarto reader;
    ComPtr<ICacheInfo> back;
    ASSERT_EQ(reader.ToICacheInfo(doc, &back), S_OK);
    EXPECT_EQ(FormatOf(PartsOf(back).storage), kovoMapCacheStorageModeExploded);  // short words only
    // The writer uses the long words, so its output loses the format when read as a whole. The
    // written part is therefore taken out and given to the storage reader, which knows these words
    // and restores each format.
    ComPtr<IJSONObject> storage;
    VARIANT_BOOL found = VARIANT_FALSE;
    doc->TryGetValueAsObject(u"tileStorageInfo", &storage, &found);
    ComPtr<ICacheStorageInfo> s;
    ASSERT_EQ(reader.ToICacheStorageInfo(storage, &s), S_OK);
    EXPECT_EQ(FormatOf(s), format);
  }
}

TEST(CacheInfoJSON, FlatAndNestedFormsReadAlike) {
  // The same values are written once at the top level and once grouped by part. Many differ from a
  // new object's own, such as the quality of 0 instead of 75 and the packet size of 32 instead of
  // 128, so a member that was skipped would change the text.
  const std::string flat =
      R"({"rows":128,"cols":128,"dpi":120,"origin":{"x":1,"y":2},"lods":[{"level":3,"resolution":2.0,"scale":500.0}],)"
      R"("format":"PNG","compressionQuality":0,"antialiasing":true,"storageFormat":"CompactV2","packetSize":32})";
  const std::string nested =
      R"({"tileCacheInfo":{"rows":128,"cols":128,"dpi":120,"origin":{"x":1,"y":2},)"
      R"("lods":[{"level":3,"resolution":2.0,"scale":500.0}]},)"
      R"("tileImageInfo":{"format":"PNG","compressionQuality":0,"antialiasing":true},)"
      R"("tileStorageInfo":{"storageFormat":"CompactV2","packetSize":32}})";
  JSONDeserializerCarto reader;
  JSONSerializerCarto writer;
  std::string texts[2];
  int i = 0;
  for (const auto& doc : {flat, nested}) {
    ComPtr<ICacheInfo> info;
    ASSERT_EQ(reader.ToICacheInfo(Parse(doc), &info), S_OK);
    ComPtr<IJSONObject> out = NewObject();
    writer.QueryJSONCacheInfo(info, out);
    texts[i++] = Text(out);
  }
  EXPECT_EQ(texts[0], texts[1]);
  // Equal texts alone would also come from two readings that ignored the same members, so some
  // values are looked for directly. The DPI is written as a floating-point number, 120.0.
  EXPECT_NE(texts[0].find(R"("rows":128,"cols":128,"dpi":120.0)"), std::string::npos) << texts[0];
  // The short word that was read comes back as the long one, since the writer has no short form.
  EXPECT_NE(texts[0].find(R"("storageFormat":"kovoMapCacheStorageModeCompactV2","packetSize":32)"), std::string::npos);
}

TEST(CacheInfoJSON, EmptyDocumentGivesNewUntouchedParts) {
  JSONDeserializerCarto reader;
  ComPtr<ICacheInfo> info;
  ASSERT_EQ(reader.ToICacheInfo(NewObject(), &info), S_OK);
  ComPtr<ICacheInfo> fresh;
  CreateObject(kCacheInfoClass, &fresh);
  JSONSerializerCarto writer;
  ComPtr<IJSONObject> a = NewObject(), b = NewObject();
  // A newly created object is the measure here, so the test needs no list of default values and
  // keeps working if one of them changes.
  writer.QueryJSONCacheInfo(info, a);
  writer.QueryJSONCacheInfo(fresh, b);
  EXPECT_EQ(Text(a), Text(b));
  ComPtr<ILODInfos> lods;
  PartsOf(info).tci->get_LODInfos(&lods);
  // Without any levels the list is still an object with a count of 0, not a null pointer.
  ASSERT_TRUE(lods);
  LONG n = -1;
  lods->get_Count(&n);
  EXPECT_EQ(n, 0);
}

TEST(CacheInfoJSON, LodsThatAreNotObjectsAreSkipped) {
  JSONDeserializerCarto reader;
  ComPtr<ICacheInfo> info;
  // Three of the seven elements are objects. The number, the null, the string and the array
  // between them are dropped without an error, and the rest keep the document's order: 2, 7, 4 and
  // not sorted.
  ASSERT_EQ(reader.ToICacheInfo(Parse(R"({"lods":[{"level":2},3,null,"x",[],{"level":7},{"level":4}]})"), &info),
            S_OK);
  ComPtr<ILODInfos> lods;
  PartsOf(info).tci->get_LODInfos(&lods);
  LONG n = 0;
  lods->get_Count(&n);
  std::vector<LONG> levels;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILODInfo> lod;
    lods->get_Element(i, &lod);
    LONG id = -1;
    lod->get_LevelID(&id);
    levels.push_back(id);
  }
  EXPECT_EQ(levels, (std::vector<LONG>{2, 7, 4}));
}

TEST(CacheInfoJSON, PacketSizeNeverBecomesZero) {
  // A packet size is taken only when it is a number above zero. 0, -8 and the string "64" leave
  // the 128 in place, while 64.0 reads as 64. Both readers that take a storage part must agree on
  // this.
  struct Case {
    const char* storage;
    LONG packet;
  } cases[] = {
      {R"({})", 128},  // the new object's own
      {R"({"packetSize":0})", 128},
      {R"({"packetSize":-8})", 128},
      {R"({"packetSize":"64"})", 128},
      {R"({"packetSize":64.0})", 64},
      {R"({"packetSize":16})", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage);
    JSONDeserializerCarto reader;
    ComPtr<ICacheStorageInfo> s;
    ASSERT_EQ(reader.ToICacheStorageInfo(Parse(c.storage), &s), S_OK);
    EXPECT_EQ(PacketOf(s), c.packet);
    ComPtr<ICacheInfo> info;
    ASSERT_EQ(reader.ToICacheInfo(Parse(std::string("{\"tileStorageInfo\":") + c.storage + "}"), &info), S_OK);
    EXPECT_EQ(PacketOf(PartsOf(info).storage), c.packet);
  }
}

TEST(TilingSchemeJSON, EveryPartIsRequired) {
  // Each document breaks one part: the first three leave one out, the fourth gives null and the
  // last an array where an object is needed. Empty objects are enough for the parts that are
  // there.
  const char* docs[] = {
      R"({"cacheStorageInfo":{},"tileCacheInfo":{}})",
      R"({"tileImageInfo":{"format":"JPEG"},"tileCacheInfo":{}})",
      R"({"tileImageInfo":{},"cacheStorageInfo":{}})",
      R"({"tileImageInfo":null,"cacheStorageInfo":{},"tileCacheInfo":{}})",
      R"({"tileImageInfo":{},"cacheStorageInfo":{},"tileCacheInfo":[]})",
  };
  for (const char* d : docs) {
    JSONDeserializerCarto reader;
    ComPtr<ICacheInfo> info;
    EXPECT_EQ(reader.TilingSchemaToCacheInfo(Parse(d), &info), E_INVALIDARG) << d;
    // A refused document leaves the result null, so no half-filled object reaches the caller.
    EXPECT_FALSE(info) << d;
  }
}

TEST(TilingSchemeJSON, ReadsPreciseDpiAndSkipsEmptyFormat) {
  JSONDeserializerCarto reader;
  ComPtr<ICacheInfo> info;
  ASSERT_EQ(reader.TilingSchemaToCacheInfo(
                Parse(R"({"tileImageInfo":{"format":"","compressionQuality":90,"antialiasing":true},)"
                      R"("cacheStorageInfo":{"storageFormat":"kovoMapCacheStorageModeCompact","packetSize":8},)"
                      R"("tileCacheInfo":{"rows":512,"cols":512,"dpi":96,"preciseDpi":120,)"
                      R"("spatialReference":{"wkid":4326},"lods":[{"level":0,"resolution":0.1,"scale":1000}]}})"),
                &info),
            S_OK);
  Parts p = PartsOf(info);
  // The document gives 96 as dpi and 120 as preciseDpi, so reading 120 here shows that the precise
  // value wins.
  double precise = 0;
  p.tci.As<ITileCacheInfo2>()->get_Dpi(&precise);
  EXPECT_EQ(precise, 120.0);
  BString format;
  p.tii->get_Format(&format);
  EXPECT_EQ(format.ToString(), u"PNG8");  // the new object's own
  VARIANT_BOOL aa = VARIANT_FALSE;
  p.tii.As<ITileImageInfo3>()->get_Antialiasing(&aa);
  EXPECT_EQ(aa, VARIANT_TRUE);
  EXPECT_EQ(FormatOf(p.storage), kovoMapCacheStorageModeCompact);
  EXPECT_EQ(PacketOf(p.storage), 8);
  ComPtr<ISpatialReference> sr;
  p.tci->get_SpatialReference(&sr);
  LONG code = 0;
  // Without a spatial reference the code stays 0, and the comparison below reports that instead of
  // the test using a null pointer.
  if (sr) sr->get_FactoryCode(&code);
  EXPECT_EQ(code, 4326);
}

TEST(CacheInfoJSON, ReaderArguments) {
  JSONDeserializerCarto reader;
  ComPtr<ICacheInfo> info;
  ComPtr<ICacheStorageInfo> storage;
  ComPtr<IJSONObject> doc = NewObject();
  // With both arguments null, the code tells which one was tested first: E_POINTER stands for the
  // result pointer and E_INVALIDARG for the document. The storage reader returns E_POINTER for
  // either of them.
  EXPECT_EQ(reader.ToICacheInfo(nullptr, nullptr), E_POINTER);  // out is tested first
  EXPECT_EQ(reader.ToICacheInfo(nullptr, &info), E_INVALIDARG);
  EXPECT_EQ(reader.TilingSchemaToCacheInfo(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(reader.TilingSchemaToCacheInfo(nullptr, &info), E_INVALIDARG);
  EXPECT_EQ(reader.ToICacheStorageInfo(nullptr, &storage), E_POINTER);
  EXPECT_EQ(reader.ToICacheStorageInfo(doc, nullptr), E_POINTER);
  {
    // While this object lives, creating a storage info fails. The reader reports its own E_FAIL
    // and doesn't pass on the out-of-memory code, and the block ends the failure with its scope.
    com::ScopedCreationFailure fail(kCacheStorageInfoClass, E_OUTOFMEMORY);
    EXPECT_EQ(reader.ToICacheStorageInfo(doc, &storage), E_FAIL);
    EXPECT_FALSE(storage);
  }
}

TEST(CacheInfoJSON, TileImageMembersAndOrder) {
  ComPtr<ITileImageInfo> tii;
  ASSERT_EQ(CreateObject(kTileImageInfoClass, &tii), S_OK);
  tii->put_Format(u"LERC");
  tii.As<ITileImageInfo2>()->put_LERCError(0.25);
  JSONSerializerCarto writer;
  ComPtr<IJSONObject> without = NewObject(), with = NewObject();
  // The last argument decides whether antialiasing is written. When it is, the member stands
  // between the quality and the band count, and the others keep their places. The quality of 75
  // and the band count of 1 are the new object's own.
  EXPECT_EQ(writer.QueryJSONTileImageCacheInfo(tii, without, false), S_OK);
  EXPECT_EQ(writer.QueryJSONTileImageCacheInfo(tii, with, true), S_OK);
  EXPECT_EQ(Text(without), R"({"format":"LERC","compressionQuality":75,"bandCount":1,"lercError":0.25})");
  EXPECT_EQ(Text(with), R"({"format":"LERC","compressionQuality":75,"antialiasing":false,"bandCount":1,"lercError":0.25})");
}

TEST(CacheInfoJSON, StorageWordsWritten) {
  struct Case {
    // Kept as a number because 3 is not one of the three formats the writer has a word for. Such a
    // value is written as null, and the member itself stays in the output.
    LONG format;
    const char* text;
  } cases[] = {
      {0, R"({"storageFormat":"kovoMapCacheStorageModeCompact","packetSize":128})"},
      {1, R"({"storageFormat":"kovoMapCacheStorageModeExploded","packetSize":128})"},
      {2, R"({"storageFormat":"kovoMapCacheStorageModeCompactV2","packetSize":128})"},
      {3, R"({"storageFormat":null,"packetSize":128})"},
  };
  for (const auto& c : cases) {
    ComPtr<ICacheStorageInfo> s;
    CreateObject(kCacheStorageInfoClass, &s);
    s->put_StorageFormat(static_cast<kovoMapCacheStorageFormat>(c.format));
    ComPtr<IJSONObject> out = NewObject();
    JSONSerializerCarto writer;
    EXPECT_EQ(writer.QueryJSONCacheStorageInfo(s, out), S_OK);
    EXPECT_EQ(Text(out), c.text);
  }
}

TEST(CacheInfoJSON, WriterArguments) {
  JSONSerializerCarto writer;
  ComPtr<IJSONObject> out = NewObject();
  ComPtr<ICacheInfo> info;
  CreateObject(kCacheInfoClass, &info);
  Parts p = PartsOf(info);
  // A null source is no error for the writers: they return S_FALSE and add nothing. All four calls
  // share one target, so the single check for "{}" below covers them together. A null target gives
  // E_POINTER instead.
  EXPECT_EQ(writer.QueryJSONCacheInfo(nullptr, out), S_FALSE);
  EXPECT_EQ(writer.QueryJSONTileCacheInfo(nullptr, out), S_FALSE);
  EXPECT_EQ(writer.QueryJSONTileImageCacheInfo(nullptr, out, true), S_FALSE);
  EXPECT_EQ(writer.QueryJSONCacheStorageInfo(nullptr, out), S_FALSE);
  EXPECT_EQ(Text(out), "{}");
  EXPECT_EQ(writer.QueryJSONCacheInfo(info, nullptr), E_POINTER);
  EXPECT_EQ(writer.QueryJSONTileCacheInfo(p.tci, nullptr), E_POINTER);
  EXPECT_EQ(writer.QueryJSONTileImageCacheInfo(p.tii, nullptr, false), E_POINTER);
  EXPECT_EQ(writer.QueryJSONCacheStorageInfo(p.storage, nullptr), E_POINTER);
}

// A tile cache info that lacks the precise DPI interface.
class BareTileCacheInfo final : public ComObject<ITileCacheInfo> {
 public:
  // The getters succeed, with null for objects and plain values for numbers, and the setters
  // accept everything and keep nothing. A failure of the writer can thus be put down to the
  // interface that this class doesn't offer, not to one of its calls.
  HRESULT get_SpatialReference(ISpatialReference** out) override { return Null(out); }
  HRESULT put_SpatialReference(ISpatialReference*) override { return S_OK; }
  HRESULT get_Origin(IPoint** out) override { return Null(out); }
  HRESULT put_Origin(IPoint*) override { return S_OK; }
  HRESULT get_TileCols(LONG* v) override { return Value(v, 256); }
  HRESULT put_TileCols(LONG) override { return S_OK; }
  HRESULT get_TileRows(LONG* v) override { return Value(v, 256); }
  HRESULT put_TileRows(LONG) override { return S_OK; }
  HRESULT get_Dpi(LONG* v) override { return Value(v, 96); }
  HRESULT put_Dpi(LONG) override { return S_OK; }
  HRESULT get_LODInfos(ILODInfos** out) override { return Null(out); }
  HRESULT put_LODInfos(ILODInfos*) override { return S_OK; }
  HRESULT RecalcLODs() override { return S_OK; }

 private:
  // Reports success with a null object, as a part that simply isn't set would. The caller's
  // pointer is written without a test, so it must not be null.
  template <class T>
  static HRESULT Null(T** out) {
    *out = nullptr;
    return S_OK;
  }
  static HRESULT Value(LONG* out, LONG v) {
    *out = v;
    return S_OK;
  }
};

TEST(CacheInfoJSON, PartWriterFailureStillAddsItsObject) {
  ComPtr<ITileCacheInfo> bare = MakeComObject<BareTileCacheInfo, ITileCacheInfo>();
  JSONSerializerCarto writer;
  ComPtr<IJSONObject> part = NewObject();
  EXPECT_EQ(writer.QueryJSONTileCacheInfo(bare, part), E_FAIL);
  // The target is still empty, so the writer fails before it adds the first member and leaves no
  // partial part behind.
  EXPECT_EQ(Text(part), "{}");

  ComPtr<ICacheInfo> info;
  CreateObject(kCacheInfoClass, &info);
  ASSERT_EQ(info->put_TileCacheInfo(bare), S_OK);
  ComPtr<IJSONObject> doc = NewObject();
  // The failure of one part isn't passed on: the whole document still reports S_OK, and the empty
  // object holds the part's place. A caller can't tell from the result alone that the tile part is
  // empty.
  EXPECT_EQ(writer.QueryJSONCacheInfo(info, doc), S_OK);
  std::string text = Text(doc);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  // It ends inside the image part, which shows that the writer went on after the failure, without
  // fixing that part's values.
  EXPECT_EQ(text.rfind(R"({"tileCacheInfo":{},"tileImageInfo":{)", 0), 0u) << text;
}

}  // namespace
