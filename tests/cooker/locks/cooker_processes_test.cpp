// The lock files between processes: a cooker here and one in a helper process (cooker_driver)
// on one exploded cache.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cooker/support/TileCooker.h"
#include "platform/basekit/File.h"
#include "platform/drawkit/FileAttributes.h"
#include "platform/win/FileApi.h"
#include "platform/win/Sleep.h"
#include "support/HelperProcess.h"
#include "support/TempFolder.h"

using cookertest::ExplodedCooker;
using cookertest::TileCookerObject;
using tessiktest::StartedHelper;
using tessiktest::TempFolder;

namespace {

// A cooker in a helper process, on the same cache as the test's.
class OtherProcess {
 public:
  // The helper has to be told its cache with "tiles" before any lock command. The answer is read
  // here, so the first Ask of a test gets its own line.
  explicit OtherProcess(const TempFolder& dir) : helper_("cooker_driver", {}, {}, true) {
    EXPECT_EQ("tiles 0x00000000", Ask("tiles " + dir.Utf8("cache")));
  }
  // Sends one command and returns its answer line.
  std::string Ask(const std::string& command) {
    Send(command);
    return Answer();
  }
  // Commands are separated by newlines and each is answered by one line. Whoever uses Send alone
  // must also call Answer, or the next Ask reads the wrong line.
  void Send(const std::string& command) { EXPECT_TRUE(helper_.Send(command + "\n")); }
  std::string Answer() {
    std::string line;
    EXPECT_TRUE(helper_.ReadLine(&line));
    return line;
  }

 private:
  // Lives as long as this object. A test ends the block around an OtherProcess to have the process
  // killed while it still holds its locks.
  StartedHelper helper_;
};

class LocksBetweenProcesses : public ::testing::Test {
 protected:
  // Declared before the cooker, whose initializer uses it.
  TempFolder dir;
  ComPtr<TileCookerObject> cooker = ExplodedCooker(dir);
};

// rfind with position 0 can only match at the start, so it does not search the rest of the string.
// It serves answers in which more text follows the part that matters.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST_F(LocksBetweenProcesses, SupertileHeldByAnotherProcess) {
  OtherProcess other(dir);
  // The helper's command takes level, row, column, while AcquireSupertileLock takes column, row,
  // level. "3 26 47" and (47, 26, 3) are the same supertile.
  ASSERT_TRUE(StartsWith(other.Ask("supertile 3 26 47"), "supertile 1 "));
  EXPECT_FALSE(cooker->AcquireSupertileLock(47, 26, 3, false));
  ASSERT_TRUE(StartsWith(other.Ask("release"), "release "));
  EXPECT_TRUE(cooker->AcquireSupertileLock(47, 26, 3, false));
  // The same check the other way round: now this process holds the lock and the helper gets 0.
  EXPECT_TRUE(StartsWith(other.Ask("supertile 3 26 47"), "supertile 0 "));
}

TEST_F(LocksBetweenProcesses, LocksOfAKilledProcessAreStale) {
  {
    OtherProcess other(dir);
    ASSERT_EQ("lock 0x00000000", other.Ask("lock"));
    ASSERT_TRUE(StartsWith(other.Ask("supertile 3 26 47"), "supertile 1 "));
    ASSERT_EQ("golock 0x00000000 held", other.Ask("golock"));
    // Shows that the lock is in force while the helper lives, so the success after the block is
    // due to its death alone.
    EXPECT_FALSE(cooker->AcquireSupertileLock(47, 26, 3, false));
  }  // killed by its process id
  // The lock file is still there, but the system closed the dead process's handles, so the file
  // can be taken over.
  EXPECT_TRUE(cooker->AcquireSupertileLock(47, 26, 3, false));
  HANDLE lock = nullptr;
  ASSERT_EQ(S_OK, cooker->CreateUpdateLock(&lock));
  {
    platform::ScopedSleepRecorder sleeps;
    // No sleep is needed, because the killed writer no longer has "lock" open and this cooker is
    // the last one.
    EXPECT_EQ(S_OK, cooker->RemoveUpdateLock(lock));
    EXPECT_EQ(0u, sleeps.Count());
  }
  EXPECT_FALSE(dir.Has("cache/_alllayers/lock"));
  // A "lockreleased" left behind stays, and nobody holds the go lock.
  EXPECT_EQ(S_OK, cooker->CreateGoLock());
  // The go lock differs from the other two: the mere presence of its file keeps others out, so a
  // stale one is not taken over. The call still answers S_OK, and the null handle shows that this
  // cooker is not the holder.
  EXPECT_EQ(nullptr, static_cast<HANDLE>(cooker->M().m_goLock));
  EXPECT_TRUE(dir.Has("cache/_alllayers/lockreleased"));
}

