// The geometries' operands as Boost.Geometry shapes, and the DE-9IM predicates and overlays on them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <boost/geometry.hpp>

#include "platform/model/geometry/GeometryInternal.h"

namespace geometry_detail {

// Turns geometries into Shape operands, then relates or overlays those shapes with Boost.Geometry.
// ShapeOf produces the operand; where it starts from rings, RingsToMulti sorts them into outers
// and holes, and Dissolve merges those that overlap. Evaluate reads a predicate from the DE-9IM
// matrix of two shapes, OverlayAreas builds a new area from them, and MultiToRings flattens an
// area back into rings. Nothing here keeps state between calls, and Boost exceptions pass through
// to the caller.
double SignedArea(const Ring& r) {
  double s = 0;
  for (size_t i = 0; i + 1 < r.size(); ++i) s += r[i].X * r[i + 1].Y - r[i + 1].X * r[i].Y;
  return s / 2.0;
}

namespace {

BPolygon::ring_type ToBoostRing(const Ring& r) {
  BPolygon::ring_type out;
  for (const WKSPoint& p : r) out.push_back(BPoint(p.X, p.Y));
  return out;
}

Ring FromBoostRing(const BPolygon::ring_type& r) {
  Ring out;
  out.reserve(r.size());
  for (const BPoint& p : r) out.push_back(WKSPoint{p.x(), p.y()});
  return out;
}

}  // namespace

// Counts for each ring how many larger rings contain it: an even depth makes an outer, an odd one
// a hole. Concentric squares of side 10, 6 and 2 get depths 0, 1 and 2, so the result is the first
// with the second as its hole, plus the third as a polygon of its own.
BMulti RingsToMulti(const std::vector<Ring>& rings) {
  std::vector<BPolygon::ring_type> br;
  for (const Ring& r : rings) {
    if (r.size() < 4 || !SamePoint(r.front(), r.back()) || SignedArea(r) == 0) continue;
    br.push_back(ToBoostRing(r));
  }
  const size_t n = br.size();
  std::vector<int> depth(n, 0);
  std::vector<long> parent(n, -1);
  std::vector<double> area(n);
  for (size_t i = 0; i < n; ++i) area[i] = std::fabs(bg::area(br[i]));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      // Only a strictly larger ring can be a container, so two identical rings do not turn each
      // other into holes.
      if (i == j || area[j] <= area[i]) continue;
      BPolygon outer;
      outer.outer() = br[j];
      bg::correct(outer);
      // covered_by catches a ring whose first corner lies on the outer's border, where within is
      // false.
      if (bg::within(br[i].front(), outer) || bg::covered_by(br[i], outer)) {
        ++depth[i];
        if (parent[i] < 0 || area[j] < area[parent[i]]) parent[i] = static_cast<long>(j);
      }
    }
  }
  // All outers are placed before any hole, since a hole may precede its outer in the input; slot
  // maps a ring's index to its polygon.
  BMulti multi;
  std::vector<long> slot(n, -1);
  for (size_t i = 0; i < n; ++i) {
    if (depth[i] % 2 != 0) continue;
    slot[i] = static_cast<long>(multi.size());
    BPolygon p;
    p.outer() = br[i];
    multi.push_back(p);
  }
  for (size_t i = 0; i < n; ++i) {
    if (depth[i] % 2 == 0 || parent[i] < 0 || slot[parent[i]] < 0) continue;
    multi[slot[parent[i]]].inners().push_back(br[i]);
  }
  bg::correct(multi);
  return multi;
}

// Each outer is followed by its holes. The nesting is not recorded, since RingsToMulti finds it
// again from the coordinates.
std::vector<Ring> MultiToRings(const BMulti& multi) {
  std::vector<Ring> rings;
  for (const BPolygon& p : multi) {
    rings.push_back(FromBoostRing(p.outer()));
    for (const auto& in : p.inners()) rings.push_back(FromBoostRing(in));
  }
  return rings;
}

BMulti BoxMulti(const WKSEnvelope& e) {
  BPolygon p;
  bg::convert(BBox(BPoint(e.XMin, e.YMin), BPoint(e.XMax, e.YMax)), p);
  bg::correct(p);
  return BMulti{p};
}

// Valid input comes back unchanged. Otherwise the polygons are united one by one: squares
// (0,0)-(2,2) and (1,1)-(3,3) become one polygon of area 7.
BMulti Dissolve(const BMulti& in) {
  if (bg::is_valid(in)) return in;
  BMulti result;
  for (const BPolygon& p : in) {
    BPolygon q = p;
    bg::correct(q);
    BMulti next;
    bg::union_(result, q, next);
    result.swap(next);
  }
  return result;
}

