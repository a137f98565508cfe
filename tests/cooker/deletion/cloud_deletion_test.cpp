// Tile deletion in compact V2 caches that live in a cloud store (the local-folder store and Azure
// Blob on azurite): downloads, the write-back of a staged bundle, bundles missing on the store,
// ready-to-serve layouts; failures injected into the store and into the files at each copy,
// upload and delete, after which the bundle is always whole live, staged or in the cloud.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "cooker/deletion/support/DeletionCache.h"
#include "platform/win/FileApi.h"
#include "platform/win/Sleep.h"
#include "support/CloudStores.h"

using cloudtest::Kind;
using deletiontest::DeletionCache;
using deletiontest::Tile;
namespace fs = std::filesystem;

namespace {

const std::vector<Tile> kTiles = {{1, 1, 100}, {1, 2, 200}, {20, 20, 50}};

// A store that passes every call to a real one, except that it fails the next calls of an
// operation when asked to.
class FailingStore final : public ComObject<ICloudStorage> {
 public:
  explicit FailingStore(ICloudStorage* inner) : inner_(inner) {}
  std::map<std::string, int> failures;  // operation -> calls still to fail
  std::map<std::string, int> calls;
  bool vanishAfterDownload = false;  // the store loses the file right after handing it out

  HRESULT get_CurrentFolder(BSTR* folder) override { return inner_->get_CurrentFolder(folder); }
  HRESULT HasFile(BSTR path, VARIANT_BOOL* exists) override {
    return Fails("HasFile") ? E_FAIL : inner_->HasFile(path, exists);
  }
  HRESULT HasFolder(BSTR path, VARIANT_BOOL* exists) override {
    return Fails("HasFolder") ? E_FAIL : inner_->HasFolder(path, exists);
  }
  HRESULT RemoveFile(BSTR path) override { return Fails("RemoveFile") ? E_FAIL : inner_->RemoveFile(path); }
  HRESULT ChangeFolder(BSTR path) override { return inner_->ChangeFolder(path); }
  HRESULT Upload(BSTR local, BSTR cloud, BSTR options) override {
    return Fails("Upload") ? E_FAIL : inner_->Upload(local, cloud, options);
  }
  HRESULT Download(BSTR cloud, BSTR local, BSTR options) override {
    if (Fails("Download")) return E_FAIL;
    const HRESULT hr = inner_->Download(cloud, local, options);
    if (SUCCEEDED(hr) && vanishAfterDownload) inner_->RemoveFile(cloud);
    return hr;
  }
  HRESULT ListFolder(BSTR path, SAFEARRAY** names) override { return inner_->ListFolder(path, names); }

 private:
  bool Fails(const std::string& op) {
    ++calls[op];
    auto it = failures.find(op);
    if (it == failures.end() || it->second == 0) return false;
    --it->second;
    return true;
  }
  ComPtr<ICloudStorage> inner_;
};

class CloudDeletion : public ::testing::TestWithParam<Kind>, public DeletionCache {
 protected:
  CloudDeletion() : DeletionCache(kovoMapCacheStorageModeCompactV2) {}
  void SetUp() override {
    if (cloudtest::EmulatorPort(GetParam()) == 0) {
      FAIL() << "emulator is not running (scripts/install-deps.sh installs it)";
    }
    store = cloudtest::Open(cloudtest::FreshConnection(GetParam()));
    failing = MakeComObject<FailingStore>(store.Get());
    cooker->M().m_isUsingCloudStorage = true;
    cooker->M().m_cloudStorage = ComPtr<ICloudStorage>(failing.Get());
    cooker->M().m_pathSeparator = u"/";
    StageLocally();
  }
  // Puts a bundle of the tiles on the store below the level root and nowhere else.
  void Upload(const std::string& root = "_alllayers") {
    fs::remove_all(dir.Utf8("made"));
    PutBundle(0, 0, 0, kTiles, dir.Utf8("made"));
    BString local(String::FromUtf8(dir.Utf8("made") + "/R0000C0000.bundle")), cloud(Cloud(root)), options(u"");
    ASSERT_EQ(S_OK, store->Upload(local, cloud, options));
  }
  std::u16string Cloud(const std::string& root = "_alllayers") const {
    return cloudtest::U16(root + "/L00/R0000C0000.bundle");
  }
  // The tiles of the cloud copy, -1 when there is none.
  int CloudTiles(const std::string& root = "_alllayers") {
    VARIANT_BOOL has = VARIANT_FALSE;
    store->HasFile(BString(Cloud(root)), &has);
    if (has != VARIANT_TRUE) return -1;
    fs::create_directories(dir.Utf8("check"));
    fs::remove(dir.Utf8("check/R0000C0000.bundle"));
    BString local(String::FromUtf8(dir.Utf8("check/R0000C0000.bundle"))), options(u"");
    EXPECT_EQ(S_OK, store->Download(BString(Cloud(root)), local, options));
    return BundleTiles(dir.Utf8("check/R0000C0000.bundle"), true);
  }
  HRESULT DeletePart() { return Delete(Tiles(1, 1, 1, 2).Get(), kovoMapCacheUpdateDeleteTiles); }
  HRESULT DeleteAll() { return Delete(Tiles(0, 0, 31, 31).Get(), kovoMapCacheUpdateDeleteTiles); }