TEST_F(LocksBetweenProcesses, UpdateLockWaitsForTheOtherProcess) {
  OtherProcess other(dir);
  ASSERT_EQ("lock 0x00000000", other.Ask("lock"));
  HANDLE lock = nullptr;
  ASSERT_EQ(S_OK, cooker->CreateUpdateLock(&lock));
  std::vector<DWORD> sleeps;
  // The callback captures locals by reference, so the previous sleeper has to be put back before
  // they go out of scope.
  platform::Sleeper previous = platform::SetSleeper([&](DWORD ms) {
    sleeps.push_back(ms);
    // The other writer leaves at the second sleep; it is the last, so it deletes "lock".
    if (sleeps.size() == 2) {
      EXPECT_TRUE(StartsWith(other.Ask("unlock"), "unlock 0x00000000 "));
    }
  });
  // The helper has already deleted "lock" by the time this wait goes on. Finding the file gone
  // counts as success.
  EXPECT_EQ(S_OK, cooker->RemoveUpdateLock(lock));
  platform::SetSleeper(previous);
  // The helper left during sleep 2, so there is no third one.
  EXPECT_EQ((std::vector<DWORD>{1000, 1000}), sleeps);
  EXPECT_FALSE(dir.Has("cache/_alllayers/lock"));
}

TEST_F(LocksBetweenProcesses, GoLockOfAnotherProcess) {
  OtherProcess other(dir);
  ASSERT_EQ("golock 0x00000000 held", other.Ask("golock"));
  EXPECT_EQ(S_OK, cooker->CreateGoLock());
  EXPECT_EQ(nullptr, static_cast<HANDLE>(cooker->M().m_goLock));
  // Without a handle this succeeds but leaves the other process's file alone; only the holder's
  // "gounlock" below removes it.
  EXPECT_EQ(S_OK, cooker->RemoveGoLock());
  EXPECT_TRUE(dir.Has("cache/_alllayers/lockreleased"));
  EXPECT_EQ("gounlock 0x00000000", other.Ask("gounlock"));
  EXPECT_FALSE(dir.Has("cache/_alllayers/lockreleased"));
}

TEST_F(LocksBetweenProcesses, TilesAndStagedMovesOfAnotherProcess) {
  // The tile's expiry and state are kept in file attributes, so on a file system without them the
  // test fails here with a clear reason.
  if (!WGX::FileAttributesSupported(dir.Path().c_str())) FAIL() << "no user extended attributes here";
  OtherProcess other(dir);
  EXPECT_EQ("put 0x00000000", other.Ask("put 3 26 47 from-the-other"));
  EXPECT_EQ("from-the-other", dir.Read("cache/_alllayers/L03/R0000001a/C0000002f.png"));
  // Fresh for a day: this cooker's write keeps it.
  cookertest::Bytes mine(std::string("mine"));
  // S_FALSE means that the write was not needed and the tile there was kept. The arguments after
  // the first are level, row and column, the same order as in the helper's "put".
  EXPECT_EQ(S_FALSE, cooker->PutTileData(nullptr, 3, 26, 47, mine.address(), 0, kovoTileStateNormal, nullptr));

  // A staged bundle moved by the other process while this one reads the live bundle.
  File::CreateDirectories(dir.Path("staging/L03").c_str());
  File::CreateDirectories(dir.Path("cache/_alllayers/L03").c_str());
  dir.Write("staging/L03/R0000C0000.bundle", "new bundle");
  dir.Write("staging/L03/R0000C0000.bundlx", "new index");
  dir.Write("staging/L03/R0000C0000.bundle.done", "");
  dir.Write("cache/_alllayers/L03/R0000C0000.bundle", "old bundle");
  dir.Write("cache/_alllayers/L03/R0000C0000.bundlx", "old index");
  // Sharing is for reading only, which makes the helper's copy over the live bundle fail across
  // processes just as it does within one.
  HANDLE reader = CreateFileW(dir.Path("cache/_alllayers/L03/R0000C0000.bundle").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  // 0x80004005 is E_FAIL. The live pair must be untouched afterwards, since the bundle copy is the
  // first step and never succeeded.
  EXPECT_EQ("move 0x80004005", other.Ask("move " + dir.Utf8("staging") + " R0000C0000.bundle 3"));
  EXPECT_EQ("old bundle", dir.Read("cache/_alllayers/L03/R0000C0000.bundle"));
  EXPECT_EQ("old index", dir.Read("cache/_alllayers/L03/R0000C0000.bundlx"));
  CloseHandle(reader);
  // Nothing is staged again in between: the failed move left its staged files in place, so the
  // same command works once the reader is gone.
  EXPECT_EQ("move 0x00000000", other.Ask("move " + dir.Utf8("staging") + " R0000C0000.bundle 3"));
  EXPECT_EQ("new bundle", dir.Read("cache/_alllayers/L03/R0000C0000.bundle"));
  EXPECT_EQ("new index", dir.Read("cache/_alllayers/L03/R0000C0000.bundlx"));
}

}  // namespace
