// The cooker's lock files (update lock, go lock, supertile locks) with two cookers in one process,
// and the staged bundle moves with failures injected at each step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cooker/support/TileCooker.h"
#include "platform/basekit/File.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "platform/win/Registry.h"
#include "platform/win/Sleep.h"
#include "support/TempFolder.h"
#include "tessik/TilesTable.h"

using cookertest::ExplodedCooker;
using cookertest::TileCookerObject;
using platform::FileOp;
using tessiktest::TempFolder;

namespace {

// Registry key, opened under HKEY_CURRENT_USER, where the update lock tests set
// UpdateLockWaitSeconds. They hold a ScopedRegistryTestValues while they do so.
constexpr const OLECHAR* kSettingsKey = u"Software\\KOVO\\Tessik";

// A sleeper that records each sleep and runs a step at chosen counts (it does not wait).
class CountedSleeps {
 public:
  // Replaces the process-wide sleeper and keeps the previous one for the destructor. The lambda
  // holds a pointer to this object, so it must not be copied or moved while installed, and nested
  // recorders must go in reverse order of creation.
  CountedSleeps() {
    previous_ = platform::SetSleeper([this](DWORD ms) {
      // The sleep is recorded before onSleep runs, so the callback sees a count that starts at 1
      // and includes the current sleep.
      sleeps.push_back(ms);
      if (onSleep) onSleep(sleeps.size());
    });
  }
  ~CountedSleeps() { platform::SetSleeper(previous_); }
  std::vector<DWORD> sleeps;
  // Runs inside the call under test, at the point where that call would be waiting. A test uses
  // this to act as the other writer, or as the user who cancels, without a second thread. Left
  // empty, it does nothing.
  std::function<void(size_t)> onSleep;

 private:
  platform::Sleeper previous_;
};

// Uses EXPECT because gtest's ASSERT macros return void and do not compile in a function that
// returns a value.
ComPtr<ITrackCancel> NewTracker() {
  ComPtr<ITrackCancel> t;
  EXPECT_EQ(S_OK, CreateObject(CLSID_CancelTracker, &t));
  return t;
}

// Two cookers share one cache folder, so each lock file made by one is met by the other. dir is
// declared first because both cookers are built from it, and members are destroyed in reverse
// order, so the folder outlives them.
class CookerLocks : public ::testing::Test {
 protected:
  CookerLocks() : a(ExplodedCooker(dir)), b(ExplodedCooker(dir)) {}
  // Takes a name relative to the layer folder, where the lock files and level folders are.
  bool Has(const std::string& name) const { return dir.Has("cache/_alllayers/" + name); }
  TempFolder dir;
  ComPtr<TileCookerObject> a, b;
};

// ---- update lock "lock"

TEST_F(CookerLocks, RemoveUpdateLockWaitsForTheLastWriter) {
  HANDLE ha = nullptr, hb = nullptr;
  ASSERT_EQ(S_OK, a->CreateUpdateLock(&ha));
  // The update lock is shared: the second writer gets its own handle on the same "lock" file while
  // the first still holds one.
  ASSERT_EQ(S_OK, b->CreateUpdateLock(&hb));
  ASSERT_TRUE(Has("lock"));
  CountedSleeps sleeps;
  // Starts as a failure, so the later check for S_OK also proves that the callback ran.
  HRESULT second = E_FAIL;
  // The second writer leaves while the first sleeps for the third time.
  sleeps.onSleep = [&](size_t n) {
    // The second writer leaves during sleep 3, so the next try of the first one succeeds. That
    // gives exactly three sleeps of 1000 ms in the list below.
    if (n == 3) second = b->RemoveUpdateLock(hb);
  };
  EXPECT_EQ(S_OK, a->RemoveUpdateLock(ha));
  EXPECT_EQ(S_OK, second);
  EXPECT_EQ((std::vector<DWORD>{1000, 1000, 1000}), sleeps.sleeps);
  EXPECT_FALSE(Has("lock"));
}

TEST_F(CookerLocks, RemoveUpdateLockStopsAtTheLimitOrACancel) {
  platform::ScopedRegistryTestValues values;
  // With one sleep of 1000 ms per try, a limit of 5 seconds means five sleeps before the wait
  // gives up.
  platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, kSettingsKey, u"UpdateLockWaitSeconds", 5);
  HANDLE ha = nullptr, hb = nullptr;
  ASSERT_EQ(S_OK, a->CreateUpdateLock(&ha));
  ASSERT_EQ(S_OK, b->CreateUpdateLock(&hb));
  {
    CountedSleeps sleeps;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_TIMEOUT), a->RemoveUpdateLock(ha));
    EXPECT_EQ(5u, sleeps.sleeps.size());
    EXPECT_TRUE(Has("lock"));  // still held by the second writer
  }
  // A cancel between steps ends the wait at once.
  HANDLE hc = nullptr;
  // The timed-out call has let go of its first handle, so the same cooker takes the lock afresh
  // for the cancel part.
  ASSERT_EQ(S_OK, a->CreateUpdateLock(&hc));
  {
    CountedSleeps sleeps;
    ComPtr<ITrackCancel> tracker = NewTracker();
    sleeps.onSleep = [&](size_t n) {
      // Cancelling during sleep 2 must end the wait before sleep 3, well short of the limit of
      // five. E_ABORT then tells a cancel from a timeout.
      if (n == 2) tracker->Cancel();
    };
    EXPECT_EQ(E_ABORT, a->RemoveUpdateLock(hc, tracker));
    EXPECT_EQ(2u, sleeps.sleeps.size());
    EXPECT_TRUE(Has("lock"));
  }
  // A fresh recorder shows that the last writer does not wait at all. This holds only if the calls
  // that ended in a timeout and in a cancel both closed their own handles; one left open would
  // make this delete wait too.
  CountedSleeps none;
  EXPECT_EQ(S_OK, b->RemoveUpdateLock(hb));
  EXPECT_TRUE(none.sleeps.empty());
  EXPECT_FALSE(Has("lock"));
}

