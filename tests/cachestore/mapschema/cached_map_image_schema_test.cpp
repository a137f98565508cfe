// The cached map image schema against a loopback administration server the test starts, with
// caches in local folders and in the local-folder cloud store; the folder guards and the setting
// that keeps scratch folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "cachestore/config/support/ConfigFixture.h"
#include "platform/basekit/Variant.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/server/ServerAdmin.h"
#include "platform/win/Registry.h"
#include "support/CloudStores.h"
#include "support/LoopbackHttp.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "tessik/CacheConfig.h"
#include "tessik/CachedMapImageSchema.h"

namespace {

namespace fs = std::filesystem;
using CacheUtils::CachedMapImageSchema;
using tessiktest::LoopbackHttp;
using tessiktest::ReplyJSON;

// The setting is read from this key while no installation is registered; the last test shows that
// it no longer counts once an installation has a name.
constexpr char16_t kSettings[] = u"Software\\KOVO\\Settings";

// Nothing is escaped, so the text must hold neither quotes nor backslashes; the paths passed here
// use forward slashes.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A server whose administration answers the properties set per service ("Folder/Svc.MapServer"),
// and whose data store holds the item "shared" advertised at share().
class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    // Administration answers may still be cached from an earlier test, and they must not stand in
    // for what this server says.
    http::ClearResponseCache();
    fs::create_directories(root.path() / "caches");
    fs::create_directories(root.path() / "share");
    fs::create_directories(root.path() / "tmp");
    // The pattern captures the whole rest of the path, slash included, so a service in a folder is
    // looked up as "Folder/Svc.MapServer". The lookup is exact, which makes the case of the
    // service type matter.
    server.Get(R"(/srv/admin/services/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      // Requests are answered while the test's own thread may be changing the map through
      // Answer().
      std::lock_guard<std::mutex> lock(mutex);
      auto it = services.find(req.matches[1]);
      // An unknown service still gets a JSON object, but one without `properties`.
      if (it == services.end()) return ReplyJSON(res, R"({"error":{"code":404}})");
      ReplyJSON(res, it->second);
    });
    // Only this one item is registered; another id finds no handler and so counts as missing from
    // the data store.
    server.Get(R"(/srv/admin/data/items/shared)", [this](const httplib::Request&, httplib::Response& res) {
      ReplyJSON(res, R"({"path":"/fileShares/caches","info":{"path":)" + Quoted(share()) + "}}");
    });
    server.Start();
  }

  std::string caches() const { return root.Utf8("caches"); }
  std::string share() const { return root.Utf8("share"); }
  // `properties` is spliced in as raw JSON, so it must be a complete value such as
  // {"cacheDir":"/x"}. A second call for the same service replaces its answer, but a client that
  // has cached the first one sees the change only after http::ClearResponseCache().
  void Answer(const std::string& service, const std::string& properties) {
    std::lock_guard<std::mutex> lock(mutex);
    services[service] = R"({"serviceName":"x","properties":)" + properties + "}";
  }

  // EXPECT is used because ASSERT returns without a value, which only a void function allows. With
  // `storeStyle` the name carries one more property, as the data store test needs.
  ComPtr<IQTVServerConnectionName> Name(bool storeStyle = false) {
    ComPtr<IPropertySet> set;
    EXPECT_EQ(CreateObject(CLSID_PropertySet, &set), S_OK);
    set->SetProperty(BString(u"URL"), Variant(String::FromUtf8(server.Url("/srv")).c_str()));
    if (storeStyle) set->SetProperty(BString(u"ORVANTIDESTYLE"), Variant(u"true"));
    ComPtr<IQTVServerConnectionName> name;
    EXPECT_EQ(CreateObject(kQTVServerConnectionNameClass, &name), S_OK);
    name->put_ConnectionProperties(set);
    return name;
  }

  // conf.xml of the test scheme (tile rows 512) in folder.
  static void WriteConf(const std::string& folder, const std::string& file = "conf.xml") {
    // The folder has to exist before the description is written. A failing ASSERT below leaves
    // only this helper, not the calling test.
    fs::create_directories(folder);
    config_test::Scheme s = config_test::MakeScheme();
    ASSERT_EQ(CacheUtils::WriteCacheInfo(String::FromUtf8(folder + "/" + file), s.tci.Get(), s.tii.Get(), s.csi.Get()),
              S_OK);
  }
  // Writes the ready-to-serve form into the service's own folder, with no data frame folder below
  // it. The same square of 1e6 to each side of the origin is passed for both extents.
  static void WriteRootJson(const std::string& folder) {
    fs::create_directories(folder);
    config_test::Scheme s = config_test::MakeScheme();
    String error;
    auto extent = config_test::MakeEnvelope(-1e6, -1e6, 1e6, 1e6, config_test::MakeSR(3857).Get());
    ASSERT_EQ(CacheUtils::WriteCacheInfoRTS(String::FromUtf8(folder), s.tci.Get(), s.tii.Get(), s.csi.Get(), u"Svc",
                                            error, nullptr, extent.Get(), extent.Get()),
              S_OK)
        << error.ToUtf8();
  }
  // The file name is fixed, so a second call in a test puts the new definition in place of the
  // first and returns the same path.
  std::string Msd(const std::string& items) {
    std::string path = root.Utf8("svc.msd");
    cloudtest::WriteFile(path, R"({"type":"mapServiceDefinition","items":)" + items + "}");
    return path;
  }

  // The tile rows of the built cache info, or -1 when none was handed out.
  static LONG RowsOf(CachedMapImageSchema& schema) {
    // GetCacheSchema answers S_OK even when it has nothing to give, so the null pointer is the
    // sign to look at. A call takes the info out of the schema, and asking twice gives -1 the
    // second time. A result of 0 would mean an info without tile settings.
    String error;
    ComPtr<ICacheInfo> info;
    EXPECT_EQ(schema.GetCacheSchema(error, &info), S_OK);
    if (!info) return -1;
    ComPtr<ITileCacheInfo> tci;
    info->get_TileCacheInfo(&tci);
    LONG rows = 0;
    if (tci) tci->get_TileRows(&rows);
    ComPtr<ICacheStorageInfo> storage;
    // The storage info is reached through the second interface of the same object.
    ComPtr<ICacheInfo2>::QueryFrom(info.Get())->get_CacheStorageInfo(&storage);
    EXPECT_TRUE(storage) << "the storage info goes in too";
    return rows;
  }

  tessiktest::TempFolder root;
  LoopbackHttp server;
  // Guards `services`, which the test and the request handler both use.
  std::mutex mutex;
  // Keyed by "Folder/Svc.MapServer"; the value is the complete JSON answer, not just the
  // properties.
  std::map<std::string, std::string> services;
};

