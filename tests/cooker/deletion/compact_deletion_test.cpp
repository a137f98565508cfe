// Tile deletion in compact and compact V2 caches: modes with and without local staging, the
// packet checks, staged copies of earlier runs, copies that fail half way and runs that fail
// before their write-back, bundles held by another process, cancels inside a staged bundle, tiles
// that only touch the area; CleanUPState.
#include <gtest/gtest.h>

#include <fstream>

#include "cooker/deletion/support/DeletionCache.h"
#include "platform/model/array/Array.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/win/FileApi.h"
#include "support/HelperProcess.h"

using deletiontest::DeletionCache;
using deletiontest::PolygonOf;
using deletiontest::Tile;
namespace fs = std::filesystem;

namespace {

// Runs tile deletion on small bundle caches and compares the result code, the counters and the
// tiles left in the live and the staged copy, where -1 means that no bundle exists. The deletion
// tests build a new cache for each case, write its bundles, switch staging on where the case needs
// it, and only then call Delete, because the run acts on the files and settings it finds at that
// moment. Tests that loop over kStorages repeat their checks for both formats. The CleanUp fixture
// at the end drives CleanUPState over marker and lock files alone, and there the tile position
// kept in the cooker decides how much a call removes.
struct Storage {
  kovoMapCacheStorageFormat format;
  const char* name;
};
const Storage kStorages[] = {{kovoMapCacheStorageModeCompact, "compact"},
                             {kovoMapCacheStorageModeCompactV2, "compact V2"}};

// Three tiles of bundle R0000C0000 of level 0: two in the area of the tests, one apart.
const std::vector<Tile> kTiles = {{1, 1, 100}, {1, 2, 200}, {20, 20, 50}};

// Eight cases run on both formats, so sixteen separate caches. Marker, lock and index files are
// checked beside the tile counts, because a run could leave the right tiles and still leave files
// that disturb the next one.
TEST(CompactDeletion, ModesWithAndWithoutStaging) {
  struct Case {
    const char* name;
    bool staging;
    kovoMapCacheUpdateMode mode;
    bool wholeBundle;  // the area covers every tile, else tiles (1, 1) and (1, 2)
    // Both counters are changes, so deletions are negative: tiles (1, 1) and (1, 2) give -2 and
    // -(100 + 200) = -300, and the whole bundle adds the 50 bytes of (20, 20) for -3 and -350.
    LONG count;
    double bytes;
    int live;    // tiles of the live bundle afterwards, -1 for none
    int staged;  // tiles of the staged copy, -1 for none
  } cases[] = {
      {"mode 0 keeps every tile", false, kovoMapCacheUpdateRecreateEmptyTiles, true, 0, 0, 3, -1},
      {"mode 1 empties records", false, kovoMapCacheUpdateRecreateAllTiles, false, -2, -300, 1, -1},
      {"mode 1 keeps an emptied bundle", false, kovoMapCacheUpdateRecreateAllTiles, true, -3, -350, 0, -1},
      {"mode 2 compacts a bundle with tiles", false, kovoMapCacheUpdateDeleteTiles, false, -2, -300, 1, -1},
      {"mode 2 deletes an emptied bundle", false, kovoMapCacheUpdateDeleteTiles, true, -3, -350, -1, -1},
      {"staged mode 1 leaves the live bundle", true, kovoMapCacheUpdateRecreateAllTiles, false, -2, -300, 3, 1},
      {"staged mode 2 writes back", true, kovoMapCacheUpdateDeleteTiles, false, -2, -300, 1, -1},
      {"staged mode 2 deletes an emptied bundle", true, kovoMapCacheUpdateDeleteTiles, true, -3, -350, -1, -1},
  };
  for (const Storage& s : kStorages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(s.name) + ": " + c.name);
      DeletionCache cache(s.format);
      cache.PutBundle(0, 0, 0, kTiles);
      // The marker has to exist before the run, or its absence afterwards would prove nothing.
      std::ofstream(cache.BundlePath(0, 0, 0) + ".done") << "";
      if (c.staging) cache.StageLocally();
      auto area = c.wholeBundle ? DeletionCache::Tiles(0, 0, 31, 31) : DeletionCache::Tiles(1, 1, 1, 2);
      ASSERT_EQ(S_OK, cache.Delete(area.Get(), c.mode));
      EXPECT_EQ(c.count, cache.Count());
      EXPECT_EQ(c.bytes, cache.Bytes());
      EXPECT_EQ(c.live, cache.LiveTiles());
      EXPECT_EQ(c.staged, cache.StagedTiles());
      // Only the plain compact format is checked for an index file. The index must come and go
      // with its bundle: a live count of 0 still expects one, since an emptied bundle is a file,
      // while -1 expects none.
      if (!cache.V2()) {
        EXPECT_EQ(c.live >= 0, fs::exists(cache.IndexPath(0, 0, 0)));
        EXPECT_EQ(c.staged >= 0, fs::exists(cache.IndexPath(0, 0, 0, true)));
      }
      // The live marker goes with the bundle's lock, or with its write-back; a run on a staged
      // copy leaves it.
      const bool writtenBack = c.staging && c.mode == kovoMapCacheUpdateDeleteTiles;
      // True for staged mode 1 alone. Even mode 0, which keeps all three tiles, loses the marker
      // when it runs without staging, because it locks the live bundle.
      EXPECT_EQ(c.staging && !writtenBack, fs::exists(cache.BundlePath(0, 0, 0) + ".done"));
      if (writtenBack) {
        EXPECT_FALSE(fs::exists(cache.LevelFolder(0, true)));
      }
      EXPECT_FALSE(fs::exists(cache.BundlePath(0, 0, 0) + ".lock"));
    }
  }
}

