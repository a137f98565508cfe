// Tile deletion in exploded caches: whole supertiles, counters, update modes, the extent's
// half-pixel edge, bad input, levels, the sharing log entry, cancel and resume, supertiles held
// by another process, shape areas; Clear and ClearAll.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "cooker/deletion/support/DeletionCache.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/publishkit/ServiceUtilities.h"
#include "platform/win/FileApi.h"
#include "support/HelperProcess.h"

using deletiontest::DeletionCache;
using deletiontest::PolygonOf;

namespace {

// Deletes tiles that are single files and checks which files remain, what the counters say and
// what the run answers; the last tests clear whole layer folders. The fixture is itself the cache,
// so a test writes tiles, calls Delete and looks at the same folder. Work goes by supertile, 16
// tiles a side by default: an area inside one tile empties the whole supertile around it. The
// cooker outlives each call, and a tile position left in it decides where the next Delete begins,
// so tests that depend on it set it first.
class ExplodedDeletion : public ::testing::Test, public DeletionCache {
 protected:
  ExplodedDeletion() : DeletionCache(kovoMapCacheStorageModeExploded) {}
};

// Hands out a tracker that is already cancelled, so a run stops at its first look at it. EXPECT is
// used because a fatal ASSERT cannot stand in a function that returns a value.
ComPtr<ITrackCancel> CancelledTracker() {
  ComPtr<ITrackCancel> t;
  EXPECT_EQ(S_OK, CreateObject(CLSID_CancelTracker, &t));
  t->Cancel();
  return t;
}

// Antialiasing halves the side of a supertile from 16 tiles to 8. Tile (3, 5) lies in the first
// supertile either way, so only the side changes what is deleted.
TEST_F(ExplodedDeletion, OneTileEnvelopeDeletesItsWholeSupertile) {
  struct Case {
    VARIANT_BOOL antialiasing;
    LONG side;
  } cases[] = {{0, 16}, {VARIANT_TRUE, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    cooker->M().m_antialiasing = c.antialiasing;
    PutTiles(0, 0, 0, 16, 16);  // the supertile and one row and column of its neighbours
    ASSERT_EQ(S_OK, Delete(Tiles(3, 5, 3, 5), kovoMapCacheUpdateRecreateAllTiles));
    EXPECT_EQ(-c.side * c.side, Count());
    // Of 17 * 17 = 289 files, 256 go at side 16 and leave 33; at side 8, 64 go and leave 225.
    EXPECT_EQ(17 * 17 - c.side * c.side, TileFiles(0));
    EXPECT_FALSE(HasTile(0, c.side - 1, c.side - 1));
    EXPECT_TRUE(HasTile(0, c.side, 0));
    EXPECT_TRUE(HasTile(0, 0, c.side));
    EXPECT_EQ(0, LockFiles());
  }
}

// Modes 1 and 2 act alike on tile files. Mode 0 removes only files of zero bytes: sizes 100, 0,
// 50, 0 give a count of -2, a byte change of 0 and two files left.
TEST_F(ExplodedDeletion, CountersByMode) {
  struct Case {
    kovoMapCacheUpdateMode mode;
    std::vector<LONG> sizes;
    LONG count;
    double bytes;
    int left;
  } cases[] = {
      {kovoMapCacheUpdateRecreateAllTiles, {100, 200, 50}, -3, -350, 0},
      {kovoMapCacheUpdateDeleteTiles, {100, 200, 50}, -3, -350, 0},
      {kovoMapCacheUpdateRecreateEmptyTiles, {100, 0, 50, 0}, -2, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // The tiles fill row 2 from column 0 on. The area names only tile (2, 0) and reaches the
    // others because they share its supertile.
    for (size_t i = 0; i < c.sizes.size(); ++i) PutTile(0, 2, static_cast<LONG>(i), c.sizes[i]);
    ASSERT_EQ(S_OK, Delete(Tiles(2, 0, 2, 0), c.mode));
    EXPECT_EQ(c.count, Count());
    EXPECT_EQ(c.bytes, Bytes());
    EXPECT_EQ(c.left, TileFiles(0));
    std::filesystem::remove_all(LevelFolder(0));
  }
}

// The tile that fails stands between two that can go, so losing both neighbours proves that the
// walk went on. Its 200 bytes are not counted: -2 tiles and -(100 + 50) = -150 bytes.
TEST_F(ExplodedDeletion, ATileThatCannotBeDeletedIsTheResultAndTheWalkGoesOn) {
  // What stands at the middle tile's path, and what the run answers for it.
  enum Blocker { kInjected, kHandleDenyingDelete, kFolder };
  struct Case {
    Blocker blocker;
    HRESULT result;
  } cases[] = {
      {kInjected, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {kHandleDenyingDelete, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
      {kFolder, S_OK},  // not a tile: skipped, no failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.blocker));
    // The failing cases leave their middle tile behind, and a file at that path would keep the
    // folder case from creating its directory.
    std::filesystem::remove_all(LevelFolder(0));
    PutTile(0, 0, 0, 100);
    PutTile(0, 0, 2, 50);
    const String middle = String::FromUtf8(TilePath(0, 0, 1));
    // Starts with a code that no case expects, so a branch that failed to set it could not pass.
    HRESULT hr = E_UNEXPECTED;
    if (c.blocker == kFolder) {
      ASSERT_TRUE(CreateDirectoryW(middle.c_str(), nullptr));
      hr = Delete(Tiles(0, 0, 0, 0), kovoMapCacheUpdateRecreateAllTiles);
      EXPECT_TRUE(std::filesystem::is_directory(TilePath(0, 0, 1)));
    } else {
      PutTile(0, 0, 1, 200);
      if (c.blocker == kInjected) {
        platform::ScopedFileFailure fail(platform::FileOp::Delete, middle.c_str(), 1, ERROR_ACCESS_DENIED);
        hr = Delete(Tiles(0, 0, 0, 0), kovoMapCacheUpdateRecreateAllTiles);
      } else {
        // The handle shares reading but not deletion, so Windows itself refuses the delete with a
        // sharing violation. It is closed only after the run.
        HANDLE held = CreateFileW(middle.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        hr = Delete(Tiles(0, 0, 0, 0), kovoMapCacheUpdateRecreateAllTiles);
        CloseHandle(held);
      }
      EXPECT_TRUE(HasTile(0, 0, 1));
    }
    EXPECT_EQ(c.result, hr);
    EXPECT_EQ(-2, Count());
    EXPECT_EQ(-150, Bytes());
    EXPECT_FALSE(HasTile(0, 0, 0));
    EXPECT_FALSE(HasTile(0, 0, 2));
    EXPECT_EQ(0, LockFiles());
  }
}

TEST_F(ExplodedDeletion, ByteCountDoesNotWrapAt32Bits) {
  // A sparse file: its size counts, nothing is written.
  PutTile(0, 0, 0, 0);
  // 5,000,000,000 is above 2^32 = 4,294,967,296; a 32-bit size would wrap to 705,032,704. A double
  // holds the full value exactly, so the sum can be compared for equality.
  std::filesystem::resize_file(TilePath(0, 0, 0), 5'000'000'000ull);
  ASSERT_EQ(S_OK, Delete(Tiles(0, 0, 0, 0), kovoMapCacheUpdateRecreateAllTiles));
  EXPECT_EQ(-5'000'000'000.0, Bytes());
}

// The area asks for tiles up to (64, 64) in both cases, so the extent alone decides. An overhang
// of 0.4 pixels is too small to bring in column 64, while 0.6 is enough; row 64 checks the same
// rule on the other axis.
TEST_F(ExplodedDeletion, ExtentBoundsEveryDeletionByHalfAPixel) {
  // The extent ends 0.4 or 0.6 pixels into column 64 (and row 64).
  struct Case {
    double over;
    bool deleted;
  } cases[] = {{0.4, false}, {0.6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over);
    SetExtent(0, 64 * 256 + c.over);
    PutTile(0, 0, 64);
    PutTile(0, 64, 0);
    ASSERT_EQ(S_OK, Delete(Tiles(0, 0, 64, 64), kovoMapCacheUpdateRecreateAllTiles));
    EXPECT_EQ(!c.deleted, HasTile(0, 0, 64));
    EXPECT_EQ(!c.deleted, HasTile(0, 64, 0));
  }
}

TEST_F(ExplodedDeletion, WorldSizedAreaDeletesWhatLiesInTheExtent) {
  PutTile(0, 63, 63);
  PutTile(0, 64, 64);  // beyond the extent
  // Divided into tiles, 1e30 is far beyond the range of a LONG index, so this passes only if the
  // area is bounded by the extent before it becomes rows and columns.
  ASSERT_EQ(S_OK, Delete(cookertest::Box(-1e30, -1e30, 1e30, 1e30), kovoMapCacheUpdateRecreateAllTiles));
  EXPECT_FALSE(HasTile(0, 63, 63));
  EXPECT_TRUE(HasTile(0, 64, 64));
  EXPECT_EQ(-1, Count());
}

// Each case spoils one member of an otherwise good cooker. A new cache is built each time because
// the damage stays in it, and its tile must survive to show that checking comes before deleting.
TEST_F(ExplodedDeletion, BadInputIsRefusedBeforeAnythingGoes) {
  struct Case {
    const char* name;
    void (*spoil)(BasicMapCookerMembers&);
    HRESULT expected;
  } cases[] = {
      {"no extent", [](BasicMapCookerMembers& m) { m.m_extent = nullptr; }, E_PENDING},
      {"tile width 0", [](BasicMapCookerMembers& m) { m.m_tileWidth = 0; }, E_INVALIDARG},
      {"supertile below a tile", [](BasicMapCookerMembers& m) { m.m_supertileHeight = 200; }, E_INVALIDARG},
      {"antialiasing halves one tile",
       [](BasicMapCookerMembers& m) {
         // Halved for antialiasing, 256 becomes 128, which is less than the width of one tile.
         m.m_supertileWidth = 256;
         m.m_antialiasing = VARIANT_TRUE;
       },
       E_INVALIDARG},
      {"resolution 0", [](BasicMapCookerMembers& m) { m.m_resolutions[0] = 0; }, E_INVALIDARG},
      {"resolution NaN", [](BasicMapCookerMembers& m) { m.m_resolutions[0] = std::numeric_limits<double>::quiet_NaN(); }, E_INVALIDARG},
      {"negative resolution of a later level", [](BasicMapCookerMembers& m) { m.m_resolutions[1] = -1; },
       E_INVALIDARG},
      {"no current folder", [](BasicMapCookerMembers& m) { m.m_currentLayerFolder = nullptr; }, E_FAIL},
  };
  PutTile(0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeletionCache fresh(kovoMapCacheStorageModeExploded);
    fresh.PutTile(0, 0, 0);
    c.spoil(fresh.cooker->M());
    // Both levels are asked for, so the bad resolution of level 1 has to be found before the tile
    // of level 0 is deleted.
    EXPECT_EQ(c.expected, fresh.Delete(Tiles(0, 0, 0, 0), kovoMapCacheUpdateRecreateAllTiles, nullptr, {0, 1}));
    // The last case cleared the current folder, so it is set again before the tile is looked for.
    fresh.cooker->M().m_currentLayerFolder = fresh.cooker->M().m_layerCacheNames.elements[0]->c_str();
    EXPECT_TRUE(fresh.HasTile(0, 0, 0));
  }
  // Level 2 is past the levels of this cache and is refused, unlike -1, which is skipped.
  EXPECT_EQ(E_INVALIDARG, Delete(Tiles(0, 0, 0, 0), kovoMapCacheUpdateRecreateAllTiles, nullptr, {2, -1}));
  EXPECT_EQ(E_POINTER, cooker->DeleteTiles(nullptr, nullptr, kovoMapCacheUpdateRecreateAllTiles, nullptr));
  EXPECT_TRUE(HasTile(0, 0, 0));
}

TEST_F(ExplodedDeletion, LevelsSkippedAndTheSharingEntryWrittenOnce) {
  const std::string info = dir.Utf8("SharingInfo.json");
  std::ofstream(info) << R"({"jobId": 7, "jobGuid": "g-1", "serviceName": "Roads"})";
  SharingInfo sharing;
  ASSERT_EQ(S_OK, ServiceUtilities::InitializeSharingLogger(String::FromUtf8(info).c_str(),
                                                            cooker->M().m_sharingLogger, sharing));
  cooker->M().m_sharingPropsRead = true;
  cooker->M().m_isSubService = true;
  cooker->M().m_serviceName = u"Roads";
  SetLevels({2.0, 1.0, 0.5});
  PutTile(1, 0, 0);
  PutTile(2, 0, 0);
  // Capturing starts after the logger is set up, so the records come from the deletion alone.
  platform::ScopedLogCapture log;
  // Level 0 has no folder; -1 is skipped.
  ASSERT_EQ(S_OK, Delete(Tiles(0, 0, 0, 0, 1, 2), kovoMapCacheUpdateRecreateAllTiles, nullptr, {0, -1, 1}));
  // Level 1 is reached although level 0 has no folder and -1 stands between them. Level 2 is not
  // in the list, so its tile stays.
  EXPECT_FALSE(HasTile(1, 0, 0));
  EXPECT_TRUE(HasTile(2, 0, 0));
  int entries = 0;
  for (const ServerLogRecord& r : log.Records()) {
    if (r.code != 10106) continue;
    ++entries;
    EXPECT_EQ(u"BasicMapCooker::DeleteTiles()", r.source.str());
    EXPECT_EQ(u"Roads", r.text.str());
  }
  // Three levels were listed, but the entry belongs to the call and not to a level.
  EXPECT_EQ(1, entries);
  EXPECT_EQ(3, static_cast<int>(cooker->M().m_sharingLogger.GetCurrentProcessStatus()));
}

TEST_F(ExplodedDeletion, CancelKeepsThePositionAndTheNextCallResumesThere) {
  PutTiles(0, 16, 0, 16, 31);  // supertiles (16, 0) and (16, 16)
  // Row 16 holds 32 files in two supertiles. The cancel comes before either is emptied, so all the
  // files stay and the kept position is the supertile where the walk stood, (16, 0).
  ASSERT_EQ(S_FALSE, Delete(Tiles(16, 0, 16, 31), kovoMapCacheUpdateRecreateAllTiles, CancelledTracker().Get()));
  EXPECT_EQ(0, LockFiles());
  EXPECT_EQ(32, TileFiles(0));
  LONG level = -1, row = -1, column = -1;
  ASSERT_EQ(S_OK, cooker->QueryTilePosition(&level, &row, &column));
  EXPECT_EQ(16, row);
  EXPECT_EQ(0, column);

  // A kept position is resumed at its supertile, aligned when it is not.
  struct Case {
    // Column 21 lies inside the supertile that begins at 21 - 21 % 16 = 16, so both cases resume
    // at 16.
    LONG column;
  } cases[] = {{16}, {21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    PutTiles(0, 16, 0, 16, 31);
    cooker->PutTilePosition(0, 16, c.column);
    ASSERT_EQ(S_OK, Delete(Tiles(16, 0, 16, 31), kovoMapCacheUpdateRecreateAllTiles));
    EXPECT_TRUE(HasTile(0, 16, 15));
    EXPECT_FALSE(HasTile(0, 16, 16));
    // Columns 16 to 31 go, which is 16 files; columns before the resume point count as done and
    // stay. A finished run then sets the position back to 0.
    EXPECT_EQ(-16, Count());
    ASSERT_EQ(S_OK, cooker->QueryTilePosition(&level, &row, &column));
    EXPECT_EQ(0, row);
    EXPECT_EQ(0, column);
  }
}

TEST_F(ExplodedDeletion, SupertileHeldByAnotherCookerIsSkipped) {
  tessiktest::StartedHelper other("cooker_driver", {}, {}, true);
  std::string line;
  ASSERT_TRUE(other.Send("tiles " + dir.Utf8("cache") + "\n"));
  ASSERT_TRUE(other.ReadLine(&line));
  PutTiles(0, 0, 0, 0, 31);
  ASSERT_TRUE(other.Send("supertile 0 0 16\n"));
  ASSERT_TRUE(other.ReadLine(&line));
  // Searching backwards from index 0 makes this a test of how the line begins. It confirms that
  // the other process holds the supertile at column 16 before Delete runs.
  ASSERT_EQ(0u, line.rfind("supertile 1 ", 0)) << line;
  ASSERT_EQ(S_OK, Delete(Tiles(0, 0, 0, 31), kovoMapCacheUpdateRecreateAllTiles));
  EXPECT_FALSE(HasTile(0, 0, 0));
  for (LONG c = 16; c < 32; ++c) EXPECT_TRUE(HasTile(0, 0, c));
  // The held supertile is passed over and the run still answers S_OK, so only columns 0 to 15 are
  // counted.
  EXPECT_EQ(-16, Count());
  other.Send("exit\n");
  other.Wait();
}

TEST_F(ExplodedDeletion, ShapeAreaSkipsSupertilesItMissesOrOnlyTouches) {
  PutTiles(0, 0, 0, 0, 47);
  // Exactly supertile (0, 0): supertile (0, 16) shares its edge, (0, 32) lies apart.
  ASSERT_EQ(S_OK, Delete(PolygonOf(Tiles(0, 0, 15, 15, 0)).Get(), kovoMapCacheUpdateRecreateAllTiles));
  // Only row 0 has files, so the deleted supertile accounts for 16 tiles and not 256.
  EXPECT_EQ(-16, Count());
  EXPECT_FALSE(HasTile(0, 0, 15));
  EXPECT_TRUE(HasTile(0, 0, 16));
  EXPECT_TRUE(HasTile(0, 0, 32));
}

// Adds a second folder, registered for a layer, beside the default one. Each holds a file, so a
// test can tell which of the two a call cleared.
class ClearCache : public ExplodedDeletion {
 protected:
  void SetUp() override {
    layer = cookertest::NewLayer(u"Roads");
    CreateDirectoryW(dir.Path("cache/Roads").c_str(), nullptr);
    cooker->Register(dir.Path("cache/Roads").c_str(), layer.Get());
    PutTile(0, 0, 0);
    std::ofstream(dir.Utf8("cache/Roads/tile.png")) << "t";
  }
  ComPtr<ILayer> layer;
};

// Clearing one layer removes its folder and leaves the other alone; clearing without a layer
// empties both folders but keeps them.
TEST_F(ClearCache, WholeLayersAndTheirRefusals) {
  ASSERT_EQ(S_OK, cooker->Clear(layer.Get(), nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8("cache/Roads")));
  EXPECT_TRUE(HasTile(0, 0, 0));

  // The folder is made again without being registered again: the cooker still knows it, so the
  // next call empties it.
  CreateDirectoryW(dir.Path("cache/Roads").c_str(), nullptr);
  std::ofstream(dir.Utf8("cache/Roads/tile.png")) << "t";
  ASSERT_EQ(S_OK, cooker->Clear(nullptr, nullptr));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Utf8("cache/Roads")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Utf8("cache/_alllayers")));

  EXPECT_EQ(E_FAIL, cooker->Clear(nullptr, Tiles(0, 0, 0, 0).Get()));  // two folders, no layer
}

TEST_F(ClearCache, OnlyRealFoldersInsideTheCacheAreDeleted) {
  // A registered folder outside the cache folder, and one that is a link to a folder outside it.
  CreateDirectoryW(dir.Path("outside").c_str(), nullptr);
  std::ofstream(dir.Utf8("outside/keep.png")) << "k";
  std::filesystem::create_directory_symlink(dir.Utf8("outside"), dir.Utf8("cache/Linked"));
  cooker->Register(dir.Path("outside").c_str());
  cooker->Register(dir.Path("cache/Linked").c_str());
  // This path begins with the cache folder but resolves to a place outside it, so comparing the
  // text of the paths would not be enough to keep it.
  cooker->Register(dir.Path("cache/../outside").c_str());
  // The outside and linked folders are passed over without an error. That the Roads tile goes
  // shows that the pass did delete what lies inside the cache.
  ASSERT_EQ(S_OK, cooker->ClearAll());
  EXPECT_TRUE(std::filesystem::exists(dir.Utf8("outside/keep.png")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Utf8("cache/Linked")));
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8("cache/Roads/tile.png")));

  cooker->M().m_path = dir.Path("missing");
  // A cache folder that does not exist leaves nothing to clear, which is answered with S_FALSE and
  // not with a failure.
  EXPECT_EQ(S_FALSE, cooker->Clear(nullptr, nullptr));
}

}  // namespace
