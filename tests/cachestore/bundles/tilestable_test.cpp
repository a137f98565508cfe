// The bundle tiles table: record numbers, the legacy header, tiles in and out, refusals.
#include <gtest/gtest.h>

#include "cachestore/bundles/support/BundleFixture.h"
#include "cachestore/bundles/support/BundleStreams.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/storekit/VFileNG.h"
#include "platform/win/FileApi.h"

using namespace bundletest;
using CacheUtils::TilesTable;
using storetest::ReadAll;
using tessiktest::TempFolder;
using storetest::WriteAll;

namespace {

// The box of the fixture's bundle R0080C0100: rows 128..255, columns 256..383.
void ExpectTheBox(TilesTable& t) {
  EXPECT_EQ(t.GetMinRow(), 128);
  EXPECT_EQ(t.GetMaxRow(), 255);
  EXPECT_EQ(t.GetMinCol(), 256);
  EXPECT_EQ(t.GetMaxCol(), 383);
}

TEST(TilesTable, RecordNumbersOfBothKinds) {
  struct Case {
    LONG row, col;
    LONG inlineNumber, legacyNumber;
  } cases[] = {
      {128, 256, 1, 1},           {128, 257, 2, 129},     {129, 256, 129, 2},
      {255, 383, 16384, 16384},   {128, 383, 128, 16257}, {255, 256, 16257, 128},
  };
  for (bool inlineKind : {true, false}) {
    TilesTable t;
    t.SetInlineBundles(inlineKind);
    t.SetBoundingBox(256, 128, 383, 255);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (inlineKind ? "inline " : "legacy ") << c.row << "," << c.col);
      EXPECT_EQ(t.GetMetaOffset(c.row, c.col, 0, 0), inlineKind ? c.inlineNumber : c.legacyNumber);
    }
  }
}

TEST(TilesTable, FreshTableState) {
  TilesTable t;
  bool inlineKind = true;
  EXPECT_EQ(t.GetInlineBundles(&inlineKind), S_OK);
  EXPECT_FALSE(inlineKind);
  EXPECT_EQ(t.GetInlineBundles(nullptr), E_POINTER);
  EXPECT_EQ(t.GetMinRow() | t.GetMaxRow() | t.GetMinCol() | t.GetMaxCol(), 0);
  EXPECT_FALSE(t.IsLocked());
  EXPECT_TRUE(TilesTable::Exists(u"/nowhere", 1, 2));
  EXPECT_EQ(t.Close(), S_OK);
  EXPECT_EQ(t.HasTiles(), 0);
}

TEST(TilesTable, LegacyCreateWritesHeaderInItsOrderAndEmptyRecords) {
  TempFolder dir;
  TilesTable t;
  ASSERT_EQ(t.Create(dir.Path().c_str(), nullptr, 256, 383, 128, 255, 128, 1), S_OK);
  double total = -1;
  EXPECT_EQ(t.GetValidTileCount(&total), 0u);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(t.HasTiles(), 0);
  t.Close();
  EXPECT_TRUE(dir.Has("R0080C0100.bundle"));
  VFileNG f(dir.Path("R0080C0100.bundle").c_str());
  ASSERT_TRUE(f.Open(0, false));
  EXPECT_EQ(f.GetRecordCount(), 16384);
  BYTE h[16];
  ASSERT_TRUE(f.ReadUserHeader(h, 16));
  ULONG v[4];
  for (int i = 0; i < 4; ++i) CacheUtils::BufferRead(h + 4 * i, v[i]);
  EXPECT_EQ(v[0], 128u);  // minRow
  EXPECT_EQ(v[1], 255u);  // maxRow
  EXPECT_EQ(v[2], 256u);  // minCol
  EXPECT_EQ(v[3], 383u);  // maxCol

  // Open takes the box from the header.
  TilesTable r;
  ASSERT_EQ(r.Open(dir.Path().c_str(), 128, 256, true, false), S_OK);
  ExpectTheBox(r);
}