// A missing name, service or type gives E_POINTER, and an empty text counts as missing. A service
// path with ".." or an empty step, as in "Folder//Svc", gives E_INVALIDARG. Both share one message
// and leave no cache info behind.
TEST_F(Schema, InvalidInputBuildsNothing) {
  struct Case {
    // False passes a null connection name.
    bool name;
    const char16_t *service, *type;
    HRESULT hr;
  } cases[] = {
      {false, u"Svc", u"MapServer", E_POINTER},        {true, u"", u"MapServer", E_POINTER},
      {true, nullptr, u"MapServer", E_POINTER},       {true, u"Svc", u"", E_POINTER},
      {true, u"../Svc", u"MapServer", E_INVALIDARG},  {true, u"Folder/../../Svc", u"ImageServer", E_INVALIDARG},
      {true, u"Folder//Svc", u"MapServer", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.service ? c.service : u"(null)").ToUtf8());
    CachedMapImageSchema schema;
    String error;
    // The temporary connection name lives until the end of the full expression, so its raw pointer
    // stays valid throughout Init.
    EXPECT_EQ(schema.Init(c.name ? Name().Get() : nullptr, c.service, c.type, u"", error), c.hr);
    EXPECT_EQ(error.ToUtf8(), "Invalid input.");
    EXPECT_EQ(RowsOf(schema), -1);
  }
  // Refusal comes before any network traffic: not one of the rows above reached the server.
  EXPECT_EQ(server.Requests(), 0u);
  CachedMapImageSchema schema;
  String error;
  // The missing out pointer is reported even on a schema that was never initialized.
  EXPECT_EQ(schema.GetCacheSchema(error, nullptr), E_POINTER);
  EXPECT_EQ(error.ToUtf8(), "No CacheInfo object passed in.");
}

