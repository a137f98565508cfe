// The sample host's compact bundles: a few bundles of generated PNG tiles written the way a
// cooker writes them (update lock, records, done marker), then one compacted after tiles were
// deleted. Prints each bundle's tile count and sizes.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/com/ComPtr.h"
#include "platform/encodekit/PngIO.h"
#include "platform/model/stream/Stream.h"
#include "tessik/CacheNaming.h"
#include "tessik/TilesTable.h"

// Fills three bundles with generated tiles, then deletes part of the last one and flushes it, with
// sizes printed after each stage. MakeTile encodes a tile into a ByteSink, and InsertBytes wraps
// the bytes in a stream for the TilesTable that has the bundle open. The order matters: the lock
// is taken before the old file is deleted, and the writing table is closed before Report opens the
// same bundle through a table of its own.
int WriteSampleBundles(const std::string& cacheDir);

namespace {

constexpr LONG kPacket = 128;  // tiles a bundle side
constexpr LONG kLevel = 3;

class ByteSink final : public ImageIODataAccess {
 public:
  bool Write(const void* bytes, ULONG length) override {
    const auto* p = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), p, p + length);
    return true;
  }
  bool Flush() override { return true; }
  bool GetSize(ULONG* size) override {
    *size = static_cast<ULONG>(data.size());
    return true;
  }
  std::vector<uint8_t> data;
};

// A 256-pixel tile of a simple pattern that differs with its place.
std::vector<uint8_t> MakeTile(LONG row, LONG column) {
  QzBitmap bitmap;
  if (!bitmap.Create(256, 256)) return {};
  uint32_t* px = bitmap.GetPixels();
  // The stride is in bytes and can be wider than the pixels of a row; a quarter of it is the step
  // in 32-bit pixels.
  const LONG stride = bitmap.GetStride() / 4;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Red shifts by 7 a row and green by 5 a column, modulo 256; both steps are odd, so a shift
      // repeats only after 256 rows or columns. Tile (128, 0) begins with red 896 & 0xFF = 128,
      // green 0 and blue 0x40: the pixel 0xFF800040.
      const uint32_t r = static_cast<uint32_t>((x + row * 7) & 0xFF);
      const uint32_t g = static_cast<uint32_t>((y + column * 5) & 0xFF);
      const uint32_t b = ((x / 32 + y / 32 + row + column) % 2) ? 0xC0u : 0x40u;
      px[y * stride + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  PngIO png(0, kDefaultAlphaThreshold);
  png.SetSurface(&bitmap);
  png.SetImageMode(24);
  png.SetImageDimensions(256, 256, 96);
  ByteSink sink;
  // An empty vector is the failure signal that the caller tests before inserting.
  if (png.Save(&sink) != kImageIOSuccess) return {};
  return sink.data;
}

// bytes stays the caller's and must live through the insert, which reads it through the stream.
HRESULT InsertBytes(CacheUtils::TilesTable& table, LONG row, LONG column, std::vector<uint8_t>& bytes) {
  ComPtr<IMemoryBlobStream> stream;
  HRESULT hr = CreateMemoryStreamOnMemory(bytes.data(), static_cast<ULONG>(bytes.size()), false, &stream);
  if (FAILED(hr)) return hr;
  return table.InsertTile(row, column, stream.Get());
}

void Report(const String& folder, LONG row, LONG column, const char* note) {
  CacheUtils::TilesTable table;
  table.SetInlineBundles(true);
  // Columns come before rows and both corners are inclusive: first tile (128, 0) gives columns 0
  // to 127 and rows 128 to 255.
  table.SetBoundingBox(static_cast<ULONG>(column), static_cast<ULONG>(row), static_cast<ULONG>(column + kPacket - 1),
                       static_cast<ULONG>(row + kPacket - 1));
  if (FAILED(table.Open(folder.c_str(), row, column, true, false))) {
    std::printf("  %s: cannot be opened\n", CacheUtils::GetBlocksFileName(row, column).ToUtf8().c_str());
    return;
  }
  double bytes = 0;
  const ULONG tiles = table.GetValidTileCount(&bytes);
  table.Close();
  FileSystemPath path(folder);
  path.AppendFile(CacheUtils::GetBlocksFileName(row, column));
  LONGLONG fileSize = 0;
  File::GetLengthEx(path.c_str(), &fileSize);
  std::printf("  %s: %lu tiles, %.0f tile bytes, %lld bytes on disk%s\n",
              CacheUtils::GetBlocksFileName(row, column).ToUtf8().c_str(), static_cast<unsigned long>(tiles), bytes,
              static_cast<long long>(fileSize), note);
}

}  // namespace

