// Tile deletion over an area: the frame shared by both storages (checks, levels, tile ranges,
// counters, results), the exploded walk, and Clear / ClearAll.
#include <climits>
#include <cmath>

#include "cachestore/CacheFileNames.h"
#include "cooker/CookerDeletion.h"
#include "cooker/CookerFolders.h"
#include "platform/basekit/File.h"
#include "platform/win/FileApi.h"
#include "platform/win/Float.h"
#include "platform/win/LastError.h"
#include "tessik/BasicMapCooker.h"
#include "tessik/CacheNaming.h"
#include "tessik/CacheShapes.h"
#include "tessik/TilesTable.h"

using cooker_parts::DeletionRun;
using cooker_parts::TileRange;

namespace {

// Resolutions divide coordinates in DeleteTiles, so zero, negative, infinite and NaN values are
// all refused.
bool PositiveFinite(double v) { return std::isfinite(v) && v > 0; }

// Both counters run downward from the zero that DeleteTiles sets: three deleted tiles of 100 bytes
// leave -3 and -300. The LONG_MIN test keeps the count from overflowing.
void CountDeleted(BasicMapCookerMembers& m, LONGLONG bytes) {
  if (m.m_statusTileCount > LONG_MIN) --m.m_statusTileCount;
  m.m_updatedCacheSize -= bytes;
}

// Lets go of what a run holds however it ends: the supertile lock and the bundle table.
template <class Release>
struct HeldUntilReturn {
  Release release;
  ~HeldUntilReturn() { release(); }
};
// Lets the compiler deduce the lambda's type from the braces, so the type need not be spelled out
// where the guard is declared.
template <class Release>
HeldUntilReturn(Release) -> HeldUntilReturn<Release>;

// The tile files of one row: ".../C%08x.<ext>" with the column digits replaced.
class TileNames {
 public:
  // Relies on the fixed name shape: two characters past the last slash skip the slash and the "C",
  // and eight more skip the hex digits. From ".../C00000010.png" it keeps ".../C" and ".png", so
  // Of(17) gives ".../C00000011.png".
  explicit TileNames(const String& first) {
    const LONG name = first.ReverseFind(u'/') + 2;
    prefix_ = first.Left(name);
    extension_ = first.Mid(name + 8);
  }
  String Of(LONG column) const { return prefix_ + String::Format(u"%08x", column) + extension_; }

 private:
  String prefix_, extension_;
};

// A registered folder that Clear may delete: a real folder (not a link) below the cache folder.
bool DeletableLayerFolder(const String& cache, const String& folder) {
  const String root = FileSystemPath(cache).GetPath(), path = FileSystemPath(folder).GetPath();
  const std::u16string_view p = path.view();
  std::u16string_view r = root.view();
  while (r.size() > 1 && r.back() == u'/') r.remove_suffix(1);
  // The cache folder itself is refused, with or without a trailing slash. The character behind the
  // root must be a slash, or "/data/cache2/a" would pass as lying below "/data/cache".
  if (r.empty() || p.size() <= r.size() + 1 || p.substr(0, r.size()) != r || p[r.size()] != u'/') return false;
  for (std::u16string_view rest = p.substr(r.size() + 1); !rest.empty();) {
    const size_t cut = rest.find(u'/');
    // A path such as "/data/cache/../other" begins with the root but leads out of it, so a ".."
    // segment anywhere below the root refuses the folder.
    if (rest.substr(0, cut) == u"..") return false;
    rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
  }
  FileStat stat(folder.c_str());
  return stat.Exists() && stat.IsDirectory() && !stat.IsLink();
}

}  // namespace