TEST_F(CookerLocks, RemoveUpdateLockWaitsOnlyForAHolder) {
  platform::ScopedRegistryTestValues values;
  platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, kSettingsKey, u"UpdateLockWaitSeconds", 5);
  // Only a sharing violation means that another writer has the file open and may leave, so only
  // that error is worth waiting for. An error that waiting cannot cure comes back unchanged after
  // no sleep, while the sharing violation uses up all five seconds and turns into ERROR_TIMEOUT.
  struct Case {
    const char* name;
    DWORD error;
    HRESULT result;
    size_t sleeps;
  } cases[] = {
      {"no right to delete", ERROR_ACCESS_DENIED, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 0},
      {"read-only folder", ERROR_WRITE_PROTECT, HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT), 0},
      {"held by another writer", ERROR_SHARING_VIOLATION, HRESULT_FROM_WIN32(ERROR_TIMEOUT), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = nullptr;
    ASSERT_EQ(S_OK, a->CreateUpdateLock(&h));
    const String path = String::FromUtf8(dir.Utf8("cache/_alllayers/lock"));
    {
      // 1000 failures are far more than the tries that fit into five seconds, so no delete
      // succeeds while this object lives.
      platform::ScopedFileFailure fail(FileOp::Delete, path.c_str(), 1000, c.error);
      CountedSleeps sleeps;
      EXPECT_EQ(c.result, a->RemoveUpdateLock(h));
      EXPECT_EQ(c.sleeps, sleeps.sleeps.size());
    }
    // Without a handle the call still deletes the file. It clears what the failed case left
    // behind, so the next case starts without a "lock", and it has to come after the injected
    // failure has ended.
    EXPECT_EQ(S_OK, a->RemoveUpdateLock(nullptr));
    EXPECT_FALSE(Has("lock"));
  }
}

