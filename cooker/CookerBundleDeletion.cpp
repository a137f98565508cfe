// Tile deletion in compact caches: the bundle walk of DeleteTiles with its local staging and
// cloud write-back, the download of a bundle from the cloud store, and the clean-up after a job.
#include <algorithm>
#include <climits>
#include <cmath>

#include "cachestore/CacheFileNames.h"
#include "cooker/CookerDeletion.h"
#include "cooker/CookerFolders.h"
#include "platform/basekit/File.h"
#include "platform/model/array/Array.h"
#include "platform/model/map/ServiceInfos.h"
#include "platform/storekit/VFileNG.h"
#include "platform/win/FileApi.h"
#include "tessik/BasicMapCooker.h"
#include "tessik/CacheNaming.h"
#include "tessik/CacheShapes.h"
#include "tessik/TilesTable.h"

using cooker_folders::DeleteIfThere;
using cooker_folders::Join;
using cooker_parts::DeletionRun;
using cooker_parts::TileRange;
namespace names = CacheUtils::names;

namespace {

// The files of one bundle: live, staged, and the live copy's companions.
struct BundleFiles {
  String live, liveIndex, liveDone, stagedLevel, staged, stagedIndex;
  bool v2 = false;
  // Whether this run made the staged copy (only then may it remove it).
  bool stagedByUs = false;

  // Removes what this run staged and the staged level folder when that is left empty.
  void DropStaged() {
    if (stagedByUs) {
      DeleteFileW(staged.c_str());
      if (!v2) DeleteFileW(stagedIndex.c_str());
      stagedByUs = false;
    }
    if (!stagedLevel.IsEmpty()) RemoveDirectoryW(stagedLevel.c_str());
  }
};


}  // namespace

