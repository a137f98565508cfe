// The cloud storage helper: its store, folders, existence tests, deletes with their retries and
// fallbacks, VSI paths and end point.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cachestore/cloud/support/ScriptedStore.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/win/Sleep.h"
#include "tessik/CloudStorageHelper.h"

using cloudtest::ScriptedStore;

namespace {
ComPtr<ScriptedStore> Scripted() { return MakeComObject<ScriptedStore>(); }

std::string Current(ICloudStorage* store) {
  BString f;
  store->get_CurrentFolder(&f);
  return cloudtest::U8(std::u16string(f.view()));
}
}  // namespace

// A copied helper shares the store but keeps its own reference and texts, so what happens to the
// original afterwards must not reach the copy.
TEST(CloudStorageHelper, HoldsItsStoreAndTexts) {
  ComPtr<ScriptedStore> store = Scripted();
  CacheUtils::CloudStorageHelper empty;
  EXPECT_FALSE(empty.EnableCloudStorageHelper());
  ComPtr<ICloudStorage> out;
  EXPECT_EQ(empty.GetCloudStore(nullptr), E_POINTER);
  CacheUtils::CloudStorageHelper helper(store.Get());
  EXPECT_TRUE(helper.EnableCloudStorageHelper());
  helper.PutSeparator(u"/");
  helper.SetDataFrameName(u"Layers");
  helper.SetWorkingLocation(String(u"/tmp/w"));
  CacheUtils::CloudStorageHelper copy(helper);
  EXPECT_EQ(copy.GetSeparator(), u"/");
  EXPECT_EQ(copy.GetTempLocation(), u"/tmp/w");
  // A null store after a store: still enabled, but no store handed out.
  helper.PutCloudStore(nullptr);
  EXPECT_TRUE(helper.EnableCloudStorageHelper());
  ASSERT_EQ(helper.GetCloudStore(&out), S_OK);
  // S_OK comes with an empty pointer here, so a caller has to test the pointer and not only the
  // result.
  EXPECT_FALSE(out);
  ASSERT_EQ(copy.GetCloudStore(&out), S_OK);
  EXPECT_EQ(out.Get(), static_cast<ICloudStorage*>(store.Get()));
  EXPECT_EQ(helper.SetupCloudStorePath(u"x"), E_INVALIDARG);
  EXPECT_EQ(helper.DeleteIndividualFile(u"x"), E_FAIL);
  EXPECT_EQ(helper.DeleteDirectory(u"x"), E_FAIL);
}

// The folder is built as root, then service, data frame and layer folder, and a part that is empty
// or not wanted is left out. A caller's own root replaces gavrincache and drops the service part
// as well.
TEST(CloudStorageHelper, StandardCacheFolders) {
  // Only the first backslash of a service name becomes a separator. Folder\Svc gives the two
  // folders Folder and Svc, while One\Two\Three gives One and then a single folder whose name is
  // Two\Three.
  const struct {
    const char16_t* service;
    const char16_t* dataFrame;
    bool allLayers;
    const char16_t* root;
    const char* current;
  } cases[] = {
      {u"Svc", u"Layers", true, u"", "/gavrincache/Svc/Layers/_alllayers"},
      {u"Folder\\Svc", u"Layers", false, u"", "/gavrincache/Folder/Svc/Layers"},
      {u"One\\Two\\Three", u"", false, u"", "/gavrincache/One/Two\\Three"},
      {u"Svc", u"Layers", false, u"myroot", "/myroot/Layers"},  // an own root: no service folder
      {u"", u"", false, u"", "/gavrincache"},
  };
  for (const auto& c : cases) {
    ComPtr<ScriptedStore> store = Scripted();
    // The expected paths are absolute, so starting from an unrelated folder shows that the setup
    // goes back to the store's root first.
    store->current = "/elsewhere";
    CacheUtils::CloudStorageHelper helper(store.Get());
    helper.PutSeparator(u"/");
    EXPECT_EQ(helper.SetupDefaultCloudStorePath(c.service, c.dataFrame, c.allLayers, c.root), S_OK);
    EXPECT_EQ(store->current, c.current) << cloudtest::U8(c.service);
  }
  EXPECT_EQ(CacheUtils::AccountForFolder(u"Folder\\Svc", String(u"/")), u"Folder/Svc");
  EXPECT_EQ(CacheUtils::AccountForFolder(u"One\\Two\\Three", String(u"/")), u"One/Two\\Three");
  // A failing step ends it with that step's result, where the last good step left the folder.
  ComPtr<ScriptedStore> store = Scripted();
  // The store lets the helper into /gavrincache and then refuses Svc, keeping its current folder.
  // The steps for Layers and _alllayers must not follow, or they would land directly below
  // /gavrincache.
  store->refusedFolders = {"/gavrincache/Svc"};
  CacheUtils::CloudStorageHelper helper(store.Get());
  helper.PutSeparator(u"/");
  EXPECT_EQ(helper.SetupDefaultCloudStorePath(u"Svc", u"Layers", true, u""), E_INVALIDARG);
  EXPECT_EQ(store->current, "/gavrincache");
}

