/*
 * Sets up a temporary tile cache on disk together with the cooker that deletes from it, so that a
 * test can lay tiles down, run a deletion and check what is left. The constructor prepares
 * folders, registration and tiling scheme; after that PutTile or PutBundle fills a level and
 * Delete runs the cooker. Count and Bytes ask the cooker for its own figures, while TileFiles,
 * LiveTiles and StagedTiles look at the disk, so the two views can be compared. Live and staged
 * bundles share the same naming and differ in their root folder.
 */
#pragma once
// A cooker for the deletion tests with the small cache of SmallCache.h around it: two levels
// (resolutions 1 and 0.5), an extent of 64 x 64 tiles of level 0, "_alllayers" registered and
// current. Tiles are written straight to disk (exploded) or into bundles through the bundle table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cooker/deletion/support/SmallCache.h"
#include "cooker/support/CookerMaps.h"
#include "cooker/support/TileCooker.h"
#include "platform/model/stream/Stream.h"
#include "platform/storekit/VFileNG.h"
#include "support/TempFolder.h"
#include "tessik/CacheNaming.h"
#include "tessik/TilesTable.h"

namespace deletiontest {

namespace fs = std::filesystem;

// The using-declarations give tests public access to these two base methods.
class DeletionCooker : public cookertest::TileCooker {
 public:
  using BasicMapCooker::DeleteTiles;
  using BasicMapCooker::DownloadBundle;
};
using DeletionObject = MapCookerObject<DeletionCooker>;

// Filled by position, as in {row, column, bytes}, so the field order matters; bytes is the length
// of the tile's content.
struct Tile {
  LONG row, column, bytes;
};

class DeletionCache {
 public:
  // The parent folder is made before its child because CreateDirectoryW creates one level at a
  // time. Register has to run before element 0 of the layer names is read.
  explicit DeletionCache(kovoMapCacheStorageFormat storage) {
    cooker->put_Path(dir.Path("cache").c_str());
    cooker->put_Format(u"PNG8");
    CreateDirectoryW(dir.Path("cache").c_str(), nullptr);
    CreateDirectoryW(dir.Path("cache/_alllayers").c_str(), nullptr);
    cooker->Register(dir.Path("cache/_alllayers").c_str());
    cooker->M().m_currentLayerFolder = cooker->M().m_layerCacheNames.elements[0]->c_str();
    SetUpSmallCache(cooker->M(), storage);
  }

  void SetLevels(const std::vector<double>& resolutions) { deletiontest::SetLevels(cooker->M(), resolutions); }
  // xmin is an offset from the origin and width also sets the height: SetExtent(256, 512) covers x
  // -744 to -232 and y 488 to 1000.
  void SetExtent(double xmin, double width) { deletiontest::SetExtent(cooker->M(), xmin, width); }
  // The inset keeps the box off the edges shared with neighbouring tiles. Tiles(0, 0, 0, 0) gives
  // x -999 to -745 and y 745 to 999; for level 1 pass res 0.5.
  static ComPtr<IEnvelope> Tiles(LONG row0, LONG col0, LONG row1, LONG col1, double inset = 1, double res = 1) {
    return TileEnvelope(row0, col0, row1, col1, inset, res);
  }

  HRESULT Delete(IGeometry* area, kovoMapCacheUpdateMode mode, ITrackCancel* tracker = nullptr,
                 std::vector<LONG> levels = {0, -1}) {
    // Pads the list to 40 entries with -1, so the default becomes level 0 followed by 39 times -1.
    levels.resize(40, -1);
    return cooker->DeleteTiles(area, levels.data(), mode, tracker);
  }
  LONG Count() {
    LONG n = 0;
    cooker->GetStatusTileCount(&n);
    return n;
  }
  double Bytes() {
    double b = 0;
    cooker->GetUpdatedCacheSize(&b);
    return b;
  }

  std::string LevelFolder(LONG level, bool staged = false) const {
    const std::string root = staged ? dir.Utf8("staging") : dir.Utf8("cache/_alllayers");
    char name[8];
    // Two digits at least: level 3 gives "L03".
    std::snprintf(name, sizeof name, "L%02d", static_cast<int>(level));
    return root + "/" + name;
  }

