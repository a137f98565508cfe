// Estimates of a caching job's tiles, bundles and approximate size.
#include "tessik/JobEstimates.h"

#include <cmath>
#include <limits>

#include "cachejobs/JobEstimatesInternal.h"
#include "platform/basekit/String.h"
#include "tessik/CacheShapes.h"

namespace CacheUtils {

namespace estimate_detail {

using shapes_detail::AddProduct;
using shapes_detail::Rect;

// Both sides are truncated before comparing, so 4999.7 matches a level at 4999.2 but not one at
// 5000. Where several levels truncate alike, the first in list order wins, and lod is left
// untouched when none matches.
bool Prepared::Match(double scale, Lod* lod) const {
  if (std::isnan(scale)) return false;
  const LONG wanted = shapes_detail::Trunc32(scale);
  for (const Lod& l : lods) {
    if (!std::isnan(l.scale) && shapes_detail::Trunc32(l.scale) == wanted) {
      *lod = l;
      return true;
    }
  }
  return false;
}

// Rectangles that share just an edge or a corner still overlap here, since equal bounds pass.
bool Prepared::Overlaps() const { return work.xmin <= work.xmax && work.ymin <= work.ymax; }

// Fills p in dependency order: origin and tile size, the levels, the area's envelope, the extent,
// and last their intersection. The projection mode decides which of the two rectangles are brought
// into the scheme's reference before they are intersected. On failure p may be partly filled and
// must not be used.
HRESULT Prepare(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area, Projection projection, Prepared* p) {
  if (!scheme || !extent || !area) return E_FAIL;
  ComPtr<IPoint> origin;
  if (FAILED(scheme->get_Origin(&origin)) || !origin) return E_FAIL;
  HRESULT hr = origin->QueryCoords(&p->x0, &p->y0);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = scheme->get_TileCols(&p->w)) || FAILED(hr = scheme->get_TileRows(&p->h))) return hr;
  if (FAILED(scheme->get_LODInfos(&p->levels)) || !p->levels) return E_FAIL;
  LONG n = 0;
  p->levels->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILODInfo> item;
    Lod lod;
    // A level that cannot be read still gets an entry, with id, scale and resolution 0. The
    // estimates count nothing at a resolution that is not above 0.
    if (SUCCEEDED(p->levels->get_Element(i, &item)) && item) {
      item->get_LevelID(&lod.id);
      item->get_Scale(&lod.scale);
      item->get_Resolution(&lod.resolution);
    }
    p->lods.push_back(lod);
  }
  if (FAILED(CloneGeometry(area, &p->area)) || !p->area) return E_FAIL;
  ComPtr<IEnvelope> envelope = p->area.As<IEnvelope>();
  p->areaIsEnvelope = envelope != nullptr;
  if (!envelope && (FAILED(p->area->get_Envelope(&envelope)) || !envelope)) return E_FAIL;
  scheme->get_SpatialReference(&p->sr);
  if (projection == Projection::kAreaAndExtent && p->sr) {
    // A separate copy is projected, so p->area keeps its own coordinates even when it is itself
    // the envelope. If the copy cannot be made, the unprojected envelope is used.
    ComPtr<IEnvelope> projected;
    if (SUCCEEDED(CloneEnvelope(envelope.Get(), &projected)) && projected) {
      projected->Project(p->sr.Get());
      envelope = projected;
    }
  }
  Rect& a = p->areaEnvelope;
  envelope->QueryCoords(&a.xmin, &a.ymin, &a.xmax, &a.ymax);
  if (projection == Projection::kNone) {
    // In this mode p->extent is the caller's own object, not a copy, so nothing may modify it
    // through p.
    p->extent = extent;
  } else {
    if (FAILED(CloneEnvelope(extent, &p->extent)) || !p->extent) return E_FAIL;
    if (p->sr) p->extent->Project(p->sr.Get());
  }
  Rect& e = p->extentRect;
  p->extent->QueryCoords(&e.xmin, &e.ymin, &e.xmax, &e.ymax);
  // The larger minimum and the smaller maximum bound the intersection: x from 0 to 10 against 4 to
  // 20 gives 4 to 10. Disjoint rectangles come out with a minimum above the maximum, which
  // Overlaps reports as false.
  p->work = Rect{std::max(a.xmin, e.xmin), std::max(a.ymin, e.ymin), std::min(a.xmax, e.xmax), std::min(a.ymax, e.ymax)};
  // An empty envelope (NaN) leaves nothing to count rather than the comparisons' accident.
  if (std::isnan(a.xmin) || std::isnan(a.ymin) || std::isnan(a.xmax) || std::isnan(a.ymax) || std::isnan(e.xmin) ||
      std::isnan(e.ymin) || std::isnan(e.xmax) || std::isnan(e.ymax))
    p->work = Rect{1, 1, 0, 0};
  return S_OK;
}

