// Tile deletion against what the same work costs done directly, side by side in one run.
//
//   exploded: DeleteTiles (update mode 1) over an envelope of 4 x 4 supertiles of 16 x 16 small
//             tiles (4096 files of 100 bytes), against unlinking the same files by their
//             computed paths; beside them the platform's DeleteFileW of the same paths, the
//             delete that honours other handles' sharing, and the least such a delete can do
//             here (open the file, take one lock on it, unlink, close).
//   compact:  DeleteTiles of half the tiles of one full compact V2 bundle (128 x 128 tiles of
//             200 bytes; the run compacts it with Flush), against writing a new bundle of the
//             remaining tiles (Create, InsertTile, Close).
// Each figure is the best of five rounds.
//
//   bench_tile_deletion [--dir PATH]      ($TMPDIR or /tmp by default)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchBuild.h"
#include "bench/BenchSupport.h"
#include "platform/win/FileApi.h"
#include "tessik/TilesTable.h"
#include "tests/cooker/deletion/support/SmallCache.h"
#include "tests/cooker/support/HostCooker.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
constexpr LONG kSide = 64;       // exploded: 4 x 4 supertiles of 16 x 16 tiles
constexpr LONG kBundle = 128;    // compact: one bundle of 128 x 128 tiles
constexpr LONG kTileBytes = 200;

class BenchCooker : public cookertest::HostCooker {
 public:
  void SetUp(const String& folder, kovoMapCacheStorageFormat storage) {
    deletiontest::SetUpSmallCache(*this, storage);
    m_packetSize = kBundle;
    deletiontest::SetExtent(*this, 0, kBundle * 256.0);
    folder_ = folder;
    m_currentLayerFolder = folder_.c_str();
  }
  HRESULT Delete(IEnvelope* area) {
    LONG levels[kMaxLevels];
    for (LONG& l : levels) l = -1;
    levels[0] = 0;
    return DeleteTiles(area, levels, kovoMapCacheUpdateRecreateAllTiles, nullptr);
  }
  LONG Deleted() const { return -m_statusTileCount; }

 private:
  String folder_;
};

std::string TileFile(const std::string& layer, LONG row, LONG column) {
  char name[64];
  std::snprintf(name, sizeof name, "/L00/R%08x/C%08x.png", static_cast<unsigned>(row), static_cast<unsigned>(column));
  return layer + name;
}

void WriteTiles(const std::string& layer) {
  const std::string bytes(100, 't');
  for (LONG r = 0; r < kSide; ++r) {
    fs::create_directories(fs::path(TileFile(layer, r, 0)).parent_path());
    for (LONG c = 0; c < kSide; ++c) std::ofstream(TileFile(layer, r, c), std::ios::binary) << bytes;
  }
}

