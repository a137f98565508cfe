// Update locks, done markers, renames with retries and compaction of bundles.
#include <gtest/gtest.h>

#include <filesystem>

#include "cachestore/bundles/support/BundleFixture.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/win/FileApi.h"
#include "platform/win/Sleep.h"

using namespace bundletest;
using CacheUtils::TilesTable;
using storetest::ReadAll;
using tessiktest::TempFolder;
using storetest::WriteAll;

namespace {

// ".lock" and ".done" of the bundle R0080C0100 (column 256, row 128).
constexpr LONG kCol = 256, kRow = 128;

// A lock file without a holder is stale and is taken over, while a held one refuses even a second
// table in the same process. Releasing deletes the file, after which the other table can have the
// lock.
TEST(UpdateLock, StaleLockAndDoneMarkerMakeWayForANewLock) {
  TempFolder dir;
  WriteAll(dir.Utf8("R0080C0100.bundle"), {});  // keeps the folder when the lock goes
  WriteAll(dir.Utf8("R0080C0100.bundle.lock"), {});
  WriteAll(dir.Utf8("R0080C0100.bundle.done"), {});
  TilesTable a;
  ASSERT_EQ(a.AcquireUpdateLock(dir.Path().c_str(), nullptr, kCol, kRow), S_OK);
  EXPECT_FALSE(dir.Has("R0080C0100.bundle.done"));
  EXPECT_TRUE(dir.Has("R0080C0100.bundle.lock"));
  TilesTable b;
  EXPECT_TRUE(b.LockExists(dir.Path().c_str(), kCol, kRow));
  EXPECT_EQ(b.AcquireUpdateLock(dir.Path().c_str(), nullptr, kCol, kRow), E_FAIL);
  // A held lock cannot be deleted under its holder.
  EXPECT_FALSE(DeleteFileW(dir.Path("R0080C0100.bundle.lock").c_str()));
  EXPECT_EQ(a.ReleaseUpdateLock(false), S_OK);
  EXPECT_FALSE(dir.Has("R0080C0100.bundle.lock"));
  EXPECT_FALSE(b.LockExists(dir.Path().c_str(), kCol, kRow));
  EXPECT_EQ(b.AcquireUpdateLock(dir.Path().c_str(), nullptr, kCol, kRow), S_OK);
}

// LockExists is more than a query: finding a lock file that nobody holds, it deletes the file and
// answers false.
TEST(UpdateLock, LockExistsRemovesAStaleLock) {
  TempFolder dir;
  TilesTable t;
  EXPECT_FALSE(t.LockExists(dir.Path().c_str(), kCol, kRow));
  WriteAll(dir.Utf8("R0080C0100.bundle.lock"), {});
  EXPECT_FALSE(t.LockExists(dir.Path().c_str(), kCol, kRow));
  EXPECT_FALSE(dir.Has("R0080C0100.bundle.lock"));
}

// MarkAsDone answers true only when it makes the marker, so the second call in a row gives false.
// Taking the update lock deletes the marker of that bundle alone.
TEST(UpdateLock, MarkerSequence) {
  // Each step of a writer's round on one bundle, with what lies in the folder after it.
  TempFolder dir;
  const String folder = dir.Path();
  TilesTable t;
  using Names = std::vector<std::string>;
  EXPECT_TRUE(t.MarkAsDone(folder.c_str(), kCol, kRow));
  EXPECT_FALSE(t.MarkAsDone(folder.c_str(), kCol, kRow));
  EXPECT_EQ(dir.Names(), Names{"R0080C0100.bundle.done"});
  ASSERT_EQ(t.AcquireUpdateLock(folder.c_str(), nullptr, kCol, kRow), S_OK);
  EXPECT_EQ(dir.Names(), Names{"R0080C0100.bundle.lock"});  // a bundle being rewritten is never done
  // Column 256 - 128 = 128 is 0x80, so this marker is R0080C0080.bundle.done. It outlasts the lock
  // on the neighbouring bundle.
  EXPECT_TRUE(t.MarkAsDone(folder.c_str(), kCol - 128, kRow));  // another bundle's marker
  EXPECT_EQ(t.Close(), S_OK);  // Close lets the lock go
  EXPECT_EQ(dir.Names(), (Names{"R0080C0080.bundle.done"}));
  EXPECT_TRUE(t.MarkAsDone(folder.c_str(), kCol, kRow));
  EXPECT_EQ(t.ReleaseUpdateLock(false), S_OK);  // nothing held: nothing changes
  EXPECT_EQ(dir.Names(), (Names{"R0080C0080.bundle.done", "R0080C0100.bundle.done"}));
}

// Releasing deletes the lock file and then the level folder if nothing else is in it. The flag
// extends this to the parent folder.
TEST(UpdateLock, ReleaseRemovesEmptyFolders) {
  TempFolder dir;
  std::filesystem::create_directories(dir.Utf8("layer/L03"));
  const String level = dir.Path("layer/L03");
  for (bool parentToo : {false, true}) {
    // The release in the round before removed the level folder, so each round has to make it again
    // before a lock can be placed there.
    std::filesystem::create_directories(dir.Utf8("layer/L03"));
    TilesTable t;
    ASSERT_EQ(t.AcquireUpdateLock(level.c_str(), nullptr, 0, 0), S_OK);
    EXPECT_EQ(t.ReleaseUpdateLock(parentToo), S_OK);
    EXPECT_FALSE(dir.Has("layer/L03"));
    EXPECT_EQ(dir.Has("layer"), !parentToo);
  }
  // A folder with other files stays.
  std::filesystem::create_directories(dir.Utf8("layer/L03"));
  // This one file keeps the level folder, and with it the parent, even though the release asks for
  // both to go.
  WriteAll(dir.Utf8("layer/L03/R0000C0000.bundle"), {1});
  TilesTable t;
  ASSERT_EQ(t.AcquireUpdateLock(level.c_str(), nullptr, 0, 0), S_OK);
  EXPECT_EQ(t.ReleaseUpdateLock(true), S_OK);
  EXPECT_TRUE(dir.Has("layer/L03/R0000C0000.bundle"));
}

// Copies made by construction or assignment share the lock and the open bundle. Both stay usable
// until the last copy is closed or destroyed, whichever copy took the lock at first.
TEST(UpdateLock, CopiesShareOneLockReleasedOnce) {
  TempFolder dir;
  auto a = std::make_unique<TilesTable>();
  MakeBundle(*a, dir.Path(), true);
  ASSERT_EQ(a->AcquireUpdateLock(dir.Path().c_str(), nullptr, kCol, kRow), S_OK);
  ASSERT_EQ(Put(*a, 130, 260, Tile(130, 260, 100)), S_OK);
  auto b = std::make_unique<TilesTable>(*a);
  TilesTable c;
  c = *b;
  a.reset();  // a copy going leaves the lock and the file to the others
  EXPECT_TRUE(dir.Has("R0080C0100.bundle.lock"));
  EXPECT_EQ(Get(*b, 130, 260), Tile(130, 260, 100));
  b.reset();
  EXPECT_TRUE(dir.Has("R0080C0100.bundle.lock"));
  // The last copy can still write, although the table that opened the bundle and took the lock is
  // long gone.
  ASSERT_EQ(Put(c, 131, 260, Tile(131, 260, 100)), S_OK);
  EXPECT_EQ(c.Close(), S_OK);
  EXPECT_FALSE(dir.Has("R0080C0100.bundle.lock"));
  // Someone else's lock of the same name is not deleted by the copies' later release.
  TilesTable other;
  ASSERT_EQ(other.AcquireUpdateLock(dir.Path().c_str(), nullptr, kCol, kRow), S_OK);
  // The first Close gave up the shared lock, so this second one has nothing to release. It must
  // succeed without touching the file that now belongs to the other table.
  EXPECT_EQ(c.Close(), S_OK);
  EXPECT_TRUE(dir.Has("R0080C0100.bundle.lock"));
}

// No copy shares the lock here, so assigning an empty table over t drops the last hold and deletes
// the lock file. The file "keep" stops the folder from being removed as empty.
TEST(UpdateLock, AssigningOverTheLastHolderReleasesIt) {
  TempFolder dir;
  WriteAll(dir.Utf8("keep"), {});
  TilesTable t;
  ASSERT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, kCol, kRow), S_OK);
  t = TilesTable();
  EXPECT_FALSE(dir.Has("R0080C0100.bundle.lock"));
  TilesTable other;
  EXPECT_EQ(other.AcquireUpdateLock(dir.Path().c_str(), nullptr, kCol, kRow), S_OK);
}