HRESULT BasicMapCooker::DeleteBundleLevel(DeletionRun& run, LONG levelId, const TileRange& range) {
  const LONG cST = run.cST, rST = run.rST, packet = m_packetSize;
  // A packet of part supertiles would name bundles that are not there and report success.
  if (packet < cST || packet < rST || packet % cST != 0 || packet % rST != 0) return E_FAIL;
  // Staging with no staging folder would copy bundles into the process's working folder, and
  // its supertile locks, with no root to name, would skip every tile while reporting success.
  if (m_localCaching && m_localStagingPath.ToString().IsEmpty()) return E_FAIL;
  if (range.Empty()) return S_OK;
  const LONG bC = packet, bR = packet;
  const LONG bStartCol = range.startCol - range.startCol % bC, bEndCol = range.endCol - range.endCol % bC + bC - 1;
  const LONG bStartRow = range.startRow - range.startRow % bR, bEndRow = range.endRow - range.endRow % bR + bR - 1;
  const bool v2 = m_storageFormat == kovoMapCacheStorageModeCompactV2;
  const bool deleting = run.mode == kovoMapCacheUpdateRecreateAllTiles || run.mode == kovoMapCacheUpdateDeleteTiles;
  String levelName;
  CacheUtils::GenerateLevelSubDirName(levelId, levelName);
  const String liveLevel = Join(m_currentLayerFolder, levelName);

  for (LONG col0 = bStartCol; col0 <= bEndCol; col0 += bC) {
    for (LONG row0 = bStartRow; row0 <= bEndRow; row0 += bR) {
      const String name = CacheUtils::GetBlocksFileName(row0, col0);
      HRESULT hr = CacheUtils::GetSuperTileShape(m_tileCacheInfo.Get(), m_extent.Get(), levelId, row0, col0, bC, bR,
                                                 run.shape.Get(), true);
      if (FAILED(hr)) return hr;
      bool misses = false;
      hr = run.Misses(run.shape.Get(), &misses);
      if (FAILED(hr)) return hr;
      if (misses) continue;
      String cloudPath;
      if (run.cloud && FAILED(DownloadBundle(*run.cloud, levelName, name, cloudPath))) continue;

      BundleFiles files;
      files.v2 = v2;
      files.live = Join(liveLevel, name);
      files.liveIndex = VFileNG::IndexPathOf(files.live);
      files.liveDone = files.live + names::kDoneSuffix;
      if (!File::IsDirectory(liveLevel.c_str()) || !File::IsFile(files.live.c_str())) continue;
      String folder = liveLevel;
      if (m_localCaching) {
        files.stagedLevel = Join(m_localStagingPath.ToString(), levelName);
        files.staged = Join(files.stagedLevel, name);
        files.stagedIndex = VFileNG::IndexPathOf(files.staged);
        File::CreateDirectories(files.stagedLevel.c_str());
        // Another job's staged copy is never replaced; a copy that fails half way takes back
        // what it made, so the next run is not blocked by it.
        const bool indexCopied = v2 || CopyFileW(files.liveIndex.c_str(), files.stagedIndex.c_str(), TRUE);
        const bool bundleCopied = indexCopied && CopyFileW(files.live.c_str(), files.staged.c_str(), TRUE);
        if (!bundleCopied) {
          if (indexCopied && !v2) DeleteFileW(files.stagedIndex.c_str());
          RemoveDirectoryW(files.stagedLevel.c_str());
          return E_FAIL;
        }
        files.stagedByUs = true;
        folder = files.stagedLevel;
      }

      auto* table = new CacheUtils::TilesTable();
      m_tilesTable = table;
      table->SetInlineBundles(v2);
      table->SetBoundingBox(col0, row0, col0 + bC - 1, row0 + bR - 1);
      if (table->LockExists(folder.c_str(), col0, row0) ||
          FAILED(table->AcquireUpdateLock(folder.c_str(), m_format.Get(), col0, row0)) ||
          FAILED(table->Open(folder.c_str(), row0, col0, false, false))) {
        RemoveTileLock(table, S_OK);
        // A copy staged for a bundle that is skipped would block every later run.
        files.DropStaged();
        run.status = S_OK;
        continue;
      }
      run.status = S_OK;
      // Until the write-back starts the live pair is untouched, so a failure takes back the
      // staged copy: left there, it would end every later run at this bundle.
      auto failBeforeWriteBack = [&](HRESULT failure) {
        RemoveTileLock(table, failure);
        files.DropStaged();
        return failure;
      };

      for (LONG j = 0; j < packet / rST; ++j) {
        for (LONG k = 0; k < packet / cST; ++k) {
          const LONG sr = row0 + j * rST, sc = col0 + k * cST;
          if (run.shapeArea) {
            hr = CacheUtils::GetSuperTileShape(m_tileCacheInfo.Get(), m_extent.Get(), levelId, sr, sc, cST, rST,
                                               run.shape.Get(), true);
            if (SUCCEEDED(hr)) hr = run.MissesBounds(&misses);
            if (FAILED(hr)) return failBeforeWriteBack(hr);
            if (misses) continue;
          }
          if (!AcquireSupertileLock(sc, sr, levelId, m_localCaching)) continue;
          // What holds for the whole supertile holds for each of its tiles, so the per-tile tests
          // are only asked where the area crosses it.
          bool inside = false;
          if (deleting) {
            SupertileRelation(run, levelId, sr, sc, &misses, &inside);
            if (misses) continue;
          }
          for (LONG r = sr; r < sr + rST; ++r) {
            for (LONG c = sc; c < sc + cST; ++c) {
              if (Canceled(run.tracker) == S_OK) {
                ReleaseSupertileLock();
                if (m_localCaching) {
                  table->DeleteOnDisk();
                  table->Close();
                  files.DropStaged();
                  RemoveDirectoryW(m_localStagingPath.ToString().c_str());
                }
                return RemoveTileLock(table, S_FALSE);
              }
              if (!deleting || !range.InExtent(r, c)) continue;
              LONG length = 0;
              table->QueryTileSize(r, c, &length);
              if (length <= 0) continue;
              if (!inside) {
                hr = CacheUtils::GetTileShape(m_tileCacheInfo.Get(), m_extent.Get(), levelId, r, c, run.shape.Get());
                if (SUCCEEDED(hr)) hr = run.Misses(run.shape.Get(), &misses);
                run.status = hr;
                if (FAILED(hr) || misses) continue;
              }
              hr = table->Delete(folder.c_str(), m_format.Get(), r, c);
              run.status = hr;
              if (FAILED(hr)) return failBeforeWriteBack(hr);
              if (m_statusTileCount > LONG_MIN) --m_statusTileCount;
              m_updatedCacheSize -= length;
            }
          }
          ReleaseSupertileLock();
        }
      }

      const bool emptied = run.mode == kovoMapCacheUpdateDeleteTiles && table->HasTiles() == 0;
      if (emptied) {
        table->DeleteOnDisk();
        hr = table->Close();
      } else {
        hr = table->Flush();
        if (SUCCEEDED(hr)) hr = table->Close();
      }
      run.status = hr;
      if (FAILED(hr)) return failBeforeWriteBack(hr);

      if (m_localCaching && run.mode == kovoMapCacheUpdateDeleteTiles) {
        if (emptied) {
          // The run emptied the bundle: its live and cloud copies go.
          if (!DeleteIfThere(files.live)) return RemoveTileLock(table, E_FAIL);
          if (m_isUsingCloudStorage) {
            hr = run.cloud ? run.cloud->DeleteIndividualFile(cloudPath.c_str()) : E_FAIL;
            // A copy already missing is what the delete was for.
            if (hr == S_FALSE) hr = S_OK;
            run.status = hr;
            if (FAILED(hr)) return RemoveTileLock(table, hr);
          }
          if (!v2 && !DeleteIfThere(files.liveIndex)) return RemoveTileLock(table, E_FAIL);
          DeleteFileW(files.liveDone.c_str());
        } else {
          // The live pair and the cloud copy are replaced whole, never deleted first; the staged
          // copy stays until both replacements succeeded, so the bundle is always whole somewhere.
          DeleteFileW(files.liveDone.c_str());
          const String incoming = CacheUtils::TilesTable::CompactedPath(files.live);
          const String incomingIndex = VFileNG::IndexPathOf(incoming);
          bool copied = File::Copy(files.staged.c_str(), incoming.c_str(), true) &&
                        (v2 || File::Copy(files.stagedIndex.c_str(), incomingIndex.c_str(), true));
          if (!copied || FAILED(CacheUtils::TilesTable::CommitCompaction(files.live, v2))) {
            DeleteFileW(incoming.c_str());
            if (!v2) DeleteFileW(incomingIndex.c_str());
            return RemoveTileLock(table, E_FAIL);
          }
          if (m_isUsingCloudStorage) {
            // Up to 20 more tries 200 ms apart; the upload replaces the object whole.
            hr = run.cloud ? run.cloud->UploadFile(cloudPath.c_str(), files.staged.c_str()) : E_FAIL;
            run.status = hr;
            if (FAILED(hr)) return RemoveTileLock(table, hr);
          }
        }
        files.DropStaged();
      }
      RemoveTileLock(table, S_OK);
    }
  }
  return S_OK;
}

