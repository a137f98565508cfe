/*
 * Turns tile, block and bundle positions into rectangles on the map, and estimates how many tiles
 * an area needs. The shape functions read a scheme's origin, tile size and resolution into a
 * Level, compute a rectangle from it and write that as a ring into a geometry the caller supplies.
 * The estimates run the same grid arithmetic backwards, from map coordinates to tile indexes, and
 * add up the levels. Columns grow to the right and rows grow downwards from the origin, which is
 * the upper-left corner of the grid.
 */
#include "tessik/CacheShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cachestore/CacheShapesInternal.h"
#include "platform/com/ClassRegistry.h"

namespace {

using CacheUtils::shapes_detail::AddProduct;
using CacheUtils::shapes_detail::Rect;
constexpr auto Trunc = CacheUtils::shapes_detail::Trunc64;

// The grid of one level: the upper-left origin in map units, the resolution in map units per
// pixel, and the tile width and height in pixels. One tile therefore spans r * w by r * h map
// units.
struct Level {
  double x0 = 0, y0 = 0;
  double r = 0;
  LONG w = 0, h = 0;
};

// Origin, tile size and level list of a scheme; the origin falls back to the envelope's
// upper-left corner when the scheme has none and an envelope is given.
HRESULT ReadScheme(ITileCacheInfo* scheme, IEnvelope* fallback, Level* lv, ILODInfos** levels,
                   bool* hasOrigin) {
  // With neither an origin nor a fallback this still succeeds and leaves x0 and y0 unchanged, so a
  // caller that passes no fallback must look at hasOrigin or supply its own origin. The resolution
  // is not filled in here, as it depends on the level.
  HRESULT hr = scheme->get_LODInfos(levels);
  if (FAILED(hr)) return hr;
  if (!*levels) return E_FAIL;
  ComPtr<IPoint> origin;
  hr = scheme->get_Origin(&origin);
  if (FAILED(hr)) return hr;
  *hasOrigin = origin != nullptr;
  if (origin) {
    hr = origin->QueryCoords(&lv->x0, &lv->y0);
    if (FAILED(hr)) return hr;
  } else if (fallback) {
    double xmin, ymin, xmax, ymax;
    hr = fallback->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    if (FAILED(hr)) return hr;
    lv->x0 = xmin;
    lv->y0 = ymax;
  }
  hr = scheme->get_TileCols(&lv->w);
  if (FAILED(hr)) return hr;
  return scheme->get_TileRows(&lv->h);
}

// Takes a level ID, not a position in the list.
HRESULT LevelResolution(ILODInfos* levels, LONG levelId, double* r) {
  ComPtr<ILODInfo> lod;
  HRESULT hr = CacheUtils::GetLOD(levels, levelId, &lod);
  if (FAILED(hr)) return hr;
  return lod->get_Resolution(r);
}

// The envelope read (its failure returned), then the scheme and the level of levelId; the
// envelope's upper-left corner stands in for a missing origin.
HRESULT ReadLevel(ITileCacheInfo* scheme, IEnvelope* envelope, LONG levelId, Level* lv) {
  double xmin, ymin, xmax, ymax;
  HRESULT hr = envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  if (FAILED(hr)) return hr;
  ComPtr<ILODInfos> levels;
  bool hasOrigin = false;
  hr = ReadScheme(scheme, envelope, lv, &levels, &hasOrigin);
  if (FAILED(hr)) return hr;
  return LevelResolution(levels, levelId, &lv->r);
}

// The position is passed as row then column, but the size as columns then rows; all of them are
// LONG, so the compiler won't notice a swap.
Rect Block(const Level& lv, LONG row, LONG column, LONG columns, LONG rows) {
  return CacheUtils::shapes_detail::BlockRect(lv.x0, lv.y0, lv.r, lv.w, lv.h, row, column, columns, rows);
}

// Removes the geometry's first five points (the previous shape), then adds the ring of rc; a
// rectangle without area adds nothing and leaves the shape empty.
HRESULT WriteRing(const Rect& rc, IGeometry* geometry) {
  ComPtr<IPointCollection> points = ComPtr<IPointCollection>::QueryFrom(geometry);
  if (!points) return E_NOINTERFACE;
  HRESULT hr = points->RemovePoints(0, 5);
  if (FAILED(hr)) return hr;
  // Written as a negated test so that NaN coordinates also count as no area.
  if (!(rc.xmin < rc.xmax && rc.ymin < rc.ymax)) return S_OK;
  // Counter-clockwise from the lower left, with the first corner repeated to close the ring. That
  // makes five points, the same number the next call removes, so the two must change together.
  const double corners[5][2] = {
      {rc.xmin, rc.ymin}, {rc.xmax, rc.ymin}, {rc.xmax, rc.ymax}, {rc.xmin, rc.ymax}, {rc.xmin, rc.ymin}};
  for (const auto& c : corners) {
    ComPtr<IPoint> p;
    hr = CreateObject(kPointClass, &p);
    if (FAILED(hr)) return hr;
    if (!p) return E_OUTOFMEMORY;
    p->PutCoords(c[0], c[1]);
    hr = points->AddPoint(p, nullptr, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT SimplifyShape(IGeometry* geometry) {
  ComPtr<ITopologicalOperator> topo = ComPtr<ITopologicalOperator>::QueryFrom(geometry);
  if (!topo) return E_NOINTERFACE;
  return topo->Simplify();
}

// An empty envelope reads as NaN coordinates: it covers no tile (truncation alone would give it
// tile 0 of every level).
bool IsEmptyArea(double xmin, double ymin, double xmax, double ymax) {
  return std::isnan(xmin) || std::isnan(ymin) || std::isnan(xmax) || std::isnan(ymax);
}

// Gives the number of tiles along one side of a bundle, 128 when no storage info is supplied.
// Values below 1 are refused because the level estimate divides by it.
HRESULT PacketSize(ICacheStorageInfo* storage, LONG* p) {
  *p = 128;
  if (storage) {
    HRESULT hr = storage->get_PacketSize(p);
    if (FAILED(hr)) return hr;
  }
  return *p < 1 ? E_INVALIDARG : S_OK;
}

}  // namespace

namespace CacheUtils {

// Searches by level ID, since IDs need not match list positions. Elements that can't be read are
// skipped, and an ID that isn't found gives E_FAIL. On success the caller owns the returned
// reference.
HRESULT GetLOD(ILODInfos* levels, LONG levelId, ILODInfo** lod) {
  if (!levels || !lod) return E_POINTER;
  *lod = nullptr;
  if (levelId < 0) return E_INVALIDARG;
  LONG count = 0;
  HRESULT hr = levels->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count < 1) return E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILODInfo> item;
    if (FAILED(levels->get_Element(i, &item)) || !item) continue;
    // Negative IDs were refused above, so an element whose ID can't be read keeps -1 and never
    // matches.
    LONG id = -1;
    item->get_LevelID(&id);
    if (id == levelId) {
      *lod = item.Detach();
      return S_OK;
    }
  }
  return E_FAIL;
}

// Writes the rectangle of one tile, cut to the domain of the scheme's spatial reference. A scheme
// without a spatial reference is an error here, unlike in the block functions below.
HRESULT GetTileShape(ITileCacheInfo* scheme, IEnvelope* envelope, LONG levelId, LONG row, LONG column,
                     IGeometry* geometry) {
  if (!scheme || !envelope || !geometry) return E_POINTER;
  Level lv;
  HRESULT hr = ReadLevel(scheme, envelope, levelId, &lv);
  if (FAILED(hr)) return hr;
  ComPtr<ISpatialReference> sr;
  hr = scheme->get_SpatialReference(&sr);
  if (FAILED(hr)) return hr;
  if (!sr) return E_FAIL;
  double dxmin, dxmax, dymin, dymax;
  // The domain comes as both x values and then both y values, whereas an envelope gives its two
  // minimums first.
  hr = sr->GetDomain(&dxmin, &dxmax, &dymin, &dymax);
  if (FAILED(hr)) return hr;
  Rect rc = Block(lv, row, column, 1, 1);
  // For a domain of -180 to 180, a tile from -200 to -150 keeps -180 to -150. A tile wholly
  // outside ends with its minimum at or beyond its maximum, which WriteRing turns into an empty
  // shape.
  rc.xmin = std::max(dxmin, rc.xmin);
  rc.xmax = std::min(dxmax, rc.xmax);
  rc.ymin = std::max(dymin, rc.ymin);
  rc.ymax = std::min(dymax, rc.ymax);
  hr = WriteRing(rc, geometry);
  if (FAILED(hr)) return hr;
  hr = SimplifyShape(geometry);
  return FAILED(hr) ? hr : S_OK;
}

// Writes a block of several tiles as one rectangle, without the cut to the domain. With clip set,
// the shape is reduced to its overlap with the envelope.
HRESULT GetSuperTileShape(ITileCacheInfo* scheme, IEnvelope* envelope, LONG levelId, LONG row, LONG column,
                          LONG columns, LONG rows, IGeometry* geometry, bool clip) {
  if (!scheme || !envelope || !geometry) return E_POINTER;
  Level lv;
  HRESULT hr = ReadLevel(scheme, envelope, levelId, &lv);
  if (FAILED(hr)) return hr;
  hr = WriteRing(Block(lv, row, column, columns, rows), geometry);
  if (FAILED(hr)) return hr;
  hr = SimplifyShape(geometry);
  if (FAILED(hr)) return hr;
  if (clip) {
    // The query can't come back null here: SimplifyShape has just obtained the same interface from
    // this geometry.
    ComPtr<ITopologicalOperator> topo = ComPtr<ITopologicalOperator>::QueryFrom(geometry);
    hr = topo->Clip(envelope);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The given origin replaces the scheme's own, so it doesn't matter whether the scheme has one.
// This overload neither simplifies nor clips the ring.
HRESULT GetSuperTileShape(ITileCacheInfo* scheme, IPoint* origin, LONG levelId, LONG row, LONG column, LONG columns,
                          LONG rows, IGeometry* geometry) {
  if (!scheme || !geometry) return E_POINTER;
  Level lv;
  ComPtr<ILODInfos> levels;
  bool hasOrigin = false;
  HRESULT hr = ReadScheme(scheme, nullptr, &lv, &levels, &hasOrigin);
  if (FAILED(hr)) return hr;
  if (!origin) return E_FAIL;
  hr = origin->QueryCoords(&lv.x0, &lv.y0);
  if (FAILED(hr)) return hr;
  hr = LevelResolution(levels, levelId, &lv.r);
  if (FAILED(hr)) return hr;
  Rect rc = Block(lv, row, column, columns, rows);
  // The left and top edges move inwards by five pixels, 50 map units at a resolution of 10; the
  // right and bottom edges stay. A block no more than five pixels wide or high thus ends up empty.
  rc.xmin += 5 * lv.r;
  rc.ymax -= 5 * lv.r;
  return WriteRing(rc, geometry);
}

// Works without a scheme: tiles are taken as 256 by 256 pixels and the resolution comes from the
// caller. The origin wins when both are given; otherwise the envelope's upper-left corner is used.
HRESULT GetSuperTileShape(IPoint* origin, IEnvelope* envelope, LONG row, LONG column, double resolution,
                          LONG columns, LONG rows, IGeometry* geometry) {
  if (!geometry || (!origin && !envelope)) return E_POINTER;
  Level lv;
  lv.w = lv.h = 256;
  lv.r = resolution;
  HRESULT hr;
  if (origin) {
    hr = origin->QueryCoords(&lv.x0, &lv.y0);
  } else {
    double xmin, ymin, xmax, ymax;
    hr = envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    lv.x0 = xmin;
    lv.y0 = ymax;
  }
  if (FAILED(hr)) return hr;
  hr = WriteRing(Block(lv, row, column, columns, rows), geometry);
  if (FAILED(hr)) return hr;
  hr = SimplifyShape(geometry);
  return FAILED(hr) ? hr : S_OK;
}

// Reads a bundle name back into its position: "R0080C0100" gives row 128 and column 256. A part
// that is missing or isn't hexadecimal leaves its output unchanged, still with S_OK, so callers
// must set both beforehand.
HRESULT GetBundleCoords(const String& bundleName, LONG* column, LONG* row) {
  if (!column || !row) return E_POINTER;
  const std::string name = bundleName.ToUtf8();
  if (name.size() < 2) return S_OK;
  // The search skips the leading letter and relies on lower-case hex digits, as the naming
  // functions write them; an upper-case C within the row would split the name too early.
  const size_t c = name.find('C', 1);
  const std::string rowText = name.substr(1, c == std::string::npos ? std::string::npos : c - 1);
  const std::string colText = c == std::string::npos ? std::string() : name.substr(c + 1);
  unsigned v = 0;
  if (std::sscanf(rowText.c_str(), "%x", &v) == 1) *row = static_cast<LONG>(v);
  // Scanning stops at the first character that isn't a hex digit, so an extension such as
  // ".bundle" does no harm.
  if (std::sscanf(colText.c_str(), "%x", &v) == 1) *column = static_cast<LONG>(v);
  return S_OK;
}

HRESULT GetBundleShape(ITileCacheInfo* scheme, IEnvelope* envelope, LONG levelId, ICacheStorageInfo* storage,
                       const String& bundleName, IGeometry* geometry) {
  LONG p = 128;
  HRESULT hr = PacketSize(storage, &p);
  if (FAILED(hr)) return hr;
  // Zeros are needed because GetBundleCoords may leave either value untouched.
  LONG column = 0, row = 0;
  GetBundleCoords(bundleName, &column, &row);
  // The name holds the bundle's first row and column, so the block starts there and extends p
  // tiles each way before it is clipped.
  return GetSuperTileShape(scheme, envelope, levelId, row, column, p, p, geometry, true);
}

// Adds up the levels in list order and returns the position of the first one at which the running
// total exceeds the limit. That is an index into the list, not a level ID. If the limit is never
// passed, or the envelope is empty, the result is the last index, which is -1 for an empty list.
HRESULT EstimateLevelForBundles(ITileCacheInfo* scheme, ICacheStorageInfo* storage, IEnvelope* envelope, LONG limit,
                                LONG* levelIndex) {
  if (!scheme || !envelope || !levelIndex) return E_POINTER;
  Level lv;
  ComPtr<ILODInfos> levels;
  bool hasOrigin = false;
  HRESULT hr = ReadScheme(scheme, nullptr, &lv, &levels, &hasOrigin);
  if (FAILED(hr)) return hr;
  if (!hasOrigin) return E_FAIL;
  LONG p = 128;
  hr = PacketSize(storage, &p);
  if (FAILED(hr)) return hr;
  double xmin, ymin, xmax, ymax;
  hr = envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = levels->get_Count(&count);
  if (FAILED(hr)) return hr;
  *levelIndex = count - 1;
  if (IsEmptyArea(xmin, ymin, xmax, ymax)) return S_OK;
  int64_t total = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILODInfo> lod;
    hr = levels->get_Element(i, &lod);
    if (FAILED(hr)) return hr;
    double r = 0;
    lod->get_Resolution(&r);
    if (!(r > 0)) continue;  // a level without a resolution holds no tiles
    // The integer division rounds down to the first tile of a bundle: with p = 128, column 300
    // becomes 256. An envelope that starts left of the origin is held at column 0.
    const int64_t colStart = p * (std::max<int64_t>(0, Trunc((xmin - lv.x0) / r / lv.w)) / p);
    const int64_t rowStart = p * (std::max<int64_t>(0, Trunc((lv.y0 - ymax) / r / lv.h)) / p);
    const int64_t colEnd = p * (Trunc(((xmax - lv.x0) / r - 0.5) / lv.w) / p);
    const int64_t rowEnd = p * (Trunc(((lv.y0 - ymin) / r - 0.5) / lv.h) / p);
    if (xmax <= lv.x0 || ymin >= lv.y0) continue;  // the envelope ends before the grid begins
    const int64_t cols = std::max<int64_t>(0, colEnd - colStart + 1);
    const int64_t rws = std::max<int64_t>(0, rowEnd - rowStart + 1);
    total = AddProduct(total, cols, rws);
    if (total > limit) {
      *levelIndex = i;
      return S_OK;
    }
  }
  return S_OK;
}

// Counts the tiles an area needs, either on every level or on those whose scale is listed. Except
// for a null count, failures come back as E_FAIL with a count of 0. An empty area succeeds with 0.
HRESULT EstimateCacheTileCount(ITileCacheInfo* scheme, IGeometry* area, const BaseArray<double>* scales,
                               LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (!scheme || !area) return E_FAIL;
  Level lv;
  ComPtr<ILODInfos> levels;
  bool hasOrigin = false;
  HRESULT hr = ReadScheme(scheme, nullptr, &lv, &levels, &hasOrigin);
  if (FAILED(hr) || !hasOrigin) return E_FAIL;

  ComPtr<IEnvelope> env;
  // A polygon is reduced to its envelope, so tiles in the corners of the box count even where the
  // polygon doesn't reach them.
  if (auto polygon = ComPtr<IPolygon>::QueryFrom(area)) {
    if (FAILED(polygon->get_Envelope(&env)) || !env) return E_FAIL;
  } else {
    env = ComPtr<IEnvelope>::QueryFrom(area);
    if (!env) return E_FAIL;
  }
  double xmin, ymin, xmax, ymax;
  if (FAILED(env->QueryCoords(&xmin, &ymin, &xmax, &ymax))) return E_FAIL;
  if (IsEmptyArea(xmin, ymin, xmax, ymax)) return S_OK;

  LONG n = 0;
  if (FAILED(levels->get_Count(&n))) return E_FAIL;
  if (scales) n = std::min<LONG>(n, std::max<int32_t>(scales->count, 0));

  std::vector<std::pair<double, double>> scaleAndResolution;  // in list order
  LONG all = 0;
  levels->get_Count(&all);
  for (LONG i = 0; i < all; ++i) {
    ComPtr<ILODInfo> lod;
    double s = 0, r = 0;
    if (SUCCEEDED(levels->get_Element(i, &lod)) && lod) {
      lod->get_Scale(&s);
      lod->get_Resolution(&r);
    }
    // An unreadable level is still added, as zeros, so that positions here keep matching the list;
    // its zero resolution makes the loop below skip it.
    scaleAndResolution.emplace_back(s, r);
  }

  const int64_t kMax = 0x7fffffff;
  int64_t total = 0;
  // Once the total reaches the largest LONG, further levels can't change the result.
  for (LONG i = 0; i < n && total < kMax; ++i) {
    double r = 0;
    if (scales) {
      const double wanted = scales->elements[i];
      // Scales are compared for exact equality, so a wanted scale must be the very double the
      // scheme holds. One without a match adds nothing, and one listed twice is counted twice.
      auto it = std::find_if(scaleAndResolution.begin(), scaleAndResolution.end(),
                             [&](const auto& sr) { return sr.first == wanted; });
      if (it == scaleAndResolution.end()) continue;
      r = it->second;
    } else {
      r = scaleAndResolution[static_cast<size_t>(i)].second;
    }
    if (!(r > 0)) continue;
    // With x0 = 0, a resolution of 10 and 256 pixel tiles, a column spans 2560 units. An xmin of
    // 3000 gives 3000 / 10 / 256 = 1.17, so the first column is 1.
    const int64_t firstCol = std::max<int64_t>(0, Trunc((xmin - lv.x0) / r / lv.w));
    const int64_t firstRow = std::max<int64_t>(0, Trunc((lv.y0 - ymax) / r / lv.h));
    // Half a pixel is taken off so that an edge lying exactly on a tile border doesn't reach into
    // the next tile. In the same grid an xmax of 7680 gives 767.5 / 256 = 2.998, so column 2 is
    // the last rather than 3.
    const int64_t lastCol = Trunc(((xmax - lv.x0) / r - 0.5) / lv.w);
    const int64_t lastRow = Trunc(((lv.y0 - ymin) / r - 0.5) / lv.h);
    // An area that ends before the grid begins holds none of its tiles (truncation alone would
    // give it tile 0).
    if (xmax <= lv.x0 || ymin >= lv.y0 || lastCol < firstCol || lastRow < firstRow) continue;
    total = AddProduct(total, lastRow - firstRow + 1, lastCol - firstCol + 1);
  }
  *count = static_cast<LONG>(std::min(total, kMax));
  return S_OK;
}

}  // namespace CacheUtils

namespace {
// Copies an object through its IClone interface and returns the copy as the interface asked for,
// with a reference that the caller releases. A null object is not an error: it gives S_OK and a
// null copy, so callers must test the pointer too.
template <class I>
HRESULT CloneAs(IUnknown* object, I** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (!object) return S_OK;
  ComPtr<IClone> clone = ComPtr<IClone>::QueryFrom(object);
  if (!clone) return E_NOINTERFACE;
  ComPtr<IClone> made;
  HRESULT hr = clone->Clone(&made);
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  // The last query can still fail, when the copied object doesn't offer the requested interface.
  return made->QueryInterface(__uuidof(I), reinterpret_cast<void**>(copy));
}
}  // namespace

HRESULT CloneEnvelope(IUnknown* object, IEnvelope** copy) { return CloneAs(object, copy); }
HRESULT CloneGeometry(IUnknown* object, IGeometry** copy) { return CloneAs(object, copy); }