// "Folder/Svc" becomes the single folder "Folder_Svc", and the data frame folder lies below it.
// The table is skipped and the second map ignored: only "Layers" has a conf.xml, so choosing "B"
// would find nothing.
TEST_F(Schema, AMapServiceInAFolderReadsTheDataFrameOfTheFirstMapOfItsDefinition) {
  Answer("Folder/Svc.MapServer", R"({"cacheDir":)" + Quoted(caches()) + "}");
  WriteConf(caches() + "/Folder_Svc/Layers");
  const std::string msd = Msd(R"([{"type":"table","name":"T"},{"type":"map","name":"Layers"},{"type":"map","name":"B"}])");
  String error;
  // The constructor has no HRESULT to return, so an empty error text is the sign of success.
  CachedMapImageSchema schema(Name(), u"Folder/Svc", u"MapServer", String::FromUtf8(msd), error);
  EXPECT_EQ(error.ToUtf8(), "");
  // Copied before the first hand-over, so the copy has its own hold on the info and can still give
  // it out after the original has been emptied.
  CachedMapImageSchema copy = schema;  // shares the cache info
  EXPECT_EQ(RowsOf(schema), 512);
  EXPECT_EQ(RowsOf(schema), -1) << "handed over once";
  EXPECT_EQ(RowsOf(copy), 512);
}

TEST_F(Schema, WithoutADefinitionTheMapFileNamesTheDataFrame) {
  cloudtest::WriteFile(root.Utf8("maps/svc.mapx"), R"({"mapDefinition":{"name":"Frame"}})");
  Answer("Svc.MapServer", R"({"cacheDir":)" + Quoted(caches()) + R"(,"filePath":)" + Quoted(root.Utf8("maps/svc.aprx")) + "}");
  WriteConf(caches() + "/Svc/Frame");
  CachedMapImageSchema schema;
  String error;
  EXPECT_EQ(schema.Init(Name(), u"Svc", u"MapServer", u"/no/such.msd", error), S_OK) << error.ToUtf8();
  EXPECT_EQ(RowsOf(schema), 512);
}

// Unlike a map service, an image service keeps its server folder as a real folder and gets a
// suffix: Folder/Svc_ImageServer. Only the data frame name is flattened, to "Folder_Svc".
TEST_F(Schema, AnImageServiceInAFolderUsesItsServerFolderAndTheFlatDataFrameName) {
  // The type is put into the request as the caller spelled it, hence the lower-case key, while the
  // cache folder is still spelled "_ImageServer".
  Answer("Folder/Svc.imageserver", R"({"cacheDir":)" + Quoted(caches()) + "}");
  WriteConf(caches() + "/Folder/Svc_ImageServer/Folder_Svc");
  CachedMapImageSchema schema;
  String error;
  EXPECT_EQ(schema.Init(Name(), u"Folder/Svc", u"imageserver", u"", error), S_OK) << error.ToUtf8();
  EXPECT_EQ(RowsOf(schema), 512);

  // ready to serve: root.json and "tile" in the service's folder
  Answer("Other/Img.ImageServer", R"({"cacheDir":)" + Quoted(caches()) + "}");
  WriteRootJson(caches() + "/Other/Img_ImageServer");
  // The same schema object is initialized a second time, and the new cache info can be taken out
  // although the first was already handed over.
  EXPECT_EQ(schema.Init(Name(), u"Other/Img", u"ImageServer", u"", error), S_OK) << error.ToUtf8();
  EXPECT_EQ(RowsOf(schema), 512);
}

