// The cooker's description files: conf.xml with conf.cdi and conf.properties written and read
// back, conf.json, the ready-to-serve form, and the sharing settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cooker/support/CacheDescriptions.h"
#include "cooker/support/CookerMaps.h"
#include "cooker/support/TestCooker.h"
#include "platform/basekit/Variant.h"
#include "platform/model/json/JSON.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/win/FileApi.h"
#include "support/TempFolder.h"
#include "tessik/CacheConfig.h"

using namespace cookertest;
using tessiktest::TempFolder;

namespace {

// A null word leaves the format unset, which is how the "no format" case is built. EXPECT is used
// here and in the next helpers because ASSERT cannot be used in a function that returns a value.
ComPtr<ITileImageInfo> Format(const OLECHAR* word) {
  ComPtr<ITileImageInfo> tii;
  EXPECT_EQ(S_OK, CreateObject(kTileImageInfoClass, &tii));
  if (word) {
    EXPECT_EQ(S_OK, tii->put_Format(BString(word)));
  }
  return tii;
}

ComPtr<ICacheDatasetInfo> Dataset(double xmax) {
  ComPtr<ICacheDatasetInfo> d;
  EXPECT_EQ(S_OK, CreateObject(kCacheDatasetInfoClass, &d));
  EXPECT_EQ(S_OK, d->put_Extent(Box(0, 0, xmax, 10)));
  return d;
}

ComPtr<ICacheStorageInfo> Storage() {
  ComPtr<ICacheStorageInfo> s;
  EXPECT_EQ(S_OK, CreateObject(kCacheStorageInfoClass, &s));
  return s;
}

// "(none)" stands for a null set, a failed lookup or a value that is not a string. A null BSTR is
// a valid empty string and gives "" instead, so the two cases stay apart in a failure message.
std::u16string TextProperty(IPropertySet* set, const OLECHAR* name) {
  Variant v;
  if (!set || FAILED(set->GetProperty(BString(name), &v)) || v.vt != VT_BSTR) return u"(none)";
  return v.bstrVal ? std::u16string(v.bstrVal) : u"";
}

// -1 means there is no scheme or no level list, as opposed to a list with 0 levels.
LONG LevelCount(ITileCacheInfo* tci) {
  ComPtr<ILODInfos> lods;
  LONG n = -1;
  if (tci && SUCCEEDED(tci->get_LODInfos(&lods)) && lods) lods->get_Count(&n);
  return n;
}

// The result code is kept beside the objects because a failed read can still hand some of them
// out, and the tests check both.
struct ReadBack {
  HRESULT hr;
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> storage;
  ComPtr<ICacheDatasetInfo> dataset;
};

// Also changes the cooker: the properties that were read are found in its m_cacheProperties, not
// in the returned struct.
ReadBack Read(Cooker& c, const String& confXml) {
  ReadBack r;
  r.hr = c.ReadInfo(confXml, &r.tci, &r.tii, &r.storage, &r.dataset);
  return r;
}

class CookerDescription : public ::testing::Test {
 protected:
  // A description of two levels in Web Mercator, its tiles of `format`, its extent to `xmax`.
  HRESULT Write(Cooker& c, const OLECHAR* format, double xmax = 30, bool dataset = true) {
    // The temporary dataset lives until the end of the full return expression, so the raw pointer
    // stays valid throughout WriteInfo. With dataset false a null is passed.
    return c.WriteInfo(dir_.Path("conf.xml"), Scheme(3857, {{100, 1e6}, {50, 5e5}}), Format(format), Storage(),
                       dataset ? Dataset(xmax).Get() : nullptr);
  }
  TempFolder dir_;
};

}  // namespace

// Writing and reading use separate cookers, so nothing the reader reports can come from members
// the writer has filled.
TEST_F(CookerDescription, WriteThenReadRoundTrips) {
  auto writer = NewCooker();
  ASSERT_EQ(S_OK, Write(*writer, u"JPEG"));
  // conf.cdi is replaced under the lock its appenders take.
  EXPECT_EQ((std::vector<std::string>{"conf.cdi", "conf.cdi.lock", "conf.properties", "conf.xml"}), dir_.Names());

  auto reader = NewCooker();
  ReadBack r = Read(*reader, dir_.Path("conf.xml"));
  ASSERT_EQ(S_OK, r.hr);
  EXPECT_EQ(2, LevelCount(r.tci));
  BString format;
  ASSERT_TRUE(r.tii);
  r.tii->get_Format(&format);
  EXPECT_EQ(u"JPEG", format.ToString().str());
  EXPECT_TRUE(r.storage);
  ASSERT_TRUE(r.dataset);
  ComPtr<IEnvelope> extent;
  r.dataset->get_Extent(&extent);
  ASSERT_TRUE(extent);
  EXPECT_EQ((std::array<double, 4>{0, 0, 30, 10}), Coords(extent));
  EXPECT_EQ(u"Map", TextProperty(reader->M().m_cacheProperties, u"CacheTileContentType"));
}

