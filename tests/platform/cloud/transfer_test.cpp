// The transfer object, the size enumerator and file deletion through VSI paths, on the
// local-folder store (the store contract covers the others).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/model/array/StringArray.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/model/raster/DeleteFilesHelper.h"
#include "support/CloudStores.h"

namespace fs = std::filesystem;

namespace {
// Exercises copying, sizing and deleting on one local-folder store. SetUp writes five files of 10
// bytes straight into the store's folder under cache/ and keeps the store's root path in vsi_; a
// path that starts with vsi_ is the store side of a transfer, and one under local_ is the local
// side. Run makes a new transfer object for each call and leaves it in transfer_, so its counters
// can be read afterwards. Results are checked on disk through connection_.folder and local_.
class Transfers : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = cloudtest::FreshConnection(cloudtest::Kind::kLocal);
    store_ = cloudtest::Open(connection_);
    BString root;
    store_->get_VSIRoot(&root);
    vsi_ = cloudtest::U8(std::u16string(root.view()));
    for (const char* f : {"L00/a.bundle", "L00/b.BUNDLE", "L00/c.lock", "L01/d.bundle", "L01/deep/e.bundle"})
      cloudtest::WriteFile(connection_.folder + "/cache/" + f, std::string(10, 'x'));
  }
  // Creation is checked with EXPECT, since ASSERT needs a function that returns void.
  HRESULT Run(const std::string& from, const std::string& to, LONG threads, ITrackCancel* cancel = nullptr) {
    ComPtr<ICloudPath> path;
    EXPECT_EQ(CreateObject(CLSID_CloudPath, &path), S_OK);
    path->put_Path(BString(cloudtest::U16(from).c_str()));
    EXPECT_EQ(CreateObject(CLSID_CloudTransfer, &transfer_), S_OK);
    transfer_->put_ThreadCount(threads);
    return transfer_->Run(path.Get(), BString(cloudtest::U16(to).c_str()), BString(u""), cancel);
  }
  cloud::Connection connection_;
  ComPtr<ICloudStorage2> store_;
  ComPtr<ICloudTransfer> transfer_;
  std::string vsi_;
  tessiktest::TempFolder local_;
};
}  // namespace

