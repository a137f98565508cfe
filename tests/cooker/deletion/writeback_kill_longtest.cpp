// A cooker killed at random moments while it writes a staged bundle back leaves the live bundle
// whole, with its old tiles or its new ones.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "cachestore/bundles/support/Child.h"
#include "cooker/deletion/support/DeletionCache.h"

using bundletest::Child;
using bundletest::HelperPath;
using deletiontest::DeletionCache;
using deletiontest::Tile;
namespace fs = std::filesystem;

namespace {

// Rows 0..7 of the bundle; the helper deletes rows 0..3.
std::vector<Tile> OldTiles() {
  std::vector<Tile> tiles;
  for (LONG r = 0; r < 8; ++r)
    for (LONG c = 0; c < 32; ++c) tiles.push_back({r, c, 1500 + r * 32 + c});
  return tiles;
}

// The tiles of the live bundle, opened as the next writer opens it (which finishes a commit
// that a kill interrupted); each must hold its own length.
int LiveTilesWhole(DeletionCache& cache) {
  CacheUtils::TilesTable t;
  t.SetInlineBundles(cache.V2());
  t.SetBoundingBox(0, 0, deletiontest::kPacket - 1, deletiontest::kPacket - 1);
  const String folder = String::FromUtf8(cache.LevelFolder(0));
  if (FAILED(t.Open(folder.c_str(), 0, 0, false, false))) return -1;
  int n = 0;
  for (const Tile& tile : OldTiles()) {
    LONG size = 0;
    t.QueryTileSize(tile.row, tile.column, &size);
    if (size == 0) continue;
    if (size != tile.bytes) return -2;
    ++n;
  }
  t.Close();
  return n;
}

TEST(WriteBackKill, LiveBundleKeepsItsOldOrItsNewTiles) {
  std::mt19937 random(std::random_device{}());
  for (auto storage : {kovoMapCacheStorageModeCompact, kovoMapCacheStorageModeCompactV2}) {
    DeletionCache cache(storage);
    const std::string kind = cache.V2() ? "inline" : "legacy";
    SCOPED_TRACE(kind);
    auto run = [&](std::chrono::microseconds killAfter, bool kill) {
      fs::remove_all(cache.LevelFolder(0));
      fs::remove_all(cache.dir.Utf8("staging"));
      cache.PutBundle(0, 0, 0, OldTiles());
      Child child({HelperPath("deletion_driver"), cache.dir.Utf8("cache/_alllayers"), cache.dir.Utf8("staging"), kind});
      EXPECT_TRUE(child.Started());
      EXPECT_EQ("ready", child.ReadLine());
      const auto start = std::chrono::steady_clock::now();
      if (kill) {
        std::this_thread::sleep_for(killAfter);
        child.Kill();
      } else {
        EXPECT_EQ("done 0x00000000", child.ReadLine());
        child.Wait();
      }
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };
    const auto whole = run({}, false);
    ASSERT_EQ(128, LiveTilesWhole(cache));
    int oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 60; ++round) {
      std::uniform_int_distribution<long> at(0, whole.count() * 3 / 2);
      run(std::chrono::microseconds(at(random)), true);
      const int tiles = LiveTilesWhole(cache);
      ASSERT_TRUE(tiles == 256 || tiles == 128) << "round " << round << ": " << tiles;
      (tiles == 256 ? oldSeen : newSeen)++;
    }
    // Where the kills landed: before the commit (old tiles) or after it (new).
    ::testing::Test::RecordProperty(kind + "_old", oldSeen);
    ::testing::Test::RecordProperty(kind + "_new", newSeen);
  }
}

}  // namespace
