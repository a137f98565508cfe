// One contract for every store: a local folder, Azure Blob (azurite) and S3 (s3rver).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/basekit/String.h"
#include "support/CloudStores.h"

using cloudtest::Kind;

namespace {

// Runs the same cases on each store kind that AllKinds() yields, so what is checked here has to
// hold for all of them unless a case branches on GetParam(). SetUp opens store_ on a fresh
// connection; the cases put content in, mostly through Upload or Seed, and then ask the store
// about it. The current folder lives in the store object, so a relative path depends on the last
// ChangeFolder. The link test at the end stands outside the fixture, as it plants symlinks
// directly in a local store's folder.
class StoreContract : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // Port 0 is a failure, not a skip, so a run without the emulator cannot pass. FAIL returns
    // from SetUp with store_ still null, and GoogleTest then does not run the test body.
    if (cloudtest::EmulatorPort(GetParam()) == 0) {
      FAIL() << cloudtest::KindName(GetParam()) << " emulator is not running (scripts/install-deps.sh installs it)";
    }
    connection_ = cloudtest::FreshConnection(GetParam());
    store_ = cloudtest::Open(connection_);
    ASSERT_TRUE(store_);
  }

  // Each call rewrites the same scratch file, up.bin, and sends that, so two threads must not use
  // this helper at once. The file stays behind afterwards, which is why
  // FailedTransfersLeaveNothingBehind leaves it out of its count.
  HRESULT Upload(const std::string& cloud, const std::string& content) {
    std::string local = scratch_ / "up.bin";
    cloudtest::WriteFile(local, content);
    return store_->Upload(BString(cloudtest::U16(local).c_str()), BString(cloudtest::U16(cloud).c_str()), BString(u""));
  }
  // The tree most cases look at; "deep" holds only a folder (s3rver's delimiter listing misses it).
  void Seed() {
    for (const char* key : {"a.txt", "dir/b.txt", "dir/sub/c.txt", "deep/only/x.txt", "back\\slash.txt"}) {
      HRESULT hr = Upload(key, std::string("content of ") + key);
      // The Azure service reads "\\" as "/", so that store refuses such names.
      ASSERT_EQ(hr, GetParam() == Kind::kAzure && std::string(key).find('\\') != std::string::npos ? E_INVALIDARG : S_OK)
          << key;
    }
  }
  // A missing file has to be an answer, not an error: the call must return S_OK either way. A
  // failing call records a test failure and, since b starts false, reads as absent.
  bool HasFile(const std::u16string& path) {
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ(store_->HasFile(BString(path.c_str()), &b), S_OK) << cloudtest::U8(path);
    return b == VARIANT_TRUE;
  }
  bool HasFolder(const std::u16string& path) {
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ(store_->HasFolder(BString(path.c_str()), &b), S_OK) << cloudtest::U8(path);
    return b == VARIANT_TRUE;
  }
  std::string Current() {
    BString f;
    store_->get_CurrentFolder(&f);
    return cloudtest::U8(std::u16string(f.view()));
  }
  bool IsS3rver() const { return GetParam() == Kind::kS3; }

  cloud::Connection connection_;
  ComPtr<ICloudStorage2> store_;
  tessiktest::TempFolder scratch_;
};