void BasicMapCooker::SupertileRelation(DeletionRun& run, LONG levelId, LONG row, LONG column, bool* misses,
                                       bool* inside) {
  *misses = *inside = false;
  ComPtr<ISpatialReference> sr;
  WKSEnvelope box{}, domain{};
  if (!run.relation || !m_tileCacheInfo ||
      FAILED(CacheUtils::GetSuperTileShape(m_tileCacheInfo.Get(), m_extent.Get(), levelId, row, column, run.cST, run.rST,
                                           run.shape.Get(), false)))
    return;
  // An area that misses the supertile (apart from it, or meeting only its edge) misses each tile.
  if (!run.shapeArea && SUCCEEDED(run.Misses(run.shape.Get(), misses)) && *misses) return;
  *misses = false;
  // One that contains it contains each tile whose shape the domain leaves whole.
  VARIANT_BOOL contains = VARIANT_FALSE;
  *inside = SUCCEEDED(m_tileCacheInfo->get_SpatialReference(&sr)) && sr &&
            SUCCEEDED(sr->GetDomain(&domain.XMin, &domain.XMax, &domain.YMin, &domain.YMax)) &&
            SUCCEEDED(run.shape->QueryEnvelope(run.bounds.Get())) && SUCCEEDED(run.bounds->QueryWKSCoords(&box)) &&
            domain.Contains(box) && SUCCEEDED(run.relation->Contains(run.shape.Get(), &contains)) &&
            contains != VARIANT_FALSE;
}