// The fifth argument 0 puts the box exactly on the tile edges, so a neighbour shares a border with
// the area but no surface. Mode 1 is used because it keeps the bundle, which leaves the surviving
// tiles countable.
TEST(CompactDeletion, TilesThatOnlyTouchTheAreaStay) {
  for (const Storage& s : kStorages) {
    SCOPED_TRACE(s.name);
    DeletionCache cache(s.format);
    cache.PutBundle(0, 0, 0, {{4, 4, 10}, {4, 5, 10}, {5, 4, 10}, {3, 3, 10}});
    // Exactly tile (4, 4): its neighbours share an edge or a corner with it.
    ASSERT_EQ(S_OK, cache.Delete(DeletionCache::Tiles(4, 4, 4, 4, 0).Get(), kovoMapCacheUpdateRecreateAllTiles));
    EXPECT_EQ(-1, cache.Count());
    EXPECT_EQ(3, cache.LiveTiles());
    // A shape area: the same tile as a polygon.
    ASSERT_EQ(S_OK, cache.Delete(PolygonOf(DeletionCache::Tiles(4, 5, 4, 5, 0)).Get(),
                                 kovoMapCacheUpdateRecreateAllTiles));
    // Again -1 and not -2: the counter covers one run and does not add up over two calls on the
    // same cooker.
    EXPECT_EQ(-1, cache.Count());
    EXPECT_EQ(2, cache.LiveTiles());
  }
  // Exactly supertile (0, 0): the supertiles beside it only touch the area, so do their tiles.
  for (const Storage& s : kStorages) {
    SCOPED_TRACE(s.name);
    DeletionCache cache(s.format);
    // Tiles (0, 0) and (15, 15) are opposite corners of the supertile and go. The other three lie
    // just past its last row, its last column or both, so five tiles less two leaves three.
    cache.PutBundle(0, 0, 0, {{0, 0, 10}, {15, 15, 10}, {15, 16, 10}, {16, 15, 10}, {16, 16, 10}});
    ASSERT_EQ(S_OK, cache.Delete(DeletionCache::Tiles(0, 0, 15, 15, 0).Get(), kovoMapCacheUpdateRecreateAllTiles));
    EXPECT_EQ(-2, cache.Count());
    EXPECT_EQ(3, cache.LiveTiles());
  }
}

// A supertile is 16 tiles wide, so a packet of 8 is half of one and 24 is one and a half. The area
// and mode would delete the whole bundle if the run got as far as opening it.
TEST(CompactDeletion, PacketsOfPartSupertilesAreRefusedBeforeAnyBundle) {
  for (LONG packet : {8, 24}) {
    SCOPED_TRACE(packet);
    DeletionCache cache(kovoMapCacheStorageModeCompact);
    cache.PutBundle(0, 0, 0, kTiles);
    cache.cooker->M().m_packetSize = packet;
    // The write time also reveals a bundle that was rewritten with the same three tiles, which the
    // tile count would miss.
    const auto before = fs::last_write_time(cache.BundlePath(0, 0, 0));
    EXPECT_EQ(E_FAIL, cache.Delete(DeletionCache::Tiles(0, 0, 31, 31).Get(), kovoMapCacheUpdateDeleteTiles));
    EXPECT_EQ(before, fs::last_write_time(cache.BundlePath(0, 0, 0)));
    EXPECT_EQ(3, cache.LiveTiles());
    EXPECT_EQ(0, cache.Count());
  }
}

