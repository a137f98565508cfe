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
#include <map>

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

class LevelCount {
 public:
  LevelCount(const Prepared& p, const Area& area, const BlockGrid& g, double rs, const double domain[4])
      : p_(p), area_(area), g_(g), rs_(rs), dxmin_(domain[0]), dxmax_(domain[1]), dymin_(domain[2]), dymax_(domain[3]) {}

  int64_t Run(const estimate_detail::LevelRanges& l) {
    const int64_t bc0 = l.c0 - l.c0 % g_.bW, bc1 = l.c1 - l.c1 % g_.bW + g_.bW - 1;
    const int64_t br0 = l.r0 - l.r0 % g_.bH, br1 = l.r1 - l.r1 % g_.bH + g_.bH - 1;
    if (bc1 < bc0 || br1 < br0) return 0;
    bc0_ = bc0;
    br0_ = br0;
    // The tiles the walk visits, limited to those with a rectangle inside the domain.
    int64_t colLo = std::max(bc0, l.ec0), colHi = std::min(bc0 + ((bc1 - bc0) / g_.bW + 1) * g_.bW - 1, l.ec1);
    int64_t rowLo = std::max(br0, l.er0), rowHi = std::min(br0 + ((br1 - br0) / g_.bH + 1) * g_.bH - 1, l.er1);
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
    const int64_t firstRow = std::max(rowLo, Floor((p_.y0 - area_.bounds.ymax) / rowHeight) - 1);
    const int64_t lastRow = std::min(rowHi, Floor((p_.y0 - area_.bounds.ymin) / rowHeight) + 1);
    if (firstRow > lastRow) return 0;
    FindBorder(firstRow, lastRow);

    // Down the rows with the edges that reach each one (a sweep, so memory follows the edges,
    // not the rows): an edge enters at the first row whose band it can touch and leaves after
    // its last.
    struct Span {
      int64_t first, last;
      const Edge* edge;
    };
    std::vector<Span> spans;
    for (const Edge& e : area_.edges) {
      const int64_t a = std::max(firstRow, Floor((p_.y0 - std::max(e.ay, e.by)) / rowHeight) - 1);
      const int64_t b = std::min(lastRow, Floor((p_.y0 - std::min(e.ay, e.by)) / rowHeight) + 1);
      if (a <= b) spans.push_back({a, b, &e});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.first < y.first; });
    std::vector<Span> active;
    std::vector<Edge> edges;
    int64_t total = 0;
    size_t next = 0;
    for (int64_t k = firstRow; k <= lastRow; ++k) {
      if (active.empty()) {
        if (next == spans.size()) break;
        k = std::max(k, spans[next].first);  // no edge crosses the rows between: all outside
      }
      while (next < spans.size() && spans[next].first <= k) active.push_back(spans[next++]);
      active.erase(std::remove_if(active.begin(), active.end(), [k](const Span& s) { return s.last < k; }), active.end());
      edges.clear();
      for (const Span& s : active) edges.push_back(*s.edge);
      total += CountRow(k, edges);
    }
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
  Rect Block(int64_t i, int64_t j) const {
    return shapes_detail::BlockRect(p_.x0, p_.y0, rs_, p_.w, p_.h, static_cast<LONG>(br0_ + i * g_.bH),
                                    static_cast<LONG>(bc0_ + j * g_.bW), g_.bW, g_.bH);
  }

  // The blocks inside the extent (columns jA..jB, rows iA..iB of those holding counted tiles):
  // a tile that touches the area makes its block touch it, so only the others are tested.
  void FindBorder(int64_t firstRow, int64_t lastRow) {
    const Rect& e = p_.extentRect;
    jMin_ = (colLo_ - bc0_) / g_.bW;
    jMax_ = (colHi_ - bc0_) / g_.bW;
    const int64_t iMin = (firstRow - br0_) / g_.bH, iMax = (lastRow - br0_) / g_.bH;
    jA_ = FirstTrue(jMin_, jMax_, [&](int64_t j) { return Block(iMin, j).xmin >= e.xmin; });
    jB_ = FirstTrue(jMin_, jMax_, [&](int64_t j) { return Block(iMin, j).xmax > e.xmax; }) - 1;
    iA_ = FirstTrue(iMin, iMax, [&](int64_t i) { return Block(i, jMin_).ymax <= e.ymax; });
    iB_ = FirstTrue(iMin, iMax, [&](int64_t i) { return Block(i, jMin_).ymin < e.ymin; }) - 1;
  }

  int64_t CountRow(int64_t k, const std::vector<Edge>& edges) {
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
    Intervals counted;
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
    KeepBorderCounts(k, counted);
    return n;
  }

  // Counted tiles per block along the extent's border, for the block tests at the end.
  void KeepBorderCounts(int64_t k, const Intervals& counted) {
    const int64_t i = (k - br0_) / g_.bH;
    const bool borderRow = i < iA_ || i > iB_ || jA_ > jB_;
    auto pieces = [&](int64_t a, int64_t b) {
      for (int64_t j = (a - bc0_) / g_.bW; j <= (b - bc0_) / g_.bW; ++j) {
        const int64_t lo = std::max(a, bc0_ + j * g_.bW), hi = std::min(b, bc0_ + (j + 1) * g_.bW - 1);
        border_[{i, j}] += hi - lo + 1;
      }
    };
    const int64_t leftEnd = bc0_ + jA_ * g_.bW - 1, rightStart = bc0_ + (jB_ + 1) * g_.bW;
    for (const auto& [a, b] : counted) {
      if (borderRow) {
        pieces(a, b);
        continue;
      }
      if (a <= leftEnd) pieces(a, std::min(b, leftEnd));
      if (b >= rightStart) pieces(std::max(a, rightStart), b);
    }
  }

  // Tiles counted in border blocks whose rectangle, clipped to the extent, does not touch the
  // area (or has no area left).
  int64_t FailedBlocks() const {
    const Rect& e = p_.extentRect;
    int64_t failed = 0;
    for (const auto& [block, n] : border_) {
      const Rect b = Block(block.first, block.second);
      const Rect clip{std::max(b.xmin, e.xmin), std::max(b.ymin, e.ymin), std::min(b.xmax, e.xmax),
                      std::min(b.ymax, e.ymax)};
      if (!(clip.xmin < clip.xmax && clip.ymin < clip.ymax) || !AreaTouches(area_.edges, clip)) failed += n;
    }
    return failed;
  }

  const Prepared& p_;
  const Area& area_;
  const BlockGrid& g_;
  const double rs_;
  const double dxmin_, dxmax_, dymin_, dymax_;
  int64_t bc0_ = 0, br0_ = 0;
  int64_t colLo_ = 0, colHi_ = -1;
  int64_t jMin_ = 0, jMax_ = -1, jA_ = 0, jB_ = -1, iA_ = 0, iB_ = -1;
  std::map<std::pair<int64_t, int64_t>, int64_t> border_;  // (block row, block column) -> tiles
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