TEST_F(CookerDescription, TheContentTypeFollowsTheFormatUnlessTheFileHasOne) {
  // LERC and lerc2d begin alike but get different types, so a match on the prefix would not do. A
  // missing format falls back to Map.
  const struct {
    const OLECHAR* format;
    const OLECHAR* type;
  } cases[] = {{u"LERC", u"Elevation"}, {u"lerc2d", u"Raster"}, {u"RAW", u"Raster"},
               {u"PNG8", u"Map"},       {u"MIXED", u"Map"},     {nullptr, u"Map"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.format ? String(k.format).ToUtf8() : "no format");
    auto c = NewCooker();
    ASSERT_EQ(S_OK, Write(*c, k.format));
    EXPECT_EQ(k.type, TextProperty(c->M().m_cacheProperties, u"CacheTileContentType"));
    // Read back without the key: derived again from the tiles' format.
    c->M().m_cacheProperties->RemoveProperty(BString(u"CacheTileContentType"));
    // Removing the key changes just the set in memory; the file has to be written again before a
    // new reader can miss it.
    ASSERT_EQ(S_OK, WriteXmlObject(dir_.Path("conf.properties"), c->M().m_cacheProperties));
    auto reader = NewCooker();
    ASSERT_EQ(S_OK, Read(*reader, dir_.Path("conf.xml")).hr);
    EXPECT_EQ(k.type, TextProperty(reader->M().m_cacheProperties, u"CacheTileContentType"));
  }
  // A text already in conf.properties is kept.
  auto c = NewCooker();
  ASSERT_EQ(S_OK, Write(*c, u"LERC"));
  // "Terrain" is none of the types derived above, so finding it proves that the text came from the
  // file and was not worked out from LERC.
  c->M().m_cacheProperties->SetProperty(BString(u"CacheTileContentType"), Variant(u"Terrain"));
  ASSERT_EQ(S_OK, WriteXmlObject(dir_.Path("conf.properties"), c->M().m_cacheProperties));
  auto reader = NewCooker();
  ASSERT_EQ(S_OK, Read(*reader, dir_.Path("conf.xml")).hr);
  EXPECT_EQ(u"Terrain", TextProperty(reader->M().m_cacheProperties, u"CacheTileContentType"));
}

TEST_F(CookerDescription, ABareTilingSchemeIsAllThatIsRead) {
  auto writer = NewCooker();
  ASSERT_EQ(S_OK, Write(*writer, u"PNG8"));  // conf.cdi and conf.properties beside it
  // Replaces conf.xml by a tiling scheme as the root object. The companions written a line earlier
  // stay valid and in place, so their absence from the result means they were skipped. One level
  // instead of two shows that the new file was read.
  ASSERT_EQ(S_OK, WriteXmlObject(dir_.Path("conf.xml"), Scheme(3857, {{100, 1e6}})));
  auto reader = NewCooker();
  // Kept to compare identity, not content: the read must leave the very same property set object
  // in the cooker.
  IPropertySet* before = reader->M().m_cacheProperties.Get();
  ReadBack r = Read(*reader, dir_.Path("conf.xml"));
  ASSERT_EQ(S_OK, r.hr);
  EXPECT_EQ(1, LevelCount(r.tci));
  EXPECT_FALSE(r.tii);
  EXPECT_FALSE(r.storage);
  EXPECT_FALSE(r.dataset) << "conf.cdi is not read";
  EXPECT_EQ(before, reader->M().m_cacheProperties.Get()) << "conf.properties is not read";
}