TEST_P(StoreContract, ExistenceAndListings) {
  Seed();
  struct Case {
    const char16_t* cd;  // current folder for the case
    const char16_t* path;
    bool file, folder;
    const char* listing;
    bool nestedPrefixes;  // needs a listing of a folder that holds only folders
    bool backslash = false;  // names a file with "\\" in its name
  };
  // In a listing, folders end in "/" and names come in order; "<null>" is expected both for a file
  // and for a path that holds nothing. From /dir/sub, ".." is /dir and gives "b.txt,sub/", while
  // "../.." is the root, which needs both flags because it holds deep/ and the backslash name.
  const Case cases[] = {
      {u"/", u"a.txt", true, false, "<null>", false},
      {u"/", u"/", false, true, "a.txt,back\\slash.txt,deep/,dir/", true, true},
      {u"/", u"dir", false, true, "b.txt,sub/", false},
      {u"/", u"dir/", false, true, "b.txt,sub/", false},
      {u"/", u"dir//sub", false, true, "c.txt", false},
      {u"/", u"dir/./sub/../sub", false, true, "c.txt", false},
      {u"/", u"deep", false, true, "only/", true},
      {u"/", u"missing", false, false, "<null>", false},
      {u"/", u"dir/b", false, false, "<null>", false},  // a prefix of a name is no folder
      {u"/", u"back\\slash.txt", true, false, "<null>", false, true},
      {u"/dir", u"b.txt", true, false, "<null>", false},
      {u"/dir", u"../a.txt", true, false, "<null>", false},
      {u"/dir", u"/a.txt", true, false, "<null>", false},
      {u"/dir/sub", u"..", false, true, "b.txt,sub/", false},
      {u"/dir/sub", u"../..", false, true, "a.txt,back\\slash.txt,deep/,dir/", true, true},
  };
  for (const Case& c : cases) {
    if (c.nestedPrefixes && IsS3rver()) continue;
    if (c.backslash && GetParam() == Kind::kAzure) continue;
    ASSERT_EQ(store_->ChangeFolder(BString(c.cd)), S_OK);
    std::string what = cloudtest::U8(c.cd) + " : " + cloudtest::U8(c.path);
    EXPECT_EQ(HasFile(c.path), c.file) << what;
    EXPECT_EQ(HasFolder(c.path), c.folder) << what;
    EXPECT_EQ(cloudtest::ListText(store_.Get(), c.path), c.listing) << what;
  }
}

TEST_P(StoreContract, PathsThatLeaveTheRootOrHoldNothingAreRefused) {
  Seed();
  ASSERT_EQ(store_->ChangeFolder(BString(u"dir")), S_OK);
  // From /dir, "../.." climbs above the root, and so does "sub/../../../a.txt": /dir/sub, /dir, /,
  // then out. The last entry is built with its length, 3, because the embedded null would
  // otherwise cut it to "a".
  const std::u16string bad[] = {u"", u"../..", u"/..", u"sub/../../../a.txt", std::u16string(u"a\0b", 3)};
  for (const std::u16string& p : bad) {
    BString b(p.data(), static_cast<UINT>(p.size()));
    // Starts true so that the check below shows the refused call itself wrote false.
    VARIANT_BOOL exists = VARIANT_TRUE;
    SAFEARRAY* names = nullptr;
    EXPECT_EQ(store_->HasFile(b, &exists), E_INVALIDARG) << cloudtest::U8(p);
    EXPECT_EQ(exists, VARIANT_FALSE);
    EXPECT_EQ(store_->ListFolder(b, &names), E_INVALIDARG);
    EXPECT_EQ(store_->ChangeFolder(b), E_INVALIDARG);
    EXPECT_EQ(store_->Download(b, BString(scratch_.Path("x").c_str()), BString(u"")), E_INVALIDARG);
    EXPECT_FALSE(cloudtest::TakeErrorDescription().empty());
  }
  EXPECT_EQ(Current(), "/dir");  // a refused move leaves the folder where it was
  EXPECT_EQ(store_->RemoveFile(BString(u"/")), E_INVALIDARG);
}

TEST_P(StoreContract, CurrentFolderIsAbsoluteAndNeedNotExist) {
  EXPECT_EQ(Current(), "/");
  // Each move starts from the folder the row before it reached: svc/Layers goes below
  // /gavrincache, and ".." then drops Layers again.
  const struct {
    const char16_t* move;
    const char* current;
  } moves[] = {{u"gavrincache", "/gavrincache"}, {u"svc/Layers", "/gavrincache/svc/Layers"}, {u"..", "/gavrincache/svc"},
               {u"/", "/"},                      {u"a//b/", "/a/b"},                         {u"/x/./y", "/x/y"}};
  for (const auto& m : moves) {
    ASSERT_EQ(store_->ChangeFolder(BString(m.move)), S_OK);
    EXPECT_EQ(Current(), m.current) << cloudtest::U8(m.move);
  }
}

