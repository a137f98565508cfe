// The sample host's exploded tiles and lock files: a cooker writes one level of an exploded cache
// the way several writers would (update lock, go lock, a supertile lock around its tiles), reads
// one tile's attributes back, then moves a staged compact bundle into the live cache.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Sample.h"
#include "SampleCooker.h"
#include "platform/basekit/File.h"
#include "platform/encodekit/PngIO.h"
#include "platform/ole/SafeArray.h"
#include "platform/win/FileApi.h"

namespace {

class TileWritingCooker : public SampleHostCooker {
 public:
  // An exploded cache in its own folder, its default layer folder current.
  HRESULT Open(const std::string& cache) {
    put_Path(String::FromUtf8(cache));
    CreateDirectoryW(String::FromUtf8(cache).c_str(), nullptr);
    m_storageFormat = kovoMapCacheStorageModeExploded;
    AddLayer(u"", static_cast<ILayer*>(nullptr));
    m_currentLayerFolder = FindLayerCacheName(static_cast<ILayer*>(nullptr));
    return m_currentLayerFolder ? S_OK : E_FAIL;
  }

  // Level `level`, one supertile of 4 x 4 tiles, under the three locks.
  HRESULT WriteLevel(LONG level, SAFEARRAY* tile, LONG* written) {
    HANDLE update = nullptr;
    HRESULT hr = CreateUpdateLock(&update);
    if (FAILED(hr)) return hr;
    hr = CreateGoLock();
    if (SUCCEEDED(hr) && AcquireSupertileLock(0, 0, level, false)) {
      for (LONG row = 0; row < 4 && SUCCEEDED(hr); ++row) {
        for (LONG column = 0; column < 4 && SUCCEEDED(hr); ++column) {
          hr = PutTile(nullptr, level, row, column, &tile);
          if (hr == S_OK) ++*written;
        }
      }
      ReleaseSupertileLock();
    }
    const HRESULT go = RemoveGoLock();
    const HRESULT released = RemoveUpdateLock(update);
    return FAILED(hr) ? hr : FAILED(go) ? go : released;
  }

  void PrintAttributes(LONG level, LONG row, LONG column) {
    double expiry = 0;
    kovoTileState state = kovoTileStateFailed;
    SAFEARRAY* digest = nullptr;
    ReadTileAttributes(level, row, column, &expiry, &state, &digest);
    LONG upper = -1;
    if (digest) SafeArrayGetUBound(digest, 1, &upper);
    std::printf("tile L%02d R%d C%d: expiry %s, state %d, digest of %d bytes\n", level, row, column,
                std::isnan(expiry) ? "none" : std::to_string(expiry).c_str(), static_cast<int>(state), upper + 1);
    SafeArrayDestroy(digest);
  }

  HRESULT MoveStaged(const std::string& staging, LONG levelId) {
    m_storageFormat = kovoMapCacheStorageModeCompact;
    m_numLevels = 1;
    m_levelIds[0] = levelId;
    m_tileLevel = 0;
    return MoveBundleFromLocalStagingToActiveCachePath(String::FromUtf8(staging), u"R0000C0000.bundle", false);
  }
};

// A 256-pixel PNG tile of one colour as a byte array.
SAFEARRAY* SampleTile() {
  QzBitmap bitmap;
  if (!bitmap.Create(256, 256, 32)) return nullptr;
  for (LONG i = 0; i < 256 * 256; ++i) bitmap.GetPixels()[i] = 0xFF4080C0u;
  PngIO png(0, 128);
  png.SetSurface(&bitmap);
  std::string bytes;
  ImageIOStringSink sink(&bytes);
  if (png.Save(&sink) != kImageIOSuccess) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  if (!array || FAILED(SafeArrayAccessData(array, &data))) return array;
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(array);
  return array;
}

size_t CountTiles(const std::filesystem::path& level) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(level, ec))
    if (e.is_regular_file() && e.path().extension() == ".png") ++n;
  return n;
}

}  // namespace

int WriteSampleTiles(const std::string& cacheDir) {
  std::printf("\nexploded tiles and lock files\n");
  const std::string cache = (std::filesystem::path(cacheDir) / "exploded").string();
  auto cooker = MakeMapCooker<TileWritingCooker>();
  if (!cooker || !Check(cooker->Open(cache), "exploded cache")) return 1;
  SAFEARRAY* tile = SampleTile();
  if (!tile) return 1;
  LONG written = 0;
  const HRESULT hr = cooker->WriteLevel(2, tile, &written);
  SafeArrayDestroy(tile);
  if (!Check(hr, "write level")) return 1;
  std::printf("tiles written: %d, tile files in L02: %zu\n", written,
              CountTiles(std::filesystem::path(cache) / "_alllayers" / "L02"));
  cooker->PrintAttributes(2, 1, 3);

  // A finished bundle waiting in the staging folder goes into the live cache.
  const std::filesystem::path staged = std::filesystem::path(cacheDir) / "staging" / "L02";
  std::filesystem::create_directories(staged);
  for (const char* name : {"R0000C0000.bundle", "R0000C0000.bundlx", "R0000C0000.bundle.done"})
    File::WriteWhole(String::FromUtf8((staged / name).string()).c_str(), name, std::strlen(name));
  if (!Check(cooker->MoveStaged((std::filesystem::path(cacheDir) / "staging").string(), 2), "staged move")) return 1;
  std::printf("staged bundle moved: %s\n",
              std::filesystem::exists(std::filesystem::path(cache) / "_alllayers" / "L02" / "R0000C0000.bundle") &&
                      !std::filesystem::exists(staged / "R0000C0000.bundle")
                  ? "yes"
                  : "no");
  return 0;
}