TEST_F(CookerDescription, AbsentCompanionsAreNoErrors) {
  auto writer = NewCooker();
  // No dataset means no conf.cdi and no lock file for it, so removing conf.properties leaves
  // conf.xml alone. LERC is chosen because its type differs from Map, which a missing format would
  // give as well.
  ASSERT_EQ(S_OK, Write(*writer, u"LERC", 30, false));
  ASSERT_TRUE(std::filesystem::remove(dir_ / "conf.properties"));
  EXPECT_EQ(std::vector<std::string>{"conf.xml"}, dir_.Names());
  auto reader = NewCooker();
  ReadBack r = Read(*reader, dir_.Path("conf.xml"));
  ASSERT_EQ(S_OK, r.hr);
  EXPECT_FALSE(r.dataset);
  EXPECT_EQ(u"Elevation", TextProperty(reader->M().m_cacheProperties, u"CacheTileContentType"));
}

TEST_F(CookerDescription, ACompanionThatCannotBeReadFailsTheRead) {
  auto writer = NewCooker();
  ASSERT_EQ(S_OK, Write(*writer, u"PNG8"));
  for (const char* name : {"conf.cdi", "conf.properties"}) {
    SCOPED_TRACE(name);
    // The good text is put back at the end of each round, so exactly one companion is broken at a
    // time.
    const std::string good = dir_.Read(name);
    dir_.Write(name, "<broken");
    auto reader = NewCooker();
    ReadBack r = Read(*reader, dir_.Path("conf.xml"));
    EXPECT_TRUE(FAILED(r.hr));
    EXPECT_TRUE(r.tci) << "what was read before stays handed out";
    dir_.Write(name, good);
  }
  // A missing conf.xml is an error, unlike a missing companion.
  auto reader = NewCooker();
  EXPECT_TRUE(FAILED(Read(*reader, dir_.Path("missing.xml")).hr));
}

TEST_F(CookerDescription, WithoutADatasetAnExistingConfCdiStays) {
  auto c = NewCooker();
  ASSERT_EQ(S_OK, Write(*c, u"PNG8", 30));
  // The second write carries xmax 99 but passes no dataset, so conf.cdi must still show the 30 of
  // the first. Element 2 of the extent is xmax.
  ASSERT_EQ(S_OK, Write(*c, u"PNG8", 99, false));
  auto extent = EnvelopeOfXml(dir_.Read("conf.cdi"));
  ASSERT_TRUE(extent);
  EXPECT_EQ(30, (*extent)[2]);
}

