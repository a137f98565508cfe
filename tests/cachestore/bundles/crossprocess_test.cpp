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

Child LockIn(const TempFolder& dir) {
  return Child({HelperPath("bundle_writer"), "lock", dir.Utf8(), "256", "128"});
}

TEST(CrossProcessLock, HeldElsewhereIsSkippedThenFree) {
  TempFolder dir;
  WriteAll(dir.Utf8("R0080C0100.bundle"), {});  // keeps the folder when the lock goes
  Child holder = LockIn(dir);
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.ReadLine(), "locked");
  TilesTable t;
  EXPECT_TRUE(t.LockExists(dir.Path().c_str(), 256, 128));
  EXPECT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, 256, 128), E_FAIL);
  EXPECT_TRUE(t.MarkAsDone(dir.Path().c_str(), 256, 128));
  holder.WriteLine("quit");
  EXPECT_EQ(holder.ReadLine(), "released");
  holder.Wait();
  EXPECT_FALSE(t.LockExists(dir.Path().c_str(), 256, 128));
  EXPECT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, 256, 128), S_OK);
  EXPECT_FALSE(dir.Has("R0080C0100.bundle.done"));
}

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
