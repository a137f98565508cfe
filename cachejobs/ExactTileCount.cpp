// The exact tile count of a level by arithmetic.
//
// It counts the tiles a walk over every tile of the job's blocks would count: tiles of the
// visited blocks inside the extent's rows and columns whose rectangles (clamped to the XY domain)
// touch the area, in blocks whose rectangles clipped to the extent touch it. A tile that no edge
// of the area touches lies wholly inside or wholly outside, and so do runs of such tiles along a
// row; only the tiles next to an edge are tested one by one. Blocks inside the extent need no
// test of their own (a tile that touches the area makes its block touch it); only blocks along
// the extent's border are tested, and their tiles taken out again when they fail.
#include <algorithm>
#include <array>
#include <cmath>

#include "cachejobs/JobEstimatesInternal.h"
#include "platform/model/geometry/PolygonRings.h"
#include "tessik/CacheShapes.h"

namespace CacheUtils {
namespace {

using estimate_detail::BlockGrid;
using estimate_detail::Lod;
using estimate_detail::Prepared;
using shapes_detail::Rect;

// ---- exact predicates -----------------------------------------------------------------------

void TwoSum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// The sign of (bx - ax)(cy - ay) - (by - ay)(cx - ax), exact for all finite inputs that do not
// overflow: a rounded answer far enough from 0 decides, else the terms are summed exactly.
int Orientation(double ax, double ay, double bx, double by, double cx, double cy) {
  const double l = (bx - ax) * (cy - ay), r = (by - ay) * (cx - ax);
  const double det = l - r, bound = 1e-15 * (std::fabs(l) + std::fabs(r));
  if (det > bound) return 1;
  if (det < -bound) return -1;
  double d[4][2];
  TwoSum(bx, -ax, d[0][0], d[0][1]);
  TwoSum(cy, -ay, d[1][0], d[1][1]);
  TwoSum(by, -ay, d[2][0], d[2][1]);
  TwoSum(cx, -ax, d[3][0], d[3][1]);
  std::array<double, 40> h{};
  int n = 0;
  auto grow = [&](double b) {
    double q = b;
    int m = 0;
    for (int i = 0; i < n; ++i) {
      double s, e;
      TwoSum(q, h[static_cast<size_t>(i)], s, e);
      if (e != 0) h[static_cast<size_t>(m++)] = e;
      q = s;
    }
    if (q != 0) h[static_cast<size_t>(m++)] = q;
    n = m;
  };
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const double p = d[0][i] * d[1][j], q = d[2][i] * d[3][j];
      grow(p);
      grow(std::fma(d[0][i], d[1][j], -p));
      grow(-q);
      grow(-std::fma(d[2][i], d[3][j], -q));
    }
  }
  if (n == 0) return 0;
  return h[static_cast<size_t>(n - 1)] > 0 ? 1 : -1;
}

struct Edge {
  double ax, ay, bx, by;
};

bool PointIn(double x, double y, const Rect& r) { return x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax; }

// Closed segment against closed rectangle.
bool Touches(const Edge& e, const Rect& r) {
  if (PointIn(e.ax, e.ay, r) || PointIn(e.bx, e.by, r)) return true;
  if (std::max(e.ax, e.bx) < r.xmin || std::min(e.ax, e.bx) > r.xmax || std::max(e.ay, e.by) < r.ymin ||
      std::min(e.ay, e.by) > r.ymax)
    return false;
  const int s[4] = {Orientation(e.ax, e.ay, e.bx, e.by, r.xmin, r.ymin),
                    Orientation(e.ax, e.ay, e.bx, e.by, r.xmax, r.ymin),
                    Orientation(e.ax, e.ay, e.bx, e.by, r.xmax, r.ymax),
                    Orientation(e.ax, e.ay, e.bx, e.by, r.xmin, r.ymax)};
  return !(s[0] > 0 && s[1] > 0 && s[2] > 0 && s[3] > 0) && !(s[0] < 0 && s[1] < 0 && s[2] < 0 && s[3] < 0);
}

// Crossings of the horizontal line through y to the right of x (even-odd).
template <class Edges>
bool Inside(double x, double y, const Edges& edges) {
  bool inside = false;
  for (const Edge& e : edges) {
    if ((e.ay > y) != (e.by > y) && x < e.ax + (y - e.ay) * (e.bx - e.ax) / (e.by - e.ay)) inside = !inside;
  }
  return inside;
}

