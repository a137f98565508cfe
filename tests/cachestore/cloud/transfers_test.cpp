// Cloud transfers: retries and their messages on a scripted store, folder trees up and down and
// bulk transfers on the real stores, sizes and scratch folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "cachestore/cloud/support/ScriptedStore.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/ServerProcess.h"
#include "platform/model/array/StringArray.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/win/FileApi.h"
#include "platform/win/Sleep.h"
#include "tessik/CloudStorageHelper.h"

namespace fs = std::filesystem;
using cloudtest::Kind;
using cloudtest::ScriptedStore;

namespace {

// Every file below a local folder, "a/b.txt=content" sorted.
std::string Tree(const std::string& root) {
  // Paths are taken relative to root, so the trees of two different folders can be compared as
  // text. The iteration order of a directory is not fixed, hence the sort.
  std::vector<std::string> entries;
  // Tells a folder that does not exist from one without files, which gives an empty text.
  if (!fs::exists(root)) return "<none>";
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      entries.push_back(fs::relative(e.path(), root).string() + "=" + cloudtest::ReadFile(e.path().string()));
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (auto& e : entries) out += (out.empty() ? "" : " ") + e;
  return out;
}

std::string ScriptedTree(const ScriptedStore& store) {
  std::string out;
  for (auto& [k, v] : store.files) out += (out.empty() ? "" : " ") + k + "=" + v;
  return out;
}

// A small cache with a case for each upload rule: two description files at the top, one lock file
// in lower case and one in upper case. Without the descriptions and the lower-case lock the
// contents add up to 7 bytes (b0, b1, LK and z), the size checked further down.
void MakeCache(const std::string& root) {
  cloudtest::WriteFile(root + "/conf.xml", "X");
  cloudtest::WriteFile(root + "/conf.cdi", "C");
  cloudtest::WriteFile(root + "/_alllayers/L00/R0000C0000.bundle", "b0");
  cloudtest::WriteFile(root + "/_alllayers/L00/R0000C0000.bundle.lock", "lk");
  cloudtest::WriteFile(root + "/_alllayers/L01/R0000C0000.bundle", "b1");
  cloudtest::WriteFile(root + "/_alllayers/L01/R0080C0000.bundle.LOCK", "LK");
  cloudtest::WriteFile(root + "/_alllayers/L01/z.txt", "z");
}

}  // namespace

TEST(CloudTransfers, SingleFilesRetryWithFixedPauses) {
  tessiktest::TempFolder scratch;
  cloudtest::WriteFile(scratch / "f.txt", "f");
  ComPtr<ScriptedStore> store = MakeComObject<ScriptedStore>();
  CacheUtils::CloudStorageHelper helper(store.Get());
  platform::ScopedSleepRecorder sleeps;
  store->failures["Upload"] = 2;
  EXPECT_EQ(helper.UploadFile(u"f.txt", scratch.Path("f.txt").c_str()), S_OK);
  EXPECT_EQ(sleeps.Sleeps(), (std::vector<DWORD>{200, 200}));
  store->failures["Upload"] = -1;
  store->failure = E_ACCESSDENIED;
  EXPECT_EQ(helper.UploadFile(u"g.txt", scratch.Path("f.txt").c_str()), E_ACCESSDENIED);
  // The 3 are the calls of the first upload. A file that keeps failing is given up after 21 more,
  // and the store's error is what the caller gets.
  EXPECT_EQ(store->calls["Upload"], 3 + 21);  // one call and 20 retries
  EXPECT_EQ(sleeps.Count(), 2u + 20u);

  // The file has to exist in the store, because a download asks for it first and makes no call to
  // Download when it is missing. E_ACCESSDENIED is still set from the uploads above.
  store->Put("/d.txt", "d");
  store->failures["Download"] = -1;
  EXPECT_EQ(CacheUtils::DownloadFile(store.Get(), u"d.txt", scratch.Path("d.txt").c_str()), E_ACCESSDENIED);
  EXPECT_EQ(store->calls["Download"], 6);  // one call and 5 retries
  EXPECT_EQ(CacheUtils::DownloadFile(store.Get(), u"missing.txt", scratch.Path("m.txt").c_str()), E_FAIL);
  EXPECT_EQ(store->calls["Download"], 6);  // nothing is fetched for a missing file
  EXPECT_EQ(CacheUtils::DownloadFile(nullptr, u"d.txt", scratch.Path("d.txt").c_str()), E_FAIL);
}