TEST_F(CookerDescription, AWriteThatFailsLeavesTheOldFiles) {
  auto c = NewCooker();
  ASSERT_EQ(S_OK, Write(*c, u"PNG8", 30));
  // The order matters: it is the order in which WriteInfo is expected to replace the files, and
  // the loop below relies on it to tell files already written from those not yet reached.
  const std::vector<std::string> names = {"conf.xml", "conf.cdi", "conf.properties"};
  std::vector<std::string> old;
  for (const auto& n : names) old.push_back(dir_.Read(n));
  for (const auto& failing : names) {
    SCOPED_TRACE(failing);
    // The new file cannot take the old one's place.
    platform::ScopedFileFailure fail(platform::FileOp::Move, dir_.Path(failing).c_str(), 1, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(FAILED(Write(*c, u"JPEG", 77)));
    // Shows that the injected failure was really met; otherwise the write could have failed for
    // some other reason.
    EXPECT_EQ(0, fail.Pending());
    // Files before the failing one are written; the failing one and those after keep their bytes.
    bool reached = false;
    // With conf.cdi failing, conf.xml is passed over because it already holds the new text, while
    // conf.cdi and conf.properties must equal their old bytes.
    for (size_t i = 0; i < names.size(); ++i) {
      reached = reached || names[i] == failing;
      if (reached) {
        EXPECT_EQ(old[i], dir_.Read(names[i])) << names[i];
      }
    }
    // Names starting with a dot count as temporaries, so conf.cdi.lock may stay.
    for (const auto& n : dir_.Names()) EXPECT_NE('.', n[0]) << "a temporary file left: " << n;
    // Files before the failing one now hold the JPEG description, so a full write brings the set
    // back in step, and the snapshot is taken again for the next round.
    ASSERT_EQ(S_OK, Write(*c, u"PNG8", 30));
    for (size_t i = 0; i < names.size(); ++i) old[i] = dir_.Read(names[i]);
  }
}

TEST_F(CookerDescription, TheReadyToServeFormRemovesConfXmlOnlyOnceWritten) {
  auto c = NewCooker();
  ASSERT_EQ(S_OK, Write(*c, u"PNG8"));
  // This property switches later writes to the other form; the write above it, made without the
  // property, has left the conf.xml that is at stake here.
  c->M().m_cacheProperties->SetProperty(BString(u"CacheFormatType"), Variant(u"ReadyToServeFormatCache"));
  {
    // The inner block limits the failure's lifetime, so the write after it can create the tile
    // folder.
    platform::ScopedFileFailure fail(platform::FileOp::CreateDirectory, dir_.Path("tile").c_str(), 1,
                                     ERROR_ACCESS_DENIED);
    EXPECT_TRUE(FAILED(Write(*c, u"PNG8")));
  }
  EXPECT_TRUE(dir_.Has("conf.xml")) << "kept while the other form failed";
  ASSERT_EQ(S_OK, Write(*c, u"PNG8"));
  EXPECT_FALSE(dir_.Has("conf.xml"));
  EXPECT_TRUE(dir_.Has("root.json"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "tile"));
}

// Builds root.json from a scheme, lets the cooker lay it down, and reads it with the free
// function, which takes nothing from the cooker. The single level must survive the trip.
TEST_F(CookerDescription, RootJsonLaidDownReadsBack) {
  auto c = NewCooker();
  ComPtr<IJSONObject> root;
  ASSERT_EQ(S_OK, CreateObject(CLSID_JSONObject, &root));
  ASSERT_EQ(S_OK, CacheUtils::QueryRootJO(Scheme(3857, {{100, 1e6}}), Storage(), Format(u"PNG8"), root));
  ASSERT_EQ(S_OK, c->LaydownTPK2Files(dir_.Path(), root));
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> storage;
  ComPtr<ICacheDatasetInfo> dataset;
  EXPECT_EQ(S_OK, CacheUtils::ReadCacheConfigurationFromJSON(dir_.Path("root.json"), &tci, &tii, &storage, &dataset,
                                                             nullptr, true));
  EXPECT_EQ(1, LevelCount(tci));
}

namespace {

// Level i gets id 10 + i and resolution 1000 / (i + 1), so ConfJson(2) has ids 10 and 11 with
// resolutions 1000 and 500.
std::string ConfJson(int levels) {
  std::string lods;
  for (int i = 0; i < levels; ++i)
    lods += (i ? "," : "") + std::string(R"({"level": )") + std::to_string(10 + i) +
            R"(, "resolution": )" + std::to_string(1000.0 / (i + 1)) + "}";
  return R"({"tileCacheInfo": {"cols": 256, "rows": 256, "lods": [)" + lods + "]}}";
}

}  // namespace

// 40 levels is the most that is accepted. Each rejected text must leave the members and the output
// pointer as they were, even "a bad extent", where the tiling scheme ahead of the fault is well
// formed.
TEST_F(CookerDescription, ConfJsonIsReadWholeOrNotAtAll) {
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"40 levels", ConfJson(40), true},
      {"41 levels", ConfJson(41), false},
      {"not JSON", "{", false},
      {"no tiling scheme", R"({"tileImageInfo": {"format": "PNG"}})", false},
      {"a level without a resolution", R"({"tileCacheInfo": {"cols": 256, "rows": 256, "lods": [{"level": 0}]}})",
       false},
      {"a bad extent", R"({"tileCacheInfo": {"cols": 256, "rows": 256}, "extent": {"xmin": "a"}})", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    dir_.Write("conf.json", k.text);
    auto c = NewCooker();
    auto& m = c->M();
    // Marker values that differ from what the files hold, such as tile width 7 against 256, so
    // even a partly applied read would show.
    m.m_numLevels = 2;
    m.m_tileWidth = 7;
    m.m_resolutions[0] = 5;
    ComPtr<ITileCacheInfo> tci;
    ComPtr<ITileImageInfo> tii;
    const HRESULT hr = c->ReadConfJSON(dir_.Path("conf.json"), &tci, &tii);
    if (k.ok) {
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(40, m.m_numLevels);
      // The file's last level has id 49 (10 + 39); the expected 39 shows that the member ids
      // follow the position in the list.
      EXPECT_EQ(39, m.m_levelIds[39]);
      EXPECT_EQ(40, LevelCount(tci));
    } else {
      EXPECT_TRUE(FAILED(hr));
      EXPECT_EQ(2, m.m_numLevels);
      EXPECT_EQ(7, m.m_tileWidth);
      EXPECT_EQ(5, m.m_resolutions[0]);
      EXPECT_FALSE(tci);
    }
  }
  auto c = NewCooker();
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  // A null path has its own error code, while for an absent file any failure will do.
  EXPECT_EQ(E_INVALIDARG, c->ReadConfJSON(nullptr, &tci, &tii));
  EXPECT_TRUE(FAILED(c->ReadConfJSON(dir_.Path("absent.json"), &tci, &tii)));
}