HRESULT BasicMapCooker::DownloadBundle(CacheUtils::CloudStorageHelper& store, const String& level,
                                       const String& bundleName, String& cloudPath) {
  if (!m_cloudStorage || !m_currentLayerFolder || !*m_currentLayerFolder) return E_FAIL;
  const String separator = m_pathSeparator.IsEmpty() ? String(u"/") : m_pathSeparator;
  String path = String(LevelRootName()) + separator + level;
  VARIANT_BOOL has = VARIANT_FALSE;
  m_cloudStorage->HasFolder(BString(path), &has);
  if (has != VARIANT_TRUE) store.CloudDirectoryExists(path, &has);
  if (has != VARIANT_TRUE) return E_FAIL;
  path += separator + bundleName;
  has = VARIANT_FALSE;
  m_cloudStorage->HasFile(BString(path), &has);
  if (has != VARIANT_TRUE) return E_FAIL;
  const String liveLevel = Join(m_currentLayerFolder, level);
  CreateDirectoryW(m_currentLayerFolder, nullptr);
  CreateDirectoryW(liveLevel.c_str(), nullptr);
  cloudPath = path;
  return CacheUtils::DownloadFile(m_cloudStorage.Get(), path.c_str(), Join(liveLevel, bundleName).c_str());
}