TEST(CloudTransfers, UploadFailuresAreReportedWithOrWithoutErrorInformation) {
  tessiktest::TempFolder scratch;
  cloudtest::WriteFile(scratch / "f.txt", "f");
  platform::ScopedSleepRecorder sleeps;
  for (bool withInfo : {false, true}) {
    ComPtr<ScriptedStore> store = MakeComObject<ScriptedStore>();
    store->failures["Upload"] = -1;
    // With a description set, the failing store leaves it as the thread's error information, and
    // the message quotes it. Without one the message takes its shorter form.
    if (withInfo) store->errorDescription = "HTTP 503 (ServerBusy)";
    CacheUtils::CloudStorageHelper helper(store.Get());
    platform::ScopedLogCapture log;
    ServerLogger logger;
    String message;
    std::string local = scratch / "f.txt";
    EXPECT_EQ(helper.UploadFileWithLogging(u"f.txt", cloudtest::U16(local).c_str(), u"Caller.Source", logger, message),
              E_FAIL);
    std::string expected = withInfo ? "Failed to upload file " + local + " to cloud with the following error: HTTP 503 (ServerBusy)."
                                    : "Failed to upload file " + local + " to cloud store.";
    EXPECT_EQ(message.ToUtf8(), expected);
    // One record for the whole upload, not one for each failed try.
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].level, 1);
    EXPECT_EQ(log.Records()[0].code, -1);
    EXPECT_EQ(log.Records()[0].source, u"Caller.Source");
    EXPECT_EQ(log.Records()[0].text.ToUtf8(), expected);
  }
}

TEST(CloudTransfers, FolderUploadsSkipLocksAndOptionallyTheDescription) {
  tessiktest::TempFolder scratch;
  MakeCache(scratch / "cache");
  platform::ScopedSleepRecorder sleeps;
  // Both functions leave out files ending in .lock, but UploadFolderEx also leaves out .LOCK,
  // which UploadFolder sends. leaveOut drops conf.xml and conf.cdi in both.
  const struct {
    bool ex, leaveOut;
    const char* tree;
  } cases[] = {
      {false, false,
       "/_alllayers/L00/R0000C0000.bundle=b0 /_alllayers/L01/R0000C0000.bundle=b1 "
       "/_alllayers/L01/R0080C0000.bundle.LOCK=LK /_alllayers/L01/z.txt=z /conf.cdi=C /conf.xml=X"},
      {false, true,
       "/_alllayers/L00/R0000C0000.bundle=b0 /_alllayers/L01/R0000C0000.bundle=b1 "
       "/_alllayers/L01/R0080C0000.bundle.LOCK=LK /_alllayers/L01/z.txt=z"},
      {true, false,
       "/_alllayers/L00/R0000C0000.bundle=b0 /_alllayers/L01/R0000C0000.bundle=b1 /_alllayers/L01/z.txt=z "
       "/conf.cdi=C /conf.xml=X"},
      {true, true, "/_alllayers/L00/R0000C0000.bundle=b0 /_alllayers/L01/R0000C0000.bundle=b1 /_alllayers/L01/z.txt=z"},
  };
  for (const auto& c : cases) {
    ComPtr<ScriptedStore> store = MakeComObject<ScriptedStore>();
    CacheUtils::CloudStorageHelper helper(store.Get());
    helper.PutSeparator(u"/");
    ServerLogger logger;
    String message;
    platform::ScopedLogCapture log;
    HRESULT hr = c.ex ? helper.UploadFolderEx(scratch.Path("cache").c_str(), u"Src", logger, message, c.leaveOut)
                      : helper.UploadFolder(scratch.Path("cache").c_str(), u"Src", logger, message, c.leaveOut, 77);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(ScriptedTree(*store), c.tree) << c.ex << c.leaveOut;
    size_t traces = 0;
    for (auto& r : log.Records()) traces += r.level == 100 && r.code == 77;
    // MakeCache writes seven files. Without the .lock file six are sent, and without the two
    // descriptions four; the three sub-folders _alllayers, L00 and L01 add one record each, which
    // makes 9 or 7.
    EXPECT_EQ(traces, c.ex ? 0u : (c.leaveOut ? 4u + 3u : 6u + 3u));  // files and folders; Ex writes none
    // UploadFolder brings the store back to where it began. UploadFolderEx stays in the last
    // folder it entered, so code that goes on with the same store has to change folder itself.
    EXPECT_EQ(store->current, c.ex ? "/_alllayers/L01" : "/");
  }
  ComPtr<ScriptedStore> store = MakeComObject<ScriptedStore>();
  CacheUtils::CloudStorageHelper helper(store.Get());
  ServerLogger logger;
  String message;
  EXPECT_EQ(helper.UploadFolder(scratch.Path("absent").c_str(), u"Src", logger, message, false, 1), E_INVALIDARG);
  EXPECT_EQ(helper.UploadFolderEx(scratch.Path("absent").c_str(), u"Src", logger, message, false), E_INVALIDARG);
}