TEST(TilesTable, LegacyBundleCountMultipliesRecords) {
  TempFolder dir;
  TilesTable t;
  ASSERT_EQ(t.Create(dir.Path().c_str(), nullptr, 0, 3, 0, 3, 4, 3), S_OK);
  t.Close();
  VFileNG f(dir.Path("R0000C0000.bundle").c_str());
  ASSERT_TRUE(f.Open(0, false));
  EXPECT_EQ(f.GetRecordCount(), 48);
}

TEST(TilesTable, BadPacketSizesAndCountsAreRefused) {
  struct Case {
    LONG packet, count;
  } cases[] = {{0, 1}, {-1, 1}, {-128, 1}, {46341, 1}, {INT32_MAX, 1}, {2049, 1}, {128, 0}, {128, -2}, {2048, 8}};
  for (bool inlineKind : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << inlineKind << " packet " << c.packet << " count " << c.count);
      TempFolder dir;
      TilesTable t;
      t.SetInlineBundles(inlineKind);
      EXPECT_EQ(t.Create(dir.Path().c_str(), nullptr, 0, 1, 0, 1, c.packet, c.count), E_INVALIDARG);
      EXPECT_TRUE(dir.Names().empty());
    }
  }
}

class BothKinds : public ::testing::TestWithParam<bool> {};

TEST_P(BothKinds, TilesRoundTripAndCount) {
  TempFolder dir;
  TilesTable t;
  MakeBundle(t, dir.Path(), GetParam());
  ASSERT_EQ(Put(t, 128, 256, Tile(128, 256, 1200)), S_OK);
  ASSERT_EQ(Put(t, 200, 300, Tile(200, 300, 30000)), S_OK);
  ASSERT_EQ(Put(t, 200, 300, Tile(200, 300, 800)), S_OK);  // replaced
  EXPECT_EQ(Get(t, 128, 256), Tile(128, 256, 1200));
  EXPECT_EQ(Get(t, 200, 300), Tile(200, 300, 800));
  LONG size = -1;
  EXPECT_EQ(t.QueryTileSize(200, 300, &size), S_OK);
  EXPECT_EQ(size, 800);
  EXPECT_EQ(t.QueryTileSize(201, 300, &size), S_OK);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(t.QueryTileSize(201, 300, nullptr), E_POINTER);
  EXPECT_TRUE(t.Exists(128, 256));
  EXPECT_TRUE(t.TileExists(200, 300));
  EXPECT_FALSE(t.Exists(129, 256));
  double total = 0;
  EXPECT_EQ(t.GetValidTileCount(&total), 2u);
  EXPECT_EQ(total, 2000);
  t.Close();

  TilesTable r;
  ASSERT_NO_FATAL_FAILURE(OpenBundle(r, dir.Path(), GetParam()));
  EXPECT_EQ(Get(r, 200, 300), Tile(200, 300, 800));
  // A read-only table refuses writes.
  EXPECT_EQ(Put(r, 130, 260, Tile(130, 260, 10)), E_FAIL);
}

TEST_P(BothKinds, OnlyTheLastTileCounts) {
  TempFolder dir;
  TilesTable t;
  MakeBundle(t, dir.Path(), GetParam());
  ASSERT_EQ(Put(t, 255, 383, Tile(255, 383, 10)), S_OK);
  EXPECT_EQ(t.HasTiles(), 1);
  EXPECT_EQ(t.Delete(nullptr, nullptr, 255, 383), S_OK);
  EXPECT_EQ(t.HasTiles(), 0);
}