TEST(CloudStorageHelper, ExistenceTests) {
  ComPtr<ScriptedStore> store = Scripted();
  store->Put("/gavrincache/Svc/Layers/_alllayers/L01/R0000C0000.bundle", "b");
  store->Put("/f.txt", "f");
  store->listings["/listed"] = {"entry"};  // HasFolder denies it, the listing holds an entry
  CacheUtils::CloudStorageHelper helper(store.Get());
  helper.PutSeparator(u"/");
  // One variable takes all the answers, so a call that returned without writing it would show the
  // answer of the call before.
  VARIANT_BOOL b = VARIANT_TRUE;
  const struct {
    const char16_t* path;
    bool file, folder;
  } cases[] = {{u"f.txt", true, false}, {u"/gavrincache/Svc", false, true}, {u"listed", false, true},
               {u"missing", false, false}, {u"", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(helper.CloudFileExists(String(c.path), &b), S_OK);
    EXPECT_EQ(b == VARIANT_TRUE, c.file) << cloudtest::U8(c.path);
    EXPECT_EQ(helper.CloudDirectoryExists(String(c.path), &b), S_OK);
    EXPECT_EQ(b == VARIANT_TRUE, c.folder) << cloudtest::U8(c.path);
  }
  platform::ScopedLogCapture log;
  bool exists = false;
  String path;
  EXPECT_EQ(helper.CacheExistsForService(String(u"Svc"), exists, path), S_OK);
  EXPECT_TRUE(exists);
  EXPECT_EQ(path, u"/gavrincache/Svc");
  ASSERT_EQ(log.Records().size(), 1u);
  EXPECT_EQ(log.Records()[0].text, u"Computed cache path: /gavrincache/Svc");
  EXPECT_EQ(log.Records()[0].code, 23830);
  EXPECT_EQ(log.Records()[0].level, 100);
  // No file lies below Other, so HasFolder says no and the answer has to come from the listing.
  store->listings["/gavrincache/Other"] = {"x/"};
  EXPECT_EQ(helper.CacheExistsForService(String(u"Other"), exists, path), S_OK);
  EXPECT_TRUE(exists);
  // Without a store nothing is asked.
  CacheUtils::CloudStorageHelper none;
  EXPECT_EQ(none.CloudDirectoryExists(String(u"x"), &b), S_OK);
  EXPECT_EQ(b, VARIANT_FALSE);
}

TEST(CloudStorageHelper, NamesOfCloudCacheFolders) {
  CacheUtils::CloudStorageHelper helper;
  // What stands before _alllayers is dropped, and a data frame name, if given, is put back in
  // front: /c/svc/Layers/_alllayers/L01 becomes _alllayers/L01, or Layers/_alllayers/L01 with the
  // name.
  EXPECT_EQ(helper.DeduceCloudPathName(String(u"/c/svc/Layers/_alllayers/L01"), String()), u"_alllayers/L01");
  EXPECT_EQ(helper.DeduceCloudPathName(String(u"/c/svc/Layers/_alllayers/L01"), String(u"Layers")),
            u"Layers/_alllayers/L01");
  EXPECT_EQ(helper.DeduceCloudPathName(String(u"/c/svc/tile/L01"), String()), u"/c/svc/tile/L01");
  EXPECT_EQ(helper.DeduceCloudPathName(String(), String()), u"");

  ComPtr<ScriptedStore> store = Scripted();
  store->Put("/gavrincache/Svc/conf.txt", "");
  // The store lists this service as Layers/ and conf.txt. The entry with the trailing slash is the
  // folder, and its name is handed back without that slash.
  store->Put("/gavrincache/Svc/Layers/_alllayers/L00/x", "");
  CacheUtils::CloudStorageHelper withStore(store.Get());
  withStore.PutSeparator(u"/");
  BString name;
  ASSERT_EQ(withStore.DeduceDataFrameName(u"Svc", &name), S_OK);
  EXPECT_EQ(name.ToString(), u"Layers");
  // The call leaves the store in the service folder instead of going back, so a caller that needs
  // its former folder has to save it first.
  EXPECT_EQ(store->current, "/gavrincache/Svc");
  EXPECT_EQ(withStore.DeduceDataFrameName(u"Nothing", &name), E_FAIL);
  EXPECT_EQ(withStore.DeduceDataFrameName(nullptr, &name), E_INVALIDARG);
}

// Levels are read from folder names: L03/, L12/ and L05/ give 3 and 12, and names of another form
// are passed over. A listing without a single level gives 100 and -1, a low above the high, which
// a caller can tell from a real range.
TEST(CloudStorageHelper, LevelRangeOfACloudCache) {
  const struct {
    std::vector<std::string> listing;
    bool listed;
    LONG low, high;
  } cases[] = {
      {{"L07/"}, true, 7, 7},
      {{"L03/", "conf.xml", "L12/", "L05/"}, true, 3, 12},
      {{"conf.xml", "notes"}, true, 100, -1},
      {{}, false, -5, 55},  // no listing: the caller's values stay
  };
  for (const auto& c : cases) {
    ComPtr<ScriptedStore> store = Scripted();
    if (c.listed) store->listings["/tile"] = c.listing;
    store->current = "/";
    CacheUtils::CloudStorageHelper helper(store.Get());
    helper.PutSeparator(u"/");
    // These differ from 100 and -1, so values left alone cannot be mistaken for the result of a
    // listing without levels.
    LONG low = -5, high = 55;
    helper.QueryMinMaxLOD(String(u"tile"), low, high);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(store->current, "/");
  }
}

TEST(CloudStorageHelper, DeletesRetryWithFixedSleeps) {
  ComPtr<ScriptedStore> store = Scripted();
  CacheUtils::CloudStorageHelper helper(store.Get());
  platform::ScopedSleepRecorder sleeps;
  EXPECT_EQ(helper.DeleteIndividualFile(u"missing"), S_FALSE);
  // Existence is tested first: for a missing file the result is S_FALSE and no delete is tried.
  EXPECT_EQ(store->calls["RemoveFile"], 0);
  store->Put("/a", "a");
  store->failures["RemoveFile"] = 3;
  EXPECT_EQ(helper.DeleteIndividualFile(u"a"), S_OK);
  EXPECT_EQ(store->calls["RemoveFile"], 4);
  EXPECT_EQ(sleeps.Sleeps(), (std::vector<DWORD>{2000, 2000, 2000}));
  store->Put("/b", "b");
  // A negative count never runs out, so this delete gives up after 20 tries and returns the
  // store's own error. The totals below include the earlier delete: 4 + 20 calls and 3 + 20
  // sleeps.
  store->failures["RemoveFile"] = -1;
  store->failure = E_ACCESSDENIED;
  EXPECT_EQ(helper.DeleteIndividualFile(u"b"), E_ACCESSDENIED);
  EXPECT_EQ(store->calls["RemoveFile"], 24);
  EXPECT_EQ(sleeps.Count(), 23u);  // after each failed try, the twentieth included
}

// ScriptedStore does not answer ICloudStorage2, so the helper has to walk the tree itself: enter a
// folder, delete what its listing names, go down into sub-folders and come back.
TEST(CloudStorageHelper, DeleteDirectoryFallbackWithoutTheSecondInterface) {
  ComPtr<ScriptedStore> store = Scripted();
  for (const char* k : {"/start/t/a.txt", "/start/t/sub/b.txt", "/start/t/sub/deeper/c.txt", "/start/keep.txt"})
    store->Put(k, "x");
  store->current = "/start";
  CacheUtils::CloudStorageHelper helper(store.Get());
  EXPECT_EQ(helper.DeleteDirectory(u"t"), S_OK);
  EXPECT_EQ(store->files.size(), 1u);
  EXPECT_EQ(store->current, "/start");
  // A path two levels down comes back to where it began, not one level up.
  store->Put("/start/x/y/z.txt", "x");
  EXPECT_EQ(helper.DeleteDirectory(u"x/y"), S_OK);
  EXPECT_EQ(store->current, "/start");
  EXPECT_EQ(store->files.count("/start/x/y/z.txt"), 0u);
  // When the folder cannot be entered, same-named files of this folder are left alone.
  store->Put("/start/blocked/keep.txt", "x");
  // Both folders hold a keep.txt. Were the listed name deleted after the failed ChangeFolder, it
  // would be resolved against /start and take the wrong file.
  store->listings["/start/blocked"] = {"keep.txt"};
  store->refusedFolders = {"/start/blocked"};
  EXPECT_EQ(helper.DeleteDirectory(u"blocked"), E_INVALIDARG);
  EXPECT_EQ(store->files.count("/start/keep.txt"), 1u);
  EXPECT_EQ(store->current, "/start");
  EXPECT_EQ(helper.DeleteDirectory(u"nothing-there"), S_FALSE);
  // A listing's entries that climb out of the folder are not followed: what lies beside it stays.
  store->refusedFolders.clear();
  store->Put("/start/h/a.txt", "x");
  store->Put("/start/beside.txt", "x");
  // From /start/h, ../beside.txt means /start/beside.txt and ../ means /start with everything in
  // it. ./ is the folder itself, and since this listing is fixed, following it would never end.
  store->listings["/start/h"] = {"a.txt", "../beside.txt", "../", "./"};
  EXPECT_EQ(helper.DeleteDirectory(u"h"), S_OK);
  EXPECT_EQ(store->files.count("/start/h/a.txt"), 0u);
  EXPECT_EQ(store->files.count("/start/beside.txt"), 1u);
  EXPECT_EQ(store->files.count("/start/keep.txt"), 1u);
  EXPECT_EQ(store->current, "/start");
}

TEST(CloudStorageHelper, StoresOfThePlatformDeleteFoldersThemselves) {
  tessiktest::TempFolder scratch;
  cloud::Connection c = cloudtest::FreshConnection(cloudtest::Kind::kLocal);
  cloudtest::WriteFile(c.folder + "/t/a.txt", "a");
  cloudtest::WriteFile(c.folder + "/t/s/b.txt", "b");
  cloudtest::WriteFile(c.folder + "/u.txt", "u");
  ComPtr<ICloudStorage2> store = cloudtest::Open(c);
  CacheUtils::CloudStorageHelper helper(store.Get());
  EXPECT_EQ(helper.DeleteDirectory(u"t"), S_OK);
  EXPECT_EQ(cloudtest::ListText(store.Get(), u"/"), "u.txt");
  // VSI paths: the store's root with its current folder.
  store->ChangeFolder(BString(u"/gavrincache/svc/Layers"));
  BString root;
  store->get_VSIRoot(&root);
  std::string r = cloudtest::U8(std::u16string(root.view()));
  // The flag picks the last part: tile when true, _alllayers when false.
  EXPECT_EQ(CacheUtils::ComputeVSIPath(store.Get(), true).ToUtf8(), r + "/gavrincache/svc/Layers/tile");
  EXPECT_EQ(CacheUtils::ComputeVSIPath(store.Get(), false).ToUtf8(), r + "/gavrincache/svc/Layers/_alllayers");
  EXPECT_EQ(CacheUtils::ComputeRootVSIPath(store.Get(), u"/a/b").ToUtf8(), r + "/a/b");
  EXPECT_EQ(CacheUtils::ComputeRootVSIPath(store.Get(), u"a/b").ToUtf8(), r + "/a/b");
  ComPtr<ScriptedStore> scripted = Scripted();
  // Without ICloudStorage2 there is no VSI root to build on, and the result is an empty string,
  // just as for a null store.
  EXPECT_TRUE(CacheUtils::ComputeVSIPath(scripted.Get(), true).IsEmpty());
  EXPECT_TRUE(CacheUtils::ComputeRootVSIPath(nullptr, u"a").IsEmpty());
  EXPECT_EQ(CacheUtils::ModifyEndPointUsingCurrentHost(scripted.Get()), E_POINTER);
  {
    // Remembers the current folder when made and goes back to it when destroyed. The inner braces
    // make that happen before the check below.
    CacheUtils::AutoRestoreCloudStoragePath restore(helper);
    store->ChangeFolder(BString(u"/elsewhere"));
  }
  EXPECT_EQ(Current(store.Get()), "/gavrincache/svc/Layers");
}

TEST(CloudStorageHelper, EndPointTakesThisMachinesName) {
  if (cloudtest::EmulatorPort(cloudtest::Kind::kS3) == 0) FAIL() << "s3rver is not running";
  cloud::Connection c = cloudtest::FreshConnection(cloudtest::Kind::kS3);
  // Set before the store is opened, so the port expected in the end point is known. Only the host
  // part is replaced; :9000 has to survive.
  c.port = 9000;
  ComPtr<ICloudStorage2> store = cloudtest::Open(c);
  ASSERT_EQ(CacheUtils::ModifyEndPointUsingCurrentHost(store.Get()), S_OK);
  BString endPoint, host;
  store->get_EndPoint(&endPoint);
  ComPtr<IHostName> name;
  ASSERT_EQ(CreateObject(CLSID_HostName, &name), S_OK);
  name->get_HostName(&host);
  EXPECT_EQ(endPoint.ToString(), host.ToString() + u":9000");
}

TEST(CloudStorageHelper, OpensTheStoreOfAConnectionFile) {
  tessiktest::TempFolder scratch;
  std::string folder = scratch / "store";
  std::string file = scratch / "a/b/conn.json";
  cloudtest::WriteFile(file, "{\"provider\":\"folder\",\"path\":\"" + folder + "\"}");
  // The part below the scratch folder is written with backslashes, yet it has to lead to the file
  // at a/b/conn.json.
  std::string withBackslashes = scratch.Utf8() + "/a\\b\\conn.json";
  BString separator;
  ComPtr<ICloudStorage> store;
  ASSERT_EQ(CacheUtils::GetCloudStore(cloudtest::U16(withBackslashes).c_str(), &separator, &store, true), S_OK);
  EXPECT_EQ(separator.ToString(), u"/");
  EXPECT_TRUE(store.As<ICloudStorage2>());
  EXPECT_EQ(CacheUtils::GetCloudStore(u"/no/such/file.json", &separator, &store, false),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CacheUtils::GetCloudStore(u"x", nullptr, &store, false), E_INVALIDARG);
}
