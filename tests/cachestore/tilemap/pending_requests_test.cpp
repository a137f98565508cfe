// The pending-request map under the missing-tile map: its keys' order, entry lifetimes on every
// path, and the batched erases that the skip list needs.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cachestore/ServiceTileMapPending.h"

namespace {

using CacheUtils::PendingRequestMap;
using CacheUtils::PendingTurn;

HashedBString Key(const std::string& text) { return HashedBString(BString(String::FromUtf8(text))); }

// Which of two different texts orders first depends on their hashes, so the test asks only that
// exactly one of a < b and b < a holds.
TEST(HashedBStringKeys, OrderNullTextsFirstAndCompareTextsOnlyWhenHashesMeet) {
  HashedBString none, a = Key("http://h/t/1/0/0/8/8/"), b = Key("http://h/t/1/0/8/8/8/");
  EXPECT_FALSE(none);
  EXPECT_TRUE(a);
  EXPECT_TRUE(none < a && none < b) << "a null text orders first, without reading it";
  EXPECT_FALSE(none < HashedBString());
  EXPECT_EQ(none, HashedBString());
  EXPECT_EQ(a, Key("http://h/t/1/0/0/8/8/"));
  EXPECT_NE(a, b);
  EXPECT_TRUE((a < b) != (b < a));
  EXPECT_TRUE(a <= a && a >= a && !(a < a) && !(a > a));

  HashedBString copy = a, moved = std::move(copy);
  EXPECT_EQ(moved, a);
  EXPECT_EQ(static_cast<const BString&>(copy).Get(), nullptr) << "a move leaves the source without text";
  HashedBString& same = moved;
  moved = std::move(same);
  EXPECT_EQ(moved, a) << "a move onto itself keeps the text";
}

TEST(PendingRequestTurns, TheInserterRemovesItsEntryOnEveryPathWhileFollowersKeepTheirs) {
  PendingRequestMap map;
  const HashedBString url = Key("http://h/t/2/0/0/8/8/");
  std::shared_ptr<CacheUtils::ServiceTileMapHelper::PendingRequest> kept;
  // The turn lives inside the try block, so the throw destroys it during unwinding, before the
  // handler and the size check below run.
  try {
    PendingTurn first(map, url);
    ASSERT_TRUE(first.Inserted());
    first.Entry().failed = true;
    // Unlocking lets waiting followers go on but leaves the entry in the map, which is why the
    // lookup on the next line still finds it.
    first.Unlock();
    auto follower = map.InsertOrFind(url, [] { return std::make_shared<CacheUtils::ServiceTileMapHelper::PendingRequest>(); });
    EXPECT_FALSE(follower.inserted);
    EXPECT_TRUE(follower->failed) << "a follower finds the first call's entry";
    // This shared pointer holds the entry past the turn's end, so that its flag and its lock can
    // still be read after the map has dropped it.
    kept = follower.entry;
    throw std::runtime_error("reply parser failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(map.Size(), 0u) << "the entry went with the exception";
  EXPECT_TRUE(kept->failed) << "a follower's entry outlives its removal";
  EXPECT_TRUE(kept->lock.try_lock()) << "and the inserter's lock was released";
  // A successful try_lock takes the lock, so it is given back here.
  kept->lock.unlock();

  PendingTurn later(map, url);
  EXPECT_TRUE(later.Inserted()) << "a later call makes a new entry";
  EXPECT_FALSE(later.Entry().failed);
}

TEST(PendingRequestTurns, EmptiedNodesAreErasedInBatchesAndLiveEntriesStay) {
  PendingRequestMap map;
  PendingTurn held(map, Key("held"));
  // More windows than the shards keep emptied nodes for.
  for (int i = 0; i < 100000; ++i) PendingTurn turn(map, Key("window " + std::to_string(i)));
  EXPECT_EQ(map.Size(), 1u);
  // Without any erasing there would be 100000 window nodes and the held one, 100001 in all, so a
  // smaller count proves that nodes were removed. Size() can't show this, as it leaves the emptied
  // nodes out.
  EXPECT_LT(map.Nodes(), 100001u) << "sweeps erased emptied nodes";
  auto found = map.InsertOrFind(Key("held"), [] { return std::make_shared<CacheUtils::ServiceTileMapHelper::PendingRequest>(); });
  EXPECT_FALSE(found.inserted) << "a sweep keeps the entries in use";
  // The same address means that the first entry itself was found, not an equal one made anew after
  // a sweep.
  EXPECT_EQ(found.entry.get(), &held.Entry());
}

}  // namespace
