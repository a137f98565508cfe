// Description copies between cache folders, and the bytes of one level.
#include <cmath>

#include "cachestore/CacheFileNames.h"
#include "platform/basekit/File.h"
#include "platform/model/servercontext/ServerContext.h"
#include "platform/win/FileApi.h"
#include "tessik/CacheConfig.h"
#include "tessik/CacheNaming.h"
#include "tessik/CloudStorageHelper.h"

namespace CacheUtils {
namespace {
// Brings the description of a cache from one folder to another and measures the bytes of one
// level. The two plain copies check the folders first and copy only what the target lacks;
// CopyCacheInfo then reads the target's description back and writes it again with the storage
// settings asked for. The server variant copies no file: it reads and writes the description
// through its context. GetLevelSize finds a level by its scale, builds that level's folder path
// and sums what lies there.
String Join(const OLECHAR* folder, const OLECHAR* name) {
  FileSystemPath p(folder);
  p.Append(name);
  return p.GetPath();
}

// One folder on disk, whatever its texts: here case tells folders apart, and links may join them.
bool SameFolder(const OLECHAR* a, const OLECHAR* b) {
  // The text comparison comes first, so the disk is asked only when the two paths differ as text.
  return String(a) == String(b) || File::IsSameEntry(a, b);
}
}  // namespace

HRESULT CopyCacheInfo(const OLECHAR* sourceFolder, const OLECHAR* targetFolder, kovoMapCacheStorageFormat format,
                      LONG packetSize) {
  if (!sourceFolder || !targetFolder) return E_INVALIDARG;
  // Copying onto itself ends here, before anything is read, so format and packetSize are not
  // applied in that case.
  if (SameFolder(sourceFolder, targetFolder)) return S_OK;
  String sourceConf = Join(sourceFolder, names::kConfXml), sourceCdi = Join(sourceFolder, names::kConfCdi);
  String targetConf = Join(targetFolder, names::kConfXml), targetCdi = Join(targetFolder, names::kConfCdi);
  if (!File::Exists(sourceConf) || !File::Exists(Join(sourceFolder, names::kAllLayersFolder)) || !File::IsDirectory(targetFolder))
    return E_FAIL;
  String layers = Join(targetFolder, names::kAllLayersFolder);
  if (!File::Exists(layers)) File::CreateDirectoryW(layers);
  if (!File::Exists(targetConf)) {
    // TRUE makes CopyFileW fail instead of overwriting, so a file that appears after the check is
    // kept and the call ends in E_FAIL. The second file is copied only along with a fresh first
    // one: a target that has its own description keeps its own extent file, or none.
    if (!CopyFileW(sourceConf, targetConf, TRUE)) return E_FAIL;
    if (!File::Exists(targetCdi) && File::Exists(sourceCdi) && !CopyFileW(sourceCdi, targetCdi, TRUE)) return E_FAIL;
  }
  FileSystemPath confPath(targetConf);
  ComPtr<ITileCacheInfo> tileCacheInfo;
  ComPtr<ITileImageInfo> tileImageInfo;
  ComPtr<ICacheStorageInfo> storageInfo;
  HRESULT hr = ReadCacheConfiguration(confPath, &tileCacheInfo, &tileImageInfo, &storageInfo);
  if (FAILED(hr)) return hr;
  if (storageInfo) {
    kovoMapCacheStorageFormat current = kovoMapCacheStorageModeExploded;
    storageInfo->get_StorageFormat(&current);
    // A description already in CompactV2 keeps that format whatever the caller asks for; the
    // packet size is replaced either way.
    if (current != kovoMapCacheStorageModeCompactV2) storageInfo->put_StorageFormat(format);
    storageInfo->put_PacketSize(packetSize);
  }
  hr = WriteCacheInfo(targetConf, tileCacheInfo, tileImageInfo, storageInfo);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CopyCacheInfoInSOC(IServerContext* context, const OLECHAR* sourceFolder, const OLECHAR* targetFolder,
                           kovoMapCacheStorageFormat format, LONG packetSize) {
  if (!sourceFolder || !targetFolder) return E_INVALIDARG;
  FileSystemPath sourceConf(Join(sourceFolder, names::kConfXml));
  ComPtr<ITileCacheInfo> tileCacheInfo;
  ComPtr<ITileImageInfo> tileImageInfo;
  ComPtr<ICacheStorageInfo> storageInfo;
  ComPtr<ICacheDatasetInfo> datasetInfo;
  HRESULT hr = ReadCacheConfigurationInSOC(context, sourceConf, &tileCacheInfo, &tileImageInfo, &storageInfo,
                                           &datasetInfo, false);
  if (FAILED(hr)) return hr;
  if (storageInfo) {
    // Unlike CopyCacheInfo, the format is put without asking for the current one, so a CompactV2
    // source takes the requested format too.
    storageInfo->put_StorageFormat(format);
    storageInfo->put_PacketSize(packetSize);
  }
  hr = WriteCacheInfoInSOC(context, Join(targetFolder, names::kConfXml), tileCacheInfo, tileImageInfo, storageInfo,
                           datasetInfo);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CopyCacheInfoForTPK2(const OLECHAR* sourceFolder, const OLECHAR* targetFolder) {
  if (!sourceFolder || !targetFolder) return E_INVALIDARG;
  if (SameFolder(sourceFolder, targetFolder)) return S_OK;
  String sourceRoot = Join(sourceFolder, names::kRootJson), targetRoot = Join(targetFolder, names::kRootJson);
  if (!File::Exists(sourceRoot) || !File::Exists(Join(sourceFolder, names::kTileFolder)) || !File::IsDirectory(targetFolder))
    return E_FAIL;
  String tiles = Join(targetFolder, names::kTileFolder);
  if (!File::Exists(tiles)) File::CreateDirectoryW(tiles);
  // A root document already in the target is kept as it is, and the call still succeeds.
  if (!File::Exists(targetRoot) && !CopyFileW(sourceRoot, targetRoot, TRUE)) return E_FAIL;
  return S_OK;
}

HRESULT GetLevelSize(const OLECHAR* cacheFolder, const OLECHAR* layerFolderName, bool useLayerName, double scale,
                     ITileCacheInfo* tileCacheInfo, double* size) {
  if (!size || !tileCacheInfo) return E_POINTER;
  FileSystemPath root(cacheFolder);
  if (useLayerName) root.Append(layerFolderName);
  root.Append(names::kAllLayersFolder);
  ComPtr<ILODInfos> lods;
  tileCacheInfo->get_LODInfos(&lods);
  LONG count = 0;
  if (lods) lods->get_Count(&count);
  if (count < 1) return E_FAIL;
  // A scale that is not positive (or NaN) matches no level; the tolerance is relative to it.
  if (!(scale > 0)) return E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILODInfo> lod;
    lods->get_Element(i, &lod);
    double s = 0;
    // For scale 1000 the match must lie within about 1e-11, so 1000.0000001 is another level. The
    // negated comparison also skips a level whose own scale is NaN.
    if (!lod || FAILED(lod->get_Scale(&s)) || !(std::fabs(s - scale) / scale < 1e-14)) continue;
    LONG levelId = 0;
    lod->get_LevelID(&levelId);
    String levelName;
    GenerateLevelSubDirName(levelId, levelName);
    // Appending inside the loop is sound because this pass always returns; root never collects two
    // level names.
    root.Append(levelName);
    LONGLONG bytes = 0;
    GetDirectorySize(root.GetPath(), &bytes);
    *size = static_cast<double>(bytes);
    return S_OK;
  }
  return E_FAIL;
}
}  // namespace CacheUtils