  ComPtr<ICloudStorage2> store;
  ComPtr<FailingStore> failing;
};

TEST_P(CloudDeletion, WriteBackReplacesOrDeletesTheCloudCopy) {
  struct Case {
    const char* name;
    bool staging;
    bool whole;
    int cloud, live;
  } cases[] = {
      {"kept tiles are uploaded", true, false, 1, 1},
      {"an emptied bundle goes", true, true, -1, -1},
      {"without staging only the downloaded copy changes", false, false, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Upload();
    fs::remove_all(LevelFolder(0));
    cooker->EnableLocalCaching(c.staging ? VARIANT_TRUE : VARIANT_FALSE);
    ASSERT_EQ(S_OK, c.whole ? DeleteAll() : DeletePart());
    EXPECT_EQ(c.cloud, CloudTiles());
    EXPECT_EQ(c.live, LiveTiles());
    EXPECT_FALSE(fs::exists(LevelFolder(0, true)));
  }
}

TEST_P(CloudDeletion, ACloudCopyAlreadyGoneIsNoCancel) {
  Upload();
  failing->vanishAfterDownload = true;
  EXPECT_EQ(S_OK, DeleteAll());
  EXPECT_EQ(-3, Count());
  EXPECT_EQ(-1, CloudTiles());
  EXPECT_EQ(-1, LiveTiles());
}

TEST_P(CloudDeletion, MissingBundlesAndLevelsAreSkipped) {
  Upload();
  // The local copy alone does not count: the store has no such bundle in level 1.
  PutBundle(1, 0, 0, kTiles);
  ASSERT_EQ(S_OK, Delete(Tiles(0, 0, 31, 31).Get(), kovoMapCacheUpdateDeleteTiles, nullptr, {1, -1}));
  EXPECT_EQ(0, Count());
  EXPECT_EQ(3, LiveTiles(1));
  // A bundle the walk visits but the store lacks.
  ASSERT_EQ(S_OK, Delete(Tiles(1, 33, 1, 34).Get(), kovoMapCacheUpdateDeleteTiles));
  EXPECT_EQ(0, Count());
  EXPECT_EQ(3, CloudTiles());
}

TEST_P(CloudDeletion, ReadyToServeCachesKeepLevelsUnderTile) {
  cooker->M().m_tilePackageVersion = kovoTilePackageVersion2;
  Upload("tile");
  ASSERT_EQ(S_OK, DeletePart());
  EXPECT_EQ(-2, Count());
  EXPECT_EQ(1, CloudTiles("tile"));
}

TEST_P(CloudDeletion, StoreFailuresAreRetriedAndNeverLoseTheBundle) {
  struct Case {
    const char* name;
    const char* op;
    int failures;
    bool whole;
    bool ok;
    std::vector<DWORD> sleeps;
    int cloud, live, staged;
  } cases[] = {
      {"upload retried", "Upload", 3, false, true, std::vector<DWORD>(3, 200), 1, 1, -1},
      {"upload given up", "Upload", 21, false, false, std::vector<DWORD>(20, 200), 3, 1, 1},
      {"delete retried", "RemoveFile", 2, true, true, std::vector<DWORD>(2, 2000), -1, -1, -1},
      {"delete given up", "RemoveFile", 20, true, false, std::vector<DWORD>(20, 2000), 3, -1, -1},
      {"download fails: skipped", "Download", 100, false, true, std::vector<DWORD>(5, 200), 3, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Upload();
    fs::remove_all(LevelFolder(0));
    fs::remove_all(dir.Utf8("staging"));
    failing->failures[c.op] = c.failures;
    platform::ScopedSleepRecorder sleeps;
    const HRESULT hr = c.whole ? DeleteAll() : DeletePart();
    failing->failures.clear();
    EXPECT_EQ(c.ok, SUCCEEDED(hr));
    EXPECT_EQ(c.sleeps.size(), sleeps.Sleeps().size());
    EXPECT_EQ(c.cloud, CloudTiles());
    EXPECT_EQ(c.live, LiveTiles());
    EXPECT_EQ(c.staged, StagedTiles());
  }
}

TEST_P(CloudDeletion, FileFailuresLeaveTheBundleWholeSomewhere) {
  struct Case {
    const char* name;
    platform::FileOp op;
    bool incoming;  // the failure strikes the copy coming in beside the live bundle, else the live one
    bool whole;
    int cloud, live, staged;
  } cases[] = {
      {"copy in fails", platform::FileOp::Copy, true, false, 3, 3, 1},
      {"move in fails", platform::FileOp::Move, true, false, 3, 3, 1},
      {"live delete fails", platform::FileOp::Delete, false, true, 3, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Upload();
    fs::remove_all(LevelFolder(0));
    fs::remove_all(dir.Utf8("staging"));
    const String live = String::FromUtf8(BundlePath(0, 0, 0));
    const String target = c.incoming ? CacheUtils::TilesTable::CompactedPath(live) : live;
    HRESULT hr;
    {
      platform::ScopedFileFailure fail(c.op, target.c_str(), 100, ERROR_ACCESS_DENIED);
      // Every try fails (moves are retried while busy); downloads and the staging copy reach
      // these paths through other operations.
      hr = c.whole ? DeleteAll() : DeletePart();
    }
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(c.cloud, CloudTiles());
    EXPECT_EQ(c.live, LiveTiles());
    EXPECT_EQ(c.staged, StagedTiles());
    EXPECT_FALSE(fs::exists(CacheUtils::TilesTable::CompactedPath(live).ToUtf8()));
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, CloudDeletion, ::testing::Values(Kind::kLocal, Kind::kAzure),
                         [](const auto& info) { return std::string(cloudtest::KindName(info.param)); });

}  // namespace