// Without a layer folder there is no path for a lock file, so each of these calls fails by its
// return value.
TEST_F(CookerLocks, UpdateLockNeedsAFolder) {
  a->M().m_currentLayerFolder = nullptr;
  HANDLE h = nullptr;
  EXPECT_EQ(E_FAIL, a->CreateUpdateLock(&h));
  // The out parameter is set even on failure: it went in as nullptr and comes back as
  // INVALID_HANDLE_VALUE. That value is then handed to RemoveUpdateLock, which must cope with it.
  EXPECT_EQ(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(E_FAIL, a->RemoveUpdateLock(h));
  EXPECT_EQ(E_FAIL, a->CreateGoLock());
  EXPECT_FALSE(a->AcquireSupertileLock(0, 0, 0, false));
}

// ---- go lock "lockreleased"

TEST_F(CookerLocks, GoLockIsHeldByOne) {
  ASSERT_EQ(S_OK, a->CreateGoLock());
  EXPECT_NE(nullptr, static_cast<HANDLE>(a->M().m_goLock));
  // Losing the go lock is not an error. Both calls answer S_OK, and only m_goLock tells the holder
  // (a handle) from the other cooker (null).
  EXPECT_EQ(S_OK, b->CreateGoLock());
  EXPECT_EQ(nullptr, static_cast<HANDLE>(b->M().m_goLock));
  // Removing a go lock one does not hold succeeds and leaves the holder's file in place.
  EXPECT_EQ(S_OK, b->RemoveGoLock());
  EXPECT_TRUE(Has("lockreleased"));
  EXPECT_EQ(S_OK, a->RemoveGoLock());
  EXPECT_FALSE(Has("lockreleased"));
  // The field is cleared after a successful delete, so the cooker no longer counts as the holder.
  EXPECT_EQ(nullptr, static_cast<HANDLE>(a->M().m_goLock));
}

TEST_F(CookerLocks, GoLockTakenMeanwhileIsNoFailure) {
  // Another writer creates "lockreleased" between the test for it and the create.
  platform::ScopedFileFailure taken(FileOp::Create, dir.Path("cache/_alllayers/lockreleased").c_str(), 1,
                                    ERROR_FILE_EXISTS);
  // The injected ERROR_FILE_EXISTS stands for losing the race. It must look the same to the caller
  // as finding the file there beforehand: S_OK and no handle.
  EXPECT_EQ(S_OK, a->CreateGoLock());
  EXPECT_EQ(nullptr, static_cast<HANDLE>(a->M().m_goLock));
}

TEST_F(CookerLocks, GoLockDeleteIsRetriedWithoutClosingTwice) {
  ASSERT_EQ(S_OK, a->CreateGoLock());
  // Kept to compare with the field after the failed delete.
  const HANDLE held = a->M().m_goLock;
  {
    platform::ScopedFileFailure fail(FileOp::Delete, dir.Path("cache/_alllayers/lockreleased").c_str(), 1,
                                     ERROR_ACCESS_DENIED);
    EXPECT_EQ(E_FAIL, a->RemoveGoLock());
  }
  // After a failed delete the field keeps its old value, which marks the file as still this
  // cooker's to remove. Were it cleared, the next RemoveGoLock would take the cooker for a
  // non-holder and leave "lockreleased" behind.
  EXPECT_EQ(held, static_cast<HANDLE>(a->M().m_goLock));
  // The handle is closed already: another cooker can take the lock file's place once it is gone.
  EXPECT_EQ(S_OK, a->RemoveGoLock());
  EXPECT_FALSE(Has("lockreleased"));
  ASSERT_EQ(S_OK, b->CreateGoLock());
  // A real handle for the second cooker proves that nothing of the first one's lock is left.
  EXPECT_NE(nullptr, static_cast<HANDLE>(b->M().m_goLock));
}

// ---- supertile locks

TEST_F(CookerLocks, SupertileLockOfAnExplodedTile) {
  // The arguments are column, row, level and whether to lock in the staging folder. File names use
  // eight hex digits: row 26 is R0000001a, column 47 is C0000002f, and level 3 is L03.
  ASSERT_TRUE(a->AcquireSupertileLock(47, 26, 3, false));
  EXPECT_TRUE(Has("L03/R0000001a/C0000002f.png.lock"));
  EXPECT_FALSE(b->AcquireSupertileLock(47, 26, 3, false));
  EXPECT_TRUE(a->ReleaseSupertileLock());
  // The row folder held only the lock file: it goes with it.
  EXPECT_FALSE(Has("L03/R0000001a"));
  EXPECT_TRUE(b->AcquireSupertileLock(47, 26, 3, false));
  // The next supertile releases the one held.
  EXPECT_TRUE(b->AcquireSupertileLock(0, 16, 3, false));
  // Acquiring the supertile at column 0, row 16 (R00000010) dropped the lock on the earlier one,
  // since a cooker holds at most one supertile lock at a time.
  EXPECT_FALSE(Has("L03/R0000001a/C0000002f.png.lock"));
  EXPECT_TRUE(Has("L03/R00000010/C00000000.png.lock"));
  EXPECT_TRUE(b->ReleaseSupertileLock());
  EXPECT_TRUE(b->ReleaseSupertileLock());  // nothing held: true
}

TEST_F(CookerLocks, StaleSupertileLockIsTakenOver) {
  CreateDirectoryW(dir.Path("cache/_alllayers/L03").c_str(), nullptr);
  CreateDirectoryW(dir.Path("cache/_alllayers/L03/R0000001a").c_str(), nullptr);
  // The file exists but no process has it open. A lock counts as held through its open handle and
  // not through the file's presence, so this one can be taken.
  dir.Write("cache/_alllayers/L03/R0000001a/C0000002f.png.lock", "");
  EXPECT_TRUE(a->AcquireSupertileLock(47, 26, 3, false));
  // The takeover is a real hold: the second cooker is refused, although it too finds a file that
  // was there before.
  EXPECT_FALSE(b->AcquireSupertileLock(47, 26, 3, false));
}

TEST_F(CookerLocks, CompactSupertileLockMakesNoFolder) {
  a->M().m_storageFormat = kovoMapCacheStorageModeCompactV2;
  // In compact storage the level folder must exist already. The call fails and creates nothing,
  // unlike the exploded case, which makes the level and row folders itself.
  EXPECT_FALSE(a->AcquireSupertileLock(47, 26, 3, false));
  EXPECT_FALSE(Has("L03"));
  CreateDirectoryW(dir.Path("cache/_alllayers/L03").c_str(), nullptr);
  ASSERT_TRUE(a->AcquireSupertileLock(47, 26, 3, false));
  // Compact lock files lie directly in the level folder, with row and column joined in one name
  // and no image extension.
  EXPECT_TRUE(Has("L03/R0000001aC0000002f.lock"));
  // Staging: below the staging folder.
  a->PutLocalStagingPath(dir.Path("staging").c_str());
  // The rule about existing folders holds for staging too, so its level folder is made first.
  File::CreateDirectories(dir.Path("staging/L03").c_str());
  ASSERT_TRUE(a->AcquireSupertileLock(47, 26, 3, true));
  EXPECT_TRUE(dir.Has("staging/L03/R0000001aC0000002f.lock"));
  // Taking the staging lock released the one in the cache, as any new acquire does.
  EXPECT_FALSE(Has("L03/R0000001aC0000002f.lock"));
}

TEST_F(CookerLocks, AFolderRemovedMeanwhileIsMadeAgain) {
  // Another writer's release removes the empty row folder right after this writer made it.
  platform::ScopedFileFailure gone(FileOp::Create, dir.Path("cache/_alllayers/L03/R0000001a/C0000002f.png.lock").c_str(),
                                   1, ERROR_PATH_NOT_FOUND);
  // The create fails only once, so success here means that the cooker made the folders again and
  // repeated the create.
  EXPECT_TRUE(a->AcquireSupertileLock(47, 26, 3, false));
  EXPECT_TRUE(Has("L03/R0000001a/C0000002f.png.lock"));
}

TEST_F(CookerLocks, DestroyedCookerReleasesItsLocks) {
  {
    ComPtr<TileCookerObject> leaving = ExplodedCooker(dir);
    ASSERT_TRUE(leaving->AcquireSupertileLock(47, 26, 3, false));
    // The block ends with both locks held and no explicit release. Dropping the last reference has
    // to do the work.
    ASSERT_EQ(S_OK, leaving->CreateGoLock());
  }
  EXPECT_FALSE(Has("lockreleased"));
  EXPECT_TRUE(a->AcquireSupertileLock(47, 26, 3, false));
  ASSERT_EQ(S_OK, a->CreateGoLock());
  EXPECT_NE(nullptr, static_cast<HANDLE>(a->M().m_goLock));
  // A copy holds none of the original's locks.
  TileCookerObject copy(*a);
  // Handles are not copied. With the same values in both objects, each would close them and delete
  // the files on its own destruction.
  EXPECT_EQ(nullptr, static_cast<HANDLE>(copy.M().m_goLock));
  EXPECT_EQ(nullptr, static_cast<HANDLE>(copy.M().m_supertileLock));
}

TEST_F(CookerLocks, AnAssignedCookerReleasesTheLocksItKept) {
  ASSERT_TRUE(a->AcquireSupertileLock(47, 26, 3, false));
  ASSERT_EQ(S_OK, a->CreateGoLock());
  // A second cache folder keeps the two sets of lock files apart. It is declared before its cooker
  // so that it outlives it.
  TempFolder other;
  ComPtr<TileCookerObject> source = ExplodedCooker(other);
  // A different supertile from the target's, so a release that mixed up the two cookers would show
  // in the file names.
  ASSERT_TRUE(source->AcquireSupertileLock(0, 16, 3, false));
  ASSERT_EQ(S_OK, source->CreateGoLock());
  *a = *source;
  // The target keeps its own handles, so it releases its own files, not the source's.
  EXPECT_TRUE(a->ReleaseSupertileLock());
  EXPECT_FALSE(Has("L03/R0000001a"));
  EXPECT_EQ(S_OK, a->RemoveGoLock());
  EXPECT_FALSE(Has("lockreleased"));
  // The source still holds its locks: neither the assignment nor the target's releases touched its
  // files.
  EXPECT_TRUE(other.Has("cache/_alllayers/lockreleased"));
  EXPECT_TRUE(other.Has("cache/_alllayers/L03/R00000010/C00000000.png.lock"));
  // The second cooker works on the first folder, so its getting the go lock shows that the
  // target's own handle was really closed.
  ASSERT_EQ(S_OK, b->CreateGoLock());
  EXPECT_NE(nullptr, static_cast<HANDLE>(b->M().m_goLock));
}

TEST_F(CookerLocks, RemoveTileLockReleasesBundleAndSupertile) {
  a->M().m_storageFormat = kovoMapCacheStorageModeCompactV2;
  File::CreateDirectories(dir.Path("cache/_alllayers/L03").c_str());
  ASSERT_TRUE(a->AcquireSupertileLock(0, 0, 3, false));
  CacheUtils::TilesTable table;
  // Takes the table's own lock on the bundle at row 0, column 0, a file separate from the
  // supertile lock taken above.
  ASSERT_EQ(S_OK, table.AcquireUpdateLock(dir.Path("cache/_alllayers/L03").c_str(), nullptr, 0, 0));
  ASSERT_TRUE(Has("L03/R0000C0000.bundle.lock"));
  // The result passed in comes back unchanged, here 0x12345678, so a caller can release both locks
  // on its way out and still return its own status.
  EXPECT_EQ(0x12345678, a->RemoveTileLock(&table, 0x12345678));
  EXPECT_FALSE(Has("L03/R0000C0000.bundle.lock"));
  EXPECT_FALSE(Has("L03/R00000000C00000000.lock"));
  // A null table is accepted, and so is a cooker that no longer holds a supertile lock.
  EXPECT_EQ(E_FAIL, a->RemoveTileLock(nullptr, E_FAIL));
}

// ---- states, cancel, log

TEST(CookerStates, WordsCancelAndLog) {
  // The values 4 and -1 lie on either side of the known states 0 to 3 and must give an empty word.
  struct {
    int state;
    std::u16string word;
  } words[] = {{0, u"Cooked"}, {1, u"Skipped"}, {2, u"Excluded"}, {3, u"Deleted"}, {4, u""}, {-1, u""}};
  for (const auto& w : words)
    EXPECT_EQ(w.word, cookertest::Take(cookertest::TileCooker::SupertileStateToStr(static_cast<supertileState>(w.state))));

  auto c = MakeMapCooker<cookertest::TileCooker>();
  // S_FALSE means "go on" and S_OK means "cancelled". Both are success codes, so callers have to
  // compare with S_OK; SUCCEEDED would be true either way. A null tracker counts as not cancelled.
  EXPECT_EQ(S_FALSE, c->Canceled(nullptr));
  ComPtr<ITrackCancel> tracker = NewTracker();
  EXPECT_EQ(S_FALSE, c->Canceled(tracker));
  tracker->Cancel();
  EXPECT_EQ(S_OK, c->Canceled(tracker));

  platform::ScopedLogCapture log;
  // logError picks up the thread's last error itself, so it has to be set right before the call,
  // with nothing in between that could change it.
  SetLastError(32);
  c->logError(u"CopyFile(a)", 3);
  ASSERT_EQ(1u, log.Records().size());
  const ServerLogRecord r = log.Records()[0];
  EXPECT_EQ(1, r.level);
  EXPECT_EQ(u"ZivEvivovE.Generate", r.source.str());
  EXPECT_EQ(10834, r.code);
  EXPECT_EQ(u"CopyFile(a), for attempt: 3, lastError: 32", r.text.str());
}

// ---- staged bundle moves

class StagedMoves : public ::testing::Test {
 protected:
  // m_tileLevel is an index into m_levelIds and not a level number: index 1 holds level 3, which
  // is why all paths in these tests go through L03.
  void SetUp() override {
    cooker = ExplodedCooker(dir);
    cooker->M().m_storageFormat = kovoMapCacheStorageModeCompact;
    cooker->M().m_numLevels = 2;
    cooker->M().m_levelIds[0] = 2;
    cooker->M().m_levelIds[1] = 3;
    cooker->M().m_tileLevel = 1;
    File::CreateDirectories(dir.Path("staging/L03").c_str());
  }
  // Writes a complete staged set: bundle, index and an empty marker. Passing false leaves out the
  // index, which plain compact storage needs and V2 does not.
  void Stage(bool index = true) {
    dir.Write("staging/L03/R0000C0000.bundle", "new bundle");
    if (index) dir.Write("staging/L03/R0000C0000.bundlx", "new index");
    dir.Write("staging/L03/R0000C0000.bundle.done", "");
  }
  // No marker is written here, so a live marker seen later can only come from a move.
  void Live() {
    File::CreateDirectories(dir.Path("cache/_alllayers/L03").c_str());
    dir.Write("cache/_alllayers/L03/R0000C0000.bundle", "old bundle");
    dir.Write("cache/_alllayers/L03/R0000C0000.bundlx", "old index");
  }
  std::string LiveBundle() const { return dir.Read("cache/_alllayers/L03/R0000C0000.bundle"); }
  std::string LiveIndex() const { return dir.Read("cache/_alllayers/L03/R0000C0000.bundlx"); }
  bool LiveDone() const { return dir.Has("cache/_alllayers/L03/R0000C0000.bundle.done"); }
  bool Staged() const { return dir.Has("staging/L03/R0000C0000.bundle"); }
  HRESULT Move(bool keep = false, const OLECHAR* name = u"R0000C0000.bundle") {
    return cooker->MoveBundleFromLocalStagingToActiveCachePath(dir.Path("staging"), name, keep);
  }
  // The extension is whatever follows the first dot, so "bundle.done" gives the marker's path.
  String LivePath(const char* ext) const { return dir.Path(std::string("cache/_alllayers/L03/R0000C0000.") + ext); }
  String StagedPath(const char* ext) const { return dir.Path(std::string("staging/L03/R0000C0000.") + ext); }

  TempFolder dir;
  ComPtr<TileCookerObject> cooker;
};

TEST_F(StagedMoves, FirstAttemptMovesAllThree) {
  Stage();
  CountedSleeps sleeps;
  EXPECT_EQ(S_OK, Move());
  EXPECT_EQ("new bundle", LiveBundle());
  EXPECT_EQ("new index", LiveIndex());
  EXPECT_TRUE(LiveDone());
  // The staging folder must end up empty, which shows that all three files were moved and not just
  // copied.
  EXPECT_EQ((std::vector<std::string>{}), [&] {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir / "staging/L03")) left.push_back(e.path().filename());
    return left;
  }());
  EXPECT_TRUE(sleeps.sleeps.empty());
}