TEST(CloudTransfers, FolderUploadsStopWhereAFolderOrFileFails) {
  tessiktest::TempFolder scratch;
  MakeCache(scratch / "cache");
  // A sub-folder that cannot be entered: nothing of it lands in its parent.
  ComPtr<ScriptedStore> store = MakeComObject<ScriptedStore>();
  store->refusedFolders = {"/_alllayers"};
  CacheUtils::CloudStorageHelper helper(store.Get());
  helper.PutSeparator(u"/");
  ServerLogger logger;
  String message;
  EXPECT_EQ(helper.UploadFolder(scratch.Path("cache").c_str(), u"Src", logger, message, false, 1), E_INVALIDARG);
  // Not even conf.xml and conf.cdi are there: the refused sub-folder ends the upload before a file
  // of the top folder is sent.
  EXPECT_EQ(ScriptedTree(*store), "");
  // A file that keeps failing: the message names it below the folder given to that call.
  platform::ScopedSleepRecorder sleeps;
  store = MakeComObject<ScriptedStore>();
  store->failures["Upload"] = -1;
  CacheUtils::CloudStorageHelper failing(store.Get());
  failing.PutSeparator(u"/");
  EXPECT_EQ(failing.UploadFolder(scratch.Path("cache").c_str(), u"Src", logger, message, false, 1), E_FAIL);
  // The bundle in L00 is the first file tried. The walk passes each sub-folder on as a folder of
  // its own, which is why the message shows the path down to L00.
  EXPECT_EQ(message.ToUtf8(), "Failed to upload file " + scratch.Utf8("cache/_alllayers/L00") + "/R0000C0000.bundle to cloud store.");
}

TEST(CloudTransfers, UploadFolderExPutsEveryFileInItsOwnFolder) {
  // "a/b" sorts before "a/c.txt": the file after the sub-folder must not land in "a/b".
  tessiktest::TempFolder scratch;
  cloudtest::WriteFile(scratch / "up/a/b/inner.txt", "i");
  cloudtest::WriteFile(scratch / "up/a/c.txt", "c");
  cloudtest::WriteFile(scratch / "up/top.txt", "t");
  cloudtest::WriteFile(scratch / "up/z/deep/er/x.txt", "x");
  cloud::Connection c = cloudtest::FreshConnection(Kind::kLocal);
  ComPtr<ICloudStorage2> store = cloudtest::Open(c);
  // The upload goes below the store's current folder, so base has to appear in front of every path
  // in the result.
  store->ChangeFolder(BString(u"/base"));
  CacheUtils::CloudStorageHelper helper(store.Get());
  helper.PutSeparator(u"/");
  ServerLogger logger;
  String message;
  ASSERT_EQ(helper.UploadFolderEx(scratch.Path("up").c_str(), u"Src", logger, message, false), S_OK);
  EXPECT_EQ(Tree(c.folder), "base/a/b/inner.txt=i base/a/c.txt=c base/top.txt=t base/z/deep/er/x.txt=x");
}

