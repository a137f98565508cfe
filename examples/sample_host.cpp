// The sample host: a small program that links the library and shows its main job.
//
// It lays out the folders of a small traditional cache (levels L00 to L02 under "_alllayers",
// 256-pixel tiles, 2^level tiles a side) and prints the level folders, the exploded tile files
// and the compact bundle files it would write; then writes the cache's description files and reads
// them back (sample_config.cpp), writes a few compact bundles of generated tiles
// (sample_bundles.cpp), merges and clips two LERC elevation tiles (sample_lerc.cpp), derives a
// tile cooker and shows its levels (sample_cooker.cpp), writes an exploded level through a
// cooker under its lock files and moves a staged bundle into the live cache (sample_tiles.cpp),
// makes the cache's status geodatabase with its level rows and the exact tile count of a polygon area (sample_status.cpp), prints
// the default symbols and a few symbols read from JSON and written back (sample_symbols.cpp),
// prints the exclusion clause of a small class breaks renderer and a simple renderer written back
// as JSON (sample_renderers.cpp), the parts of a service URL and a picture symbol read from an
// inline image and written back (sample_services.cpp), writes a generated tile through every
// exporter, timed in the performance log (sample_utilities.cpp), builds a small map of two
// service layers and prints its credit line (sample_maputil.cpp), copies the cache up to a
// local-folder store, lists it there and downloads it again (sample_cloud.cpp), and starts a
// small loopback tile map server of its own and prints which tiles of a window the missing-tile
// map knows to be missing (sample_tilemap.cpp), and clears an area of an exploded level and of a
// compact bundle, printing the tiles deleted and the bytes freed (sample_deletion.cpp).
//
//   tessik_sample_host <cache folder>
#include <cstdio>
#include <string>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "tessik/CacheNaming.h"

namespace {
constexpr LONG kLevels = 3;
constexpr LONG kTilesPerBundleSide = 128;  // a bundle holds 128 x 128 tiles

int LayOutLevels(const char* cacheDir);

void Print(const char* label, const String& text) { std::printf("%s%s\n", label, text.ToUtf8().c_str()); }
}  // namespace

int WriteSampleDescriptions(const std::string& cacheDir);
int WriteSampleBundles(const std::string& cacheDir);
int WriteSampleLercTiles(const std::string& cacheDir);
int RunSampleCooker();
int RunSampleConnection(const std::string& cacheDir);
int WriteSampleTiles(const std::string& cacheDir);
int WriteSampleExports(const std::string& cacheDir);
int WriteSampleStatus(const std::string& cacheDir);
int ShowSampleSymbols();
int ShowSampleServices();
int ShowSampleRenderers();
int CopySampleThroughStore(const std::string& cacheDir);
int RunSampleMap();
int ShowSampleMissingTiles();
int ClearSampleArea(const std::string& cacheDir);

int main(int argc, char** argv) {
  if (argc < 2 || !*argv[1]) {
    std::fprintf(stderr, "usage: %s <cache folder>\n", argc > 0 ? argv[0] : "tessik_sample_host");
    return 2;
  }
  if (int rc = LayOutLevels(argv[1])) return rc;
  if (int rc = WriteSampleDescriptions(argv[1])) return rc;
  if (int rc = WriteSampleBundles(argv[1])) return rc;
  if (int rc = WriteSampleLercTiles(argv[1])) return rc;
  if (int rc = RunSampleCooker()) return rc;
  if (int rc = RunSampleConnection(argv[1])) return rc;
  if (int rc = WriteSampleTiles(argv[1])) return rc;
  if (int rc = WriteSampleExports(argv[1])) return rc;
  if (int rc = WriteSampleStatus(argv[1])) return rc;
  if (int rc = ShowSampleSymbols()) return rc;
  if (int rc = ShowSampleServices()) return rc;
  if (int rc = ShowSampleRenderers()) return rc;
  if (int rc = CopySampleThroughStore(argv[1])) return rc;
  if (int rc = RunSampleMap()) return rc;
  if (int rc = ShowSampleMissingTiles()) return rc;
  if (int rc = ClearSampleArea(argv[1])) return rc;
  std::printf("\ndone: %s\n", argv[1]);
  return 0;
}

namespace {
int LayOutLevels(const char* cacheDir) {
  FileSystemPath layers(String::FromUtf8(cacheDir));
  layers.Append(u"_alllayers");
  Print("cache layer folder: ", layers.GetPath());

  for (LONG level = 0; level < kLevels; ++level) {
    String levelName;
    CacheUtils::GenerateLevelSubDirName(level, levelName);
    FileSystemPath levelFolder(layers.GetPath());
    levelFolder.Append(levelName);
    if (!File::CreateDirectories(levelFolder.c_str())) {
      std::fprintf(stderr, "cannot create %s\n", levelFolder.ToUtf8().c_str());
      return 1;
    }
    const LONG side = 1 << level;
    // The finest level shows the JPEG tile name; the others the PNG one.
    const OLECHAR* format = level == kLevels - 1 ? u"JPEG" : u"PNG8";
    std::printf("\nlevel %d: %s (%d x %d tiles, %s)\n", level, levelName.ToUtf8().c_str(), side, side,
                String(format).ToUtf8().c_str());

    // Exploded layout: one row folder per tile row, one file per tile.
    for (LONG row = 0; row < side; ++row) {
      for (LONG column = 0; column < side; ++column) {
        Print("  tile   ", CacheUtils::GetTileFile(levelFolder.c_str(), format, row, column, true));
      }
    }
    // Compact layout: bundles named by the row and column of their first tile.
    for (LONG row = 0; row < side; row += kTilesPerBundleSide) {
      for (LONG column = 0; column < side; column += kTilesPerBundleSide) {
        FileSystemPath bundle(levelFolder.GetPath());
        bundle.Append(CacheUtils::GetBlocksFileName(row, column));
        Print("  bundle ", bundle.GetPath());
      }
    }
  }
  return 0;
}
}  // namespace
