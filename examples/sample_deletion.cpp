// The sample host clears an area of a cache: first of an exploded level, then of a compact
// bundle, through Clear with an envelope, and prints the tiles deleted and the bytes freed.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Sample.h"
#include "SampleCooker.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "platform/model/stream/Stream.h"
#include "platform/win/FileApi.h"
#include "tessik/TilesTable.h"

namespace {

constexpr double kOriginX = 0, kOriginY = 8192;  // one level of 256-pixel tiles, 1 unit a pixel
constexpr LONG kPacket = 32;

String Join(const String& folder, const OLECHAR* name) {
  FileSystemPath p(folder);
  p.Append(name);
  return p.GetPath();
}

// A cooker on <cacheDir>/<name> with one level of 256-pixel tiles over 32 x 32 tiles.
ComPtr<MapCookerObject<SampleHostCooker>> MakeCooker(const String& path, kovoMapCacheStorageFormat storage) {
  auto cooker = MakeMapCooker<SampleHostCooker>();
  ComPtr<ITileCacheInfo> tiles;
  ComPtr<ILODInfos> lods;
  ComPtr<ILODInfo> lod;
  ComPtr<IPoint> origin;
  ComPtr<ICacheStorageInfo> storageInfo;
  ComPtr<IEnvelope> extent;
  ComPtr<ISpatialReferenceFactory> factory;
  ComPtr<ISpatialReference> mercator;
  if (!cooker || FAILED(CreateObject(kTileCacheInfoClass, &tiles)) || FAILED(CreateObject(kLODInfosClass, &lods)) ||
      FAILED(CreateObject(kLODInfoClass, &lod)) || FAILED(CreateObject(kPointClass, &origin)) ||
      FAILED(CreateObject(kCacheStorageInfoClass, &storageInfo)) || FAILED(CreateObject(kEnvelopeClass, &extent)) ||
      FAILED(CreateObject(kSpatialReferenceEnvironmentClass, &factory)) ||
      FAILED(factory->CreateSpatialReference(3857, &mercator)))
    return nullptr;
  origin->PutCoords(kOriginX, kOriginY);
  tiles->put_Origin(origin);
  tiles->put_TileCols(256);
  tiles->put_TileRows(256);
  tiles->put_SpatialReference(mercator);
  lod->put_LevelID(0);
  lod->put_Resolution(1);
  lod->put_Scale(3779.5);
  lods->Add(lod);
  tiles->put_LODInfos(lods);
  storageInfo->put_StorageFormat(storage);
  storageInfo->put_PacketSize(kPacket);
  extent->PutCoords(kOriginX, kOriginY - kPacket * 256, kOriginX + kPacket * 256, kOriginY);
  if (!Check(cooker->put_Path(path.c_str()), "put_Path") ||
      !Check(cooker->putref_TileCacheInfo(tiles), "putref_TileCacheInfo") ||
      !Check(cooker->putref_CacheStorageInfo(storageInfo), "putref_CacheStorageInfo") ||
      !Check(cooker->put_Extent(extent), "put_Extent"))
    return nullptr;
  return cooker;
}

// Clears the envelope of tiles (row0, col0) .. (row1, col1) and prints what went.
bool ClearTiles(IMapCooker2* cooker, LONG row0, LONG col0, LONG row1, LONG col1, const char* what) {
  ComPtr<IEnvelope> area;
  if (FAILED(CreateObject(kEnvelopeClass, &area))) return false;
  area->PutCoords(kOriginX + col0 * 256 + 1, kOriginY - (row1 + 1) * 256 + 1, kOriginX + (col1 + 1) * 256 - 1,
                  kOriginY - row0 * 256 - 1);
  if (!Check(cooker->Clear(nullptr, area), "Clear")) return false;
  LONG tiles = 0;
  double bytes = 0;
  cooker->GetStatusTileCount(&tiles);
  ComPtr<IMapCookerImpl>::QueryFrom(cooker)->GetUpdatedCacheSize(&bytes);
  std::printf("%s: %ld tiles deleted, %.0f bytes freed\n", what, static_cast<long>(-tiles), -bytes);
  return true;
}

}  // namespace

int ClearSampleArea(const std::string& cacheDir) {
  std::printf("\ntile deletion\n");
  const String root = String::FromUtf8(cacheDir);

  // An exploded level: 4 x 4 tiles of 1000 bytes in the first supertile, one in the next.
  const String exploded = Join(root, u"cleared_exploded");
  auto cooker = MakeCooker(exploded, kovoMapCacheStorageModeExploded);
  if (!cooker) return 1;
  CreateDirectoryW(exploded.c_str(), nullptr);
  const String level = Join(Join(exploded, u"_alllayers"), u"L00");
  File::CreateDirectories(level.c_str());
  for (LONG r = 0; r < 4; ++r) {
    const String row = Join(level, String::Format(u"R%08x", r).c_str());
    CreateDirectoryW(row.c_str(), nullptr);
    for (LONG c : {0, 1, 2, 3, 16}) {
      if (r > 0 && c == 16) continue;
      std::ofstream(Join(row, String::Format(u"C%08x.png", c).c_str()).ToUtf8(), std::ios::binary)
          << std::string(1000, 't');
    }
  }
  // One tile's envelope: its whole 16 x 16 supertile goes, the next supertile stays.
  if (!ClearTiles(cooker.Get(), 1, 1, 1, 1, "exploded level")) return 1;

  // A compact bundle of 32 x 32 tiles of 500 bytes; the area covers its upper half.
  const String compact = Join(root, u"cleared_compact");
  cooker = MakeCooker(compact, kovoMapCacheStorageModeCompact);
  if (!cooker) return 1;
  const String bundleFolder = Join(Join(compact, u"_alllayers"), u"L00");
  File::CreateDirectories(bundleFolder.c_str());
  CacheUtils::TilesTable table;
  if (!Check(table.Create(bundleFolder.c_str(), nullptr, 0, kPacket - 1, 0, kPacket - 1, kPacket), "bundle Create"))
    return 1;
  const std::vector<uint8_t> tile(500, 7);
  for (LONG r = 0; r < kPacket; ++r) {
    for (LONG c = 0; c < kPacket; ++c) {
      ComPtr<IMemoryBlobStream> stream;
      ULONG written = 0;
      if (FAILED(CreateMemoryStream(0, &stream)) || FAILED(stream->Write(tile.data(), 500, &written)) ||
          !Check(table.InsertTile(r, c, stream.Get()), "InsertTile"))
        return 1;
    }
  }
  if (!Check(table.Close(), "bundle Close")) return 1;
  return ClearTiles(cooker.Get(), 0, 0, kPacket / 2 - 1, kPacket - 1, "compact bundle") ? 0 : 1;
}