// The local folder is the item's registered path followed by `pathInCachedStore`, here
// share/arcgiscache/Svc. The item's advertised name "/fileShares/caches" takes no part in it.
TEST_F(Schema, ACacheInTheDataStoreLiesBelowItsRegistrationFolder) {
  Answer("Svc.MapServer", R"({"cacheStoreId":"shared","pathInCachedStore":"/arcgiscache/Svc"})");
  // Joined to the share this would be share/arcgiscache/../../etc, a folder beside the share. It
  // is refused with the text used for bad arguments, but with E_FAIL, because the path comes from
  // the server and not from the caller.
  Answer("Bad.MapServer", R"({"cacheStoreId":"shared","pathInCachedStore":"/arcgiscache/../../etc"})");
  Answer("Gone.MapServer", R"({"cacheStoreId":"nothing","pathInCachedStore":"/x"})");
  WriteConf(share() + "/arcgiscache/Svc/Layers");
  const std::string msd = Msd(R"([{"type":"map","name":"Layers"}])");
  String error;
  CachedMapImageSchema schema;
  EXPECT_EQ(schema.Init(Name(true), u"Svc", u"MapServer", String::FromUtf8(msd), error), S_OK) << error.ToUtf8();
  EXPECT_EQ(RowsOf(schema), 512);
  EXPECT_EQ(schema.Init(Name(true), u"Bad", u"MapServer", String::FromUtf8(msd), error), E_FAIL);
  EXPECT_EQ(error.ToUtf8(), "Invalid input.");
  // Emptied so that the text compared next can only come from the call that follows.
  error.Empty();
  EXPECT_EQ(schema.Init(Name(true), u"Gone", u"MapServer", String::FromUtf8(msd), error), E_FAIL);
  EXPECT_EQ(error.ToUtf8(), "Failed to obtain item from data store for given id: (nothing)");
}

// The rows follow the order in which Init works: service properties, cache folder, map definition,
// map file, then the description. Each one satisfies the steps before its own, so the message
// names the step that stopped it. The last row takes the cloud route instead.
TEST_F(Schema, EachFailingStepLeavesItsMessage) {
  const std::string cacheDir = R"("cacheDir":)" + Quoted(caches());
  cloudtest::WriteFile(root.Utf8("bad.msd"), "not json");
  // This file parses well and has items, but none of type "map".
  cloudtest::WriteFile(root.Utf8("nomap.msd"), R"({"type":"mapServiceDefinition","items":[{"type":"table"}]})");
  cloudtest::WriteFile(root.Utf8("maps/a.mapx"), R"({"layers":[]})");
  cloudtest::WriteFile(root.Utf8("maps/b.mapx"), R"({"mapDefinition":{"name":""}})");
  // Valid JSON whose top level is an array, which is told apart from an object lacking
  // `mapDefinition`.
  cloudtest::WriteFile(root.Utf8("maps/c.mapx"), "[1,2]");
  struct Case {
    const char* name;
    std::string properties;  // empty: the administration knows no such service
    std::string msd;
    std::string error;
  } cases[] = {
      {"no such service", "", "", "Failed to obtain service properties from this URL: " + server.Url("/srv/admin/services/Svc.MapServer")},
      {"no properties", "-", "", "Failed to retrieve `properties` from service configuration end."},
      {"no cacheDir", R"({"filePath":"/x.aprx"})", "", "Failed to find `cacheDir` from administration service properties."},
      {"a definition that does not read", "{" + cacheDir + "}", root.Utf8("bad.msd"),
       "Failed to open msd at this location " + root.Utf8("bad.msd") + "."},
      {"a definition without a map", "{" + cacheDir + "}", root.Utf8("nomap.msd"), "Not finding a good map."},
      {"no filePath", "{" + cacheDir + "}", "", "Failed to fine filePath property in service properties json."},
      {"a map file without a definition", "{" + cacheDir + R"(,"filePath":)" + Quoted(root.Utf8("maps/a.aprx")) + "}", "",
       "Failed to get `mapDefinition`"},
      {"a map file with an empty name", "{" + cacheDir + R"(,"filePath":)" + Quoted(root.Utf8("maps/b.aprx")) + "}", "",
       "no valid `mapName` found."},
      {"a map file that is no object", "{" + cacheDir + R"(,"filePath":)" + Quoted(root.Utf8("maps/c.aprx")) + "}", "",
       "Failed to get mapx content"},
      {"no conf.xml", "{" + cacheDir + R"(,"filePath":"/no/map.aprx"})", "",
       "Failed to parse TileCacheInfo, TileImageInfo, CacheStorageInfo or FullExtent."},
      {"no cloud store", R"({"cacheDir":"/no/cloudStores/x.json"})", "",
       "Failed to connect to cloud store at /no/cloudStores/x.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The lock must be released before Answer() is called below, as that takes the same mutex
      // and std::mutex cannot be locked twice by one thread.
      std::lock_guard<std::mutex> lock(mutex);
      services.clear();
    }
    // "-" stands for a service that is known but whose answer has no `properties`.
    if (c.properties == "-")
      services["Svc.MapServer"] = R"({"serviceName":"Svc"})";
    else if (!c.properties.empty())
      Answer("Svc.MapServer", c.properties);
    // The rows all ask for the same URL, so without this a row could be given the answer of the
    // one before.
    http::ClearResponseCache();
    CachedMapImageSchema schema;
    String error;
    EXPECT_EQ(schema.Init(Name(), u"Svc", u"MapServer", String::FromUtf8(c.msd), error), E_FAIL);
    EXPECT_EQ(error.ToUtf8(), c.error);
    EXPECT_EQ(RowsOf(schema), -1);
  }
  // A server without administration for the connection name.
  CachedMapImageSchema schema;
  String error;
  ComPtr<IQTVServerConnectionName> empty;
  ASSERT_EQ(CreateObject(kQTVServerConnectionNameClass, &empty), S_OK);
  // No connection properties were set on this name, so there is no server URL to work from.
  EXPECT_EQ(schema.Init(empty, u"Svc", u"MapServer", u"", error), E_FAIL);
  EXPECT_EQ(error.ToUtf8(), "Failed to get server connection from the server connection name object.");
}