// `levels` holds indexes into the level tables, not level ids, and must have at least
// min(m_numLevels, kMaxLevels) entries; negative entries are skipped. Returns S_FALSE when the
// exploded walk is cancelled.
HRESULT BasicMapCooker::DeleteTiles(IGeometry* area, LONG* levels, kovoMapCacheUpdateMode mode, ITrackCancel* tracker) {
  HRESULT result = S_OK;
  // Declared outside the try block, so the release happens on every early return and also after a
  // catch handler has run.
  HeldUntilReturn held{[this] { RemoveTileLock(m_tilesTable, S_OK); }};
  try {
    if (!area || !levels) return E_POINTER;
    if (!m_extent) return E_PENDING;
    if (!m_currentLayerFolder || !*m_currentLayerFolder) return E_FAIL;
    if (m_tileWidth < 1 || m_tileHeight < 1) return E_INVALIDARG;
    DeletionRun run;
    // Supertile size in tiles: 4096 pixels over 256-pixel tiles gives 16, and antialiasing halves
    // that to 8. A size of 1 halves to 0 and is refused below, since the walks step and divide by
    // these numbers.
    run.cST = m_supertileWidth / m_tileWidth;
    run.rST = m_supertileHeight / m_tileHeight;
    if (m_antialiasing) {
      run.cST /= 2;
      run.rST /= 2;
    }
    if (run.cST < 1 || run.rST < 1) return E_INVALIDARG;
    const LONG levelCount = std::min(m_numLevels, kMaxLevels);
    // All entries are checked before the first level is walked, so a bad index or resolution
    // deletes nothing.
    for (LONG i = 0; i < levelCount; ++i) {
      if (levels[i] < 0) continue;
      if (levels[i] >= levelCount || !PositiveFinite(m_resolutions[levels[i]])) return E_INVALIDARG;
    }

    WKSEnvelope box{}, extent{};
    m_extent->QueryCoords(&extent.XMin, &extent.YMin, &extent.XMax, &extent.YMax);
    if (extent.IsEmpty()) return E_PENDING;
    ComPtr<IEnvelope> areaEnvelope = ComPtr<IEnvelope>::QueryFrom(area);
    // An area that is itself an envelope is fully described by its tile range. Any other geometry
    // uses its envelope for the range, and the exploded walk then tests each supertile against the
    // real shape.
    run.shapeArea = !areaEnvelope;
    if (run.shapeArea) {
      HRESULT hr = area->get_Envelope(&areaEnvelope);
      if (FAILED(hr) || !areaEnvelope) return FAILED(hr) ? hr : E_FAIL;
    }
    areaEnvelope->QueryCoords(&box.XMin, &box.YMin, &box.XMax, &box.YMax);
    run.area = area;
    run.relation = ComPtr<IRelationalOperator>::QueryFrom(area);
    run.mode = mode;
    run.tracker = tracker;
    HRESULT hr = CreateObject(kPolygonClass, &run.shape);
    if (SUCCEEDED(hr)) hr = CreateObject(kEnvelopeClass, &run.bounds);
    if (FAILED(hr)) return hr;
    // One polygon and one envelope serve all supertiles of the run, so they get the cooker's
    // spatial reference once, here.
    run.shape->putref_SpatialReference(m_spatialReference.Get());
    run.bounds->putref_SpatialReference(m_spatialReference.Get());

    m_statusTileCount = 0;
    m_updatedCacheSize = 0;
    if (m_isUsingCloudStorage) run.cloud = std::make_unique<CacheUtils::CloudStorageHelper>(m_cloudStorage.Get());
    const String separator = m_pathSeparator.IsEmpty() ? String(u"/") : m_pathSeparator;
    bool logged = false;
    for (LONG i = 0; i < levelCount; ++i) {
      const LONG index = levels[i];
      if (index < 0) continue;
      const LONG levelId = m_levelIds[index];
      String levelName;
      CacheUtils::GenerateLevelSubDirName(levelId, levelName);
      bool exists = false;
      if (run.cloud) {
        VARIANT_BOOL has = VARIANT_FALSE;
        run.cloud->CloudDirectoryExists(String(LevelRootName()) + separator + levelName, &has);
        exists = has == VARIANT_TRUE;
      } else {
        exists = File::IsDirectory(cooker_folders::Join(m_currentLayerFolder, levelName).c_str());
      }
      // A level without a folder has no tiles and is skipped before any range is computed.
      if (!exists) continue;
      if (!logged && m_sharingPropsRead) {
        m_sharingLogger.Log(m_isSubService ? m_serviceName.ToString().c_str() : u"", kovoLogEntryType{1}, kovoProcessStatus{3},
                            10106, nullptr, false, u"BasicMapCooker::DeleteTiles()");
      }
      // Set at the first level that exists, so a run writes at most one log entry, and none when
      // no level is found.
      logged = true;

      const double res = m_resolutions[index];
      const double w = m_tileWidth, h = m_tileHeight;
      TileRange range;
      range.extStartCol = cooker_parts::TileIndex((extent.XMin - m_originX) / res / w, 0, 0);
      range.extStartRow = cooker_parts::TileIndex((m_originY - extent.YMax) / res / h, 0, 0);
      // Half a pixel is taken off so that an extent ending exactly on a tile edge does not reach
      // the next tile. With origin 0, resolution 10 and width 256, an XMax of 5120 gives 511.5 /
      // 256, so the last column is 1. NaN gives -1 here but 0 for the start, which makes the range
      // empty.
      range.extEndCol = cooker_parts::TileIndex(((extent.XMax - m_originX) / res - 0.5) / w, -1, -1);
      range.extEndRow = cooker_parts::TileIndex(((m_originY - extent.YMin) / res - 0.5) / h, -1, -1);
      const LONG startCol = cooker_parts::TileIndex((box.XMin - m_originX) / res / w, 0, 0);
      const LONG startRow = cooker_parts::TileIndex((m_originY - box.YMax) / res / h, 0, 0);
      // These members take the area's own start, before it is cut to the extent.
      m_firstTileColumn = startCol;
      m_firstTileRow = startRow;
      range.startCol = std::max(startCol, range.extStartCol);
      range.startRow = std::max(startRow, range.extStartRow);
      range.endCol = std::min(cooker_parts::TileIndex((box.XMax - m_originX) / res / w, -1, -1), range.extEndCol);
      range.endRow = std::min(cooker_parts::TileIndex((m_originY - box.YMin) / res / h, -1, -1), range.extEndRow);
      // The coordinates of an empty box mean nothing, so the range is forced empty whatever they
      // gave.
      if (box.IsEmpty()) range.endCol = range.startCol - 1;

      const bool compact =
          m_storageFormat == kovoMapCacheStorageModeCompact || m_storageFormat == kovoMapCacheStorageModeCompactV2;
      hr = compact ? DeleteBundleLevel(run, levelId, range) : DeleteExplodedLevel(run, levelId, range);
      // S_FALSE stops the run as an error does, so a cancelled walk does not continue with the
      // next level.
      if (hr != S_OK) return hr;
    }
    // A tile that could not be deleted outranks the recorded status, although the walk went on
    // past it.
    result = FAILED(run.failure) ? run.failure : run.status;
  } catch (const HRESULT& hr) {
    // A thrown HRESULT is returned unchanged and anything else becomes E_FAIL, so no exception
    // leaves the method. The floating-point state is reset in both cases.
    _fpreset();
    return hr;
  } catch (...) {
    _fpreset();
    return E_FAIL;
  }
  return result;
}