namespace {

// One row of the table below. Result and loggerInitialised are separate because a call can succeed
// without setting up a logger, as it does for another calling module.
struct SharingCase {
  const char* name;
  const char* folder;         // the "SharingFolder" text below the test folder; null: none
  const OLECHAR* module;      // "CallingModule"; null: none
  const char* sharingInfo;    // SharingInfo.json's text; null: no file
  bool result;
  bool loggerInitialised;
};

}  // namespace

// The cases follow the decisions in turn: the sharing folder must be given and exist, or the
// result is false; a module other than the staging one is a success with nothing set up; the
// staging module, in any case, also needs a readable SharingInfo.json. The job id must be a
// number, so the text "42" is refused and not converted.
TEST_F(CookerDescription, InitializeLoggingForSharing) {
  const char* good = R"({"jobId": 42, "jobGuid": "{6F9B1E2A-0000-4000-8000-000000000001}", "serviceName": "s"})";
  const SharingCase cases[] = {
      {"no sharing folder", nullptr, u"GPStageServiceFunction", good, false, false},
      {"a sharing folder that is not there", "absent", u"GPStageServiceFunction", good, false, false},
      {"another calling module", "share", u"Other", good, true, false},
      {"no calling module", "share", nullptr, good, true, false},
      {"staging, any case", "share", u"gpstageservicefunction", good, true, true},
      {"staging without SharingInfo.json", "share", u"GPStageServiceFunction", nullptr, false, false},
      {"staging with a malformed SharingInfo.json", "share", u"GPStageServiceFunction", "{\"jobId\": ", false, false},
      {"staging with a job id of another type", "share", u"GPStageServiceFunction",
       R"({"jobId": "42", "jobGuid": "{6F9B1E2A-0000-4000-8000-000000000001}"})", false, false},
  };
  for (const SharingCase& k : cases) {
    SCOPED_TRACE(k.name);
    // A folder of its own for each case, so a SharingInfo.json from an earlier row cannot be
    // picked up by a row that has none.
    TempFolder dir;
    std::filesystem::create_directories(dir / "share");
    if (k.sharingInfo) dir.Write("share/SharingInfo.json", k.sharingInfo);
    ComPtr<IPropertySet> props;
    ASSERT_EQ(S_OK, CreateObject(CLSID_PropertySet, &props));
    // A null leaves the key out of the set altogether, which is not the same as an empty text.
    if (k.folder) props->SetProperty(BString(u"SharingFolder"), Variant(dir.Path(k.folder).c_str()));
    if (k.module) props->SetProperty(BString(u"CallingModule"), Variant(k.module));
    props->SetProperty(BString(u"IsSubService"), Variant(true));
    props->SetProperty(BString(u"ServiceName"), Variant(u"Roads"));
    auto c = NewCooker();
    // Starts as true so that the reset can be seen in the cases where no logger is set up.
    c->M().m_isSubService = true;
    EXPECT_EQ(k.result, c->InitializeLoggingForSharing(props));
    const auto& m = c->M();
    EXPECT_EQ(k.loggerInitialised, m.m_sharingLogger.IsInitialized());
    // -1 is the job id of a logger that was not initialised; 42 comes from the JSON text.
    EXPECT_EQ(k.loggerInitialised ? 42 : -1, m.m_sharingLogger.GetCurrentJobID());
    EXPECT_EQ(k.loggerInitialised, m.m_sharingPropsRead);
    EXPECT_EQ(k.loggerInitialised, m.m_isSubService) << "reset first, set only once the logger is ready";
    // The name is taken from the "ServiceName" property and not from the JSON, whose serviceName
    // is "s".
    EXPECT_EQ(k.loggerInitialised ? u"Roads" : u"", String(m.m_serviceName.Get()).str());
  }
  auto c = NewCooker();
  EXPECT_FALSE(c->InitializeLoggingForSharing(nullptr));
}