// The area as its relational operator sees it: a point, or the closed rings of at least three
// distinct corners (even-odd, as a simple polygon with holes).
struct Area {
  std::vector<Edge> edges;
  Rect bounds{INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool empty = true;
};

HRESULT PrepareArea(IGeometry* geometry, Area* area) {
  std::vector<WKSPoint> points;
  if (ComPtr<IPoint> point = ComPtr<IPoint>::QueryFrom(geometry)) {
    VARIANT_BOOL empty = VARIANT_TRUE;
    point->get_IsEmpty(&empty);
    if (empty) return S_OK;
    WKSPoint p{};
    point->QueryCoords(&p.X, &p.Y);
    area->edges.push_back({p.X, p.Y, p.X, p.Y});
  } else if (ComPtr<IPointCollection> pc = ComPtr<IPointCollection>::QueryFrom(geometry)) {
    LONG n = 0;
    HRESULT hr = pc->get_PointCount(&n);
    if (FAILED(hr)) return hr;
    points.resize(static_cast<size_t>(std::max<LONG>(0, n)));
    if (n > 0 && FAILED(hr = pc->QueryWKSPoints(0, n, points.data()))) return hr;
    size_t start = 0;
    for (size_t size : geometry::SplitRings(points.data(), points.size())) {
      const WKSPoint* ring = points.data() + start;
      start += size;
      double twiceArea = 0;
      for (size_t i = 0; i + 1 < size; ++i) twiceArea += ring[i].X * ring[i + 1].Y - ring[i + 1].X * ring[i].Y;
      const bool closed = size >= 4 && ring[0].X == ring[size - 1].X && ring[0].Y == ring[size - 1].Y;
      if (!closed || twiceArea == 0) continue;
      for (size_t i = 0; i + 1 < size; ++i) area->edges.push_back({ring[i].X, ring[i].Y, ring[i + 1].X, ring[i + 1].Y});
    }
  } else {
    return E_FAIL;
  }
  for (const Edge& e : area->edges) {
    if (!std::isfinite(e.ax) || !std::isfinite(e.ay) || !std::isfinite(e.bx) || !std::isfinite(e.by)) {
      area->edges.clear();
      return S_OK;  // the operator cannot relate such a ring to anything: nothing touches it
    }
    area->bounds = Rect{std::min({area->bounds.xmin, e.ax, e.bx}), std::min({area->bounds.ymin, e.ay, e.by}),
                        std::max({area->bounds.xmax, e.ax, e.bx}), std::max({area->bounds.ymax, e.ay, e.by})};
  }
  area->empty = area->edges.empty();
  return S_OK;
}

template <class Edges>
bool AreaTouches(const Edges& edges, const Rect& r) {
  for (const Edge& e : edges)
    if (Touches(e, r)) return true;
  return Inside((r.xmin + r.xmax) / 2, (r.ymin + r.ymax) / 2, edges);
}

struct EdgeSpan {
  const Edge* first;
  const Edge* last;
  const Edge* begin() const { return first; }
  const Edge* end() const { return last; }
  bool empty() const { return first == last; }
};

int64_t Floor(double v) { return shapes_detail::Trunc64(std::floor(v)); }

// First index in [lo, hi] where pred holds (pred false then true), hi + 1 when nowhere.
template <class Pred>
int64_t FirstTrue(int64_t lo, int64_t hi, Pred pred) {
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

using Intervals = std::vector<std::pair<int64_t, int64_t>>;

void AddInterval(Intervals& v, int64_t a, int64_t b) {
  if (!v.empty() && v.back().second + 1 >= a) {
    v.back().second = std::max(v.back().second, b);
  } else {
    v.emplace_back(a, b);
  }
}

int64_t CountIn(const Intervals& v, int64_t a, int64_t b) {
  int64_t n = 0;
  auto it = std::lower_bound(v.begin(), v.end(), a, [](const auto& iv, int64_t x) { return iv.second < x; });
  for (; it != v.end() && it->first <= b; ++it) n += std::min(b, it->second) - std::max(a, it->first) + 1;
  return n;
}

class LevelCount {
 public:
  LevelCount(const Prepared& p, const Area& area, const BlockGrid& g, double rs, const double domain[4])
      : p_(p), area_(area), g_(g), rs_(rs), dxmin_(domain[0]), dxmax_(domain[1]), dymin_(domain[2]), dymax_(domain[3]) {}

  int64_t Run(const estimate_detail::LevelRanges& l) {
    const int64_t bc0 = l.c0 - l.c0 % g_.bW, bc1 = l.c1 - l.c1 % g_.bW + g_.bW - 1;
    const int64_t br0 = l.r0 - l.r0 % g_.bH, br1 = l.r1 - l.r1 % g_.bH + g_.bH - 1;
    if (bc1 < bc0 || br1 < br0) return 0;
    nBC_ = (bc1 - bc0) / g_.bW + 1;
    nBR_ = (br1 - br0) / g_.bH + 1;
    bc0_ = bc0;
    br0_ = br0;
    // The tiles the walk visits, limited to those with a rectangle inside the domain.
    int64_t colLo = std::max(bc0, l.ec0), colHi = std::min(bc0 + nBC_ * g_.bW - 1, l.ec1);
    int64_t rowLo = std::max(br0, l.er0), rowHi = std::min(br0 + nBR_ * g_.bH - 1, l.er1);
    colHi = std::min<int64_t>(colHi, INT32_MAX - 1);
    rowHi = std::min<int64_t>(rowHi, INT32_MAX - 1);
    colLo = FirstTrue(colLo, colHi, [&](int64_t c) { return X(c + 1) > dxmin_; });
    colHi = FirstTrue(colLo, colHi, [&](int64_t c) { return !(X(c) < dxmax_); }) - 1;
    rowLo = FirstTrue(rowLo, rowHi, [&](int64_t k) { return Top(k + 1) < dymax_; });
    rowHi = FirstTrue(rowLo, rowHi, [&](int64_t k) { return !(Top(k) > dymin_); }) - 1;
    if (colLo > colHi || rowLo > rowHi || !(dxmin_ < dxmax_) || !(dymin_ < dymax_)) return 0;
    colLo_ = colLo;
    colHi_ = colHi;

    // Rows the area's edges can touch, with a row to spare on each side for rounding.
    const double rowHeight = rs_ * p_.h;
    firstRow_ = std::max(rowLo, Floor((p_.y0 - area_.bounds.ymax) / rowHeight) - 1);
    const int64_t lastRow = std::min(rowHi, Floor((p_.y0 - area_.bounds.ymin) / rowHeight) + 1);
    if (firstRow_ > lastRow) return 0;
    BucketEdges(lastRow - firstRow_ + 1, rowHeight);

    rows_.assign(static_cast<size_t>(lastRow - firstRow_ + 1), Intervals());
    int64_t total = 0;
    for (int64_t k = firstRow_; k <= lastRow; ++k) total += CountRow(k);
    return total - FailedBlocks();
  }

 private:
  double X(int64_t c) const {
    return shapes_detail::BlockRect(p_.x0, p_.y0, rs_, p_.w, p_.h, 0, static_cast<LONG>(c), 1, 1).xmin;
  }
  double Top(int64_t k) const {
    return shapes_detail::BlockRect(p_.x0, p_.y0, rs_, p_.w, p_.h, static_cast<LONG>(k), 0, 1, 1).ymax;
  }
  // The tile as GetTileShape writes it: its rectangle clamped to the domain.
  Rect Tile(int64_t k, int64_t c) const {
    Rect t = shapes_detail::BlockRect(p_.x0, p_.y0, rs_, p_.w, p_.h, static_cast<LONG>(k), static_cast<LONG>(c), 1, 1);
    return Rect{std::max(dxmin_, t.xmin), std::max(dymin_, t.ymin), std::min(dxmax_, t.xmax), std::min(dymax_, t.ymax)};
  }
  EdgeSpan Bucket(int64_t k) const {
    const size_t i = static_cast<size_t>(k - firstRow_);
    return EdgeSpan{bucketEdges_.data() + bucketStart_[i], bucketEdges_.data() + bucketStart_[i + 1]};
  }

  // Each edge goes to the rows whose band it can touch (an edge index by row).
  void BucketEdges(int64_t rows, double rowHeight) {
    auto span = [&](const Edge& e, int64_t* a, int64_t* b) {
      *a = std::max(firstRow_, Floor((p_.y0 - std::max(e.ay, e.by)) / rowHeight) - 1);
      *b = std::min(firstRow_ + rows - 1, Floor((p_.y0 - std::min(e.ay, e.by)) / rowHeight) + 1);
    };
    bucketStart_.assign(static_cast<size_t>(rows) + 1, 0);
    for (const Edge& e : area_.edges) {
      int64_t a, b;
      span(e, &a, &b);
      for (int64_t k = a; k <= b; ++k) ++bucketStart_[static_cast<size_t>(k - firstRow_) + 1];
    }
    for (size_t i = 1; i < bucketStart_.size(); ++i) bucketStart_[i] += bucketStart_[i - 1];
    bucketEdges_.resize(bucketStart_.back());
    std::vector<size_t> fill(bucketStart_.begin(), bucketStart_.end() - 1);
    for (const Edge& e : area_.edges) {
      int64_t a, b;
      span(e, &a, &b);
      for (int64_t k = a; k <= b; ++k) bucketEdges_[fill[static_cast<size_t>(k - firstRow_)]++] = e;
    }
  }

  int64_t CountRow(int64_t k) {
    const EdgeSpan edges = Bucket(k);
    if (edges.empty()) return 0;  // no edge crosses the row: every tile of it lies outside
    const double top = Top(k), bottom = Top(k + 1), colWidth = rs_ * p_.w;
    // Tiles next to an edge: its columns within the row's band, one to spare on each side.
    Intervals near;
    for (const Edge& e : edges) {
      double xl = std::min(e.ax, e.bx), xr = std::max(e.ax, e.bx);
      if (e.ay != e.by) {
        const double t0 = std::clamp((top - e.ay) / (e.by - e.ay), 0.0, 1.0);
        const double t1 = std::clamp((bottom - e.ay) / (e.by - e.ay), 0.0, 1.0);
        const double xa = e.ax + t0 * (e.bx - e.ax), xb = e.ax + t1 * (e.bx - e.ax);
        xl = std::min(xa, xb);
        xr = std::max(xa, xb);
      }
      const int64_t a = std::max(colLo_, Floor((xl - p_.x0) / colWidth) - 1);
      const int64_t b = std::min(colHi_, Floor((xr - p_.x0) / colWidth) + 1);
      if (a <= b) near.emplace_back(a, b);
    }
    std::sort(near.begin(), near.end());
    Intervals merged;
    for (const auto& iv : near) AddInterval(merged, iv.first, iv.second);

    // Crossings of the row's middle line: between the tiles next to edges, each run of tiles is
    // inside when an odd number of them lie to its left.
    const double middle = (top + bottom) / 2;
    std::vector<double> crossings;
    for (const Edge& e : edges) {
      if ((e.ay > middle) != (e.by > middle))
        crossings.push_back(e.ax + (middle - e.ay) * (e.bx - e.ax) / (e.by - e.ay));
    }
    std::sort(crossings.begin(), crossings.end());
    Intervals& counted = rows_[static_cast<size_t>(k - firstRow_)];
    auto run = [&](int64_t a, int64_t b) {
      if (a > b) return;
      const double x = (X(a) + X(a + 1)) / 2;
      const size_t left = static_cast<size_t>(std::lower_bound(crossings.begin(), crossings.end(), x) - crossings.begin());
      if (left % 2 == 1) AddInterval(counted, a, b);
    };
    int64_t next = colLo_;
    for (const auto& iv : merged) {
      run(next, iv.first - 1);
      for (int64_t c = iv.first; c <= iv.second; ++c) {
        const Rect t = Tile(k, c);
        if (t.xmin < t.xmax && t.ymin < t.ymax && AreaTouches(edges, t)) AddInterval(counted, c, c);
      }
      next = iv.second + 1;
    }
    run(next, colHi_);
    int64_t n = 0;
    for (const auto& iv : counted) n += iv.second - iv.first + 1;
    return n;
  }

  // Tiles counted in blocks along the extent's border whose rectangle, clipped to the extent,
  // does not touch the area (or has no area left).
  int64_t FailedBlocks() {
    const Rect& e = p_.extentRect;
    auto block = [&](int64_t i, int64_t j) {
      return shapes_detail::BlockRect(p_.x0, p_.y0, rs_, p_.w, p_.h, static_cast<LONG>(br0_ + i * g_.bH),
                                      static_cast<LONG>(bc0_ + j * g_.bW), g_.bW, g_.bH);
    };
    // Only blocks holding tiles that were counted matter.
    const int64_t lastRow = firstRow_ + static_cast<int64_t>(rows_.size()) - 1;
    const int64_t jMin = (colLo_ - bc0_) / g_.bW, jMax = (colHi_ - bc0_) / g_.bW;
    const int64_t iMin = (firstRow_ - br0_) / g_.bH, iMax = (lastRow - br0_) / g_.bH;
    const int64_t jA = FirstTrue(jMin, jMax, [&](int64_t j) { return block(iMin, j).xmin >= e.xmin; });
    const int64_t jB = FirstTrue(jMin, jMax, [&](int64_t j) { return block(iMin, j).xmax > e.xmax; }) - 1;
    const int64_t iA = FirstTrue(iMin, iMax, [&](int64_t i) { return block(i, jMin).ymax <= e.ymax; });
    const int64_t iB = FirstTrue(iMin, iMax, [&](int64_t i) { return block(i, jMin).ymin < e.ymin; }) - 1;
    int64_t failed = 0;
    auto visit = [&](int64_t i, int64_t j) {
      const int64_t r0 = std::max(br0_ + i * g_.bH, firstRow_), r1 = std::min(br0_ + (i + 1) * g_.bH - 1, lastRow);
      const int64_t c0 = std::max(bc0_ + j * g_.bW, colLo_), c1 = std::min(bc0_ + (j + 1) * g_.bW - 1, colHi_);
      int64_t n = 0;
      for (int64_t k = r0; k <= r1 && c0 <= c1; ++k) n += CountIn(rows_[static_cast<size_t>(k - firstRow_)], c0, c1);
      if (n == 0) return;
      const Rect b = block(i, j);
      const Rect clip{std::max(b.xmin, e.xmin), std::max(b.ymin, e.ymin), std::min(b.xmax, e.xmax),
                      std::min(b.ymax, e.ymax)};
      if (!(clip.xmin < clip.xmax && clip.ymin < clip.ymax) || !AreaTouches(area_.edges, clip)) failed += n;
    };
    for (int64_t j = jMin; j <= jMax; ++j) {
      const bool borderColumn = j < jA || j > jB;
      for (int64_t i = iMin; i <= iMax; ++i) {
        if (!borderColumn && i >= iA && i <= iB) {
          i = iB;  // blocks inside the extent need no test
          continue;
        }
        visit(i, j);
      }
    }
    return failed;
  }

  const Prepared& p_;
  const Area& area_;
  const BlockGrid& g_;
  const double rs_;
  const double dxmin_, dxmax_, dymin_, dymax_;
  int64_t nBC_ = 0, nBR_ = 0, bc0_ = 0, br0_ = 0;
  int64_t colLo_ = 0, colHi_ = -1, firstRow_ = 0;
  std::vector<size_t> bucketStart_;
  std::vector<Edge> bucketEdges_;
  std::vector<Intervals> rows_;
};

}  // namespace

HRESULT CountTilesExactly(const Prepared& p, const Lod& lod, int64_t* count) {
  *count = 0;
  if (!(lod.resolution > 0) || !p.Overlaps()) return S_OK;
  BlockGrid grid;
  HRESULT hr = estimate_detail::GridOf(p, &grid);
  if (FAILED(hr)) return hr;
  // Shapes take the resolution of the level their id names, as GetTileShape does.
  ComPtr<ILODInfo> shapeLod;
  if (FAILED(hr = GetLOD(p.levels.Get(), lod.id, &shapeLod))) return hr;
  double rs = 0;
  shapeLod->get_Resolution(&rs);
  if (!(rs > 0) || !p.sr) return S_OK;  // no tile has a shape
  double domain[4];
  if (FAILED(hr = p.sr->GetDomain(&domain[0], &domain[1], &domain[2], &domain[3]))) return S_OK;
  Area area;
  if (FAILED(hr = PrepareArea(p.area.Get(), &area))) return hr;
  if (area.empty) return S_OK;
  LevelCount level(p, area, grid, rs, domain);
  *count = level.Run(estimate_detail::RangesOf(p, lod.resolution));
  return S_OK;
}

}  // namespace CacheUtils