// A negative count or an array without elements gives 0, so the callers' loops never index a null
// pointer.
LONG UsedScales(const BaseArray<double>& scales, LONG scaleCount) {
  return std::max<LONG>(0, std::min<LONG>(scaleCount, scales.elements ? scales.count : 0));
}

// Rows grow downward from the origin, so ymax gives the first row and ymin the last. Only the
// starts are clamped at 0; an end may stay negative, and then the range is empty.
LevelRanges RangesOf(const Prepared& p, double r) {
  LevelRanges g;
  g.c0 = std::max<int64_t>(0, p.Column(p.work.xmin, r));
  g.r0 = std::max<int64_t>(0, p.Row(p.work.ymax, r));
  g.c1 = p.Column(p.work.xmax, r);
  g.r1 = p.Row(p.work.ymin, r);
  g.ec0 = std::max<int64_t>(0, p.Column(p.extentRect.xmin, r));
  g.er0 = std::max<int64_t>(0, p.Row(p.extentRect.ymax, r));
  g.ec1 = p.Column(p.extentRect.xmax, r);
  g.er1 = p.Row(p.extentRect.ymin, r);
  return g;
}

HRESULT GridOf(const Prepared& p, BlockGrid* g) {
  if (p.w < 1 || p.h < 1 || p.w > 4096 || p.h > 4096) return E_INVALIDARG;
  // Whole tiles per 4096-pixel supertile, then whole supertiles per 128-tile bundle. Tiles of 256
  // pixels give 16 and 8, a block of 128; tiles of 300 pixels give 13 and 9, a block of 117,
  // because both divisions drop the remainder.
  g->stC = 4096 / p.w;
  g->stR = 4096 / p.h;
  g->nSC = 128 / g->stC;
  g->nSR = 128 / g->stR;
  // Tiles of 2 or 3 pixels make supertiles wider than a bundle: at least one per block.
  g->nSC = std::max<LONG>(1, g->nSC);
  g->nSR = std::max<LONG>(1, g->nSR);
  g->bW = g->nSC * g->stC;
  g->bH = g->nSR * g->stR;
  return S_OK;
}

namespace {

// Rows x columns of the envelope's tiles; nothing unless both are positive.
int64_t EnvelopeCount(const Prepared& p, double r) {
  // Written as a negated test so that a NaN resolution is refused along with zero and negative
  // ones.
  if (!(r > 0) || !p.Overlaps()) return 0;
  const LevelRanges g = RangesOf(p, r);
  // Both ends are inclusive, hence the + 1: rows 2 to 2 and columns 3 to 5 make 1 x 3 tiles.
  const int64_t rows = g.r1 - g.r0 + 1, cols = g.c1 - g.c0 + 1;
  if (rows <= 0 || cols <= 0) return 0;
  return AddProduct(0, rows, cols);
}

int64_t Add(int64_t a, int64_t b) { return AddProduct(a, b, 1); }

}  // namespace
}  // namespace estimate_detail

using namespace estimate_detail;