TEST(CompactDeletion, StagedCopyOfAnEarlierRunEndsTheRun) {
  for (const Storage& s : kStorages) {
    SCOPED_TRACE(s.name);
    DeletionCache cache(s.format);
    cache.PutBundle(0, 0, 0, kTiles);
    // The planted copy holds tile (7, 7), which the live bundle lacks, so it cannot pass for a
    // fresh copy of it. The run has to fail here, since going on would mean overwriting that copy
    // or writing it back over the live bundle.
    cache.PutBundle(0, 0, 0, {{7, 7, 5}}, cache.LevelFolder(0, true));
    cache.StageLocally();
    EXPECT_EQ(E_FAIL, cache.Delete(DeletionCache::Tiles(1, 1, 1, 2).Get(), kovoMapCacheUpdateDeleteTiles));
    EXPECT_EQ(3, cache.LiveTiles());
    EXPECT_EQ(1, cache.StagedTiles());  // the other run's copy is never touched
  }
}

TEST(CompactDeletion, StagingWithoutAStagingFolderIsRefused) {
  for (const Storage& s : kStorages) {
    SCOPED_TRACE(s.name);
    DeletionCache cache(s.format);
    cache.PutBundle(0, 0, 0, kTiles);
    // Turns staging on directly, without StageLocally, so the cooker has the mode but no folder to
    // stage into.
    cache.cooker->EnableLocalCaching(VARIANT_TRUE);
    const fs::path before = fs::current_path();
    // With an empty staging path the level folder would become the relative path L00. Moving the
    // process into the cache's own folder makes such a stray folder land where the last check
    // looks for it.
    fs::current_path(cache.dir.Utf8());
    const HRESULT hr = cache.Delete(DeletionCache::Tiles(1, 1, 1, 2).Get(), kovoMapCacheUpdateRecreateAllTiles);
    // The current folder belongs to the whole process, so it is put back before any check and
    // later tests do not start from this cache.
    fs::current_path(before);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(3, cache.LiveTiles());
    EXPECT_EQ(0, cache.Count());
    // Nothing is staged beside the process either.
    EXPECT_FALSE(fs::exists(cache.dir.Utf8("L00")));
  }
}

// Uses the plain compact format because there a staged bundle is two files, and the first can be
// in place when the second fails.
TEST(CompactDeletion, StagedCopyThatFailsHalfWayIsTakenBack) {
  DeletionCache cache(kovoMapCacheStorageModeCompact);
  cache.PutBundle(0, 0, 0, kTiles);
  cache.StageLocally();
  {
    // The index is staged, the bundle's copy fails.
    platform::ScopedFileFailure fail(platform::FileOp::Copy, String::FromUtf8(cache.BundlePath(0, 0, 0)).c_str(), 1,
                                     ERROR_DISK_FULL);
    EXPECT_EQ(E_FAIL, cache.Delete(DeletionCache::Tiles(1, 1, 1, 2).Get(), kovoMapCacheUpdateDeleteTiles));
  }
  // The staged index has to go too. A leftover would look like the copy of an earlier run, and
  // such a copy ends the next run with E_FAIL.
  EXPECT_FALSE(fs::exists(cache.IndexPath(0, 0, 0, true)));
  EXPECT_FALSE(fs::exists(cache.BundlePath(0, 0, 0, true)));
  EXPECT_EQ(3, cache.LiveTiles());
  // The injected failure ended with its scope, so the same call now runs through on the same cache
  // and leaves 3 - 2 = 1 tile.
  ASSERT_EQ(S_OK, cache.Delete(DeletionCache::Tiles(1, 1, 1, 2).Get(), kovoMapCacheUpdateDeleteTiles));
  EXPECT_EQ(1, cache.LiveTiles());
}