  // ---- exploded
  std::string TilePath(LONG level, LONG row, LONG column) {
    return cooker->GetTileFile(level, row, column, false, true, false, false, 0).ToUtf8();
  }
  void PutTile(LONG level, LONG row, LONG column, LONG bytes = 10) {
    std::ofstream(TilePath(level, row, column), std::ios::binary) << std::string(static_cast<size_t>(bytes), 't');
  }
  bool HasTile(LONG level, LONG row, LONG column) {
    return fs::exists(cooker->GetTileFile(level, row, column, true, true, false, false, 0).ToUtf8());
  }
  // Every tile of rows r0..r1 and columns c0..c1.
  void PutTiles(LONG level, LONG r0, LONG c0, LONG r1, LONG c1) {
    for (LONG r = r0; r <= r1; ++r)
      for (LONG c = c0; c <= c1; ++c) PutTile(level, r, c);
  }
  int TileFiles(LONG level) const {
    int n = 0;
    // Without this check the iterator would throw on a level folder that does not exist.
    if (!fs::exists(LevelFolder(level))) return 0;
    for (auto& e : fs::recursive_directory_iterator(LevelFolder(level)))
      if (e.is_regular_file() && e.path().extension() == ".png") ++n;
    return n;
  }
  int LockFiles() const {
    int n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir.Utf8("cache")))
      if (e.path().extension() == ".lock") ++n;
    return n;
  }

  // ---- compact
  bool V2() const { return cooker->M().m_storageFormat == kovoMapCacheStorageModeCompactV2; }
  std::string BundlePath(LONG level, LONG row0, LONG col0, bool staged = false) const {
    return LevelFolder(level, staged) + "/" + CacheUtils::GetBlocksFileName(row0, col0).ToUtf8();
  }
  std::string IndexPath(LONG level, LONG row0, LONG col0, bool staged = false) const {
    return VFileNG::IndexPathOf(String::FromUtf8(BundlePath(level, row0, col0, staged))).ToUtf8();
  }
  // A new bundle of the tiles in the level folder (or the folder given).
  void PutBundle(LONG level, LONG row0, LONG col0, const std::vector<Tile>& tiles, std::string folder = "") {
    if (folder.empty()) folder = LevelFolder(level);
    fs::create_directories(folder);
    CacheUtils::TilesTable t;
    t.SetInlineBundles(V2());
    // Both corners are inclusive, so col0 = 32 covers columns 32 to 63. Box and Create take
    // columns before rows, InsertTile takes the row first.
    t.SetBoundingBox(col0, row0, col0 + kPacket - 1, row0 + kPacket - 1);
    const String f = String::FromUtf8(folder);
    // A failing ASSERT returns from PutBundle alone; the calling test runs on.
    ASSERT_EQ(S_OK, t.Create(f.c_str(), nullptr, col0, col0 + kPacket - 1, row0, row0 + kPacket - 1, kPacket));
    for (const Tile& tile : tiles) {
      ComPtr<IMemoryBlobStream> s;
      ASSERT_EQ(S_OK, CreateMemoryStream(0, &s));
      std::string bytes(static_cast<size_t>(tile.bytes), static_cast<char>('a' + tile.column % 26));
      ULONG written = 0;
      s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
      ASSERT_EQ(S_OK, t.InsertTile(tile.row, tile.column, s.Get()));
    }
    ASSERT_EQ(S_OK, t.Close());
  }
  // The tiles a bundle holds, -1 when it is missing or does not open.
  static int BundleTiles(const std::string& bundle, bool v2, LONG row0 = 0, LONG col0 = 0) {
    if (!fs::exists(bundle)) return -1;
    CacheUtils::TilesTable t;
    t.SetInlineBundles(v2);
    t.SetBoundingBox(col0, row0, col0 + kPacket - 1, row0 + kPacket - 1);
    const String folder = String::FromUtf8(fs::path(bundle).parent_path().string());
    if (FAILED(t.Open(folder.c_str(), row0, col0, true, false))) return -1;
    double total = 0;
    const int n = static_cast<int>(t.GetValidTileCount(&total));
    t.Close();
    return n;
  }
  int LiveTiles(LONG level = 0, LONG row0 = 0, LONG col0 = 0) {
    return BundleTiles(BundlePath(level, row0, col0), V2(), row0, col0);
  }
  int StagedTiles(LONG level = 0, LONG row0 = 0, LONG col0 = 0) {
    return BundleTiles(BundlePath(level, row0, col0, true), V2(), row0, col0);
  }
  // The folder name must match the staged root in LevelFolder, or StagedTiles would look in the
  // wrong place.
  void StageLocally() {
    cooker->EnableLocalCaching(VARIANT_TRUE);
    cooker->PutLocalStagingPath(dir.Path("staging").c_str());
  }

  // Declared before cooker, so the folder exists first and outlives the cooker on destruction.
  tessiktest::TempFolder dir;
  ComPtr<DeletionObject> cooker = MakeMapCooker<DeletionCooker>();
};

// A polygon of the envelope's rectangle.
inline ComPtr<IGeometry> PolygonOf(IEnvelope* box) {
  ComPtr<IGeometry> polygon;
  EXPECT_EQ(S_OK, CreateObject(kPolygonClass, &polygon));
  EXPECT_EQ(S_OK, ComPtr<ISegmentCollection>::QueryFrom(polygon.Get())->SetRectangle(box));
  return polygon;
}

}  // namespace deletiontest