// Multiplies the count by a per-tile figure for the format and divides by 1024: 2048 PNG tiles
// give 8192, hence 8. The division drops the fraction, so 100 JPEG tiles give 0. A null or
// unlisted format also gives 0.
LONGLONG GetApproxCacheSizeInMB(const OLECHAR* format, LONGLONG tileCount) {
  static const struct {
    const char16_t* word;
    LONGLONG kb;
  } kTable[] = {{u"PNG", 4}, {u"PNG8", 3}, {u"PNG24", 5}, {u"PNG32", 6}, {u"JPEG", 4}, {u"MIXED", 6}, {u"LERC", 12}};
  LONGLONG kb = 0;
  for (const auto& e : kTable) {
    if (format && String(format).EqualsNoCase(e.word)) kb = e.kb;
  }
  LONGLONG product = 0;
  // A product that overflows is pinned to the 64-bit limit on the count's side before the
  // division.
  if (__builtin_mul_overflow(tileCount, kb, &product))
    product = tileCount < 0 ? std::numeric_limits<LONGLONG>::min() : std::numeric_limits<LONGLONG>::max();
  return product / 1024;
}

double GetApproxCacheSizeInMB(const OLECHAR* format, ULONG tileCount) {
  // The cast selects the 64-bit overload; the result is therefore a whole number despite its type.
  return static_cast<double>(GetApproxCacheSizeInMB(format, static_cast<LONGLONG>(tileCount)));
}

// Counts by envelope arithmetic alone, so a polygon counts as its bounding box. Scales that match
// no level are skipped.
HRESULT EstimateJobTiles(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area, BaseArray<double>& scales,
                         LONG scaleCount, LONGLONG* total, std::map<LONG, LONGLONG>& perLevel) {
  if (!total) return E_POINTER;
  if (!scheme || !extent || !area) return E_FAIL;
  *total = 0;
  Prepared p;
  HRESULT hr = Prepare(scheme, extent, area, Projection::kAreaAndExtent, &p);
  if (FAILED(hr)) return hr;
  const LONG n = UsedScales(scales, scaleCount);
  for (LONG i = 0; i < n; ++i) {
    Lod lod;
    if (!p.Match(scales.elements[i], &lod)) continue;
    const int64_t count = EnvelopeCount(p, lod.resolution);
    // perLevel is not cleared first: entries of levels outside this call stay. A scale listed
    // twice adds to the total twice but leaves one entry.
    perLevel[lod.id] = count;
    *total = Add(*total, count);
  }
  return S_OK;
}

HRESULT EstimateJobTiles(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area, BaseArray<double>& scales,
                         LONG scaleCount, LONGLONG* total) {
  std::map<LONG, LONGLONG> discarded;
  return EstimateJobTiles(scheme, extent, area, scales, scaleCount, total, discarded);
}

HRESULT EstimateJobTiles(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area, BaseArray<double>& scales,
                         LONG scaleCount, ULONG* total) {
  if (!total) return E_POINTER;
  *total = 0;
  LONGLONG wide = 0;
  HRESULT hr = EstimateJobTiles(scheme, extent, area, scales, scaleCount, &wide);
  if (SUCCEEDED(hr)) *total = static_cast<ULONG>(static_cast<ULONGLONG>(wide));
  return hr;
}

HRESULT EstimateJobTiles(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area, BaseArray<double>& scales,
                         LONG scaleCount, bool exact, LONGLONG* total) {
  if (!total) return E_POINTER;
  if (!scheme || !extent || !area) return E_FAIL;
  *total = 0;
  Prepared p;
  HRESULT hr = Prepare(scheme, extent, area, Projection::kExtent, &p);
  if (FAILED(hr)) return hr;
  // An envelope area takes the rows-by-columns count even when exact is set; only other shapes
  // need the walk.
  const bool walk = exact && !p.areaIsEnvelope;
  BlockGrid grid;
  // Called for its check of the tile size, since the grid is not passed on; the envelope count has
  // no such limit.
  if (walk && FAILED(hr = GridOf(p, &grid))) return hr;
  const LONG n = UsedScales(scales, scaleCount);
  for (LONG i = 0; i < n; ++i) {
    Lod lod;
    if (!p.Match(scales.elements[i], &lod)) continue;
    int64_t count = 0;
    if (!walk) {
      count = EnvelopeCount(p, lod.resolution);
    } else if (FAILED(hr = CountTilesExactly(p, lod, &count))) {
      return hr;
    }
    *total = Add(*total, count);
  }
  return S_OK;
}