TEST_P(StoreContract, UploadReplacesAndDownloadGivesTheWholeFile) {
  std::string big(3 << 20, '\0');
  // The low byte of i * 131 repeats every 256 bytes, so i >> 9 adds one more for each 512 bytes:
  // byte 0 is 0 and byte 512 is 1. Neighbouring 512-byte blocks thus differ.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 9));
  ASSERT_EQ(Upload("f/one.bin", "first"), S_OK);
  ASSERT_EQ(Upload("f/one.bin", big), S_OK);
  ASSERT_EQ(Upload("f/empty.bin", ""), S_OK);
  std::string target = scratch_ / "down.bin";
  ASSERT_EQ(store_->Download(BString(u"f/one.bin"), BString(cloudtest::U16(target).c_str()), BString(u"")), S_OK);
  EXPECT_TRUE(cloudtest::ReadFile(target) == big);
  // The target still holds the 3 MiB from the download before, so an empty result shows that the
  // old content was replaced, not just written over from its start.
  ASSERT_EQ(store_->Download(BString(u"f/empty.bin"), BString(cloudtest::U16(target).c_str()), BString(u"")), S_OK);
  EXPECT_EQ(cloudtest::ReadFile(target), "");
  LONGLONG size = -1;
  ComPtr<IRasterCloudStorage> raster = store_.As<IRasterCloudStorage>();
  ASSERT_TRUE(raster);
  EXPECT_EQ(raster->GetFileSize(BString(u"f/one.bin"), &size), S_OK);
  EXPECT_EQ(size, static_cast<LONGLONG>(big.size()));
}

TEST_P(StoreContract, FailedTransfersLeaveNothingBehind) {
  ASSERT_EQ(Upload("keep.txt", "kept"), S_OK);
  std::string target = scratch_ / "existing.txt";
  cloudtest::WriteFile(target, "old local content");
  // A missing cloud file: the local file stays as it was and no temporary is left beside it.
  HRESULT hr = store_->Download(BString(u"nothing.txt"), BString(cloudtest::U16(target).c_str()), BString(u""));
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(cloudtest::ReadFile(target), "old local content");
  size_t entries = 0;
  // Each name other than up.bin adds one, so existing.txt alone gives 1; a temporary left in the
  // folder would make it 2.
  for (auto& e : std::filesystem::directory_iterator(scratch_.path())) entries += e.path().filename() != "up.bin";
  EXPECT_EQ(entries, 1u);
  // A missing local folder for the download, a missing local file for the upload.
  hr = store_->Download(BString(u"keep.txt"), BString(scratch_.Path("no/such/folder.txt").c_str()), BString(u""));
  EXPECT_TRUE(FAILED(hr));
  hr = store_->Upload(BString(scratch_.Path("absent.bin").c_str()), BString(u"absent.bin"), BString(u""));
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(HasFile(u"absent.bin"));
}

TEST_P(StoreContract, RemovalsAndFolderDeletes) {
  Seed();
  EXPECT_EQ(store_->RemoveFile(BString(u"dir/sub/c.txt")), S_OK);
  EXPECT_FALSE(HasFile(u"dir/sub/c.txt"));
  EXPECT_FALSE(HasFolder(u"dir/sub"));  // its last file went, so the folder went too
  EXPECT_EQ(cloudtest::ListText(store_.Get(), u"dir"), "b.txt");
  EXPECT_EQ(store_->RemoveFile(BString(u"dir/sub/c.txt")), S_OK);  // already gone
  EXPECT_EQ(store_->DeleteFolder(BString(u"dir")), S_OK);
  EXPECT_FALSE(HasFolder(u"dir"));
  EXPECT_TRUE(HasFile(u"a.txt"));
  // Unlike RemoveFile, DeleteFolder accepts the root: it empties the store, and the root can still
  // be listed afterwards.
  EXPECT_EQ(store_->DeleteFolder(BString(u"/")), S_OK);
  EXPECT_EQ(cloudtest::ListText(store_.Get(), u"/"), "<null>");
}

TEST_P(StoreContract, LongListingsComeWhole) {
  // More names than one small page holds, under a folder and directly.
  const int kFiles = 1100;
  std::string local = scratch_ / "one.bin";
  cloudtest::WriteFile(local, "x");
  BString l(cloudtest::U16(local).c_str()), none(u"");
  std::vector<std::thread> threads;
  // The threads share store_ and one local file, so the uploads overlap. Thread 3 sends 3, 11, 19
  // and so on; with a step of 8, each number below 1100 is sent once.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = t; i < kFiles; i += 8) {
        char name[32];
        // Leading zeros make text order the same as number order, which the check of the first two
        // names relies on.
        std::snprintf(name, sizeof name, "many/f%05d", i);
        BString n(cloudtest::U16(name).c_str());
        EXPECT_EQ(store_->Upload(l, n, none), S_OK);
      }
    });
  for (auto& t : threads) t.join();
  std::string listing = cloudtest::ListText(store_.Get(), u"many");
  EXPECT_EQ(std::count(listing.begin(), listing.end(), ',') + 1, kFiles);
  EXPECT_EQ(listing.substr(0, 13), "f00000,f00001");
  ComPtr<IRasterCloudStorage> raster = store_.As<IRasterCloudStorage>();
  SAFEARRAY* paths = nullptr;
  SAFEARRAY* sizes = nullptr;
  // Depth -1 walks all levels, so a start at the root finds the files one folder down. Both arrays
  // belong to the caller, who destroys them below.
  ASSERT_EQ(raster->ListFiles(BString(u"/"), -1, &paths, &sizes), S_OK);
  LONG hi = -1;
  SafeArrayGetUBound(paths, 1, &hi);
  EXPECT_EQ(hi + 1, kFiles);
  SafeArrayDestroy(paths);
  SafeArrayDestroy(sizes);
}