TEST_P(BothKinds, PlacesOutsideTheBoxAreRefused) {
  TempFolder dir;
  TilesTable t;
  MakeBundle(t, dir.Path(), GetParam());
  ASSERT_EQ(Put(t, 128, 257, Tile(128, 257, 10)), S_OK);
  // Each of these lands on a real record of the box by the formula (e.g. (127, 384) is
  // (128, 256)'s neighbour in one kind or the other).
  const std::pair<LONG, LONG> outside[] = {{127, 256}, {256, 256}, {128, 255}, {128, 384}, {127, 384}, {-1, -1}};
  for (auto [row, col] : outside) {
    SCOPED_TRACE(testing::Message() << row << "," << col);
    EXPECT_EQ(Put(t, row, col, Tile(row, col, 10)), E_INVALIDARG);
    EXPECT_EQ(t.Delete(nullptr, nullptr, row, col), E_INVALIDARG);
    HRESULT hr = S_OK;
    Get(t, row, col, &hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(t.Exists(row, col));
    LONG size = -1;
    EXPECT_EQ(t.QueryTileSize(row, col, &size), S_OK);
    EXPECT_EQ(size, 0);
  }
  double total = 0;
  EXPECT_EQ(t.GetValidTileCount(&total), 1u);
  EXPECT_EQ(Get(t, 128, 257), Tile(128, 257, 10));
}

TEST(TilesTable, LegacyRowsBeyondASquareBoxAreRefused) {
  // Columns are strided by the width, so in a box two wide and four high (2, 0) would be (0, 1)'s
  // record 3.
  TempFolder dir;
  TilesTable t;
  ASSERT_EQ(t.Create(dir.Path().c_str(), nullptr, 0, 1, 0, 3, 2), S_OK);
  ASSERT_EQ(Put(t, 0, 1, Tile(0, 1, 10)), S_OK);
  EXPECT_EQ(Put(t, 2, 0, Tile(2, 0, 10)), E_INVALIDARG);
  EXPECT_EQ(t.Delete(nullptr, nullptr, 2, 0), E_INVALIDARG);
  EXPECT_FALSE(t.Exists(2, 0));
  EXPECT_EQ(Get(t, 0, 1), Tile(0, 1, 10));
  // A box whose record numbers would not fit 32 bits holds nothing.
  TilesTable wide;
  wide.SetInlineBundles(true);
  wide.SetBoundingBox(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
  EXPECT_EQ(wide.Delete(nullptr, nullptr, 70000, 5), E_INVALIDARG);
  // Nor does a legacy box whose column stride would wrap: in a box 2^17 wide, (0, 2^15) is
  // record 2^32 + 1, which would be (0, 0)'s record 1.
  TempFolder wideDir;
  TilesTable legacy;
  ASSERT_EQ(legacy.Create(wideDir.Path().c_str(), nullptr, 0, 131071, 0, 131071, 2), S_OK);
  ASSERT_EQ(Put(legacy, 0, 0, Tile(0, 0, 10)), S_OK);
  EXPECT_EQ(Put(legacy, 0, 32768, Tile(0, 32768, 10)), E_INVALIDARG);
  EXPECT_FALSE(legacy.Exists(0, 32768));
  EXPECT_EQ(Get(legacy, 0, 0), Tile(0, 0, 10));
}

TEST_P(BothKinds, CreateNeverOverwrites) {
  TempFolder dir;
  WriteAll(dir.Utf8("R0080C0100.bundle"), {1, 2, 3});
  TilesTable t;
  t.SetInlineBundles(GetParam());
  t.SetBoundingBox(256, 128, 383, 255);
  EXPECT_EQ(t.Create(dir.Path().c_str(), nullptr, 256, 383, 128, 255, 128), E_FAIL);
  EXPECT_EQ(ReadAll(dir.Utf8("R0080C0100.bundle")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_P(BothKinds, CreateWhoseNameCannotBeMadeDurableLeavesNoBundle) {
  TempFolder dir;
  TilesTable t;
  t.SetInlineBundles(GetParam());
  {
    // The folder fails to sync after the bundle (and the index) moved in.
    platform::ScopedFileFailure fail(platform::FileOp::Flush, dir.Path().c_str(), 1, ERROR_IO_DEVICE);
    EXPECT_EQ(t.Create(dir.Path().c_str(), nullptr, 256, 383, 128, 255, 128), E_FAIL);
    EXPECT_EQ(fail.Pending(), 0);
  }
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_EQ(t.Create(dir.Path().c_str(), nullptr, 256, 383, 128, 255, 128), S_OK);
}

// A legacy Create stopped at any moment after the bundle appeared under its name (here: every
// later write to the bundle fails and its undo cannot delete it, as when it is killed there)
// leaves a bundle that holds its box, so the next writer can use it.
TEST(TilesTable, LegacyBundleHoldsItsBoxFromTheMomentItAppears) {
  TempFolder dir;
  {
    platform::ScopedFileFailure write(platform::FileOp::Write, dir.Path("R0080C0100.bundle").c_str(), 1000,
                                      ERROR_DISK_FULL);
    platform::ScopedFileFailure remove(platform::FileOp::Delete, dir.Path("R0080C0100.bundle").c_str(), 1000,
                                       ERROR_ACCESS_DENIED);
    TilesTable t;
    t.Create(dir.Path().c_str(), nullptr, 256, 383, 128, 255, 128);
  }
  ASSERT_TRUE(dir.Has("R0080C0100.bundle"));
  TilesTable w;
  ASSERT_EQ(w.Open(dir.Path().c_str(), 128, 256, false, false), S_OK);
  ExpectTheBox(w);
  ASSERT_EQ(Put(w, 255, 383, Tile(255, 383, 50)), S_OK);
  EXPECT_EQ(Get(w, 255, 383), Tile(255, 383, 50));
}

TEST(TilesTable, LegacyBundleCutShortByAKilledCreateIsCompletedByAWriter) {
  TempFolder dir;
  {
    // What a Create killed after ten of its empty records leaves.
    VFileNG f(dir.Path("R0080C0100.bundle").c_str());
    ASSERT_TRUE(f.Create(1, false, 5, false));
    BYTE h[16];
    ULONG box[4] = {128, 255, 256, 383};
    for (int i = 0; i < 4; ++i) CacheUtils::BufferWrite(h + 4 * i, box[i]);
    ASSERT_TRUE(f.WriteUserHeader(h, 16));
    for (int i = 0; i < 10; ++i) {
      LONG n = 0;
      ASSERT_TRUE(f.InsertRecord(nullptr, 0, &n));
    }
  }
  const auto before = ReadAll(dir.Utf8("R0080C0100.bundlx"));
  TilesTable r;
  ASSERT_EQ(r.Open(dir.Path().c_str(), 128, 256, true, false), S_OK);
  EXPECT_EQ(ReadAll(dir.Utf8("R0080C0100.bundlx")), before);  // a reader changes nothing
  r.Close();
  TilesTable w;
  ASSERT_EQ(w.Open(dir.Path().c_str(), 128, 256, false, false), S_OK);
  ASSERT_EQ(Put(w, 255, 383, Tile(255, 383, 50)), S_OK);
  EXPECT_EQ(Get(w, 255, 383), Tile(255, 383, 50));
}

TEST_P(BothKinds, OpenOfMissingBundle) {
  TempFolder dir;
  TilesTable t;
  t.SetInlineBundles(GetParam());
  EXPECT_EQ(t.Open(dir.Path().c_str(), 0, 0, true, false), E_FAIL);
  // The URL form makes no existence test of its own; the record file's open decides.
  EXPECT_EQ(t.Open(dir.Path().c_str(), 0, 0, true, true), E_FAIL);
  EXPECT_EQ(t.Open(nullptr, 0, 0, true, false), E_FAIL);
}

TEST_P(BothKinds, DeleteOfEmptySlotWritesNothing) {
  TempFolder dir;
  TilesTable t;
  MakeBundle(t, dir.Path(), GetParam());
  ASSERT_EQ(Put(t, 130, 260, Tile(130, 260, 100)), S_OK);
  const auto before = ReadAll(dir.Utf8("R0080C0100.bundle"));
  EXPECT_EQ(t.Delete(nullptr, nullptr, 131, 260), S_OK);
  EXPECT_EQ(ReadAll(dir.Utf8("R0080C0100.bundle")), before);
  EXPECT_EQ(t.Delete(nullptr, nullptr, 130, 260), S_OK);
  EXPECT_FALSE(t.Exists(130, 260));
}

TEST_P(BothKinds, DeleteOnDiskRemovesTheBundleFiles) {
  TempFolder dir;
  TilesTable t;
  MakeBundle(t, dir.Path(), GetParam());
  t.Close();
  t.DeleteOnDisk();
  EXPECT_TRUE(dir.Names().empty());
}

TEST_P(BothKinds, StreamArguments) {
  TempFolder dir;
  TilesTable t;
  MakeBundle(t, dir.Path(), GetParam());
  EXPECT_EQ(t.InsertTile(128, 256, nullptr), E_POINTER);
  EXPECT_EQ(t.QueryTile(128, 256, nullptr), E_POINTER);
  // An empty stream empties the tile.
  ASSERT_EQ(Put(t, 128, 256, Tile(128, 256, 10)), S_OK);
  ASSERT_EQ(Put(t, 128, 256, {}), S_OK);
  EXPECT_FALSE(t.Exists(128, 256));
  // QueryTile replaces what the stream held.
  ASSERT_EQ(Put(t, 128, 256, Tile(128, 256, 10)), S_OK);
  auto s = StreamOf(std::vector<uint8_t>(500, 9));
  ASSERT_EQ(t.QueryTile(128, 256, s.Get()), S_OK);
  EXPECT_EQ(BytesOf(s.Get()), Tile(128, 256, 10));
}

TEST_P(BothKinds, CloseAnswersTheFinalSyncAndLetsTheLockGo) {
  // Each sync of a commit fails with an I/O error in turn: a new tile's bytes (in the bundle), a
  // legacy index's growth (the first commit after Create), and the entries alone (a delete, which
  // writes no bytes, after an earlier commit).
  struct Case {
    const char* file;
    bool deleteLater;
  };
  const char* index = GetParam() ? "R0080C0100.bundle" : "R0080C0100.bundlx";
  std::vector<Case> cases = {{"R0080C0100.bundle", false}, {index, true}};
  if (!GetParam()) cases.push_back({index, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.deleteLater ? ", delete" : ", put"));
    TempFolder dir;
    TilesTable t;
    MakeBundle(t, dir.Path(), GetParam());
    ASSERT_EQ(t.AcquireUpdateLock(dir.Path().c_str(), nullptr, 256, 128), S_OK);
    ASSERT_EQ(Put(t, 128, 256, Tile(128, 256, 100)), S_OK);
    if (c.deleteLater) {
      ASSERT_EQ(t.Close(), S_OK);
      ASSERT_NO_FATAL_FAILURE(OpenBundle(t, dir.Path(), GetParam(), false));
      ASSERT_EQ(t.Delete(nullptr, nullptr, 128, 256), S_OK);
    }
    {
      platform::ScopedFileFailure fail(platform::FileOp::Flush, dir.Path(c.file).c_str(), 1, ERROR_IO_DEVICE);
      EXPECT_EQ(t.Close(), E_FAIL);
      EXPECT_EQ(fail.Pending(), 0);
    }
    EXPECT_FALSE(dir.Has("R0080C0100.bundle.lock"));
    EXPECT_EQ(t.Close(), S_OK);  // nothing left to sync
    // Nothing is torn: a reader finds the tile whole or not at all.
    TilesTable r;
    ASSERT_NO_FATAL_FAILURE(OpenBundle(r, dir.Path(), GetParam()));
    const auto got = Get(r, 128, 256);
    EXPECT_TRUE(got.empty() || got == Tile(128, 256, 100));
  }
}

INSTANTIATE_TEST_SUITE_P(Bundles, BothKinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Inline" : "Legacy"; });

// Caches are sparse: asking for an absent tile is normal and logs nothing.
TEST(TilesTable, AbsentInlineTileIsNotLogged) {
  TempFolder dir;
  TilesTable t;
  MakeBundle(t, dir.Path(), true);
  platform::ScopedLogCapture log;
  HRESULT hr = S_OK;
  Get(t, 130, 260, &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_TRUE(log.Records().empty());
}

// A record whose length is an error (an entry that points beyond the file), or a table with no
// bundle open, holds no tile: a caller that skips existing tiles must rewrite it.
TEST(TilesTable, UnreadableRecordsAreNoTiles) {
  for (bool inlineKind : {true, false}) {
    TilesTable none;
    none.SetInlineBundles(inlineKind);
    none.SetBoundingBox(256, 128, 383, 255);
    EXPECT_FALSE(none.Exists(128, 256)) << inlineKind;
    EXPECT_FALSE(none.TileExists(128, 256)) << inlineKind;
  }
  TempFolder dir;
  {
    TilesTable t;
    MakeBundle(t, dir.Path(), true);
    ASSERT_EQ(Put(t, 128, 256, Tile(128, 256, 300)), S_OK);
  }
  auto bytes = ReadAll(dir.Utf8("R0080C0100.bundle"));
  bytes[64 + 8 + 2] = 0x7F;  // record 1's length, far beyond the file
  WriteAll(dir.Utf8("R0080C0100.bundle"), bytes);
  TilesTable r;
  ASSERT_NO_FATAL_FAILURE(OpenBundle(r, dir.Path(), true));
  EXPECT_FALSE(r.Exists(128, 256));
  EXPECT_FALSE(r.TileExists(128, 256));
  LONG size = -1;
  EXPECT_EQ(r.QueryTileSize(128, 256, &size), S_OK);
  EXPECT_EQ(size, 0);
  // A real failure is still logged (by the record file's state).
  platform::ScopedLogCapture log;
  HRESULT hr = S_OK;
  Get(r, 128, 256, &hr);
  EXPECT_EQ(hr, E_FAIL);
  const auto records = log.Records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& rec : records) {
    EXPECT_EQ(rec.level, 100);
    EXPECT_EQ(rec.code, 25800);
    EXPECT_EQ(rec.source, String(u"CacheUtils::TilesTable::QueryTile"));
  }
  EXPECT_EQ(records[0].text, String(u"Empty record ZERO record length detected for this given input: ty: 128 and tx: "
                                    u"256 and offset: 1"));
  EXPECT_EQ(records[1].text, String(u"ReadError: Failed to GetRecordLength from NGFileInline from this offset: 1"));
}

TEST(TilesTable, EmptyLegacyRecordIsNotLogged) {
  TempFolder dir;
  TilesTable t;
  MakeBundle(t, dir.Path(), false);
  platform::ScopedLogCapture log;
  HRESULT hr = S_OK;
  Get(t, 130, 260, &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_TRUE(log.Records().empty());
}

TEST(TilesTable, DamagedInlineRecordIsAnErrorNotATile) {
  TempFolder dir;
  {
    TilesTable t;
    MakeBundle(t, dir.Path(), true);
    ASSERT_EQ(Put(t, 128, 256, Tile(128, 256, 3000)), S_OK);
  }
  auto bytes = ReadAll(dir.Utf8("R0080C0100.bundle"));
  bytes[bytes.size() - 5] ^= 0x10;  // the last bytes of the only tile
  WriteAll(dir.Utf8("R0080C0100.bundle"), bytes);
  TilesTable r;
  ASSERT_NO_FATAL_FAILURE(OpenBundle(r, dir.Path(), true));
  platform::ScopedLogCapture log;
  HRESULT hr = S_OK;
  Get(r, 128, 256, &hr);
  EXPECT_EQ(hr, E_FAIL);
  ASSERT_EQ(log.Records().size(), 2u);
  EXPECT_EQ(log.Records()[1].text,
            String(u"ReadError: Failed to GetRecordLength from NGFileInline from this offset: 1"));
  // A failed read leaves the caller's stream as it was, empty or not.
  for (const std::vector<uint8_t>& held : {std::vector<uint8_t>(), std::vector<uint8_t>{5, 6, 7}}) {
    auto s = StreamOf(held);
    EXPECT_EQ(r.QueryTile(128, 256, s.Get()), E_FAIL);
    EXPECT_EQ(BytesOf(s.Get()), held);
  }
}

// A reader's index is a picture taken at open. When the frame it names no longer holds the tile
// and the entry on disk now gives the tile at another place and length, the read returns the tile
// as it now is, into an empty stream or one that held bytes.
TEST(TilesTable, ATileMovedSinceTheReaderOpenedIsReadAtItsNewLength) {
  for (size_t now : {120u, 300u, 900u}) {
    for (const std::vector<uint8_t>& held : {std::vector<uint8_t>(), std::vector<uint8_t>{5, 6, 7}}) {
      SCOPED_TRACE(testing::Message() << "new length " << now << ", held " << held.size());
      TempFolder dir;
      const std::string path = dir.Utf8("R0080C0100.bundle");
      {
        TilesTable t;
        MakeBundle(t, dir.Path(), true);
        ASSERT_EQ(Put(t, 128, 256, Tile(128, 256, 300)), S_OK);
      }
      auto bytes = ReadAll(path);
      uint64_t offset = 0;  // of the tile's first frame, from record 1's entry
      for (int i = 7; i >= 0; --i) offset = offset << 8 | bytes[static_cast<size_t>(64 + i)];
      ASSERT_GT(offset, 64u);
      TilesTable r;
      ASSERT_NO_FATAL_FAILURE(OpenBundle(r, dir.Path(), true));
      const auto newTile = Tile(128, 257, now);
      {
        TilesTable w;
        ASSERT_NO_FATAL_FAILURE(OpenBundle(w, dir.Path(), true, false));
        ASSERT_EQ(Put(w, 128, 256, newTile), S_OK);
        ASSERT_EQ(w.Close(), S_OK);
      }
      bytes = ReadAll(path);
      ASSERT_GT(bytes.size(), offset + 16 + 10);
      bytes[offset + 16 + 10] ^= 0x40;  // the old frame no longer holds what the reader's entry says
      WriteAll(path, bytes);
      platform::ScopedLogCapture log;
      auto s = StreamOf(held);
      ASSERT_EQ(r.QueryTile(128, 256, s.Get()), S_OK);
      EXPECT_EQ(BytesOf(s.Get()), newTile);
      EXPECT_TRUE(log.Records().empty());
    }
  }
}

TEST(TilesTable, UnreadableInlineBundleGivesTheOpenCode) {
  TempFolder dir;
  WriteAll(dir.Utf8("R0000C0000.bundle"), std::vector<uint8_t>(10, 0x41));
  TilesTable t;
  t.SetInlineBundles(true);
  EXPECT_EQ(t.Open(dir.Path().c_str(), 0, 0, true, false), TESSIK_E_BUNDLE_OPEN);
  t.SetInlineBundles(false);
  EXPECT_EQ(t.Open(dir.Path().c_str(), 0, 0, true, false), E_FAIL);
}

TEST(TilesTable, BufferWordsAreLittleEndian) {
  BYTE b[5] = {0, 0, 0, 0, 0xAA};
  ULONG v = 0x11223344;
  CacheUtils::BufferWrite(b, v);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(b[4], 0xAA);
  ULONG back = 0;
  CacheUtils::BufferRead(b, back);
  EXPECT_EQ(back, 0x11223344u);
  // Unaligned.
  BYTE u[8] = {};
  ULONG w = 0xDEADBEEF;
  CacheUtils::BufferWrite(u + 3, w);
  CacheUtils::BufferRead(u + 3, back);
  EXPECT_EQ(back, 0xDEADBEEFu);
}

TEST(TilesTable, ResetStreamEmptiesAndIgnoresNull) {
  CacheUtils::ResetStream(nullptr);
  auto s = StreamOf({1, 2, 3, 4});
  CacheUtils::ResetStream(s.Get());
  EXPECT_TRUE(BytesOf(s.Get()).empty());
}

}  // namespace
