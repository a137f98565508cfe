#pragma once
// What the job estimates share (not exported): the preparation every estimate starts with, level
// matching, tile indexes and the block grid of the exact count and the size estimate.
#include <vector>

#include "cachestore/CacheShapesInternal.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"
#include "tessik/BaseArray.h"

namespace CacheUtils {
namespace estimate_detail {

struct Lod {
  LONG id = 0;
  double scale = 0;
  double resolution = 0;
};

// The tiling scheme, the area and the extent as every estimate reads them first.
struct Prepared {
  double x0 = 0, y0 = 0;
  LONG w = 0, h = 0;
  std::vector<Lod> lods;  // in list order
  ComPtr<ILODInfos> levels;
  ComPtr<ISpatialReference> sr;
  ComPtr<IGeometry> area;  // the copy of the area
  bool areaIsEnvelope = false;
  shapes_detail::Rect areaEnvelope{};
  ComPtr<IEnvelope> extent;  // the copy of the extent, projected into sr
  shapes_detail::Rect extentRect{};
  shapes_detail::Rect work{};  // areaEnvelope intersected with extentRect

  // The first level whose scale truncated to 32 bits equals the requested one's; false (no
  // level) for NaN or no match.
  bool Match(double scale, Lod* lod) const;
  // Tile indexes at resolution r: the division by r first, then by the tile size; saturated.
  int64_t Column(double x, double r) const { return shapes_detail::Trunc64((x - x0) / r / w); }
  int64_t Row(double y, double r) const { return shapes_detail::Trunc64((y0 - y) / r / h); }
  // The work rectangle has no NaN and min <= max on both axes.
  bool Overlaps() const;
};

// Null scheme, extent or area, no origin, level list or area envelope, or an extent that cannot
// be copied: E_FAIL. The envelope arithmetic projects a copy of the area's envelope into the
// scheme's reference; the exact count and the size estimate read it as it is; the task count
// reads the extent as it is too.
enum class Projection { kAreaAndExtent, kExtent, kNone };
HRESULT Prepare(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area, Projection projection, Prepared* out);

// How many scales an estimate walks: the count asked for, at most the array's.
LONG UsedScales(const BaseArray<double>& scales, LONG scaleCount);

// Tile ranges of one level: the work rectangle's (c0, r0 clamped at 0) and the extent's.
struct LevelRanges {
  int64_t c0, r0, c1, r1;
  int64_t ec0, er0, ec1, er1;
};
LevelRanges RangesOf(const Prepared& p, double r);

// Blocks of whole supertiles filling one bundle: bW x bH tiles; E_INVALIDARG for tiles over
// 4096 pixels, which leave no whole tile per supertile.
struct BlockGrid {
  LONG stC, stR, nSC, nSR, bW, bH;
};
HRESULT GridOf(const Prepared& p, BlockGrid* grid);

}  // namespace estimate_detail

// The exact tile count of one level by arithmetic (ExactTileCount.cpp).
HRESULT CountTilesExactly(const estimate_detail::Prepared& p, const estimate_detail::Lod& lod, int64_t* count);

}  // namespace CacheUtils