// Walks the level supertile by supertile, holding one lock at a time. m_tileRow and m_tileColumn
// are the walk's position: a return in the middle leaves them set, so a later call whose range
// contains them resumes there.
HRESULT BasicMapCooker::DeleteExplodedLevel(DeletionRun& run, LONG levelId, const TileRange& range) {
  if (range.Empty()) return S_OK;
  const LONG cST = run.cST, rST = run.rST;
  const bool deletesAll = run.mode == kovoMapCacheUpdateRecreateAllTiles || run.mode == kovoMapCacheUpdateDeleteTiles;
  // Bounds are widened to whole supertiles. With cST 4, columns 5 to 9 become 4 to 11.
  const LONG stStartCol = range.startCol - range.startCol % cST;
  const LONG stEndCol = range.endCol - range.endCol % cST + cST - 1;
  const LONG stStartRow = range.startRow - range.startRow % rST;
  const LONG stEndRow = range.endRow - range.endRow % rST + rST - 1;
  String levelName;
  CacheUtils::GenerateLevelSubDirName(levelId, levelName);
  const String levelFolder = cooker_folders::Join(m_currentLayerFolder, levelName);

  // A kept position resumes its supertile; one off the supertile grid would lock names no other
  // writer uses.
  if (m_tileRow >= stStartRow && m_tileRow <= stEndRow)
    m_tileRow -= m_tileRow % rST;
  else
    m_tileRow = stStartRow;
  for (; m_tileRow <= stEndRow; m_tileRow += rST) {
    if (m_tileColumn >= stStartCol && m_tileColumn <= stEndCol)
      m_tileColumn -= m_tileColumn % cST;
    else
      m_tileColumn = stStartCol;
    for (; m_tileColumn <= stEndCol; m_tileColumn += cST) {
      const LONG sr = m_tileRow, sc = m_tileColumn;
      HRESULT hr = CacheUtils::GetSuperTileShape(m_tileCacheInfo.Get(), m_extent.Get(), levelId, sr, sc, cST, rST,
                                                 run.shape.Get(), true);
      if (FAILED(hr)) return hr;
      if (run.shapeArea) {
        bool misses = false;
        hr = run.MissesBounds(&misses);
        if (FAILED(hr)) return hr;
        // The step expressions of the loops still run on continue, and no lock has been taken yet,
        // so there is nothing to release.
        if (misses) continue;
      }
      if (!AcquireSupertileLock(sc, sr, levelId, false)) continue;
      for (LONG r = sr; r < sr + rST; ++r) {
        // One look at the row folder spares a lookup for every column when the row was never
        // written.
        if (!File::IsDirectory(cooker_folders::Join(levelFolder, String::Format(u"R%08x", r)).c_str())) continue;
        // The row's tile paths differ only in the column digits: named once, then renumbered.
        const TileNames png(GetTileFile(levelId, r, sc, true, true, false, false, 0));
        // Mixed caches hold either extension, so both names are prepared. Otherwise this object is
        // built from an empty string and is not used.
        const TileNames jpg(m_isMixed ? GetTileFile(levelId, r, sc, true, false, false, false, 0) : String());
        for (LONG c = sc; c < sc + cST; ++c) {
          if (Canceled(run.tracker) == S_OK) {
            // The lock is released but the position is kept, so the next call can resume at this
            // supertile.
            ReleaseSupertileLock();
            return S_FALSE;
          }
          // Tiles are tested against the extent and not against the area, so a supertile that is
          // walked loses all its tiles within the extent. With cST 4, area columns 5 to 9 and
          // extent columns 0 to 10, columns 4 to 10 are deleted.
          if (!range.InExtent(r, c)) continue;
          String path;
          if (m_isMixed) {
            path = jpg.Of(c);
            if (!File::Exists(path.c_str())) path = png.Of(c);
          } else {
            path = png.Of(c);
          }
          // Modes 1 and 2 delete whatever tile is there; the delete itself reports its size, so
          // the walk costs no stat of its own. Other modes delete only empty tile files.
          if (!deletesAll) {
            FileStat stat;
            if (!stat.Stat(path.c_str()) || !stat.IsFile() || stat.GetSize() != 0) continue;
          }
          ULONGLONG size = 0;
          if (platform::DeleteFileSized(path.c_str(), &size)) {
            CountDeleted(*this, static_cast<LONGLONG>(size));
            continue;
          }
          // Read at once, because a later call could overwrite the thread's last error. A tile
          // that does not exist is the normal case and no failure.
          const DWORD error = GetLastError();
          if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
          if (error == ERROR_ACCESS_DENIED && File::IsDirectory(path.c_str())) continue;  // not a tile
          if (SUCCEEDED(run.failure)) {
            run.failure = HRESULT_FROM_WIN32(error);
            // An error code of 0 converts to S_OK, which would hide the failure, so E_FAIL takes
            // its place.
            if (SUCCEEDED(run.failure)) run.failure = E_FAIL;
          }
        }
      }
      ReleaseSupertileLock();
    }
    // The kept column applies only to the row being resumed. Zero either is the first column of
    // the range or falls outside it and is replaced by the start.
    m_tileColumn = 0;
  }
  m_tileRow = 0;
  return S_OK;
}