Shape ShapeOf(IGeometry* g) {
  Shape s;
  if (!g) return s;
  if (auto in = ComPtr<IGeometryShape>::QueryFrom(g)) return in->GetShape();
  VARIANT_BOOL empty = VARIANT_TRUE;
  // A failed emptiness query counts as empty.
  if (FAILED(g->get_IsEmpty(&empty)) || empty) return s;
  if (auto pt = ComPtr<IPoint>::QueryFrom(g)) {
    double x = 0, y = 0;
    pt->QueryCoords(&x, &y);
    s.kind = Shape::Kind::kPoint;
    s.point = BPoint(x, y);
  } else if (auto env = ComPtr<IEnvelope>::QueryFrom(g)) {
    WKSEnvelope e{};
    env->QueryWKSCoords(&e);
    s.kind = Shape::Kind::kArea;
    s.area = BoxMulti(e);
  } else if (auto pc = ComPtr<IPointCollection>::QueryFrom(g)) {
    LONG n = 0;
    pc->get_PointCount(&n);
    Ring r(static_cast<size_t>(std::max<LONG>(n, 0)));
    if (n > 0) pc->QueryWKSPoints(0, n, r.data());
    // RingsToMulti drops open rings, so the ring is closed first.
    if (!r.empty() && !SamePoint(r.front(), r.back())) r.push_back(r.front());
    s.kind = Shape::Kind::kArea;
    s.area = RingsToMulti({r});
  }
  return s;
}

namespace {

// Anything that is not a point is taken as an area, so Evaluate must sort out empty operands
// before calling this.
std::string Relation(const Shape& a, const Shape& b) {
  using K = Shape::Kind;
  if (a.kind == K::kPoint && b.kind == K::kPoint) return bg::relation(a.point, b.point).str();
  if (a.kind == K::kPoint) return bg::relation(a.point, b.area).str();
  if (b.kind == K::kPoint) return bg::relation(a.area, b.point).str();
  return bg::relation(a.area, b.area).str();
}

}  // namespace

bool Evaluate(Predicate pred, const Shape& a, const Shape& b) {
  using K = Shape::Kind;
  const bool ae = a.kind == K::kEmpty || (a.kind == K::kArea && a.area.empty());
  const bool be = b.kind == K::kEmpty || (b.kind == K::kArea && b.area.empty());
  // Empty operands never reach Boost: they are disjoint from everything and equal only to another
  // empty one.
  if (ae || be) {
    if (pred == Predicate::kDisjoint) return true;
    return pred == Predicate::kEquals && ae && be;
  }
  if (pred == Predicate::kDisjoint && a.kind == K::kArea && b.kind == K::kArea) {
    // The whole matrix is not needed to know there is no common point, and stops at the first.
    return bg::disjoint(a.area, b.area);
  }
  const std::string m = Relation(a, b);  // II IB IE BI BB BE EI EB EE
  // 'F' marks an empty intersection; a digit gives the dimension of a non-empty one.
  auto t = [&](int i) { return m[static_cast<size_t>(i)] != 'F'; };
  switch (pred) {
    case Predicate::kEquals:
      return t(0) && !t(2) && !t(5) && !t(6) && !t(7);
    case Predicate::kDisjoint:
      return !t(0) && !t(1) && !t(3) && !t(4);
    case Predicate::kTouches:
      // Two unit squares sharing an edge give FF2F11212: the interiors stay apart (0) but the
      // borders meet (4), so they touch.
      return !t(0) && (t(1) || t(3) || t(4));
    case Predicate::kContains:
      return t(0) && !t(6) && !t(7);
    case Predicate::kWithin:
      return t(0) && !t(2) && !t(5);
    case Predicate::kCrosses:
      if (a.Dimension() < b.Dimension()) return t(0) && t(2);
      if (a.Dimension() > b.Dimension()) return t(0) && t(6);
      return false;
    case Predicate::kOverlaps:
      // Each operand must also have interior outside the other, so containment is not overlap.
      return a.Dimension() == b.Dimension() && t(0) && t(2) && t(6);
  }
  return false;
}

HRESULT SameReference(ISpatialReference* a, ISpatialReference* b, bool* same) {
  if (!a || !b) {
    *same = a == b;
    return S_OK;
  }
  VARIANT_BOOL s = VARIANT_FALSE;
  HRESULT hr = a->IsSame(b, &s);
  *same = SUCCEEDED(hr) && s;
  return S_OK;
}

BMulti OverlayAreas(int op, const Shape& a, const Shape& b) {
  using K = Shape::Kind;
  BMulti result;
  if (op == 0) {
    if (a.kind == K::kArea && b.kind == K::kArea) bg::intersection(a.area, b.area, result);
  } else if (op == 1) {
    if (a.kind != K::kArea) {
      result = b.area;
    } else if (b.kind != K::kArea) {
      result = a.area;
    } else {
      bg::union_(a.area, b.area, result);
    }
  } else {
    if (a.kind == K::kArea && b.kind == K::kArea) {
      bg::difference(a.area, b.area, result);
    } else {
      // With no area to subtract, a stays whole; if a is empty, so is its area member.
      result = a.area;
    }
  }
  return result;
}

}  // namespace geometry_detail