// A cloud cache in the local-folder store, described by a connection file under "cloudStores".
class CloudSchema : public Schema {
 protected:
  // The base comes first: it starts the server and makes the "tmp" folder that the scratch folder
  // counts rely on. The service's `cacheDir` then names the connection file instead of a folder of
  // tiles.
  void SetUp() override {
    Schema::SetUp();
    store = root.Utf8("store");
    fs::create_directories(store);
    connection = root.Utf8("cloudStores/store.json");
    cloudtest::WriteFile(connection, R"({"provider":"folder","path":)" + Quoted(store) + "}");
    Answer("Folder/Svc.MapServer", R"({"cacheDir":)" + Quoted(connection) + "}");
    msd = Msd(R"([{"type":"map","name":"Layers"}])");
  }
  // Counts correctly only while TMPDIR points at "tmp", which each test here sets for itself. The
  // iterator throws if that folder is missing.
  size_t ScratchFolders() const {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(root.path() / "tmp")) n += e.is_directory();
    return n;
  }
  // The schema is destroyed on return, so a count of scratch folders taken afterwards shows what
  // outlived it. `rows` is set after a failure too, to -1 when there is no info.
  HRESULT Build(String& error, LONG* rows) {
    CachedMapImageSchema schema;
    HRESULT hr = schema.Init(Name(), u"Folder/Svc", u"MapServer", String::FromUtf8(msd), error);
    *rows = RowsOf(schema);
    return hr;
  }

  // Build() reads `msd` at each call, so a test may put another definition there first.
  std::string store, connection, msd;
};

// Cloud caches lie under "gavrincache" in the store, then follow the same service and data frame
// folders as local ones.
TEST_F(CloudSchema, DescriptionFilesComeThroughAScratchFolderThatGoesUnlessTheSettingKeepsIt) {
  tessiktest::ScopedEnv scratchHere("TMPDIR", root.Utf8("tmp").c_str());
  platform::ScopedRegistryTestValues registry;
  const std::string folder = store + "/gavrincache/Folder_Svc/Layers";
  // The two names differ only in case, so the store must be on a case-sensitive file system. Since
  // conf.xml holds no description, 512 rows can only have come from Conf.xml.
  WriteConf(folder, "Conf.xml");
  cloudtest::WriteFile(folder + "/conf.xml", "not the description");  // "Conf.xml" comes first
  cloudtest::WriteFile(folder + "/conf.cdi", "<cdi/>");
  String error;
  LONG rows = 0;
  EXPECT_EQ(Build(error, &rows), S_OK) << error.ToUtf8();
  EXPECT_EQ(rows, 512);
  EXPECT_EQ(ScratchFolders(), 0u) << "the scratch folder is gone";

  platform::SetRegistryStringForTest(HKEY_CURRENT_USER, kSettings, u"DisableAutoDeleteFolder", u"1");
  EXPECT_EQ(Build(error, &rows), S_OK) << error.ToUtf8();
  EXPECT_EQ(ScratchFolders(), 0u) << "the text \"1\" does not keep it";

  // The two builds before left nothing behind, so the one folder counted is from this build.
  platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, kSettings, u"DisableAutoDeleteFolder", 1);
  EXPECT_EQ(Build(error, &rows), S_OK) << error.ToUtf8();
  EXPECT_EQ(ScratchFolders(), 1u) << "the DWORD 1 keeps it";
}