TEST_F(StagedMoves, CompactV2TouchesNoIndex) {
  cooker->M().m_storageFormat = kovoMapCacheStorageModeCompactV2;
  Live();
  Stage();
  EXPECT_EQ(S_OK, Move());
  EXPECT_EQ("new bundle", LiveBundle());
  // V2 leaves both indexes alone: the live one keeps its old text and the staged one stays where
  // it was.
  EXPECT_EQ("old index", LiveIndex());
  EXPECT_TRUE(dir.Has("staging/L03/R0000C0000.bundlx"));
  // Nor is one needed.
  dir.Write("staging/L03/R0000C0000.bundle", "newer bundle");
  dir.Write("staging/L03/R0000C0000.bundle.done", "");
  EXPECT_EQ(S_OK, Move());
  EXPECT_EQ("newer bundle", LiveBundle());
}

TEST_F(StagedMoves, RefusedArguments) {
  Live();
  Stage();
  // A name needs a stem and the .bundle extension, and it must not contain a path. The last two
  // would otherwise lead out of the level folder or below it.
  for (const OLECHAR* name : {u"", u"R0000C0000.bundlx", u".bundle", u"../L03/R0000C0000.bundle", u"x/R0000C0000.bundle"}) {
    SCOPED_TRACE(String(name).ToUtf8());
    EXPECT_EQ(E_INVALIDARG, Move(false, name));
  }
  // With two levels the valid indexes are 0 and 1, so 2 is the first one past the end.
  cooker->M().m_tileLevel = 2;
  EXPECT_EQ(E_INVALIDARG, Move());
  cooker->M().m_tileLevel = -1;
  EXPECT_EQ(E_INVALIDARG, Move());
  // A valid index again, so that the next failure can only come from the missing layer folder.
  // That one is E_FAIL, not E_INVALIDARG.
  cooker->M().m_tileLevel = 1;
  cooker->M().m_currentLayerFolder = nullptr;
  EXPECT_EQ(E_FAIL, Move());
  EXPECT_EQ("old bundle", LiveBundle());
  EXPECT_TRUE(Staged());
}