// Without an envelope whole folders are removed: the layer's own, or all registered ones through
// ClearAll when there is no layer either. With an envelope the work goes to DeleteTiles. A missing
// cache folder gives S_FALSE.
HRESULT BasicMapCooker::Clear(ILayer* layer, IEnvelope* envelope) {
  if (m_path.IsEmpty() || !File::IsDirectory(m_path.c_str())) return S_FALSE;
  if (!envelope) {
    if (!layer) return static_cast<IMapCooker2*>(this)->ClearAll();
    const OLECHAR* folder = FindLayerCacheName(layer);
    if (folder && *folder && DeletableLayerFolder(m_path, folder)) File::DeleteDirectory(folder);
    return S_OK;
  }
  VerifyConnected();
  if (layer) {
    m_currentLayerFolder = FindLayerCacheName(layer);
    if (!m_currentLayerFolder) {
      // A layer without a folder is registered first and then looked up again.
      static_cast<IMapCooker2*>(this)->AddLayer(u"", layer);
      m_currentLayerFolder = FindLayerCacheName(layer);
    }
    if (!m_currentLayerFolder) return E_FAIL;
  } else if (FAILED(MakeDefaultFolderCurrent(false))) {
    return E_FAIL;
  }
  // The order matters: UpdateInfo loads the levels and resolutions, and AdjustExtent derives from
  // them the origin that DeleteTiles measures tiles from.
  UpdateInfo();
  AdjustExtent();
  LONG levels[kMaxLevels];
  // All table indexes are listed, but DeleteTiles looks at the first m_numLevels entries, so the
  // surplus ones are not rejected as out of range.
  for (LONG i = 0; i < kMaxLevels; ++i) levels[i] = i;
  return DeleteTiles(envelope, levels, kovoMapCacheUpdateRecreateAllTiles, nullptr);
}

HRESULT BasicMapCooker::ClearAll() {
  for (int32_t i = 0; i < m_layerCacheNames.count; ++i) {
    const String* folder = m_layerCacheNames.elements[i];
    if (!folder || folder->IsEmpty() || !DeletableLayerFolder(m_path, *folder)) continue;
    File::DeleteDirectory(folder->c_str());
    // The folder is created again, empty, because its name stays registered in m_layerCacheNames.
    CreateDirectoryW(folder->c_str(), nullptr);
  }
  m_cacheObject = nullptr;
  return S_OK;
}