TEST_F(CloudSchema, AStoreWithoutDescriptionFilesFailsAndAReadyToServeCacheNeedsOnlyRootJson) {
  tessiktest::ScopedEnv scratchHere("TMPDIR", root.Utf8("tmp").c_str());
  String error;
  LONG rows = 0;
  EXPECT_EQ(Build(error, &rows), E_FAIL);
  EXPECT_EQ(error.ToUtf8(), "Failed to download schema files from cloud");
  EXPECT_EQ(ScratchFolders(), 1u) << "a failure before the download keeps the scratch folder";
  // Removes the folder kept by the failure, so that the final count of 0 speaks for the second
  // build alone. "tmp" must exist again because TMPDIR points at it.
  fs::remove_all(root.path() / "tmp");
  fs::create_directories(root.path() / "tmp");

  // Placed directly in the service folder; the definition's "Layers" folder does not exist in the
  // store and is not needed.
  WriteRootJson(store + "/gavrincache/Folder_Svc");
  error.Empty();
  EXPECT_EQ(Build(error, &rows), S_OK) << error.ToUtf8();
  EXPECT_EQ(rows, 512);
  EXPECT_EQ(ScratchFolders(), 0u);
}

// The path Folder/Img_ImageServer has two levels, and they must be the same in the store and below
// the scratch folder for the downloaded root.json to be found.
TEST_F(CloudSchema, AReadyToServeImageCacheInAServerFolderIsFoundWhereItIsDownloaded) {
  tessiktest::ScopedEnv scratchHere("TMPDIR", root.Utf8("tmp").c_str());
  Answer("Folder/Img.ImageServer", R"({"cacheDir":)" + Quoted(connection) + "}");
  WriteRootJson(store + "/gavrincache/Folder/Img_ImageServer");
  CachedMapImageSchema schema;
  String error;
  EXPECT_EQ(schema.Init(Name(), u"Folder/Img", u"ImageServer", u"", error), S_OK) << error.ToUtf8();
  EXPECT_EQ(RowsOf(schema), 512);
  EXPECT_EQ(ScratchFolders(), 0u);
}

TEST_F(CloudSchema, ADataFrameNameThatClimbsIsRefusedBeforeAnyFolderIsMade) {
  tessiktest::ScopedEnv scratchHere("TMPDIR", root.Utf8("tmp").c_str());
  // Below the scratch folder "tmp/L..." the service folder "Folder_Svc": three steps up is root.
  for (const char* frame : {"../../../outside", "Layers/../../../../outside", ".."}) {
    SCOPED_TRACE(frame);
    // In "Layers/../../../../outside" the first step up only cancels "Layers", so the other three
    // end at root just as in the first frame. The lone ".." would name the folder above the
    // service folder.
    msd = Msd(R"([{"type":"map","name":)" + Quoted(frame) + "}]");
    String error;
    LONG rows = 0;
    EXPECT_EQ(Build(error, &rows), E_FAIL);
    EXPECT_EQ(error.ToUtf8(), "Invalid input.");
    EXPECT_EQ(rows, -1);
    // This is where the first two frames would have landed if they had been followed.
    EXPECT_FALSE(fs::exists(root.path() / "outside"));
  }
}