TEST_F(StagedMoves, MissingStagedFilesTouchNothingLive) {
  EXPECT_EQ(E_FAIL, Move());
  EXPECT_FALSE(dir.Has("cache/_alllayers/L03"));  // not even the live level folder is made
  Live();
  // The first pass stages a bundle without its index, the second an index without its bundle.
  // Either way the check comes before any live file is touched.
  for (bool index : {false, true}) {
    SCOPED_TRACE(index);
    File::DeleteDirectory(dir.Path("staging/L03").c_str());
    File::CreateDirectories(dir.Path("staging/L03").c_str());
    if (index) dir.Write("staging/L03/R0000C0000.bundlx", "new index");  // an index without its bundle
    if (!index) Stage(false);                                            // a bundle without its index
    platform::ScopedLogCapture log;
    CountedSleeps sleeps;
    EXPECT_EQ(E_FAIL, Move());
    EXPECT_EQ("old bundle", LiveBundle());
    EXPECT_EQ("old index", LiveIndex());
    // A missing staged file is not retried, since waiting would not bring it; there is one log
    // record and no sleep.
    EXPECT_TRUE(sleeps.sleeps.empty());
    ASSERT_EQ(1u, log.Records().size());
    EXPECT_EQ(u"Bundle file specified at location " + StagedPath("bundle").str() + u" does not exist!!!\n",
              log.Records()[0].text.str());
  }
}

