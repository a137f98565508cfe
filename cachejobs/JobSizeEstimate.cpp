// The size estimate of a job: a sample of the tiles already cached in its area and their bytes,
// walked block by block and tile by tile as the exact count's first design did.
#include <set>
#include <utility>

#include "cachejobs/JobEstimatesInternal.h"
#include "platform/basekit/File.h"
#include "tessik/CacheNaming.h"
#include "tessik/CacheShapes.h"
#include "tessik/JobEstimates.h"
#include "tessik/TilesTable.h"

namespace CacheUtils {

namespace {

using namespace estimate_detail;

// What a bundle table costs beyond its tiles, for every one opened.
constexpr LONGLONG kBundleAllowance = 147548;

// The bundles of a compact cache that hold one block's tiles: with a packet size other than the
// block's 128, a block spans several bundles or shares one with other blocks.
class BlockBundles {
 public:
  BlockBundles(const String& levelFolder, LONG packet, bool inlineBundles, std::set<std::pair<LONG, LONG>>& charged)
      : folder_(levelFolder), packet_(packet), inline_(inlineBundles), charged_(charged) {}
  ~BlockBundles() { Close(); }

  // Opens the bundles covering rows r0..r1 and columns c0..c1 that open; each adds the allowance
  // once per level.
  void Open(int64_t r0, int64_t r1, int64_t c0, int64_t c1, LONGLONG* sizeSum) {
    Close();
    for (int64_t br = r0 - r0 % packet_; br <= r1; br += packet_) {
      for (int64_t bc = c0 - c0 % packet_; bc <= c1; bc += packet_) {
        if (br > INT32_MAX || bc > INT32_MAX) continue;
        Entry e{static_cast<LONG>(br), static_cast<LONG>(bc), TilesTable()};
        e.table.SetInlineBundles(inline_);
        if (FAILED(e.table.Open(folder_.c_str(), e.row, e.col, true, false))) continue;
        // The inline kind's records are numbered by its box: the bundle's own square.
        if (inline_)
          e.table.SetBoundingBox(static_cast<ULONG>(e.col), static_cast<ULONG>(e.row),
                                 static_cast<ULONG>(e.col + packet_ - 1), static_cast<ULONG>(e.row + packet_ - 1));
        if (charged_.insert({e.row, e.col}).second) *sizeSum += kBundleAllowance;
        open_.push_back(std::move(e));
      }
    }
  }
  // The record length of the tile in the bundle holding it (0 when none holds it).
  LONG Length(int64_t row, int64_t col) {
    for (Entry& e : open_) {
      if (row >= e.row && row < e.row + packet_ && col >= e.col && col < e.col + packet_) {
        LONG size = 0;
        e.table.QueryTileSize(static_cast<LONG>(row), static_cast<LONG>(col), &size);
        return size;
      }
    }
    return 0;
  }
  void Close() {
    for (Entry& e : open_) e.table.Close();
    open_.clear();
  }