void WriteBundle(const std::string& folder, LONG firstRow) {
  fs::create_directories(folder);
  CacheUtils::TilesTable t;
  t.SetInlineBundles(true);
  t.SetBoundingBox(0, 0, kBundle - 1, kBundle - 1);
  const String f = String::FromUtf8(folder);
  if (FAILED(t.Create(f.c_str(), nullptr, 0, kBundle - 1, 0, kBundle - 1, kBundle))) std::exit(1);
  const std::vector<uint8_t> bytes(kTileBytes, 7);
  for (LONG r = firstRow; r < kBundle; ++r)
    for (LONG c = 0; c < kBundle; ++c) t.InsertTile(r, c, benchsupport::StreamOf(bytes).Get());
  if (FAILED(t.Close())) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--dir") == 0) base = argv[i + 1];
  PrintBuild();
  const std::string root = base + "/tessik-bench-deletion-" + std::to_string(getpid());
  const std::string layer = root + "/_alllayers";
  double explodedDelete = 1e9, explodedUnlink = 1e9, explodedDeleteFile = 1e9, explodedFloor = 1e9, compactDelete = 1e9, compactWrite = 1e9;
  LONG explodedCount = 0, compactCount = 0;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(root);
    ComPtr<MapCookerObject<BenchCooker>> cooker = MakeMapCooker<BenchCooker>();
    cooker->SetUp(String::FromUtf8(layer), kovoMapCacheStorageModeExploded);
    ComPtr<IEnvelope> area = deletiontest::TileEnvelope(0, 0, kSide - 1, kSide - 1);
    WriteTiles(layer);
    explodedDelete = std::min(explodedDelete, benchsupport::Seconds([&] { cooker->Delete(area.Get()); }));
    explodedCount = cooker->Deleted();
    WriteTiles(layer);
    explodedUnlink = std::min(explodedUnlink, benchsupport::Seconds([&] {
      for (LONG r = 0; r < kSide; ++r)
        for (LONG c = 0; c < kSide; ++c) unlink(TileFile(layer, r, c).c_str());
    }));
    WriteTiles(layer);
    explodedDeleteFile = std::min(explodedDeleteFile, benchsupport::Seconds([&] {
      for (LONG r = 0; r < kSide; ++r)
        for (LONG c = 0; c < kSide; ++c) DeleteFileW(String::FromUtf8(TileFile(layer, r, c)).c_str());
    }));
    WriteTiles(layer);
    explodedFloor = std::min(explodedFloor, benchsupport::Seconds([&] {
      for (LONG r = 0; r < kSide; ++r)
        for (LONG c = 0; c < kSide; ++c) {
          const std::string path = TileFile(layer, r, c);
          const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
          struct flock l {};
          l.l_type = F_WRLCK;
          l.l_whence = SEEK_SET;
          l.l_start = 0x7fffffff00000000LL;
          l.l_len = 1;
          fcntl(fd, F_OFD_SETLK, &l);
          unlink(path.c_str());
          close(fd);
        }
    }));

    fs::remove_all(root);
    cooker->SetUp(String::FromUtf8(layer), kovoMapCacheStorageModeCompactV2);
    WriteBundle(layer + "/L00", 0);
    ComPtr<IEnvelope> half = deletiontest::TileEnvelope(0, 0, kBundle / 2 - 1, kBundle - 1, 0);
    compactDelete = std::min(compactDelete, benchsupport::Seconds([&] { cooker->Delete(half.Get()); }));
    compactCount = cooker->Deleted();
    compactWrite = std::min(compactWrite, benchsupport::Seconds([&] { WriteBundle(root + "/baseline", kBundle / 2); }));
    fs::remove_all(root + "/baseline");
  }
  fs::remove_all(root);
  std::printf("%-58s %10.2f ms (%ld tiles)\n", "exploded DeleteTiles, 4 x 4 supertiles", explodedDelete * 1e3,
              static_cast<long>(explodedCount));
  std::printf("%-58s %10.2f ms\n", "unlink of the same files by computed path", explodedUnlink * 1e3);
  std::printf("%-58s %10.2f ms\n", "DeleteFileW of the same files by computed path", explodedDeleteFile * 1e3);
  std::printf("%-58s %10.2f ms\n", "open, one lock, unlink, close of the same files", explodedFloor * 1e3);
  std::printf("%-58s %10.2f (target 1.5)\n", "ratio exploded / unlink", explodedDelete / explodedUnlink);
  std::printf("%-58s %10.2f\n", "ratio exploded / DeleteFileW", explodedDelete / explodedDeleteFile);
  std::printf("%-58s %10.2f\n", "ratio open, one lock, unlink, close / unlink", explodedFloor / explodedUnlink);
  std::printf("%-58s %10.2f ms (%ld tiles)\n", "compact DeleteTiles of half a bundle, with Flush", compactDelete * 1e3,
              static_cast<long>(compactCount));
  std::printf("%-58s %10.2f ms\n", "new bundle of the remaining tiles", compactWrite * 1e3);
  std::printf("%-58s %10.2f (target 2)\n", "ratio compact", compactDelete / compactWrite);
  return 0;
}
