// The update lock between processes: a holder in another process, and one that was killed.
#include <gtest/gtest.h>

#include "cachestore/bundles/support/BundleFixture.h"
#include "cachestore/bundles/support/Child.h"

using bundletest::Child;
using bundletest::HelperPath;
using CacheUtils::TilesTable;
using tessiktest::TempFolder;
using storetest::WriteAll;

namespace {

// The helper takes the column before the row, as AcquireUpdateLock does: 256 is 0x100 and 128 is
// 0x80, hence R0080C0100. Child cannot be copied; the returned temporary is built straight in the
// caller's variable.
Child LockIn(const TempFolder& dir) {
  return Child({HelperPath("bundle_writer"), "lock", dir.Utf8(), "256", "128"});
}

// Waiting for "locked" makes sure the other process holds the lock before this one asks.
TEST(CrossProcessLock, HeldElsewhereIsSkippedThenFree) {
  TempFolder dir;
  WriteAll(dir.Utf8("R0080C0100.bundle"), {});  // keeps the folder when the lock goes
  Child holder = LockIn(dir);
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.ReadLine(), "locked");
  TilesTable t;
  EXPECT_TRUE(t.LockExists(dir.Path().c_str(), 256, 128));
  EXPECT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, 256, 128), E_FAIL);
  // Marking as done needs no lock, so it works while another process holds one. The later acquire
  // removes this marker.
  EXPECT_TRUE(t.MarkAsDone(dir.Path().c_str(), 256, 128));
  holder.WriteLine("quit");
  EXPECT_EQ(holder.ReadLine(), "released");
  holder.Wait();
  EXPECT_FALSE(t.LockExists(dir.Path().c_str(), 256, 128));
  EXPECT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, 256, 128), S_OK);
  EXPECT_FALSE(dir.Has("R0080C0100.bundle.done"));
}

// The kill gives the helper no chance to delete its lock file. The file alone must not block a new
// holder.
TEST(CrossProcessLock, KilledHolderLeavesAStaleLock) {
  TempFolder dir;
  Child holder = LockIn(dir);
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.ReadLine(), "locked");
  holder.Kill();
  EXPECT_TRUE(dir.Has("R0080C0100.bundle.lock"));
  TilesTable t;
  EXPECT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, 256, 128), S_OK);
}

// The refused helper must also leave our lock file in place when it ends.
TEST(CrossProcessLock, OurLockRefusesTheOtherProcess) {
  TempFolder dir;
  TilesTable t;
  ASSERT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, 256, 128), S_OK);
  Child other = LockIn(dir);
  ASSERT_TRUE(other.Started());
  EXPECT_EQ(other.ReadLine(), "failed");
  other.WriteLine("quit");
  other.Wait();
  EXPECT_TRUE(dir.Has("R0080C0100.bundle.lock"));
}

}  // namespace

// Two writers take turns on one bundle, each holding the update lock while it writes: holding the
// lock is enough to open the bundle for writing, every time.
TEST(CrossProcessLock, WritersTakingTurnsAreNeverRefused) {
  for (const bundletest::BundleCase& c : {bundletest::BundleCase{true, "inline"}, bundletest::BundleCase{false, "legacy"}}) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    {
      TilesTable t;
      bundletest::MakeBundle(t, dir.Path(), c.inlineKind);
      ASSERT_EQ(t.Close(), S_OK);
    }
    Child a({HelperPath("bundle_writer"), "turns", dir.Utf8(), c.name, "150", "0"});
    Child b({HelperPath("bundle_writer"), "turns", dir.Utf8(), c.name, "150", "1"});
    ASSERT_TRUE(a.Started() && b.Started());
    ASSERT_EQ(a.ReadLine(), "ready");
    ASSERT_EQ(b.ReadLine(), "ready");
    // Both writers have opened up and wait for "go", so their turns overlap instead of one
    // finishing before the other starts.
    a.WriteLine("go");
    b.WriteLine("go");
    EXPECT_EQ(a.ReadLine(), "refused 0 failed 0");
    EXPECT_EQ(b.ReadLine(), "refused 0 failed 0");
    // Wait returns the raw waitpid status; 0 means a normal exit with code 0, not a signal.
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    TilesTable t;
    bundletest::OpenBundle(t, dir.Path(), c.inlineKind);
    // Counting through a fresh table shows what reached the files once both writers were gone.
    EXPECT_EQ(t.GetValidTileCount(nullptr), 2u);
  }
}