TEST(CloudTransfers, UploadFilesAndDeleteLocalFilesDeletesOnlyAfterSuccess) {
  tessiktest::TempFolder scratch;
  std::string work = scratch / "work";
  cloudtest::WriteFile(work + "/Layers/Status.gdb/a", "s");
  cloudtest::WriteFile(work + "/Layers/_alllayers/L00/b.bundle", "b");
  platform::ScopedSleepRecorder sleeps;
  ComPtr<ScriptedStore> store = MakeComObject<ScriptedStore>();
  // Uploads fail first, so that the local files can be seen to survive; the same helper then
  // succeeds with the same files.
  store->failures["Upload"] = -1;
  CacheUtils::CloudStorageHelper helper(store.Get());
  helper.SetDataFrameName(u"Layers");
  ServerLogger logger;
  String message;
  EXPECT_EQ(helper.UploadFilesAndDeleteLocalFiles(u"Src", logger, message, false, nullptr, 1), E_FAIL);  // no working location
  helper.SetWorkingLocation(String(cloudtest::U16(work)));
  EXPECT_EQ(helper.UploadFilesAndDeleteLocalFiles(u"Src", logger, message, false, nullptr, 1), E_FAIL);
  EXPECT_TRUE(fs::exists(work + "/Layers/Status.gdb/a"));
  store->failures.clear();
  store->current = "/gavrincache/svc";
  BString current;
  // The folder handed out is the one the store began in, without the data frame name, although the
  // files are put one level down in Layers.
  EXPECT_EQ(helper.UploadFilesAndDeleteLocalFiles(u"Src", logger, message, false, &current, 1), S_OK);
  EXPECT_EQ(current.ToString(), u"/gavrincache/svc");
  // The whole working location is gone, not only its Layers folder.
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(store->files.count("/gavrincache/svc/Layers/_alllayers/L00/b.bundle"), 1u);
}

TEST(CloudTransfers, DownloadFolderKeepsTheCallersFolderAndSkipsHostileNames) {
  tessiktest::TempFolder scratch;
  ComPtr<ScriptedStore> store = MakeComObject<ScriptedStore>();
  store->Put("/c/one/a.txt", "a");
  store->Put("/c/one/sub/b.txt", "b");
  // The names sub and sub2 begin alike, so a match by bare prefix would mix the files of the two.
  store->Put("/c/one/sub2/c.txt", "c");
  store->Put("/c/one/sub/inner/d.txt", "d");
  store->Put("/c/two.txt", "2");
  // Only plain names and a folder name with one trailing slash are followed, which leaves ok.txt
  // and dir/. The others climb up, mean the folder itself or carry a separator inside the name;
  // taken as a local path, ../escape.txt would be written beside evil.
  store->listings["/c/evil"] = {"../escape.txt", "..", "./", "../", "a\\b.txt", "ok.txt", "x/y.txt", "dir/"};
  store->Put("/c/evil/ok.txt", "ok");
  store->Put("/c/evil/dir/fine.txt", "fine");
  store->current = "/c";
  CacheUtils::CloudStorageHelper helper(store.Get());
  String local(cloudtest::U16(scratch / "one"));
  ASSERT_EQ(helper.DownloadFolder(u"one", local), S_OK);
  EXPECT_EQ(local.ToUtf8(), scratch / "one");  // the argument is as it was
  EXPECT_EQ(store->current, "/c");
  EXPECT_EQ(Tree(scratch / "one"), "a.txt=a sub/b.txt=b sub/inner/d.txt=d sub2/c.txt=c");
  String evil(cloudtest::U16(scratch / "evil"));
  ASSERT_EQ(helper.DownloadFolder(u"evil", evil), S_OK);
  EXPECT_EQ(Tree(scratch / "evil"), "dir/fine.txt=fine ok.txt=ok");
  EXPECT_FALSE(fs::exists(scratch / "escape.txt"));
  // An existing local folder: E_FAIL, nothing made, the store's folder back where it was.
  EXPECT_EQ(helper.DownloadFolder(u"one", local), E_FAIL);
  EXPECT_EQ(store->current, "/c");
  String none(cloudtest::U16(scratch / "none"));
  // A cloud folder with nothing in it gives S_FALSE, and no empty local folder is left behind.
  EXPECT_EQ(helper.DownloadFolder(u"absent", none), S_FALSE);
  EXPECT_FALSE(fs::exists(scratch / "none"));
}