TEST_P(StoreContract, EndPointIsHostAndPort) {
  BString e;
  ASSERT_EQ(store_->get_EndPoint(&e), S_OK);
  if (GetParam() == Kind::kLocal) {
    EXPECT_EQ(e.Length(), 0u);
    EXPECT_EQ(store_->put_EndPoint(BString(u"h:1")), E_NOTIMPL);
    return;
  }
  EXPECT_EQ(cloudtest::U8(std::u16string(e.view())), "127.0.0.1:" + std::to_string(connection_.port));
  for (const char16_t* bad : {u"", u"host", u"host:", u"host:0", u"host:70000", u"a/b:80", u"h:1:2"})
    EXPECT_EQ(store_->put_EndPoint(BString(bad)), E_INVALIDARG) << cloudtest::U8(bad);
  ASSERT_EQ(store_->put_EndPoint(BString(u"localhost:1")), S_OK);
  VARIANT_BOOL b;
  EXPECT_TRUE(FAILED(store_->HasFile(BString(u"a"), &b)));  // nothing listens there
  // e still holds the first end point. The next call must succeed although "a" was never uploaded:
  // the failed connection has not spoiled the store object.
  ASSERT_EQ(store_->put_EndPoint(e), S_OK);
  EXPECT_EQ(store_->HasFile(BString(u"a"), &b), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::ValuesIn(cloudtest::AllKinds()),
                         [](const auto& info) { return std::string(cloudtest::KindName(info.param)); });

}  // namespace

// One link leads to a folder and one to a file, both outside the root. To the store they are as
// good as absent: existence calls succeed with false, and the root lists as empty though two
// entries stand in it. Transfers through the folder link must fail.
TEST(LocalFolderStore, NoLinkIsFollowedOutOfTheRoot) {
  tessiktest::TempFolder outside;
  cloudtest::WriteFile(outside / "secret.txt", "outside the store");
  cloud::Connection c = cloudtest::FreshConnection(Kind::kLocal);
  ASSERT_EQ(symlink(outside.path().c_str(), (c.folder + "/link").c_str()), 0);
  ASSERT_EQ(symlink((outside / "secret.txt").c_str(), (c.folder + "/file-link").c_str()), 0);
  ComPtr<ICloudStorage2> store = cloudtest::Open(c);
  VARIANT_BOOL b = VARIANT_TRUE;
  EXPECT_EQ(store->HasFile(BString(u"link/secret.txt"), &b), S_OK);
  EXPECT_EQ(b, VARIANT_FALSE);
  EXPECT_EQ(store->HasFile(BString(u"file-link"), &b), S_OK);
  EXPECT_EQ(b, VARIANT_FALSE);
  EXPECT_EQ(cloudtest::ListText(store.Get(), u"/"), "<null>");
  tessiktest::TempFolder local;
  cloudtest::WriteFile(local / "f", "new");
  EXPECT_TRUE(FAILED(store->Upload(BString(local.Path("f").c_str()), BString(u"link/secret.txt"), BString(u""))));
  EXPECT_TRUE(FAILED(store->Download(BString(u"link/secret.txt"), BString(local.Path("g").c_str()), BString(u""))));
  // Succeeds on a link but must not go through it. The last check finds the outside file with its
  // old content, which also shows that the refused upload wrote nothing there.
  EXPECT_EQ(store->DeleteFolder(BString(u"link")), S_OK);
  EXPECT_EQ(cloudtest::ReadFile(outside / "secret.txt"), "outside the store");
}