HRESULT BasicMapCooker::CleanUPState(IUnknown* context, IUnknown* layerContext, IGeometry* area, ILongArray* levels,
                                     ITrackCancel*) {
  if (m_storageFormat == kovoMapCacheStorageModeExploded) return S_OK;
  HRESULT hr = S_OK;
  if (ComPtr<IMap> map = ComPtr<IMap>::QueryFrom(context)) {
    hr = Prepare(map.Get(), ComPtr<ILayer>::QueryFrom(layerContext).Get());
  } else if (ComPtr<IMapServerInfo> info = ComPtr<IMapServerInfo>::QueryFrom(context)) {
    hr = Prepare(info.Get(), ComPtr<IMapLayerInfo>::QueryFrom(layerContext).Get());
  } else if (ComPtr<IImageServiceInfo> image = ComPtr<IImageServiceInfo>::QueryFrom(context)) {
    hr = Prepare(image.Get());
  }
  if (FAILED(hr)) return hr;
  if (!m_currentLayerFolder || !*m_currentLayerFolder) return E_FAIL;
  for (const OLECHAR* lock : {names::kUpdateLockFile, names::kGoLockFile}) {
    const String path = Join(m_currentLayerFolder, lock);
    if (File::Exists(path.c_str()) && !DeleteFileW(path.c_str())) return E_FAIL;
  }

  LONG entries[kMaxLevels];
  for (LONG& e : entries) e = -1;
  const LONG levelCount = std::min(m_numLevels, kMaxLevels);
  if (levels) {
    LONG count = 0;
    levels->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      LONG v = -1;
      if (SUCCEEDED(levels->get_Element(i, &v)) && v >= 0 && v < levelCount) entries[v] = v;
    }
  } else {
    for (LONG i = 0; i < levelCount; ++i) entries[i] = i;
  }
  // A job stopped part way keeps its done markers for the run that resumes it.
  if (m_tileLevel > 0 || m_tileRow > 0 || m_tileColumn > 0) return S_OK;

  ComPtr<IGeometry> areaGeometry(area);
  if (!areaGeometry) areaGeometry = ComPtr<IGeometry>::QueryFrom(m_extent.Get());
  if (!areaGeometry) return E_PENDING;
  ComPtr<IEnvelope> box = ComPtr<IEnvelope>::QueryFrom(areaGeometry.Get());
  const bool shapeArea = !box;
  if (shapeArea && (FAILED(hr = areaGeometry->get_Envelope(&box)) || !box)) return FAILED(hr) ? hr : E_FAIL;
  if (m_tileWidth < 1 || m_tileHeight < 1) return E_INVALIDARG;
  LONG cST = m_supertileWidth / m_tileWidth, rST = m_supertileHeight / m_tileHeight;
  if (m_antialiasing) {
    cST /= 2;
    rST /= 2;
  }
  WKSEnvelope a{};
  box->QueryCoords(&a.XMin, &a.YMin, &a.XMax, &a.YMax);
  DeletionRun run;
  run.relation = ComPtr<IRelationalOperator>::QueryFrom(areaGeometry.Get());
  if (shapeArea) {
    hr = CreateObject(kPolygonClass, &run.shape);
    if (SUCCEEDED(hr)) hr = CreateObject(kEnvelopeClass, &run.bounds);
    if (FAILED(hr)) return hr;
    run.shape->putref_SpatialReference(m_spatialReference.Get());
  }

  for (LONG i = 0; i < levelCount; ++i) {
    m_tileLevel = entries[i];
    if (m_tileLevel < 0) continue;
    const LONG levelId = m_levelIds[m_tileLevel];
    String levelName;
    CacheUtils::GenerateLevelSubDirName(levelId, levelName);
    const String levelFolder = Join(m_currentLayerFolder, levelName);
    if (!File::IsDirectory(levelFolder.c_str())) continue;
    const double res = m_resolutions[m_tileLevel], w = m_tileWidth, h = m_tileHeight;
    if (!(res > 0) || !std::isfinite(res)) return E_INVALIDARG;
    const LONG packet = m_packetSize;
    if (packet < cST || packet < rST || cST < 1 || rST < 1 || packet % cST != 0 || packet % rST != 0) return E_FAIL;
    m_firstTileColumn = cooker_parts::TileIndex((a.XMin - m_originX) / res / w, 0, 0);
    m_firstTileRow = cooker_parts::TileIndex((m_originY - a.YMax) / res / h, 0, 0);
    const LONG lastCol = cooker_parts::TileIndex(((a.XMax - m_originX) / res - 0.5) / w, -1, -1);
    const LONG lastRow = cooker_parts::TileIndex(((m_originY - a.YMin) / res - 0.5) / h, -1, -1);
    if (lastCol < m_firstTileColumn || lastRow < m_firstTileRow) continue;
    for (LONG col0 = m_firstTileColumn - m_firstTileColumn % packet; col0 <= lastCol; col0 += packet) {
      for (LONG row0 = m_firstTileRow - m_firstTileRow % packet; row0 <= lastRow; row0 += packet) {
        if (shapeArea) {
          bool misses = false;
          hr = CacheUtils::GetSuperTileShape(m_tileCacheInfo.Get(), m_extent.Get(), levelId, row0, col0, packet, packet,
                                             run.shape.Get(), true);
          if (SUCCEEDED(hr)) hr = run.shape->QueryEnvelope(run.bounds.Get());
          VARIANT_BOOL disjoint = VARIANT_FALSE;
          if (SUCCEEDED(hr)) hr = run.relation ? run.relation->Disjoint(run.bounds.Get(), &disjoint) : E_NOINTERFACE;
          if (FAILED(hr)) return RemoveTileLock(m_tilesTable, hr);
          misses = disjoint != VARIANT_FALSE;
          if (misses) continue;
        }
        const String done = Join(levelFolder, CacheUtils::GetBlocksFileName(row0, col0)) + names::kDoneSuffix;
        if (File::Exists(done.c_str()) && !DeleteFileW(done.c_str())) return E_FAIL;
      }
    }
  }
  return S_OK;
}