TEST(CompactDeletion, StagedCopyOfARunThatFailsBeforeItsWriteBackIsTakenBack) {
  struct {
    kovoMapCacheUpdateMode mode;
    // Mode 1 leaves its result staged beside the untouched live bundle, hence 3 and 1. Mode 2
    // writes it back and removes the staged copy, hence 1 and -1.
    int live, staged;  // tiles after the run that follows the failed one
  } const modes[] = {{kovoMapCacheUpdateRecreateAllTiles, 3, 1}, {kovoMapCacheUpdateDeleteTiles, 1, -1}};
  for (const Storage& s : kStorages) {
    for (const auto& m : modes) {
      SCOPED_TRACE(std::string(s.name) + ", mode " + std::to_string(m.mode));
      DeletionCache cache(s.format);
      cache.PutBundle(0, 0, 0, kTiles);
      cache.StageLocally();
      {
        // The staged copy's compaction cannot start: the live pair is not touched yet.
        const String compacted =
            CacheUtils::TilesTable::CompactedPath(String::FromUtf8(cache.BundlePath(0, 0, 0, true)));
        // Fails the creation of the file that the staged bundle is compacted into. The copy to
        // staging has succeeded by then, so there is something to take back.
        platform::ScopedFileFailure fail(platform::FileOp::Create, compacted.c_str(), 1, ERROR_DISK_FULL);
        EXPECT_EQ(E_FAIL, cache.Delete(DeletionCache::Tiles(1, 1, 1, 2).Get(), m.mode));
      }
      EXPECT_EQ(3, cache.LiveTiles());
      EXPECT_EQ(-1, cache.StagedTiles());
      // Nothing of the failed run stands in the way of the next.
      EXPECT_EQ(S_OK, cache.Delete(DeletionCache::Tiles(1, 1, 1, 2).Get(), m.mode));
      EXPECT_EQ(m.live, cache.LiveTiles());
      EXPECT_EQ(m.staged, cache.StagedTiles());
    }
  }
}

// Columns 0 to 63 cover two bundles of 32 columns each. A held bundle is passed over without
// failing the run, so the result is S_OK and the count of -1 comes from tile (1, 33) alone.
TEST(CompactDeletion, BundleHeldByAnotherWriterIsSkipped) {
  DeletionCache cache(kovoMapCacheStorageModeCompact);
  cache.PutBundle(0, 0, 0, kTiles);
  cache.PutBundle(0, 0, 32, {{1, 33, 10}});
  tessiktest::StartedHelper writer("bundle_writer", {"lock", cache.LevelFolder(0), "0", "0"}, {}, true);
  std::string line;
  // Waiting for the helper's answer guarantees that the lock is held before Delete starts; without
  // it the two processes would race.
  ASSERT_TRUE(writer.ReadLine(&line));
  ASSERT_EQ("locked", line);
  ASSERT_EQ(S_OK, cache.Delete(DeletionCache::Tiles(1, 0, 1, 63).Get(), kovoMapCacheUpdateDeleteTiles));
  EXPECT_EQ(3, cache.LiveTiles());
  EXPECT_EQ(-1, cache.LiveTiles(0, 0, 32));  // the other bundle was emptied and deleted
  EXPECT_EQ(-1, cache.Count());
  writer.Send("\n");
  writer.Wait();
}

TEST(CompactDeletion, CancelInsideAStagedBundleLeavesTheLiveOne) {
  for (const Storage& s : kStorages) {
    SCOPED_TRACE(s.name);
    DeletionCache cache(s.format);
    cache.PutBundle(0, 0, 0, kTiles);
    cache.StageLocally();
    ComPtr<ITrackCancel> tracker;
    ASSERT_EQ(S_OK, CreateObject(CLSID_CancelTracker, &tracker));
    // Cancelled before the run starts, so the first look at the tracker stops it and the outcome
    // does not depend on timing.
    tracker->Cancel();
    // S_FALSE is a success code, so the exact value is compared; SUCCEEDED could not tell a
    // cancelled run from a finished one.
    EXPECT_EQ(S_FALSE, cache.Delete(DeletionCache::Tiles(1, 1, 1, 2).Get(), kovoMapCacheUpdateDeleteTiles,
                                    tracker.Get()));
    EXPECT_EQ(3, cache.LiveTiles());
    EXPECT_FALSE(fs::exists(cache.dir.Utf8("staging")));
    EXPECT_FALSE(fs::exists(cache.BundlePath(0, 0, 0) + ".lock"));
  }
}