TEST_F(Transfers, CountsWhatArrivedAndRefusesWhatCannotBeCopied) {
  for (LONG threads : {0, -3, 1, 8}) {
    // Thread counts of 0 and -3 must work as well. Adding 10 gives t10, t7, t11 and t18, so each
    // run fills its own folder; t11 serves again below as a local source that exists.
    std::string to = local_.Utf8("t" + std::to_string(threads + 10));
    ASSERT_EQ(Run(vsi_ + "/cache", to, threads), S_OK) << threads;
    LONGLONG files = 0, bytes = 0;
    transfer_->get_FilesTransferred(&files);
    transfer_->get_BytesTransferred(&bytes);
    EXPECT_EQ(files, 5);
    EXPECT_EQ(bytes, 50);
    EXPECT_TRUE(fs::exists(to + "/L01/deep/e.bundle"));
    // rfind with position 0 matches only at the start, so a result of 0 would mean the name begins
    // with the staging prefix.
    for (auto& e : fs::recursive_directory_iterator(to))  // no hidden download is left
      EXPECT_NE(e.path().filename().string().rfind(".tskdl~", 0), 0u) << e.path();
  }
  // A single file to a file path.
  ASSERT_EQ(Run(vsi_ + "/cache/L00/a.bundle", local_.Utf8("one.bundle"), 2), S_OK);
  EXPECT_EQ(cloudtest::ReadFile(local_.Utf8("one.bundle")), std::string(10, 'x'));
  // In the two same-side rows the sources, /cache and t11, do exist, so those are refused for
  // where both ends lie and not for a missing source.
  const struct {
    std::string from, to;
    HRESULT hr;
  } refused[] = {
      {vsi_ + "/nothing", local_.Utf8("x"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {local_.Utf8("absent"), vsi_ + "/x", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {vsi_ + "/cache", vsi_ + "/copy", E_INVALIDARG},        // store to store
      {local_.Utf8("t11"), local_.Utf8("t99"), E_INVALIDARG},  // local to local
      {"relative/path", vsi_ + "/x", E_INVALIDARG},
      {"/vsitessik/0/cache", local_.Utf8("x"), E_INVALIDARG},  // no such store
      {vsi_ + "/../..", local_.Utf8("x"), E_INVALIDARG},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(Run(r.from, r.to, 4), r.hr) << r.from << " -> " << r.to;
    EXPECT_FALSE(cloudtest::TakeErrorDescription().empty());
  }
}

TEST_F(Transfers, DownloadsIntoOneFolderStageApart) {
  // What a transfer running at the same time into the same folder has staged there: no other
  // transfer may write over it, take it for its own download or delete it.
  const std::string staged = local_.Utf8("shared/.tskdl~t0");
  cloudtest::WriteFile(staged, "staged by another transfer");
  ASSERT_EQ(Run(vsi_ + "/cache/L00/a.bundle", local_.Utf8("shared/a.bundle"), 1), S_OK);
  EXPECT_EQ(cloudtest::ReadFile(local_.Utf8("shared/a.bundle")), std::string(10, 'x'));
  ComPtr<ITrackCancel> cancel;
  ASSERT_EQ(CreateObject(CLSID_CancelTracker, &cancel), S_OK);
  cancel->Cancel();
  // The tracker is cancelled before the run starts. An aborted transfer may clear up only what it
  // staged itself; the last check covers this run and the successful one before it.
  EXPECT_EQ(Run(vsi_ + "/cache/L00/b.BUNDLE", local_.Utf8("shared/b.bundle"), 1, cancel.Get()), E_ABORT);
  EXPECT_EQ(cloudtest::ReadFile(staged), "staged by another transfer");
}

TEST_F(Transfers, DownloadsThatCannotTakeTheirNamesLeaveNoStagedFile) {
  // Folders stand where both files would go.
  for (const char* f : {"a", "b"}) {
    cloudtest::WriteFile(connection_.folder + "/names/" + f, "data");
    // The file inside makes taken/a and taken/b folders with content, so neither download can be
    // put under its name.
    cloudtest::WriteFile(local_.Utf8(std::string("taken/") + f + "/inside"), "kept");
  }
  EXPECT_TRUE(FAILED(Run(vsi_ + "/names", local_.Utf8("taken"), 1)));
  for (auto& e : fs::recursive_directory_iterator(local_.path()))
    EXPECT_NE(e.path().filename().string().rfind(".tskdl~", 0), 0u) << e.path();
  EXPECT_EQ(cloudtest::ReadFile(local_.Utf8("taken/b/inside")), "kept");
}

TEST_F(Transfers, AnEmptyListCopiesNothing) {
  ComPtr<IStringArray> list;
  ASSERT_EQ(CreateObject(CLSID_StrArray, &list), S_OK);
  ASSERT_EQ(CreateObject(CLSID_CloudTransfer, &transfer_), S_OK);
  // Run takes a list of strings as its source as well as a single path. Nothing to copy counts as
  // success.
  EXPECT_EQ(transfer_->Run(list.Get(), BString(cloudtest::U16(local_.Utf8("none")).c_str()), BString(u""), nullptr), S_OK);
  LONGLONG files = -1;
  transfer_->get_FilesTransferred(&files);
  EXPECT_EQ(files, 0);
  // The destination is checked even when the list is empty.
  EXPECT_EQ(transfer_->Run(list.Get(), BString(u"relative"), BString(u""), nullptr), E_INVALIDARG);
}

TEST_F(Transfers, UploadsIntoALocalFolderStoreFollowNoLinkInIt) {
  // A link inside the store's root leads out of it; the store holds nothing through it.
  tessiktest::TempFolder outside;
  fs::create_directories(connection_.folder + "/up");
  fs::create_symlink(outside.path(), connection_.folder + "/up/sub");
  cloudtest::WriteFile(local_.Utf8("src/sub/f.txt"), "f");
  cloudtest::WriteFile(local_.Utf8("src/g.txt"), "g");
  // The source's sub folder falls on the link up/sub, so following it would put f.txt into
  // outside.
  EXPECT_EQ(Run(local_.Utf8("src"), vsi_ + "/up", 1), E_ACCESSDENIED);
  EXPECT_FALSE(fs::exists(outside.Utf8("f.txt")));
  cloudtest::WriteFile(local_.Utf8("one.txt"), "1");
  EXPECT_EQ(Run(local_.Utf8("one.txt"), vsi_ + "/up/sub/one.txt", 1), E_ACCESSDENIED);
  EXPECT_FALSE(fs::exists(outside.Utf8("one.txt")));
  // The same store folder still takes a file whose path meets no link, so the refusals do not come
  // from the folder as a whole.
  ASSERT_EQ(Run(local_.Utf8("src/g.txt"), vsi_ + "/up/g.txt", 1), S_OK);
  EXPECT_EQ(cloudtest::ReadFile(connection_.folder + "/up/g.txt"), "g");
}

TEST_F(Transfers, EveryRetryCountCopiesTheFiles) {
  cloudtest::WriteFile(local_.Utf8("r.txt"), "r");
  // A count of -1 or 0 must still make the first attempt. 0x7FFFFFFF is the largest 32-bit LONG,
  // where adding one for that attempt would overflow.
  for (LONG retries : {-1, 0, 2, 0x7FFFFFFF}) {
    ComPtr<ICloudPath> path;
    ASSERT_EQ(CreateObject(CLSID_CloudPath, &path), S_OK);
    path->put_Path(BString(cloudtest::U16(local_.Utf8("r.txt")).c_str()));
    ASSERT_EQ(CreateObject(CLSID_CloudTransfer, &transfer_), S_OK);
    transfer_->put_RetryCount(retries);
    const std::string to = "/retries" + std::to_string(retries) + ".txt";
    EXPECT_EQ(transfer_->Run(path.Get(), BString(cloudtest::U16(vsi_ + to).c_str()), BString(u""), nullptr), S_OK);
    EXPECT_EQ(cloudtest::ReadFile(connection_.folder + to), "r") << retries;
  }
}

TEST_F(Transfers, AFailureOnAWorkerThreadReachesTheCaller) {
  // A destination below a file: no folder can be made there.
  cloudtest::WriteFile(local_.Utf8("blocker"), "a file");
  // With four threads asked for, both the code and the description must get back to the thread
  // that called Run, where they are read.
  EXPECT_EQ(Run(vsi_ + "/cache", local_.Utf8("blocker/under"), 4), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_NE(cloudtest::TakeErrorDescription().find("destination folder"), std::string::npos);
  ComPtr<ITrackCancel> cancel;
  ASSERT_EQ(CreateObject(CLSID_CancelTracker, &cancel), S_OK);
  cancel->Cancel();
  EXPECT_EQ(Run(vsi_ + "/cache", local_.Utf8("cancelled"), 4, cancel.Get()), E_ABORT);
  EXPECT_FALSE(fs::exists(local_.Utf8("cancelled/L00/a.bundle")));
}

TEST_F(Transfers, SizesAndDeletesThroughVsiPaths) {
  ComPtr<ICloudSizeEnumerator> sizes;
  ASSERT_EQ(CreateObject(CLSID_CloudSizeEnumerator, &sizes), S_OK);
  // Depth counts folder levels below cache, and -1 sets no limit. No file lies in cache itself, so
  // 0 gives none; 1 takes three from L00 and one from L01; 2 adds the one in L01/deep.
  const struct {
    LONG depth;
    int files;
  } depths[] = {{-1, 5}, {0, 0}, {1, 4}, {2, 5}};
  for (const auto& d : depths) {
    // One enumerator serves all rows, so Start has to begin afresh after a walk that ran to its
    // end.
    ASSERT_EQ(sizes->Start(store_.As<IRasterCloudStorage>().Get(), BString(u"cache"), d.depth), S_OK);
    int n = 0;
    while (sizes->Next() == S_OK) ++n;
    EXPECT_EQ(n, d.files) << d.depth;
    LONGLONG size = 0;
    EXPECT_EQ(sizes->get_Size(&size), E_UNEXPECTED);  // past the last entry
  }
  EXPECT_EQ(sizes->Start(nullptr, BString(u"cache"), -1), E_POINTER);

  auto files = [&] { return cloudtest::FilesText(store_.As<IRasterCloudStorage>().Get(), u"cache"); };
  // The rows run in order on the same tree, so left is what remains after all deletes up to that
  // row. An empty pattern takes whatever the path names: a single file in the second row, the
  // whole folder in the third.
  const struct {
    std::string path;
    const char16_t* pattern;
    const char* left;
  } deletes[] = {
      {"/cache/L00", u"*.bundle", "L00/c.lock,L01/d.bundle,L01/deep/e.bundle"},  // any case, this folder only
      {"/cache/L01/d.bundle", u"", "L00/c.lock,L01/deep/e.bundle"},
      {"/cache", u"", ""},
  };
  for (const auto& d : deletes) {
    EXPECT_EQ(RasterUtil::DeleteFilesHelper(cloudtest::U16(vsi_ + d.path).c_str(), d.pattern, nullptr), S_OK) << d.path;
    EXPECT_EQ(files(), d.left) << d.path;
  }
  // Local paths: a pattern deletes only matching files; links are removed, never followed.
  tessiktest::TempFolder outside;
  cloudtest::WriteFile(outside.Utf8("keep.bundle"), "k");
  cloudtest::WriteFile(local_.Utf8("d/a.bundle"), "a");
  cloudtest::WriteFile(local_.Utf8("d/b.txt"), "b");
  fs::create_symlink(outside.path(), local_.path() / "d/link");
  EXPECT_EQ(RasterUtil::DeleteFilesHelper(local_.Path("d").c_str(), u"*.BUNDLE", nullptr), S_OK);
  EXPECT_FALSE(fs::exists(local_.Utf8("d/a.bundle")));
  EXPECT_TRUE(fs::exists(local_.Utf8("d/b.txt")));
  // Without a pattern the folder itself goes as well, so the last call finds nothing there and
  // answers S_FALSE, which is still a success code.
  EXPECT_EQ(RasterUtil::DeleteFilesHelper(local_.Path("d").c_str(), u"", nullptr), S_OK);
  EXPECT_FALSE(fs::exists(local_.Utf8("d")));
  EXPECT_TRUE(fs::exists(outside.Utf8("keep.bundle")));
  EXPECT_EQ(RasterUtil::DeleteFilesHelper(local_.Path("d").c_str(), u"", nullptr), S_FALSE);
}