TEST_F(StagedMoves, LiveBundleHeldByAReader) {
  Live();
  Stage();
  // The reader shares the file for reading only, so the copy over it is refused for as long as
  // this handle is open.
  HANDLE reader = CreateFileW(LivePath("bundle").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  platform::ScopedLogCapture log;
  CountedSleeps sleeps;
  EXPECT_EQ(E_FAIL, Move());
  CloseHandle(reader);
  // Five attempts, each followed by a sleep of 500 ms, the last one included.
  EXPECT_EQ(std::vector<DWORD>(5, 500), sleeps.sleeps);
  ASSERT_EQ(5u, log.Records().size());
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(std::u16string::npos, log.Records()[i].text.str().find(u"CopyFile(sourcePath: "));
    // Attempts are numbered from 0, so the records run from 0 to 4. The comma after the number
    // keeps the match exact.
    EXPECT_NE(std::u16string::npos, log.Records()[i].text.str().find(u"for attempt: " + String::Format(u"%d", i).str() + u","));
  }
  // Nothing was replaced, so the live pair stays whole even without keep.
  EXPECT_EQ("old bundle", LiveBundle());
  EXPECT_EQ("old index", LiveIndex());
  EXPECT_TRUE(Staged());
}

// One injected failure and the state expected after the move.
struct FailureCase {
  const char* name;
  FileOp op;
  bool staged;       // the failing path is the staged file, else the live one
  const char* ext;
  // 1 makes only the first attempt fail, so the move recovers. 9 outlasts the five attempts, so it
  // fails for good.
  int times;
  bool keep;
  HRESULT hr;
  // Also the number of log records, since each failed attempt logs once and sleeps once.
  size_t sleeps;
  const char* bundle;  // live contents afterwards ("" for gone)
  const char* index;
  bool stagedLeft;
  bool v2 = false;  // compact V2: no index is staged or replaced
};