 private:
  struct Entry {
    LONG row, col;
    TilesTable table;
  };
  String folder_;
  int64_t packet_;
  bool inline_;
  std::set<std::pair<LONG, LONG>>& charged_;
  std::vector<Entry> open_;
};

// The bytes of the tile's file (PNG, then JPEG for a mixed cache); false when there is none.
bool TileFileLength(const String& levelFolder, const String& format, bool mixed, int64_t row, int64_t col,
                    LONGLONG* length) {
  const LONG r = static_cast<LONG>(row), c = static_cast<LONG>(col);
  if (!mixed) return File::GetLengthEx(GetTileFile(levelFolder.c_str(), format.c_str(), r, c, false).c_str(), length);
  return File::GetLengthEx(GetTileFile(levelFolder.c_str(), u"PNG", r, c, false).c_str(), length) ||
         File::GetLengthEx(GetTileFile(levelFolder.c_str(), u"JPEG", r, c, false).c_str(), length);
}

}  // namespace

HRESULT EstimateJobTilesSize(FileSystemPath& layerPath, ITileCacheInfo* scheme, ITileImageInfo* imageInfo,
                             ICacheStorageInfo* storageInfo, IEnvelope* extent, IGeometry* area,
                             BaseArray<double>& scales, bool envelopeShortcut, LONG scaleCount, bool inlineBundles,
                             LONG sampleLimit, LONGLONG* sizeSum, LONGLONG* tileCount,
                             const OLECHAR* remoteLayerLocation) {
  if (!sizeSum || !tileCount) return E_POINTER;
  if (!imageInfo || !storageInfo) return E_FAIL;
  Prepared p;
  HRESULT hr = Prepare(scheme, extent, area, Projection::kExtent, &p);
  if (FAILED(hr)) return hr;
  BlockGrid g;
  if (FAILED(hr = GridOf(p, &g))) return hr;
  kovoMapCacheStorageFormat storage = kovoMapCacheStorageModeCompactV2;
  LONG packet = 128;
  BString format;
  if (FAILED(hr = storageInfo->get_StorageFormat(&storage)) || FAILED(hr = storageInfo->get_PacketSize(&packet)) ||
      FAILED(hr = imageInfo->get_Format(&format)))
    return hr;
  const bool compact = storage == kovoMapCacheStorageModeCompact || storage == kovoMapCacheStorageModeCompactV2;
  const bool remote = remoteLayerLocation && *remoteLayerLocation;
  if (compact && packet < 1) return E_INVALIDARG;
  // Bundles under a cloud store's root are read through the store, which is not here yet.
  if (compact && remote) return E_NOTIMPL;
  const String formatWord = format.ToString();
  const bool mixed = formatWord.EqualsNoCase(u"Mixed");

  ComPtr<IRelationalOperator> relation = p.area.As<IRelationalOperator>();
  if (!relation) return E_FAIL;
  const bool shapeTest = !(envelopeShortcut && p.areaIsEnvelope);
  ComPtr<IGeometry> block, tile;
  if (FAILED(hr = CreateObject(kPolygonClass, &block)) || FAILED(hr = CreateObject(kPolygonClass, &tile))) return hr;
  block->putref_SpatialReference(p.sr.Get());
  tile->putref_SpatialReference(p.sr.Get());

  for (LONG i = UsedScales(scales, scaleCount) - 1; i >= 0; --i) {
    Lod lod;
    if (!p.Match(scales.elements[i], &lod) || !(lod.resolution > 0) || !p.Overlaps()) continue;
    String levelName;
    GenerateLevelSubDirName(lod.id, levelName);
    // An exploded cache reads its tiles where they lie locally, also when it has a remote copy.
    const String levelFolder = FileSystemPath(layerPath.GetPath()).Append(levelName).GetPath();
    const LevelRanges l = RangesOf(p, lod.resolution);
    std::set<std::pair<LONG, LONG>> charged;
    BlockBundles bundles(levelFolder, packet, inlineBundles, charged);
    for (int64_t bc = l.c0 - l.c0 % g.bW; bc <= l.c1 - l.c1 % g.bW + g.bW - 1 && bc <= INT32_MAX; bc += g.bW) {
      for (int64_t br = l.r0 - l.r0 % g.bH; br <= l.r1 - l.r1 % g.bH + g.bH - 1 && br <= INT32_MAX; br += g.bH) {
        if (FAILED(hr = GetSuperTileShape(scheme, p.extent.Get(), lod.id, static_cast<LONG>(br), static_cast<LONG>(bc),
                                          g.bW, g.bH, block.Get(), true)))
          return hr;
        if (!p.areaIsEnvelope) {
          VARIANT_BOOL disjoint = VARIANT_TRUE;
          if (FAILED(hr = relation->Disjoint(block.Get(), &disjoint))) return hr;
          if (disjoint) continue;
        }
        if (compact) bundles.Open(br, br + g.bH - 1, bc, bc + g.bW - 1, sizeSum);
        for (LONG sRow = 0; sRow < g.nSR; ++sRow)
          for (LONG sCol = 0; sCol < g.nSC; ++sCol)
            for (LONG tRow = 0; tRow < g.stR; ++tRow)
              for (LONG tCol = 0; tCol < g.stC; ++tCol) {
                const int64_t col = bc + sCol * g.stC + tCol, row = br + sRow * g.stR + tRow;
                if (col < l.ec0 || col > l.ec1 || row < l.er0 || row > l.er1) continue;
                // What the tile holds first: most tiles of a sample have none, and their shape
                // test is the dearer step.
                LONGLONG length = 0;
                if (compact) {
                  length = bundles.Length(row, col);
                  if (length <= 0) continue;
                } else if (!TileFileLength(levelFolder, formatWord, mixed, row, col, &length)) {
                  continue;
                }
                if (shapeTest) {
                  tile->putref_SpatialReference(p.sr.Get());
                  VARIANT_BOOL disjoint = VARIANT_TRUE;
                  if (FAILED(GetTileShape(scheme, p.extent.Get(), lod.id, static_cast<LONG>(row), static_cast<LONG>(col),
                                          tile.Get())) ||
                      FAILED(relation->Disjoint(tile.Get(), &disjoint)) || disjoint)
                    continue;
                }
                *tileCount += 1;
                *sizeSum += length;
                if (*tileCount >= sampleLimit) return S_OK;
              }
        bundles.Close();
      }
    }
  }
  return S_OK;
}

}  // namespace CacheUtils