// A table holds one lock at a time. Taking the one for column 128 (0x80) deletes
// R0000C0000.bundle.lock without a call to ReleaseUpdateLock.
TEST(UpdateLock, ANewLockLetsTheOldOneGo) {
  TempFolder dir;
  TilesTable t;
  ASSERT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, 0, 0), S_OK);
  ASSERT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, 128, 0), S_OK);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"R0000C0080.bundle.lock"});
}

// --- RenameFile -------------------------------------------------------------------------------

TEST(RenameFile, RetriesBusyErrorsOnly) {
  // A rename is tried at most six times, with a 100 ms sleep between tries. Five failures thus
  // cost five sleeps and the sixth try succeeds; a sixth failure ends in E_FAIL, still after five
  // sleeps. Errors that waiting cannot cure, such as a missing source or a full disk, end it at
  // the first try.
  struct Case {
    const char* name;
    DWORD error;    // injected into the first `times` moves
    int times;
    HRESULT result;
    size_t sleeps;  // 100 ms each
  } cases[] = {
      {"missing source fails at once", ERROR_FILE_NOT_FOUND, 1, E_FAIL, 0},
      {"path missing fails at once", ERROR_PATH_NOT_FOUND, 1, E_FAIL, 0},
      {"sharing violation for good", ERROR_SHARING_VIOLATION, 100, E_FAIL, 5},
      {"sharing violation twice", ERROR_SHARING_VIOLATION, 2, S_OK, 2},
      {"access denied five times", ERROR_ACCESS_DENIED, 5, S_OK, 5},
      {"access denied six times", ERROR_ACCESS_DENIED, 6, E_FAIL, 5},
      {"file exists once", ERROR_FILE_EXISTS, 1, S_OK, 1},
      {"disk full fails at once", ERROR_DISK_FULL, 1, E_FAIL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    WriteAll(dir.Utf8("a"), {1});
    const String from = dir.Path("a"), to = dir.Path("b");
    platform::ScopedSleepRecorder sleeps;
    platform::ScopedFileFailure fail(platform::FileOp::Move, from.c_str(), c.times, c.error);
    EXPECT_EQ(TilesTable::RenameFile(from, to), c.result);
    EXPECT_EQ(sleeps.Count(), c.sleeps);
    for (DWORD ms : sleeps.Sleeps()) EXPECT_EQ(ms, 100u);
    EXPECT_EQ(dir.Has("b"), c.result == S_OK);
  }
}

// The same rules with real files instead of injected errors. A taken target counts as busy, so it
// goes through all five waits before E_FAIL, and the target keeps its bytes.
TEST(RenameFile, RealMissingSourceAndTakenTarget) {
  TempFolder dir;
  platform::ScopedSleepRecorder sleeps;
  EXPECT_EQ(TilesTable::RenameFile(dir.Path("none"), dir.Path("b")), E_FAIL);
  EXPECT_EQ(sleeps.Count(), 0u);
  WriteAll(dir.Utf8("a"), {1});
  WriteAll(dir.Utf8("b"), {2});
  EXPECT_EQ(TilesTable::RenameFile(dir.Path("a"), dir.Path("b")), E_FAIL);  // never replaces
  EXPECT_EQ(sleeps.Count(), 5u);
  EXPECT_EQ(ReadAll(dir.Utf8("b")), std::vector<uint8_t>{2});
}

// --- Flush ------------------------------------------------------------------------------------

class Compaction : public ::testing::TestWithParam<bool> {
 protected:
  // A bundle with tiles at records 1, 5 and 16384 (and others written and emptied).
  void Fill(TilesTable& t) {
    // The 44 large tiles are written first and the kept ones after them. Deleting the large ones
    // then leaves some 880000 unused bytes in front of tiles that are still valid, which gives the
    // compaction something to remove.
    MakeBundle(t, dir_.Path(), GetParam());
    for (LONG col = 256; col < 300; ++col) ASSERT_EQ(Put(t, 140, col, Tile(140, col, 20000)), S_OK);
    for (auto [row, col] : kKept) ASSERT_EQ(Put(t, row, col, Tile(row, col, 5000 + col)), S_OK);
    for (LONG col = 256; col < 300; ++col) ASSERT_EQ(t.Delete(nullptr, nullptr, 140, col), S_OK);
    ASSERT_EQ(t.Close(), S_OK);
    // Close lets go of any lock, so the lock is taken after it and before the bundle is opened for
    // writing. Note that AcquireUpdateLock takes column then row, while Open takes row then
    // column.
    ASSERT_EQ(t.AcquireUpdateLock(dir_.Path().c_str(), nullptr, kCol, kRow), S_OK);
    ASSERT_EQ(t.Open(dir_.Path().c_str(), kRow, kCol, false, false), S_OK);
  }
  // A separate read-only table is opened, so the check covers the files on disk and not what the
  // flushed table remembers. The count of 3 also shows that the deleted tiles did not come back.
  void ExpectKept() {
    TilesTable r;
    ASSERT_NO_FATAL_FAILURE(OpenBundle(r, dir_.Path(), GetParam()));
    double total = 0;
    EXPECT_EQ(r.GetValidTileCount(&total), 3u);
    for (auto [row, col] : kKept) {
      EXPECT_EQ(Get(r, row, col), Tile(row, col, 5000 + col));
      EXPECT_TRUE(r.Exists(row, col));
    }
  }
  size_t BundleSize() { return ReadAll(dir_.Utf8("R0080C0100.bundle")).size(); }

  // Records 1, 5 and 16384 in both kinds' numbering.
  std::vector<std::pair<LONG, LONG>> kKept = GetParam()
      ? std::vector<std::pair<LONG, LONG>>{{128, 256}, {128, 260}, {255, 383}}
      : std::vector<std::pair<LONG, LONG>>{{128, 256}, {132, 256}, {255, 383}};
  TempFolder dir_;
};

// Compaction moves tile bytes but must not renumber records, since a record number is worked out
// from row and column.
TEST_P(Compaction, KeepsRecordsInPlaceAndShrinks) {
  TilesTable t;
  Fill(t);
  const LONG numbers[] = {1, 5, 16384};
  // Inline bundles count along the rows: (128, 260) is 0 * 128 + 4 + 1 = 5. Legacy ones count down
  // the columns: (132, 256) is 0 * 128 + 4 + 1 = 5. Tile (255, 383) is 127 * 128 + 127 + 1 = 16384
  // in both, the last record.
  for (size_t i = 0; i < kKept.size(); ++i) EXPECT_EQ(t.GetMetaOffset(kKept[i].first, kKept[i].second, 0, 0), numbers[i]);
  const size_t before = BundleSize();
  platform::ScopedLogCapture log;
  ASSERT_EQ(t.Flush(), S_OK);
  EXPECT_TRUE(log.Records().empty());
  // The file must shrink by at least the bytes of the 44 deleted tiles, 44 * 20000 = 880000.
  EXPECT_LE(BundleSize() + 44 * 20000, before);
  ExpectKept();
  EXPECT_EQ(t.ReleaseUpdateLock(false), S_OK);
  EXPECT_EQ(t.Close(), S_OK);
  // An inline bundle is a single file; the legacy kind keeps its index beside it in a .bundlx
  // file.
  const std::string index = GetParam() ? std::string() : "R0080C0100.bundlx";
  std::vector<std::string> expect{"R0080C0100.bundle"};
  if (!GetParam()) expect.push_back(index);
  EXPECT_EQ(dir_.Names(), expect);
}

// The two-byte _compressed bundle is no valid bundle. Flush must neither read tiles from it nor
// stop because the name is taken.
TEST_P(Compaction, RemovesFreeListsAndLeftovers) {
  TilesTable t;
  Fill(t);
  WriteAll(dir_.Utf8("R0080C0100.freelist"), {1});
  WriteAll(dir_.Utf8("R0080C0100tmp.freelist"), {1});
  WriteAll(dir_.Utf8("R0080C0100_compressed.bundle"), {1, 2});  // of an interrupted compaction
  ASSERT_EQ(t.Flush(), S_OK);
  t.Close();
  ExpectKept();
  EXPECT_FALSE(dir_.Has("R0080C0100.freelist"));
  EXPECT_FALSE(dir_.Has("R0080C0100tmp.freelist"));
  EXPECT_FALSE(dir_.Has("R0080C0100_compressed.bundle"));
}

TEST_P(Compaction, FailedMovesLeaveTheOldBundleWhole) {
  // Each move of the compaction fails in turn, or is made and then its folder fails to sync; the
  // bundle must still hold its tiles under its name (the legacy pair is moved back, byte for byte;
  // an inline bundle replaced in one step keeps the new copy).
  const String sources[] = {dir_.Path("R0080C0100.bundle"), dir_.Path("R0080C0100.bundlx"),
                            dir_.Path("R0080C0100_compressed.bundle"), dir_.Path("R0080C0100_compressed.bundlx")};
  const String targets[] = {dir_.Path("R0080C0100tmp.bundle"), dir_.Path("R0080C0100tmp.bundlx"),
                            dir_.Path("R0080C0100.bundle"), dir_.Path("R0080C0100.bundlx")};
  // Legacy compaction makes four moves: old bundle and index aside to the tmp names, then new
  // bundle and index into place. The inline kind makes only the move at index 2, the new bundle
  // over the old one.
  const int moves = GetParam() ? 1 : 4;
  for (bool syncFails : {false, true}) {
    for (int failing = 0; failing < moves; ++failing) {
      SCOPED_TRACE(std::to_string(failing) + (syncFails ? ", its folder sync" : ", the move"));
      // Each round starts with an empty folder, because Create refuses a bundle that already
      // exists.
      std::filesystem::remove_all(dir_.Utf8());
      std::filesystem::create_directories(dir_.Utf8());
      TilesTable t;
      Fill(t);
      const auto before = ReadAll(dir_.Utf8("R0080C0100.bundle"));
      const int move = GetParam() ? 2 : failing;
      // The moves back are let through.
      platform::ScopedFileFailure fail(syncFails ? platform::FileOp::Flush : platform::FileOp::Move,
                                       (syncFails ? targets : sources)[move].c_str(), 1, ERROR_IO_DEVICE);
      // ERROR_IO_DEVICE is not an error that is retried. A busy error injected once would be cured
      // by the second try, and Flush would succeed.
      EXPECT_EQ(t.Flush(), E_FAIL);
      // Nothing pending means the injected failure was really met, so the round did not fail for
      // some other reason.
      EXPECT_EQ(fail.Pending(), 0);
      // With an inline bundle whose folder sync fails, the replacing move has already happened.
      // The file is then the compacted copy and differs from the bytes before, so only its tiles
      // are checked.
      if (!(GetParam() && syncFails)) {
        EXPECT_EQ(ReadAll(dir_.Utf8("R0080C0100.bundle")), before);
      }
      EXPECT_FALSE(dir_.Has("R0080C0100_compressed.bundle"));
      std::vector<std::string> left{"R0080C0100.bundle", "R0080C0100.bundle.lock"};
      if (!GetParam()) left.push_back("R0080C0100.bundlx");
      // The failed Flush keeps the update lock and leaves no tmp or _compressed file behind.
      EXPECT_EQ(dir_.Names(), left);
      t.Close();
      ExpectKept();
    }
  }
}

// An open reader blocks the move of the bundle. Five sleeps are one rename's full set of retries,
// so Flush gives up at the first blocked move, and the reader can go on reading.
TEST_P(Compaction, ReaderHoldingTheBundleMakesItFailSafely) {
  TilesTable t;
  Fill(t);
  TilesTable reader;
  ASSERT_NO_FATAL_FAILURE(OpenBundle(reader, dir_.Path(), GetParam()));
  platform::ScopedSleepRecorder sleeps;
  EXPECT_EQ(t.Flush(), E_FAIL);
  EXPECT_EQ(sleeps.Count(), 5u);
  for (auto [row, col] : kKept) EXPECT_EQ(Get(reader, row, col), Tile(row, col, 5000 + col));
  reader.Close();
  ExpectKept();
}

// A record that cannot be read must end the compaction, because going on would drop the tile for
// good. The damaged bundle stays as it was, byte for byte, so its other tiles are not lost.
TEST_P(Compaction, DamagedRecordStopsItWithAWarning) {
  TilesTable t;
  Fill(t);
  t.Close();
  auto bytes = ReadAll(dir_.Utf8("R0080C0100.bundle"));
  bytes[bytes.size() - 3] ^= 1;  // inside the last tile written
  WriteAll(dir_.Utf8("R0080C0100.bundle"), bytes);
  TilesTable w;
  ASSERT_NO_FATAL_FAILURE(OpenBundle(w, dir_.Path(), GetParam(), false));
  platform::ScopedLogCapture log;
  EXPECT_EQ(w.Flush(), E_FAIL);
  const auto records = log.Records();
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(r.code, 25802);
  EXPECT_EQ(r.source, String(u"CacheUtils::TilesTable::Flush"));
  // The message names only the last part of the folder's path, not the whole path.
  const String folderName = String::FromUtf8(std::filesystem::path(dir_.Utf8()).filename().string());
  EXPECT_EQ(r.text, String(u"Failed to read from destination file R0080C0100 in folder ") + folderName +
                        u" hence updating to compressed file is not done.");
  EXPECT_EQ(ReadAll(dir_.Utf8("R0080C0100.bundle")), bytes);
  EXPECT_FALSE(dir_.Has("R0080C0100_compressed.bundle"));
}

TEST_P(Compaction, FlushWithoutAnOpenBundleFails) {
  TilesTable t;
  t.SetInlineBundles(GetParam());
  EXPECT_EQ(t.Flush(), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Bundles, Compaction, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Inline" : "Legacy"; });

// A writer that opens the bundle repairs it from whichever files are there. After one or two moves
// the old files are moved back from their tmp names. After three the new bundle is already in
// place, so its index is moved in too and the old pair stays under the tmp names.
TEST(Compaction, WriterFinishesALegacyCompactionKilledBetweenItsMoves) {
  // The files as a compaction killed after its n-th move leaves them; the new pair is a copy of
  // the old one, so either pair holds the tiles.
  struct Case {
    const char* name;
    int moves;
    std::vector<std::string> left;  // after a writer opened the bundle
  } cases[] = {
      {"old bundle aside", 1,
       {"R0080C0100.bundle", "R0080C0100.bundle.lock", "R0080C0100.bundlx", "R0080C0100_compressed.bundle",
        "R0080C0100_compressed.bundlx"}},
      {"old pair aside", 2,
       {"R0080C0100.bundle", "R0080C0100.bundle.lock", "R0080C0100.bundlx", "R0080C0100_compressed.bundle",
        "R0080C0100_compressed.bundlx"}},
      {"new bundle in place, its index not", 3,
       {"R0080C0100.bundle", "R0080C0100.bundle.lock", "R0080C0100.bundlx", "R0080C0100tmp.bundle",
        "R0080C0100tmp.bundlx"}},
  };
  // Both ways into the bundle must repair it. Without the repair, Create would find no complete
  // bundle after the first moves and could start an empty one.
  for (bool create : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (create ? " (Create)" : " (Open)"));
      TempFolder dir;
      {
        TilesTable t;
        MakeBundle(t, dir.Path(), false);
        ASSERT_EQ(Put(t, 130, 260, Tile(130, 260, 700)), S_OK);
      }
      namespace fs = std::filesystem;
      const auto f = [&](const char* name) { return dir.Utf8(name); };
      fs::copy_file(f("R0080C0100.bundle"), f("R0080C0100_compressed.bundle"));
      fs::copy_file(f("R0080C0100.bundlx"), f("R0080C0100_compressed.bundlx"));
      const std::pair<const char*, const char*> moves[] = {{"R0080C0100.bundle", "R0080C0100tmp.bundle"},
                                                           {"R0080C0100.bundlx", "R0080C0100tmp.bundlx"},
                                                           {"R0080C0100_compressed.bundle", "R0080C0100.bundle"}};
      // Makes the first n moves by hand. With 3, the folder holds the new bundle, the old pair
      // under the tmp names and the new index still named _compressed.
      for (int m = 0; m < c.moves; ++m) fs::rename(f(moves[m].first), f(moves[m].second));

      TilesTable w;
      ASSERT_EQ(w.AcquireUpdateLock(dir.Path().c_str(), nullptr, kCol, kRow), S_OK);
      if (create) {
        // The bundle is back, so it is not made anew over the tiles.
        EXPECT_EQ(w.Create(dir.Path().c_str(), nullptr, 256, 383, 128, 255, 128), E_FAIL);
        ASSERT_EQ(w.Open(dir.Path().c_str(), kRow, kCol, false, false), S_OK);
      } else {
        ASSERT_EQ(w.Open(dir.Path().c_str(), kRow, kCol, false, false), S_OK);
      }
      EXPECT_EQ(Get(w, 130, 260), Tile(130, 260, 700));
      EXPECT_EQ(dir.Names(), c.left);
      // The next compaction clears what is left.
      ASSERT_EQ(w.Flush(), S_OK);
      // Close comes before the listing because it removes the lock file, which would otherwise be
      // among the names.
      w.Close();
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{"R0080C0100.bundle", "R0080C0100.bundlx"}));
    }
  }
}