TEST(CloudTransfers, DescriptionFilesOfOneCache) {
  tessiktest::TempFolder scratch;
  // Each file holds its own name as content, so conf.xml=Conf.xml shows that the local conf.xml
  // came from a cloud file spelled Conf.xml.
  const struct {
    std::vector<std::string> files;
    bool readyToServe;
    HRESULT hr;
    const char* tree;
  } cases[] = {
      {{"conf.cdi", "Conf.xml"}, false, S_OK, "conf.cdi=conf.cdi conf.xml=Conf.xml"},  // readers open conf.xml
      {{"conf.cdi", "conf.xml"}, false, S_OK, "conf.cdi=conf.cdi conf.xml=conf.xml"},
      {{"conf.cdi"}, false, E_FAIL, "conf.cdi=conf.cdi"},
      {{"conf.xml"}, false, E_FAIL, ""},
      {{"root.json", "iteminfo.json"}, true, S_OK, "iteminfo.json=iteminfo.json root.json=root.json"},
      {{"iteminfo.json"}, true, E_FAIL, ""},
  };
  platform::ScopedSleepRecorder sleeps;
  int n = 0;
  for (const auto& c : cases) {
    ComPtr<ScriptedStore> store = MakeComObject<ScriptedStore>();
    for (const std::string& f : c.files) store->Put("/svc/" + f, f);
    store->current = "/svc";
    std::string work = scratch / ("w" + std::to_string(n++));
    fs::create_directories(work);
    CacheUtils::CloudStorageHelper helper(store.Get());
    EXPECT_EQ(helper.DownloadFiles(false, c.readyToServe, 1, u"", false, false), E_FAIL);  // no working location
    helper.SetWorkingLocation(String(cloudtest::U16(work)));
    // The failing rows show the order of the downloads. With only conf.cdi, that file is fetched
    // and stays when conf.xml is missing; with only conf.xml nothing is fetched, as conf.cdi comes
    // first. In the same way a missing root.json stops the call before iteminfo.json.
    EXPECT_EQ(helper.DownloadFiles(false, c.readyToServe, 1, u"", false, false), c.hr);
    EXPECT_EQ(Tree(work), c.tree);
  }
}

// Gives each test a store of the given kind on a fresh connection, with a scratch folder on the
// local side. vsi_ is the store's VSI root, put in front of cloud paths for the functions that
// take both ends as path text.
class StoreTransfers : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests do not run
    // with an empty store_.
    if (cloudtest::EmulatorPort(GetParam()) == 0) {
      FAIL() << "emulator is not running (scripts/install-deps.sh installs it)";
    }
    connection_ = cloudtest::FreshConnection(GetParam());
    store_ = cloudtest::Open(connection_);
    BString root;
    store_->get_VSIRoot(&root);
    vsi_ = cloudtest::U8(std::u16string(root.view()));
  }
  cloud::Connection connection_;
  ComPtr<ICloudStorage2> store_;
  std::string vsi_;
  tessiktest::TempFolder scratch_;
};

// The walk down lists folders that hold only folders ("_alllayers"). s3rver's delimiter listing
// gives no common prefix for such a folder, so this suite runs on the stores that list them.
class TreeTransfers : public StoreTransfers {};

TEST_P(TreeTransfers, CacheTreesUpAndDownWithTheHelper) {
  MakeCache(scratch_ / "cache");
  CacheUtils::CloudStorageHelper helper(store_.Get());
  helper.PutSeparator(u"/");
  // Also moves the store into /gavrincache/Svc/Layers, which is where the upload then puts its
  // files.
  ASSERT_EQ(helper.SetupDefaultCloudStorePath(u"Svc", u"Layers", false, u""), S_OK);
  ServerLogger logger;
  String message;
  ASSERT_EQ(helper.UploadFolder(scratch_.Path("cache").c_str(), u"Src", logger, message, true, 1), S_OK);
  String local(cloudtest::U16(scratch_ / "back"));
  ASSERT_EQ(helper.DownloadFolder(u"/gavrincache/Svc/Layers", local), S_OK);
  EXPECT_EQ(Tree(scratch_ / "back"),
            "_alllayers/L00/R0000C0000.bundle=b0 _alllayers/L01/R0000C0000.bundle=b1 "
            "_alllayers/L01/R0080C0000.bundle.LOCK=LK _alllayers/L01/z.txt=z");
  LONGLONG size = 0;
  // Asked at the cache root, so the size has to sum over the sub-folders: 2 + 2 + 2 + 1 bytes for
  // b0, b1, LK and z. The local copy must give the same.
  ASSERT_EQ(CacheUtils::GetDirectorySize(store_.As<IRasterCloudStorage>().Get(), u"/gavrincache", &size), S_OK);
  EXPECT_EQ(size, 7);
  EXPECT_EQ(CacheUtils::GetDirectorySize(String(cloudtest::U16(scratch_ / "back")), &size), S_OK);
  EXPECT_EQ(size, 7);
}