// Counts the 128 x 128 tile bundles the area reaches. An envelope is settled by arithmetic; any
// other shape is tested bundle by bundle with the relational operator.
HRESULT EstimateJobTasks(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area, BaseArray<double>& scales,
                         LONG scaleCount, ULONG* bundles) {
  if (!bundles) return E_POINTER;
  if (!scheme || !extent || !area) return E_FAIL;
  *bundles = 0;
  Prepared p;
  HRESULT hr = Prepare(scheme, extent, area, Projection::kNone, &p);
  if (FAILED(hr)) return hr;
  ComPtr<IRelationalOperator> relation;
  ComPtr<IEnvelope> areaEnvelope;
  ComPtr<IGeometry> bundle;
  if (!p.areaIsEnvelope) {
    // Shapes without an area, such as points and lines, are refused.
    if (!ComPtr<IArea>::QueryFrom(area)) return E_INVALIDARG;
    relation = ComPtr<IRelationalOperator>::QueryFrom(area);
    if (!relation || FAILED(area->get_Envelope(&areaEnvelope)) || !areaEnvelope) return E_FAIL;
    if (FAILED(hr = CreateObject(kPolygonClass, &bundle))) return hr;
    bundle->putref_SpatialReference(p.sr.Get());
  }
  int64_t total = 0;
  const LONG n = UsedScales(scales, scaleCount);
  for (LONG i = 0; i < n; ++i) {
    Lod lod;
    if (!p.Match(scales.elements[i], &lod) || !(lod.resolution > 0) || !p.Overlaps()) continue;
    const double r = lod.resolution;
    const int64_t c0 = std::max<int64_t>(0, p.Column(p.work.xmin, r)), r0 = std::max<int64_t>(0, p.Row(p.work.ymax, r));
    // The far edges half a pixel inside: an edge on a tile boundary does not reach the next tile.
    const int64_t c1 = shapes_detail::Trunc64(((p.work.xmax - p.x0) / r - 0.5) / p.w);
    const int64_t r1 = shapes_detail::Trunc64(((p.y0 - p.work.ymin) / r - 0.5) / p.h);
    if (p.areaIsEnvelope) {
      // Tile indexes become bundle indexes by whole division: columns 100 to 300 fall in bundles 0
      // to 2, so 3.
      const int64_t rows = r1 / 128 - r0 / 128 + 1, cols = c1 / 128 - c0 / 128 + 1;
      if (rows > 0 && cols > 0) total = AddProduct(total, rows, cols);
      continue;
    }
    // Bundles past 32-bit rows or columns cannot be named: the walk stops there rather than stepping
    // over them one by one, which at a fine level could take practically forever.
    for (int64_t col = 128 * (c0 / 128); col < 128 * (c1 / 128) + 127 && col <= INT32_MAX; col += 128) {
      for (int64_t row = 128 * (r0 / 128); row < 128 * (r1 / 128) + 127 && row <= INT32_MAX; row += 128) {
        GetSuperTileShape(scheme, areaEnvelope.Get(), lod.id, static_cast<LONG>(row), static_cast<LONG>(col), 128,
                          128, bundle.Get(), true);
        VARIANT_BOOL disjoint = VARIANT_TRUE, touches = VARIANT_TRUE;
        if (FAILED(relation->Disjoint(bundle.Get(), &disjoint))) {
          *bundles = static_cast<ULONG>(std::min<int64_t>(total, UINT32_MAX));
          return E_FAIL;
        }
        if (disjoint) continue;
        // A bundle that shares only its boundary with the area is not disjoint, so this second
        // test keeps it out of the count.
        if (FAILED(hr = relation->Touches(bundle.Get(), &touches))) {
          *bundles = static_cast<ULONG>(std::min<int64_t>(total, UINT32_MAX));
          return hr;
        }
        if (!touches) total = Add(total, 1);
      }
    }
  }
  *bundles = static_cast<ULONG>(std::min<int64_t>(total, UINT32_MAX));
  return S_OK;
}

}  // namespace CacheUtils