// Repair is left to writers. A read-only open fails while the bundle lies under its tmp name, and
// moves nothing back.
TEST(Compaction, ReaderChangesNoFilesOfAKilledCompaction) {
  TempFolder dir;
  {
    TilesTable t;
    MakeBundle(t, dir.Path(), false);
  }
  std::filesystem::rename(dir.Utf8("R0080C0100.bundle"), dir.Utf8("R0080C0100tmp.bundle"));
  TilesTable r;
  EXPECT_EQ(r.Open(dir.Path().c_str(), kRow, kCol, true, false), E_FAIL);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"R0080C0100.bundlx", "R0080C0100tmp.bundle"}));
}

// A packet of 256 has 256 * 256 = 65536 records, four times the 16384 of a packet of 128. Tile
// (64, 0) is 64 * 256 + 0 + 1 = 16385, the first record beyond the smaller count, and (255, 255)
// is the very last. A compaction that walked only 16384 records would lose both.
TEST(Compaction, LargerPacketKeepsEveryRecord) {
  TempFolder dir;
  TilesTable t;
  t.SetInlineBundles(true);
  t.SetBoundingBox(0, 0, 255, 255);
  ASSERT_EQ(t.Create(dir.Path().c_str(), nullptr, 0, 255, 0, 255, 256), S_OK);
  ASSERT_EQ(Put(t, 255, 255, Tile(255, 255, 100)), S_OK);  // record 65536
  ASSERT_EQ(Put(t, 64, 0, Tile(64, 0, 100)), S_OK);        // record 16385
  ASSERT_EQ(t.Flush(), S_OK);
  TilesTable r;
  // The reader needs the kind and the box set before Open, just as the writer did before Create.
  r.SetInlineBundles(true);
  r.SetBoundingBox(0, 0, 255, 255);
  ASSERT_EQ(r.Open(dir.Path().c_str(), 0, 0, true, false), S_OK);
  EXPECT_EQ(Get(r, 255, 255), Tile(255, 255, 100));
  EXPECT_EQ(Get(r, 64, 0), Tile(64, 0, 100));
}

}  // namespace