// Writes three bundles into <cacheDir>/_alllayers/L03; returns 0 on success.
int WriteSampleBundles(const std::string& cacheDir) {
  String level;
  CacheUtils::GenerateLevelSubDirName(kLevel, level);
  FileSystemPath folder(String::FromUtf8(cacheDir));
  folder.Append(u"_alllayers");
  folder.Append(level);
  if (!File::CreateDirectories(folder.c_str())) {
    std::fprintf(stderr, "cannot create %s\n", folder.ToUtf8().c_str());
    return 1;
  }
  const String dir = folder.GetPath();
  std::printf("\ncompact bundles in %s\n", folder.ToUtf8().c_str());
  const LONG origins[][2] = {{0, 0}, {0, kPacket}, {kPacket, 0}};  // (row, column) of first tiles
  for (int b = 0; b < 3; ++b) {
    const LONG row0 = origins[b][0], col0 = origins[b][1];
    CacheUtils::TilesTable table;
    table.SetInlineBundles(true);
    table.SetBoundingBox(static_cast<ULONG>(col0), static_cast<ULONG>(row0), static_cast<ULONG>(col0 + kPacket - 1),
                         static_cast<ULONG>(row0 + kPacket - 1));
    // A rerun finds the bundles of the last run; they are replaced.
    if (table.LockExists(dir.c_str(), col0, row0) || FAILED(table.AcquireUpdateLock(dir.c_str(), nullptr, col0, row0))) {
      // A held bundle is no error: the loop goes on to the next one and the function can still
      // return 0.
      std::printf("  bundle at row %d, column %d is held by another writer; skipped\n", row0, col0);
      continue;
    }
    FileSystemPath old(dir);
    old.AppendFile(CacheUtils::GetBlocksFileName(row0, col0));
    // Reached only with the lock held, so another writer's bundle keeps its file. On a first run
    // there is nothing to delete, hence no check of the result.
    File::DeleteFileW(old.c_str());
    if (FAILED(table.Create(dir.c_str(), nullptr, col0, col0 + kPacket - 1, row0, row0 + kPacket - 1, kPacket))) {
      std::fprintf(stderr, "cannot create the bundle at row %d, column %d\n", row0, col0);
      return 1;
    }
    // A band of tiles along the diagonal, wider in each bundle.
    const LONG width = 2 + 2 * b;
    // The band is cut off at the bundle's right edge, so the last rows are shorter: width 2 gives
    // 2 * 128 - 1 = 255 tiles, width 4 gives 506 and width 6 gives 753.
    for (LONG r = 0; r < kPacket; ++r)
      for (LONG c = r; c < r + width && c < kPacket; ++c) {
        auto bytes = MakeTile(row0 + r, col0 + c);
        if (bytes.empty() || FAILED(InsertBytes(table, row0 + r, col0 + c, bytes))) {
          std::fprintf(stderr, "cannot write tile %d, %d\n", row0 + r, col0 + c);
          return 1;
        }
      }
    table.MarkAsDone(dir.c_str(), col0, row0);
    table.Close();  // syncs the bundle and lets the lock go
    Report(dir, row0, col0, "");
  }

  // Tiles deleted from the last bundle leave their bytes behind until it is compacted.
  const LONG row0 = kPacket, col0 = 0;
  CacheUtils::TilesTable table;
  table.SetInlineBundles(true);
  table.SetBoundingBox(0, static_cast<ULONG>(row0), kPacket - 1, static_cast<ULONG>(row0 + kPacket - 1));
  if (SUCCEEDED(table.AcquireUpdateLock(dir.c_str(), nullptr, col0, row0)) &&
      SUCCEEDED(table.Open(dir.c_str(), row0, col0, false, false))) {
    // Rows 64 to 127 are cleared across the full width, although only the band has tiles there: of
    // 753 tiles, 369 go and 384 (64 rows of 6) stay.
    for (LONG r = kPacket / 2; r < kPacket; ++r)
      for (LONG c = 0; c < kPacket; ++c) table.Delete(nullptr, nullptr, row0 + r, col0 + c);
    table.Close();
    Report(dir, row0, col0, " (half the tiles deleted)");
    // Closing for the report ended the first session, so lock and bundle are requested again.
    // Flush does the compaction, and its result picks the note printed at the end.
    table.AcquireUpdateLock(dir.c_str(), nullptr, col0, row0);
    table.Open(dir.c_str(), row0, col0, false, false);
    const HRESULT hr = table.Flush();
    table.ReleaseUpdateLock(false);
    table.Close();
    table.MarkAsDone(dir.c_str(), col0, row0);
    Report(dir, row0, col0, SUCCEEDED(hr) ? " (compacted)" : " (compaction failed)");
  }
  return 0;
}