TEST_P(StoreTransfers, BulkTransfersBothWaysWithThreads) {
  // Spreads the files over L00, L01 and L02 by i % 3 with lengths from 0 to 39 * 97 = 3783 bytes,
  // so f0 is an empty file that has to arrive as well.
  for (int i = 0; i < 40; ++i)
    cloudtest::WriteFile(scratch_ / ("src/L0" + std::to_string(i % 3) + "/f" + std::to_string(i)), std::string(i * 97, 'a' + i % 26));
  std::u16string cloudDir = cloudtest::U16(vsi_ + "/job/tile");
  // The direction follows from which of the two paths is a VSI path; the second call goes the
  // other way with the same function.
  ASSERT_EQ(CacheUtils::TransferFilesBetweenLocalAndBlob(scratch_.Path("src").c_str(), cloudDir.c_str(), 8, nullptr), S_OK);
  ASSERT_EQ(CacheUtils::TransferFilesBetweenLocalAndBlob(cloudDir.c_str(), scratch_.Path("down").c_str(), 8, nullptr), S_OK);
  EXPECT_EQ(Tree(scratch_ / "down"), Tree(scratch_ / "src"));
  // The levels of a ready-to-serve cache, one at a time.
  EXPECT_EQ(CacheUtils::DownloadTileLOD(cloudtest::U16(vsi_ + "/job").c_str(), scratch_.Path("lod").c_str(), 3, 2, 0),
            E_INVALIDARG);
  // The function adds tile to both ends itself: /job is given, and the level arrives in
  // lod/tile/L00.
  ASSERT_EQ(CacheUtils::DownloadTileLOD(cloudtest::U16(vsi_ + "/job").c_str(), scratch_.Path("lod").c_str(), 0, 0, 0), S_OK);
  EXPECT_EQ(Tree(scratch_ / "lod/tile/L00"), Tree(scratch_ / "src/L00"));
  EXPECT_FALSE(fs::exists(scratch_ / "lod/tile/L01"));
  // A list of paths, each into the destination under its own name.
  ComPtr<IStringArray> list;
  ASSERT_EQ(CreateObject(CLSID_StrArray, &list), S_OK);
  // L01 is a folder and f2 a file. Only the last part of each path is kept, giving listed/L01 and
  // listed/f2 without job or tile.
  list->Add(BString(cloudtest::U16(vsi_ + "/job/tile/L01").c_str()));
  list->Add(BString(cloudtest::U16(vsi_ + "/job/tile/L02/f2").c_str()));
  ASSERT_EQ(CacheUtils::DownloadUsingTransferFile(list.Get(), scratch_.Path("listed").c_str(), 0), S_OK);
  EXPECT_TRUE(fs::exists(scratch_ / "listed/L01/f1"));
  EXPECT_EQ(cloudtest::ReadFile(scratch_ / "listed/f2"), cloudtest::ReadFile(scratch_ / "src/L02/f2"));
  EXPECT_EQ(CacheUtils::DownloadUsingTransferFile(nullptr, scratch_.Path("x").c_str(), 0), E_INVALIDARG);
}