// The rows show the order of steps: copy the bundle, the index and the marker, then delete the
// staged bundle before the staged index. In "index copy always" the bundle is already replaced
// when the index fails five times, so both live files are removed, while keep leaves the new
// bundle alone. In "staged index delete always" the live pair is complete and the staged bundle
// already gone, yet the result is E_FAIL.
TEST_F(StagedMoves, FailuresAtEachStep) {
  const FailureCase cases[] = {
      {"bundle copy once", FileOp::Copy, false, "bundle", 1, false, S_OK, 1, "new bundle", "new index", false},
      {"bundle copy always", FileOp::Copy, false, "bundle", 9, false, E_FAIL, 5, "old bundle", "old index", true},
      {"index copy once", FileOp::Copy, false, "bundlx", 1, false, S_OK, 1, "new bundle", "new index", false},
      // A new bundle beside the old index is never served...
      {"index copy always", FileOp::Copy, false, "bundlx", 9, false, E_FAIL, 5, "", "", true},
      // ...and one the caller keeps stays without the old index, which would read wrong tiles from it.
      {"index copy always, keep", FileOp::Copy, false, "bundlx", 9, true, E_FAIL, 5, "new bundle", "", true},
      {"marker copy always", FileOp::Copy, false, "bundle.done", 9, false, E_FAIL, 5, "new bundle", "new index", true},
      {"staged delete once", FileOp::Delete, true, "bundle", 1, false, S_OK, 1, "new bundle", "new index", false},
      {"staged delete always", FileOp::Delete, true, "bundle", 9, false, E_FAIL, 5, "new bundle", "new index", true},
      {"staged index delete always", FileOp::Delete, true, "bundlx", 9, false, E_FAIL, 5, "new bundle", "new index", false},
      {"staged marker delete once", FileOp::Delete, true, "bundle.done", 1, false, S_OK, 1, "new bundle", "new index", false},
      // Without an index a bundle that was never replaced has nothing to mismatch.
      {"v2 bundle copy always", FileOp::Copy, false, "bundle", 9, false, E_FAIL, 5, "old bundle", "old index", true, true},
      {"v2 marker copy always", FileOp::Copy, false, "bundle.done", 9, false, E_FAIL, 5, "new bundle", "old index", true, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    cooker->M().m_storageFormat = c.v2 ? kovoMapCacheStorageModeCompactV2 : kovoMapCacheStorageModeCompact;
    // Clears what the previous case left, such as a live marker or a bundle without its index,
    // before Live writes the old pair again.
    File::DeleteDirectory(dir.Path("cache/_alllayers/L03").c_str());
    Live();
    Stage();
    platform::ScopedLogCapture log;
    CountedSleeps sleeps;
    {
      const String path = c.staged ? StagedPath(c.ext) : LivePath(c.ext);
      // The failure is tied to one path and one operation, so the other steps of the move run
      // normally. It ends with the block, before the results are read.
      platform::ScopedFileFailure fail(c.op, path.c_str(), c.times, ERROR_SHARING_VIOLATION);
      EXPECT_EQ(c.hr, Move(c.keep));
    }
    EXPECT_EQ(c.sleeps, sleeps.sleeps.size());
    EXPECT_EQ(c.sleeps, log.Records().size());
    EXPECT_EQ(c.bundle, LiveBundle());
    EXPECT_EQ(c.index, LiveIndex());
    EXPECT_EQ(c.stagedLeft, Staged());
    // Whatever happened, a whole bundle is somewhere: live with its index, or still staged.
    EXPECT_TRUE((LiveBundle() == "new bundle" && LiveIndex() == "new index") ||
                (LiveBundle() == "old bundle" && LiveIndex() == "old index") || Staged());
    // A failed case leaves staged files behind. The folder is emptied and made again, since Stage
    // has no step that creates it.
    File::DeleteDirectory(dir.Path("staging/L03").c_str());
    File::CreateDirectories(dir.Path("staging/L03").c_str());
  }
}

}  // namespace