// A cache of five levels with a done marker in each and both lock files, but no bundle. The extent
// is 4096 units wide: 16 tiles at resolution 1 and one tile at resolution 16, so bundle (0, 0)
// covers it on every level.
class CleanUp : public ::testing::Test, public DeletionCache {
 protected:
  CleanUp() : DeletionCache(kovoMapCacheStorageModeCompact) {
    SetLevels({16, 8, 4, 2, 1});
    SetExtent(0, 16 * 256.0);
    for (LONG level = 0; level < 5; ++level) {
      fs::create_directories(LevelFolder(level));
      std::ofstream(Done(level)) << "";
    }
    std::ofstream(dir.Utf8("cache/_alllayers/lock")) << "";
    std::ofstream(dir.Utf8("cache/_alllayers/lockreleased")) << "";
  }
  std::string Done(LONG level) const { return BundlePath(level, 0, 0) + ".done"; }
  // True while either file is left, so a false answer proves that both are gone.
  bool Locks() const {
    return fs::exists(dir.Utf8("cache/_alllayers/lock")) || fs::exists(dir.Utf8("cache/_alllayers/lockreleased"));
  }
  // The index in the result is the level, so one comparison shows exactly which levels lost their
  // marker.
  std::vector<bool> Marked() const {
    std::vector<bool> out;
    for (LONG level = 0; level < 5; ++level) out.push_back(fs::exists(Done(level)));
    return out;
  }
  LONG TileLevel() {
    LONG level = 0, row = 0, column = 0;
    cooker->QueryTilePosition(&level, &row, &column);
    return level;
  }
};

TEST_F(CleanUp, ExplodedCachesKeepTheirLocks) {
  cooker->M().m_storageFormat = kovoMapCacheStorageModeExploded;
  EXPECT_EQ(S_OK, cooker->CleanUPState(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Locks());
}

TEST_F(CleanUp, AStoppedJobKeepsItsDoneMarkers) {
  // A kept row of 5 stands for a job that stopped part way. The locks still go, but the markers
  // stay for the job that resumes.
  cooker->PutTilePosition(0, 5, 0);
  EXPECT_EQ(S_OK, cooker->CleanUPState(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(Locks());
  EXPECT_EQ(std::vector<bool>(5, true), Marked());
}

TEST_F(CleanUp, LevelsAskedForAreVisitedOnceInOrder) {
  ComPtr<ILongArray> levels;
  ASSERT_EQ(S_OK, CreateObject(kLongArrayClass, &levels));
  // Level 3 is given twice, and 7 and -2 lie outside levels 0 to 4. None of this is an error: only
  // the markers of levels 1 and 3 disappear.
  for (LONG v : {3, 1, 3, 7, -2}) levels->Add(v);
  EXPECT_EQ(S_OK, cooker->CleanUPState(nullptr, nullptr, nullptr, levels.Get(), nullptr));
  EXPECT_FALSE(Locks());
  EXPECT_EQ((std::vector<bool>{true, false, true, false, true}), Marked());
  EXPECT_EQ(-1, TileLevel());
}

TEST_F(CleanUp, AllLevelsThenASecondCallRemovesOnlyTheLocks) {
  EXPECT_EQ(S_OK, cooker->CleanUPState(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::vector<bool>(5, false), Marked());
  // The full pass leaves level 4 as the kept position. The second call starts from there, so it
  // takes the locks and leaves the markers written again below.
  EXPECT_EQ(4, TileLevel());
  for (LONG level = 0; level < 5; ++level) std::ofstream(Done(level)) << "";
  std::ofstream(dir.Utf8("cache/_alllayers/lock")) << "";
  EXPECT_EQ(S_OK, cooker->CleanUPState(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(Locks());
  EXPECT_EQ(std::vector<bool>(5, true), Marked());
}

TEST_F(CleanUp, RefusalsAndAreas) {
  // A shape area apart from the only bundle of each level leaves its marker.
  auto apart = PolygonOf(cookertest::Box(1e6, 1e6, 2e6, 2e6));
  EXPECT_EQ(S_OK, cooker->CleanUPState(nullptr, nullptr, apart.Get(), nullptr, nullptr));
  EXPECT_EQ(std::vector<bool>(5, true), Marked());
  // The position is set back to the start before each call; one left by the previous call could
  // make this one stop at the locks and never reach the refusal.
  cooker->PutTilePosition(0, 0, 0);
  cooker->M().m_packetSize = 8;
  EXPECT_EQ(E_FAIL, cooker->CleanUPState(nullptr, nullptr, nullptr, nullptr, nullptr));
  cooker->PutTilePosition(0, 0, 0);
  cooker->M().m_extent = nullptr;
  // The packet size is still 8 here, yet the answer is E_PENDING: a missing extent is noticed
  // before a bad packet.
  EXPECT_EQ(E_PENDING, cooker->CleanUPState(nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