TEST_P(StoreTransfers, RelocationDeletesTheSourcesOnlyWhenEveryFileArrived) {
  for (int i = 0; i < 6; ++i) cloudtest::WriteFile(scratch_ / ("src/f" + std::to_string(i)), "data");
  std::u16string cloudDir = cloudtest::U16(vsi_ + "/moved");
  // A destination that names no open store: nothing moves, nothing is deleted.
  EXPECT_TRUE(FAILED(CacheUtils::RelocateFilesBetweenLocalAndBlob(scratch_.Path("src").c_str(), u"/vsitessik/0/x", 4, nullptr)));
  EXPECT_TRUE(fs::exists(scratch_ / "src/f0"));
  EXPECT_EQ(CacheUtils::RelocateFilesBetweenLocalAndBlob(u"", cloudDir.c_str(), 4, nullptr), E_POINTER);
  // A cancelled transfer stops and deletes nothing.
  ComPtr<ITrackCancel> cancel;
  ASSERT_EQ(CreateObject(CLSID_CancelTracker, &cancel), S_OK);
  cancel->Cancel();
  EXPECT_EQ(CacheUtils::RelocateFilesBetweenLocalAndBlob(scratch_.Path("src").c_str(), cloudDir.c_str(), 4, cancel.Get()),
            E_ABORT);
  EXPECT_TRUE(fs::exists(scratch_ / "src/f0"));
  // The tracker keeps its cancelled state until it is reset, and the next call uses the same one.
  cancel->Reset();
  ASSERT_EQ(CacheUtils::RelocateFilesBetweenLocalAndBlob(scratch_.Path("src").c_str(), cloudDir.c_str(), 4, cancel.Get()),
            S_OK);
  // The source folder goes too, not just the six files in it.
  EXPECT_FALSE(fs::exists(scratch_ / "src"));
  ASSERT_EQ(CacheUtils::RelocateFilesBetweenLocalAndBlob(cloudDir.c_str(), scratch_.Path("back").c_str(), 4, nullptr), S_OK);
  EXPECT_EQ(Tree(scratch_ / "back"), "f0=data f1=data f2=data f3=data f4=data f5=data");
  // The cloud side was the source this time, and so nothing is left in the store.
  EXPECT_EQ(cloudtest::ListText(store_.Get(), u"/"), "<null>");
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTransfers, ::testing::ValuesIn(cloudtest::AllKinds()),
                         [](const auto& info) { return std::string(cloudtest::KindName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Stores, TreeTransfers, ::testing::Values(Kind::kLocal, Kind::kAzure),
                         [](const auto& info) { return std::string(cloudtest::KindName(info.param)); });

TEST(ScratchFolders, UniqueTempFoldersAreAlwaysNewlyMade) {
  BString folder;
  ASSERT_EQ(CacheUtils::GenerateUniqueTempFolder(String(), String(u"EW"), &folder, false), S_OK);
  std::string path = cloudtest::U8(std::u16string(folder.view()));
  std::string temp = fs::temp_directory_path().string();
  EXPECT_EQ(path.substr(0, temp.size()), temp);
  std::string name = fs::path(path).filename().string();
  // Two characters of prefix and 32 hexadecimal digits. The search below starts at index 2, since
  // the capitals EW would not pass it.
  EXPECT_EQ(name.size(), 2u + 32u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 2), std::string::npos) << name;
  EXPECT_TRUE(fs::is_directory(path));
  fs::remove(path);
  tessiktest::TempFolder parent;
  // With true as the last argument the caller gets a name only, and nothing is made on disk.
  ASSERT_EQ(CacheUtils::GenerateUniqueTempFolder(String(cloudtest::U16(parent.path())), String(u"L"), &folder, true), S_OK);
  EXPECT_FALSE(fs::exists(cloudtest::U8(std::u16string(folder.view()))));
  // A name someone else took in the meantime is never handed out: a new one is made.
  {
    // The first two tries to make a folder fail as already existing, so the folder handed out
    // comes from a third try.
    platform::ScopedFileFailure taken(platform::FileOp::CreateDirectory, nullptr, 2, ERROR_ALREADY_EXISTS);
    ASSERT_EQ(CacheUtils::GenerateUniqueTempFolder(String(cloudtest::U16(parent.path())), String(u"E"), &folder, false),
              S_OK);
    EXPECT_TRUE(fs::is_directory(cloudtest::U8(std::u16string(folder.view()))));
  }
  // A folder that cannot be made is reported, not handed out.
  platform::ScopedLogCapture log;
  {
    platform::ScopedFileFailure denied(platform::FileOp::CreateDirectory, nullptr, 100, ERROR_ACCESS_DENIED);
    EXPECT_EQ(CacheUtils::GenerateUniqueTempFolder(String(cloudtest::U16(parent.path())), String(u"IW"), &folder, false),
              HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    // The variable still held the path of the call before, so the null shows that the output is
    // reset on failure.
    EXPECT_EQ(folder.Get(), nullptr);
  }
  ASSERT_EQ(log.Records().size(), 1u);
  EXPECT_EQ(log.Records()[0].source, u"ImportCacheWorker.PrepareLocalFolder");
  EXPECT_EQ(log.Records()[0].code, 10834);
  EXPECT_EQ(log.Records()[0].text.Find(u"Directory creation failed for "), 0);

  CacheUtils::CloudStorageHelper helper;
  String made;
  {
    platform::ScopedFileFailure taken(platform::FileOp::CreateDirectory, nullptr, 1, ERROR_ALREADY_EXISTS);
    ASSERT_EQ(helper.CreateTempLocation(made), S_OK);
  }
  EXPECT_TRUE(fs::is_directory(made.ToUtf8()));
  EXPECT_EQ(made.ToUtf8().substr(0, temp.size()), temp);
  fs::remove(made.ToUtf8());
}

TEST(ScratchFolders, TempLocationIsBelowTheServersScratchFolderWhileTheProcessIsAServer) {
  tessiktest::TempFolder root;
  fs::create_directories(root / "scratch");
  fs::create_directories(root / "jobs" / "work");
  const std::string temp = fs::temp_directory_path().string();
  // An absolute scratch setting is used as it stands and a relative one is joined to the root
  // folder: jobs/work becomes jobs/work below root. An empty setting, or a process that is no
  // server, leads to the system's temp folder.
  const struct {
    const char* name;
    bool server;
    std::string configured;  // the server's scratch setting
    std::string expectedParent;
  } cases[] = {
      {"absolute setting", true, root.Utf8("scratch"), root.Utf8("scratch")},
      {"relative setting, below the root folder", true, "jobs/work", root.Utf8("jobs/work")},
      {"server without a scratch folder", true, "", temp},
      {"plain process", false, "", temp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The process counts as a server only while this object lives. It ends with each pass of the
    // loop, so the settings of one row do not reach the next, and the last row runs without it.
    std::optional<platform::ScopedServerProcess> server;
    if (c.server) server.emplace(platform::ServerProcessSettings{String(u"svc"), String::FromUtf8(c.configured), root.Path()});
    CacheUtils::CloudStorageHelper helper;
    String made;
    ASSERT_EQ(helper.CreateTempLocation(made), S_OK);
    fs::path folder(made.ToUtf8());
    EXPECT_TRUE(fs::is_directory(folder));
    // Both sides are brought to one form first, since links or a trailing slash could make equal
    // folders differ as text.
    EXPECT_EQ(fs::weakly_canonical(folder.parent_path()), fs::weakly_canonical(c.expectedParent));
    fs::remove(folder);
  }
}

TEST(ScratchFolders, EnsuredCopiesAndFoldersRetryAndLog) {
  tessiktest::TempFolder scratch;
  cloudtest::WriteFile(scratch / "a.txt", "a");
  cloudtest::WriteFile(scratch / "b.txt", "b");
  platform::ScopedSleepRecorder sleeps;
  platform::ScopedLogCapture log;
  // b.txt exists and overwriting is off, so each of the five tries fails, is logged and is
  // followed by a pause of 500.
  EXPECT_FALSE(CacheUtils::EnsureCopying(FileSystemPath(scratch.Path("a.txt").c_str()), FileSystemPath(scratch.Path("b.txt").c_str()), false));
  EXPECT_EQ(sleeps.Sleeps(), (std::vector<DWORD>(5, 500)));
  ASSERT_EQ(log.Records().size(), 5u);
  // The tries are numbered from 0, so the fifth record speaks of failure 4. Error 80 is
  // ERROR_FILE_EXISTS.
  EXPECT_EQ(log.Records()[4].source, u"ZivEvivovE.Generate");
  EXPECT_EQ(log.Records()[4].text.ToUtf8(), "EnsureCopying encounters failure 4, for copying " + scratch.Utf8("a.txt") + " to " +
                                                scratch.Utf8("b.txt") + ".  Last Error: 80");
  EXPECT_TRUE(CacheUtils::EnsureCopying(FileSystemPath(scratch.Path("a.txt").c_str()), FileSystemPath(scratch.Path("b.txt").c_str()), true));
  EXPECT_EQ(cloudtest::ReadFile(scratch / "b.txt"), "a");
  // A missing target folder is made after the first failure.
  EXPECT_TRUE(CacheUtils::EnsureCopying(FileSystemPath(scratch.Path("a.txt").c_str()), FileSystemPath(scratch.Path("new/a.txt").c_str()), false));
  EXPECT_EQ(cloudtest::ReadFile(scratch / "new/a.txt"), "a");
  EXPECT_TRUE(CacheUtils::EnsureCreatingDirectory(FileSystemPath(scratch.Path("d").c_str())));
  // A folder that already exists counts as a failure, so false does not mean that the folder is
  // missing.
  EXPECT_FALSE(CacheUtils::EnsureCreatingDirectory(FileSystemPath(scratch.Path("d").c_str())));
}
