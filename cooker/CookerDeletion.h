#pragma once
// What the walks of one tile deletion share (not exported).
#include <cmath>
#include <memory>

#include "platform/model/cancel/TrackCancel.h"
#include "platform/model/cacheinfo/CacheTypes.h"
#include "platform/model/geometry/Geometry.h"
#include "tessik/CloudStorageHelper.h"

namespace cooker_parts {

// A tile index: trunc toward zero, kept inside [lowest, 2^30 - 1] so a walk's supertile and
// bundle steps never wrap; NaN gives `nan`.
inline LONG TileIndex(double v, double lowest, LONG nan) {
  if (std::isnan(v)) return nan;
  v = std::trunc(v);
  if (v < lowest) v = lowest;
  if (v > 0x3fffffff) v = 0x3fffffff;
  return static_cast<LONG>(v);
}

// Tile rows and columns of one level, every bound inclusive. The area's range is already cut to
// the extent limits (so a huge area walks only the tiles that can be deleted); empty when
// nothing of the area lies within them.
struct TileRange {
  LONG startCol = 0, startRow = 0, endCol = -1, endRow = -1;
  LONG extStartCol = 0, extStartRow = 0, extEndCol = -1, extEndRow = -1;
  bool Empty() const { return startCol > endCol || startRow > endRow; }
  bool InExtent(LONG row, LONG column) const {
    return column >= extStartCol && column <= extEndCol && row >= extStartRow && row <= extEndRow;
  }
};

struct DeletionRun {
  IGeometry* area = nullptr;
  // The area's operator; null when the area has none (then a test it would answer fails).
  ComPtr<IRelationalOperator> relation;
  bool shapeArea = false;
  kovoMapCacheUpdateMode mode = kovoMapCacheUpdateRecreateEmptyTiles;
  ITrackCancel* tracker = nullptr;
  LONG cST = 0, rST = 0;
  std::unique_ptr<CacheUtils::CloudStorageHelper> cloud;
  // One polygon receives shape after shape; the envelope receives a shape's bounds.
  ComPtr<IGeometry> shape;
  ComPtr<IEnvelope> bounds;
  // What the walks recorded; the run's result unless a step ends it early.
  HRESULT status = S_OK;
  // The first tile that could not be deleted, which the result reports after the walk went on.
  HRESULT failure = S_OK;

  // Whether the area holds none of the geometry's tiles: disjoint from it, or only touching it.
  HRESULT Misses(IGeometry* geometry, bool* misses) const {
    *misses = false;
    if (!relation) return E_NOINTERFACE;
    VARIANT_BOOL answer = VARIANT_FALSE;
    HRESULT hr = relation->Disjoint(geometry, &answer);
    if (FAILED(hr)) return hr;
    if (answer == VARIANT_FALSE) hr = relation->Touches(geometry, &answer);
    if (FAILED(hr)) return hr;
    *misses = answer != VARIANT_FALSE;
    return hr;
  }
  // The same, asked about the bounds of the shape.
  HRESULT MissesBounds(bool* misses) {
    *misses = false;
    HRESULT hr = shape->QueryEnvelope(bounds.Get());
    return FAILED(hr) ? hr : Misses(bounds.Get(), misses);
  }
};

}  // namespace cooker_parts
