/*
 * Counts by brute force the tiles an area touches, and makes random rings to try such counts on.
 * For each scale the walk finds the level, turns the overlap of area and extent into a range of
 * tiles, and visits that range in blocks. A block the area avoids is dropped whole; in the others
 * each tile within the extent is tested by its own shape. Results add up over the scales, so a
 * scale given twice counts twice.
 */
#include "cachejobs/estimates/support/ExactWalk.h"

#include <cmath>

#include "platform/com/ClassRegistry.h"
#include "tessik/CacheShapes.h"

namespace estimatetest {

// Each angle is drawn from the first 0.8 of its own step, so angles strictly increase (or decrease
// when clockwise) and the edges cannot cross whatever the radii.
std::vector<WKSPoint> StarRing(std::mt19937& rng, double cx, double cy, double r0, double r1, int n, bool clockwise) {
  std::uniform_real_distribution<double> radius(r0, r1), jitter(0, 0.8);
  std::vector<WKSPoint> ring;
  for (int i = 0; i < n; ++i) {
    const double a = (i + jitter(rng)) * 2 * M_PI / n * (clockwise ? -1 : 1);
    const double r = radius(rng);
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  // Repeats the first vertex itself, not a recomputed one, so the ring closes exactly; it has n +
  // 1 points.
  ring.push_back(ring.front());
  return ring;
}

HRESULT ReferenceExactCount(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area,
                            const std::vector<double>& scales, LONGLONG* total) {
  *total = 0;
  ComPtr<IPoint> origin;
  scheme->get_Origin(&origin);
  double x0 = 0, y0 = 0;
  origin->QueryCoords(&x0, &y0);
  LONG w = 0, h = 0;
  scheme->get_TileCols(&w);
  scheme->get_TileRows(&h);
  ComPtr<ILODInfos> levels;
  scheme->get_LODInfos(&levels);
  ComPtr<IGeometry> copy;
  HRESULT hr = CloneGeometry(area, &copy);
  if (FAILED(hr)) return hr;
  ComPtr<IEnvelope> areaEnvelope;
  copy->get_Envelope(&areaEnvelope);
  ComPtr<ISpatialReference> sr;
  scheme->get_SpatialReference(&sr);
  ComPtr<IEnvelope> ext;
  CloneEnvelope(extent, &ext);
  // Project changes its object in place, hence the copy of the caller's extent. The area is not
  // projected, so it must already be in the scheme's reference.
  ext->Project(sr.Get());
  double axmin, aymin, axmax, aymax, exmin, eymin, exmax, eymax;
  areaEnvelope->QueryCoords(&axmin, &aymin, &axmax, &aymax);
  ext->QueryCoords(&exmin, &eymin, &exmax, &eymax);
  const double xmin = std::max(axmin, exmin), ymin = std::max(aymin, eymin);
  const double xmax = std::min(axmax, exmax), ymax = std::min(aymax, eymax);
  LONG n = 0;
  levels->get_Count(&n);
  for (double s : scales) {
    // A negative resolution marks a scale without a level. The first level with the same whole
    // part wins.
    double r = -1.0;
    LONG levelId = 0;
    for (LONG i = 0; i < n; ++i) {
      ComPtr<ILODInfo> lod;
      levels->get_Element(i, &lod);
      double scale = 0;
      lod->get_Scale(&scale);
      if (static_cast<LONG>(scale) == static_cast<LONG>(s)) {
        lod->get_Resolution(&r);
        lod->get_LevelID(&levelId);
        break;
      }
    }
    if (r < 0) continue;
    ComPtr<IRelationalOperator> relation = ComPtr<IRelationalOperator>::QueryFrom(copy.Get());
    // Rows grow downwards, so the top edge ymax gives the first row.
    const LONG c0 = std::max(0, static_cast<LONG>((xmin - x0) / r / w)), r0 = std::max(0, static_cast<LONG>((y0 - ymax) / r / h));
    const LONG c1 = static_cast<LONG>((xmax - x0) / r / w), r1 = static_cast<LONG>((y0 - ymin) / r / h);
    const LONG ec0 = std::max(0, static_cast<LONG>((exmin - x0) / r / w)), er0 = std::max(0, static_cast<LONG>((y0 - eymax) / r / h));
    const LONG ec1 = static_cast<LONG>((exmax - x0) / r / w), er1 = static_cast<LONG>((y0 - eymin) / r / h);
    // For 256-pixel tiles: 16 tiles per supertile side, 8 supertiles per block side, 128 tiles per
    // block side. Tiles may be at most 4096 pixels a side, or stC or stR becomes a zero divisor.
    const LONG stC = 4096 / w, stR = 4096 / h, nSC = 128 / stC, nSR = 128 / stR, bW = nSC * stC, bH = nSR * stR;
    ComPtr<IGeometry> block, tile;
    CreateObject(kPolygonClass, &block);
    CreateObject(kPolygonClass, &tile);
    block->putref_SpatialReference(sr.Get());
    tile->putref_SpatialReference(sr.Get());
    // Starts are rounded down to a block: columns 118 to 138 visit the blocks at 0 and 128.
    for (LONG bc = c0 - c0 % bW; bc <= c1 - c1 % bW + bW - 1; bc += bW) {
      for (LONG br = r0 - r0 % bH; br <= r1 - r1 % bH + bH - 1; br += bH) {
        if (FAILED(hr = CacheUtils::GetSuperTileShape(scheme, ext.Get(), levelId, br, bc, bW, bH, block.Get(), true)))
          return hr;
        VARIANT_BOOL disjoint = VARIANT_TRUE;
        if (FAILED(hr = relation->Disjoint(block.Get(), &disjoint))) return hr;
        if (disjoint) continue;
        for (LONG sRow = 0; sRow < nSR; ++sRow)
          for (LONG sCol = 0; sCol < nSC; ++sCol)
            for (LONG tRow = 0; tRow < stR; ++tRow)
              for (LONG tCol = 0; tCol < stC; ++tCol) {
                const LONG col = bc + sCol * stC + tCol, row = br + sRow * stR + tRow;
                if (col < ec0 || col > ec1 || row < er0 || row > er1) continue;
                tile->putref_SpatialReference(sr.Get());
                // Stays true if a call fails, so a tile without a shape is not counted.
                VARIANT_BOOL d = VARIANT_TRUE;
                if (SUCCEEDED(CacheUtils::GetTileShape(scheme, ext.Get(), levelId, row, col, tile.Get())) &&
                    SUCCEEDED(relation->Disjoint(tile.Get(), &d)) && !d)
                  ++*total;
              }
      }
    }
  }
  return S_OK;
}

}  // namespace estimatetest