// "a" goes because its flag is true. "b" stays through its false flag, "c" through the call that
// disables deletion, and "d" through the registry setting.
TEST(FolderGuards, DeleteOnlyWhatTheyWereGivenAndEmptyFoldersOnly) {
  platform::ScopedRegistryTestValues registry;
  tessiktest::TempFolder dir;
  // The inner folder makes each one non-empty, so removing "a" shows that contents are deleted
  // too.
  for (const char* name : {"a", "b", "c", "d"}) fs::create_directories(dir.path() / name / "inner");
  { CacheUtils::AutoDeleteFolder guard(dir.Path("a"), true); }
  { CacheUtils::AutoDeleteFolder guard(dir.Path("b"), false); }
  {
    CacheUtils::AutoDeleteFolder guard(dir.Path("c"), true);
    guard.DisableDeleteOnFailedUpload();
  }
  {
    // Set before the guard is made and still set when it ends, so either moment of reading gives
    // the same result.
    platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, kSettings, u"DisableAutoDeleteFolder", 1);
    CacheUtils::AutoDeleteFolder guard(dir.Path("d"), true);
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"b", "c", "d"}));
  // Without this the setting would still be on for the package folder guards below.
  platform::ClearRegistryTestValues();

  fs::create_directories(dir.path() / "empty");
  cloudtest::WriteFile(dir.Utf8("full/one.txt"), "x");
  // With no path and a false flag this guard has nothing of its own to delete and only lends its
  // method.
  CacheUtils::AutoDeleteEmptyPackageFolder probe(String(), false);
  // Leaving a folder alone is S_FALSE, still a success code, whether it has contents or does not
  // exist; only an empty or null path is an error.
  EXPECT_EQ(probe.DeleteFolderIfEmpty(dir.Path("full")), S_FALSE);
  EXPECT_EQ(probe.DeleteFolderIfEmpty(dir.Path("missing")), S_FALSE);
  EXPECT_EQ(probe.DeleteFolderIfEmpty(u""), E_INVALIDARG);
  EXPECT_EQ(probe.DeleteFolderIfEmpty(nullptr), E_INVALIDARG);
  { CacheUtils::AutoDeleteEmptyPackageFolder guard(dir.Path("empty"), true); }
  { CacheUtils::AutoDeleteEmptyPackageFolder guard(dir.Path("full"), true); }
  EXPECT_FALSE(dir.Has("empty"));
  EXPECT_EQ(dir.Read("full/one.txt"), "x");
}

// With a name registered, the key becomes Software\KOVO\<name>\Settings. VersionedRegKeys 1 leaves
// the name as it is, giving "Server", while 0 appends the version, giving "Server11.3".
TEST(FolderGuards, TheSettingIsReadUnderTheCurrentInstallationsKey) {
  platform::ScopedRegistryTestValues registry;
  const char16_t* install = u"Software\\KOVO\\Installation";
  struct Case {
    const char16_t* name;
    const char16_t* version;
    DWORD versioned;
    const char16_t* key;
  } cases[] = {
      {nullptr, nullptr, 0, kSettings},
      {u"Server", u"11.3", 1, u"Software\\KOVO\\Server\\Settings"},
      {u"Server", u"11.3", 0, u"Software\\KOVO\\Server11.3\\Settings"},
  };
  for (const Case& c : cases) {
    platform::ClearRegistryTestValues();
    if (c.name) {
      platform::SetRegistryStringForTest(HKEY_LOCAL_MACHINE, install, u"Name", c.name);
      platform::SetRegistryStringForTest(HKEY_LOCAL_MACHINE, install, u"Version", c.version);
      platform::SetRegistryDwordForTest(HKEY_LOCAL_MACHINE, install, u"VersionedRegKeys", c.versioned);
      // A decoy: the plain key says "keep", and the check that follows is false only if that key
      // is ignored for a named installation.
      platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, kSettings, u"DisableAutoDeleteFolder", 1);
    }
    EXPECT_EQ(CacheUtils::queryDisabledDeleteFolder(), false) << String(c.key).ToUtf8();
    // 2 does not switch the setting on, so the value has to be exactly 1 and not merely non-zero.
    platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, c.key, u"DisableAutoDeleteFolder", 2);
    EXPECT_FALSE(CacheUtils::queryDisabledDeleteFolder());
    platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, c.key, u"DisableAutoDeleteFolder", 1);
    EXPECT_TRUE(CacheUtils::queryDisabledDeleteFolder()) << String(c.key).ToUtf8();
  }
}

}  // namespace
