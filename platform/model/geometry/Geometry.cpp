// Point, envelope and polygon objects. Predicates and polygon operations convert the operands to
// Boost.Geometry shapes (counterclockwise, closed rings) and back.
#include "platform/model/geometry/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/spatialref/SpatialReferenceInternal.h"

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, true>;
using BMulti = bg::model::multi_polygon<BPolygon>;
using BBox = bg::model::box<BPoint>;
using Ring = std::vector<WKSPoint>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool SamePoint(const WKSPoint& a, const WKSPoint& b) { return a.X == b.X && a.Y == b.Y; }

double SignedArea(const Ring& r) {
  double s = 0;
  for (size_t i = 0; i + 1 < r.size(); ++i) s += r[i].X * r[i + 1].Y - r[i + 1].X * r[i].Y;
  return s / 2.0;
}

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

// Closed rings of at least three distinct corners become polygons; a ring inside an odd number of
// other rings is a hole of the smallest ring around it.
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
      if (i == j || area[j] <= area[i]) continue;
      BPolygon outer;
      outer.outer() = br[j];
      bg::correct(outer);
      if (bg::within(br[i].front(), outer) || bg::covered_by(br[i], outer)) {
        ++depth[i];
        if (parent[i] < 0 || area[j] < area[parent[i]]) parent[i] = static_cast<long>(j);
      }
    }
  }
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

// A valid union of possibly overlapping polygons.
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

// The operands of predicates and overlay operations.
struct Shape {
  enum class Kind { kEmpty, kPoint, kArea } kind = Kind::kEmpty;
  BPoint point{0, 0};
  BMulti area;
  int Dimension() const { return kind == Kind::kPoint ? 0 : 2; }
};

QZ_INTERFACE(IGeometryShape, IUnknown, "{1D44E798-52D0-4301-8CC2-452A4AEDD706}")
  virtual Shape GetShape() = 0;
};

Shape ShapeOf(IGeometry* g) {
  Shape s;
  if (!g) return s;
  if (auto in = ComPtr<IGeometryShape>::QueryFrom(g)) return in->GetShape();
  VARIANT_BOOL empty = VARIANT_TRUE;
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
    if (!r.empty() && !SamePoint(r.front(), r.back())) r.push_back(r.front());
    s.kind = Shape::Kind::kArea;
    s.area = RingsToMulti({r});
  }
  return s;
}

std::string Relation(const Shape& a, const Shape& b) {
  using K = Shape::Kind;
  if (a.kind == K::kPoint && b.kind == K::kPoint) return bg::relation(a.point, b.point).str();
  if (a.kind == K::kPoint) return bg::relation(a.point, b.area).str();
  if (b.kind == K::kPoint) return bg::relation(a.area, b.point).str();
  return bg::relation(a.area, b.area).str();
}

enum class Predicate { kEquals, kTouches, kContains, kWithin, kDisjoint, kCrosses, kOverlaps };

bool Evaluate(Predicate pred, const Shape& a, const Shape& b) {
  using K = Shape::Kind;
  const bool ae = a.kind == K::kEmpty || (a.kind == K::kArea && a.area.empty());
  const bool be = b.kind == K::kEmpty || (b.kind == K::kArea && b.area.empty());
  if (ae || be) {
    if (pred == Predicate::kDisjoint) return true;
    return pred == Predicate::kEquals && ae && be;
  }
  const std::string m = Relation(a, b);  // II IB IE BI BB BE EI EB EE
  auto t = [&](int i) { return m[static_cast<size_t>(i)] != 'F'; };
  switch (pred) {
    case Predicate::kEquals:
      return t(0) && !t(2) && !t(5) && !t(6) && !t(7);
    case Predicate::kDisjoint:
      return !t(0) && !t(1) && !t(3) && !t(4);
    case Predicate::kTouches:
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

// ---- shared geometry base -------------------------------------------------------------------

template <class Self, class Primary, class... More>
class GeometryBase
    : public Cloneable<Self, Primary, IGeometry2, IRelationalOperator, ITopologicalOperator, IGeometryShape, More...> {
 public:
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return OutObject(sr_, sr); }
  HRESULT putref_SpatialReference(ISpatialReference* sr) override { return PutValue(sr_, sr); }
  HRESULT get_IsEmpty(VARIANT_BOOL* empty) override { return OutBool(Empty(), empty); }
  HRESULT QueryEnvelope(IEnvelope* out) override {
    if (!out) return E_POINTER;
    out->putref_SpatialReference(sr_);
    if (Empty()) return out->SetEmpty();
    WKSEnvelope e = Bounds();
    return out->PutWKSCoords(&e);
  }
  HRESULT get_Envelope(IEnvelope** out) override {
    return NewFilled(kEnvelopeClass, out, [this](IEnvelope* e) { return QueryEnvelope(e); });
  }
  HRESULT Project(ISpatialReference* to) override {
    if (!to) return E_POINTER;
    auto fromDef = spatialref::DefinitionOf(sr_);
    auto toDef = spatialref::DefinitionOf(to);
    const bool transform = !Empty() && fromDef && toDef && fromDef->kind != spatialref::Kind::kUnknown &&
                           toDef->kind != spatialref::Kind::kUnknown;
    if (transform && !TransformCoords(*fromDef, *toDef)) return E_FAIL;
    sr_ = to;
    return S_OK;
  }

  // IGeometry2
  HRESULT QueryWKSEnvelope(WKSEnvelope* out) override {
    return OutValue(Empty() ? WKSEnvelope{kNaN, kNaN, kNaN, kNaN} : Bounds(), out);
  }

  // IRelationalOperator
  HRESULT Equals(IGeometry* o, VARIANT_BOOL* r) override { return Test(Predicate::kEquals, o, r); }
  HRESULT Touches(IGeometry* o, VARIANT_BOOL* r) override { return Test(Predicate::kTouches, o, r); }
  HRESULT Contains(IGeometry* o, VARIANT_BOOL* r) override { return Test(Predicate::kContains, o, r); }
  HRESULT Within(IGeometry* o, VARIANT_BOOL* r) override { return Test(Predicate::kWithin, o, r); }
  HRESULT Disjoint(IGeometry* o, VARIANT_BOOL* r) override { return Test(Predicate::kDisjoint, o, r); }
  HRESULT Crosses(IGeometry* o, VARIANT_BOOL* r) override { return Test(Predicate::kCrosses, o, r); }
  HRESULT Overlaps(IGeometry* o, VARIANT_BOOL* r) override { return Test(Predicate::kOverlaps, o, r); }

  // ITopologicalOperator (Simplify and Clip are the class's own)
  HRESULT Intersect(IGeometry* other, IGeometry** out) override { return Overlay(0, other, out); }
  HRESULT Union(IGeometry* other, IGeometry** out) override { return Overlay(1, other, out); }
  HRESULT Difference(IGeometry* other, IGeometry** out) override { return Overlay(2, other, out); }

  // IClone compares the references too; Self::SameContent compares the rest.
  bool SameAs(const Self& o) const {
    bool same = false;
    SameReference(sr_, o.sr_, &same);
    return same && static_cast<const Self&>(*this).SameContent(o);
  }

 protected:
  virtual bool Empty() const = 0;
  virtual WKSEnvelope Bounds() const = 0;
  virtual bool TransformCoords(const spatialref::CrsDefinition& from, const spatialref::CrsDefinition& to) = 0;

  HRESULT Test(Predicate pred, IGeometry* other, VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    if (!other) return E_POINTER;
    *result = Evaluate(pred, this->GetShape(), ShapeOf(other)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // 0 intersection, 1 union, 2 difference; areas give a polygon, a point with an area a point.
  HRESULT Overlay(int op, IGeometry* other, IGeometry** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!other) return E_POINTER;
    Shape a = this->GetShape();
    Shape b = ShapeOf(other);
    using K = Shape::Kind;
    if (a.kind == K::kPoint || b.kind == K::kPoint) {
      if (op != 0) return E_NOTIMPL;
      ComPtr<IPoint> p;
      HRESULT hr = CreateObject(kPointClass, &p);
      if (FAILED(hr)) return hr;
      p->putref_SpatialReference(sr_);
      const Shape& pt = a.kind == K::kPoint ? a : b;
      const Shape& other2 = a.kind == K::kPoint ? b : a;
      if (!Evaluate(Predicate::kDisjoint, pt, other2)) {
        p->PutCoords(pt.point.x(), pt.point.y());
      } else {
        p->SetEmpty();
      }
      return OutNew(std::move(p), out);
    }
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
        result = a.area;
      }
    }
    return MakePolygon(MultiToRings(result), out);
  }

  HRESULT MakePolygon(std::vector<Ring> rings, IGeometry** out);
  // A new object of clsid that fill gives its content (QueryEnvelope, QueryCentroid).
  template <class I, class Fill>
  static HRESULT NewFilled(REFCLSID clsid, I** out, Fill fill) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<I> obj;
    HRESULT hr = CreateObject(clsid, &obj);
    if (FAILED(hr)) return hr;
    hr = fill(obj.Get());
    if (FAILED(hr)) return hr;
    return OutNew(std::move(obj), out);
  }

  ComPtr<ISpatialReference> sr_;
};

// ---- point ---------------------------------------------------------------------------------

class Point final : public GeometryBase<Point, IPoint, ITransform2D> {
 public:
  HRESULT get_GeometryType(kovoGeometryType* t) override { return OutValue(kovoGeometryPoint, t); }
  HRESULT get_Dimension(LONG* d) override { return OutValue(0, d); }
  HRESULT SetEmpty() override {
    x_ = y_ = kNaN;
    return S_OK;
  }
  HRESULT get_X(double* x) override { return OutValue(x_, x); }
  HRESULT put_X(double x) override { return PutValue(x_, x); }
  HRESULT get_Y(double* y) override { return OutValue(y_, y); }
  HRESULT put_Y(double y) override { return PutValue(y_, y); }
  HRESULT PutCoords(double x, double y) override {
    x_ = x;
    y_ = y;
    return S_OK;
  }
  HRESULT QueryCoords(double* x, double* y) override {
    if (!x || !y) return E_POINTER;
    *x = x_;
    *y = y_;
    return S_OK;
  }

  HRESULT get_IsSimple(VARIANT_BOOL* s) override { return OutValue(VARIANT_TRUE, s); }
  HRESULT Simplify() override { return S_OK; }
  HRESULT Clip(IEnvelope* clipper) override {
    if (!clipper) return E_POINTER;
    WKSEnvelope e{};
    VARIANT_BOOL empty = VARIANT_TRUE;
    clipper->get_IsEmpty(&empty);
    clipper->QueryWKSCoords(&e);
    if (Empty()) return S_OK;
    if (empty || x_ < e.XMin || x_ > e.XMax || y_ < e.YMin || y_ > e.YMax) SetEmpty();
    return S_OK;
  }

  HRESULT Move(double dx, double dy) override {
    x_ += dx;
    y_ += dy;
    return S_OK;
  }
  HRESULT Rotate(IPoint* origin, double angle) override {
    double ox = 0, oy = 0;
    if (origin) origin->QueryCoords(&ox, &oy);
    const double c = std::cos(angle), s = std::sin(angle);
    const double dx = x_ - ox, dy = y_ - oy;
    x_ = ox + dx * c - dy * s;
    y_ = oy + dx * s + dy * c;
    return S_OK;
  }
  HRESULT Scale(IPoint* origin, double sx, double sy) override {
    double ox = 0, oy = 0;
    if (origin) origin->QueryCoords(&ox, &oy);
    x_ = ox + (x_ - ox) * sx;
    y_ = oy + (y_ - oy) * sy;
    return S_OK;
  }

  Shape GetShape() override {
    Shape s;
    if (!Empty()) {
      s.kind = Shape::Kind::kPoint;
      s.point = BPoint(x_, y_);
    }
    return s;
  }

  HRESULT CopyFrom(const Point& o) {
    x_ = o.x_;
    y_ = o.y_;
    sr_ = o.sr_;
    return S_OK;
  }
  bool SameContent(const Point& o) const {
    return (x_ == o.x_ && y_ == o.y_) || (Empty() && o.Empty());
  }

 protected:
  bool Empty() const override { return std::isnan(x_) || std::isnan(y_); }
  WKSEnvelope Bounds() const override { return WKSEnvelope{x_, y_, x_, y_}; }
  bool TransformCoords(const spatialref::CrsDefinition& from, const spatialref::CrsDefinition& to) override {
    std::vector<WKSPoint> pts{WKSPoint{x_, y_}};
    if (!spatialref::TransformPoints(from, to, pts)) return false;
    x_ = pts[0].X;
    y_ = pts[0].Y;
    return true;
  }

 private:
  double x_ = kNaN;
  double y_ = kNaN;
};

// ---- envelope ------------------------------------------------------------------------------

class Envelope final : public GeometryBase<Envelope, IEnvelope, IArea, ITransform2D> {
 public:
  HRESULT get_GeometryType(kovoGeometryType* t) override { return OutValue(kovoGeometryEnvelope, t); }
  HRESULT get_Dimension(LONG* d) override { return OutValue(2, d); }
  HRESULT SetEmpty() override {
    e_ = WKSEnvelope{kNaN, kNaN, kNaN, kNaN};
    return S_OK;
  }

  HRESULT get_XMin(double* v) override { return OutValue(e_.XMin, v); }
  HRESULT put_XMin(double v) override { return PutValue(e_.XMin, v); }
  HRESULT get_YMin(double* v) override { return OutValue(e_.YMin, v); }
  HRESULT put_YMin(double v) override { return PutValue(e_.YMin, v); }
  HRESULT get_XMax(double* v) override { return OutValue(e_.XMax, v); }
  HRESULT put_XMax(double v) override { return PutValue(e_.XMax, v); }
  HRESULT get_YMax(double* v) override { return OutValue(e_.YMax, v); }
  HRESULT put_YMax(double v) override { return PutValue(e_.YMax, v); }
  HRESULT get_Width(double* v) override { return OutValue(Empty() ? 0.0 : e_.XMax - e_.XMin, v); }
  HRESULT put_Width(double v) override {
    if (std::isnan(e_.XMin) || !(v >= 0)) return E_INVALIDARG;
    e_.XMax = e_.XMin + v;
    return S_OK;
  }
  HRESULT get_Height(double* v) override { return OutValue(Empty() ? 0.0 : e_.YMax - e_.YMin, v); }
  HRESULT put_Height(double v) override {
    if (std::isnan(e_.YMin) || !(v >= 0)) return E_INVALIDARG;
    e_.YMax = e_.YMin + v;
    return S_OK;
  }
  HRESULT get_UpperLeft(IPoint** out) override { return Corner(e_.XMin, e_.YMax, out); }
  HRESULT get_LowerRight(IPoint** out) override { return Corner(e_.XMax, e_.YMin, out); }
  HRESULT PutCoords(double xmin, double ymin, double xmax, double ymax) override {
    e_ = WKSEnvelope{std::min(xmin, xmax), std::min(ymin, ymax), std::max(xmin, xmax), std::max(ymin, ymax)};
    return S_OK;
  }
  HRESULT QueryCoords(double* xmin, double* ymin, double* xmax, double* ymax) override {
    if (!xmin || !ymin || !xmax || !ymax) return E_POINTER;
    *xmin = e_.XMin;
    *ymin = e_.YMin;
    *xmax = e_.XMax;
    *ymax = e_.YMax;
    return S_OK;
  }
  HRESULT PutWKSCoords(const WKSEnvelope* in) override {
    if (!in) return E_POINTER;
    return PutCoords(in->XMin, in->YMin, in->XMax, in->YMax);
  }
  HRESULT QueryWKSCoords(WKSEnvelope* out) override { return OutValue(e_, out); }
  HRESULT Union(IEnvelope* other) override {
    if (!other) return E_POINTER;
    WKSEnvelope o{};
    VARIANT_BOOL empty = VARIANT_TRUE;
    other->get_IsEmpty(&empty);
    if (empty) return S_OK;
    other->QueryWKSCoords(&o);
    if (Empty()) {
      e_ = o;
    } else {
      e_ = WKSEnvelope{std::min(e_.XMin, o.XMin), std::min(e_.YMin, o.YMin), std::max(e_.XMax, o.XMax),
                       std::max(e_.YMax, o.YMax)};
    }
    return S_OK;
  }
  HRESULT Intersect(IEnvelope* other) override {
    if (!other) return E_POINTER;
    WKSEnvelope o{};
    VARIANT_BOOL empty = VARIANT_TRUE;
    other->get_IsEmpty(&empty);
    other->QueryWKSCoords(&o);
    if (empty || Empty()) return SetEmpty();
    WKSEnvelope r{std::max(e_.XMin, o.XMin), std::max(e_.YMin, o.YMin), std::min(e_.XMax, o.XMax),
                  std::min(e_.YMax, o.YMax)};
    if (r.XMin > r.XMax || r.YMin > r.YMax) return SetEmpty();
    e_ = r;
    return S_OK;
  }
  using GeometryBase::Intersect;
  using GeometryBase::Union;
  HRESULT Expand(double dx, double dy, VARIANT_BOOL asRatio) override {
    if (Empty()) return S_OK;
    if (asRatio) {
      if (dx < 0 || dy < 0) return E_INVALIDARG;
      const double cx = (e_.XMin + e_.XMax) / 2, cy = (e_.YMin + e_.YMax) / 2;
      const double hw = (e_.XMax - e_.XMin) * dx / 2, hh = (e_.YMax - e_.YMin) * dy / 2;
      e_ = WKSEnvelope{cx - hw, cy - hh, cx + hw, cy + hh};
    } else {
      WKSEnvelope r{e_.XMin - dx, e_.YMin - dy, e_.XMax + dx, e_.YMax + dy};
      if (r.XMin > r.XMax || r.YMin > r.YMax) return E_INVALIDARG;
      e_ = r;
    }
    return S_OK;
  }
  HRESULT Offset(double dx, double dy) override {
    e_ = WKSEnvelope{e_.XMin + dx, e_.YMin + dy, e_.XMax + dx, e_.YMax + dy};
    return S_OK;
  }
  HRESULT CenterAt(IPoint* center) override {
    if (!center) return E_POINTER;
    if (Empty()) return S_OK;
    double x = 0, y = 0;
    center->QueryCoords(&x, &y);
    const double hw = (e_.XMax - e_.XMin) / 2, hh = (e_.YMax - e_.YMin) / 2;
    e_ = WKSEnvelope{x - hw, y - hh, x + hw, y + hh};
    return S_OK;
  }

  HRESULT get_IsSimple(VARIANT_BOOL* s) override { return OutValue(VARIANT_TRUE, s); }
  HRESULT Simplify() override { return S_OK; }
  HRESULT Clip(IEnvelope* clipper) override { return Intersect(clipper); }

  // ITransform2D: the corners move, and the box takes them in.
  HRESULT Move(double dx, double dy) override { return Offset(dx, dy); }
  HRESULT Rotate(IPoint* origin, double angle) override {
    if (Empty()) return S_OK;
    double ox = 0, oy = 0;
    if (origin) origin->QueryCoords(&ox, &oy);
    const double c = std::cos(angle), s = std::sin(angle);
    WKSEnvelope box{kNaN, kNaN, kNaN, kNaN};
    for (WKSPoint p : {WKSPoint{e_.XMin, e_.YMin}, WKSPoint{e_.XMax, e_.YMin}, WKSPoint{e_.XMax, e_.YMax},
                       WKSPoint{e_.XMin, e_.YMax}}) {
      const double dx = p.X - ox, dy = p.Y - oy;
      const double x = ox + dx * c - dy * s, y = oy + dx * s + dy * c;
      box = std::isnan(box.XMin) ? WKSEnvelope{x, y, x, y}
                                 : WKSEnvelope{std::min(box.XMin, x), std::min(box.YMin, y), std::max(box.XMax, x),
                                               std::max(box.YMax, y)};
    }
    e_ = box;
    return S_OK;
  }
  HRESULT Scale(IPoint* origin, double sx, double sy) override {
    if (Empty()) return S_OK;
    double ox = 0, oy = 0;
    if (origin) origin->QueryCoords(&ox, &oy);
    return PutCoords(ox + (e_.XMin - ox) * sx, oy + (e_.YMin - oy) * sy, ox + (e_.XMax - ox) * sx,
                     oy + (e_.YMax - oy) * sy);
  }

  HRESULT get_Area(double* a) override {
    return OutValue(Empty() ? 0.0 : (e_.XMax - e_.XMin) * (e_.YMax - e_.YMin), a);
  }
  HRESULT get_Centroid(IPoint** out) override {
    return NewFilled(kPointClass, out, [this](IPoint* p) { return QueryCentroid(p); });
  }
  HRESULT QueryCentroid(IPoint* out) override {
    if (!out) return E_POINTER;
    out->putref_SpatialReference(sr_);
    if (Empty()) return out->SetEmpty();
    return out->PutCoords((e_.XMin + e_.XMax) / 2, (e_.YMin + e_.YMax) / 2);
  }

  Shape GetShape() override {
    Shape s;
    if (!Empty()) {
      s.kind = Shape::Kind::kArea;
      s.area = BoxMulti(e_);
    }
    return s;
  }

  HRESULT CopyFrom(const Envelope& o) {
    e_ = o.e_;
    sr_ = o.sr_;
    return S_OK;
  }
  bool SameContent(const Envelope& o) const {
    return (Empty() && o.Empty()) ||
           (e_.XMin == o.e_.XMin && e_.YMin == o.e_.YMin && e_.XMax == o.e_.XMax && e_.YMax == o.e_.YMax);
  }

 protected:
  bool Empty() const override {
    return std::isnan(e_.XMin) || std::isnan(e_.YMin) || std::isnan(e_.XMax) || std::isnan(e_.YMax);
  }
  WKSEnvelope Bounds() const override { return e_; }
  bool TransformCoords(const spatialref::CrsDefinition& from, const spatialref::CrsDefinition& to) override {
    WKSEnvelope box = e_;
    if (!spatialref::TransformBounds(from, to, box)) return false;
    e_ = box;
    return true;
  }

 private:
  HRESULT Corner(double x, double y, IPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IPoint> p;
    HRESULT hr = CreateObject(kPointClass, &p);
    if (FAILED(hr)) return hr;
    p->putref_SpatialReference(sr_);
    if (Empty()) {
      p->SetEmpty();
    } else {
      p->PutCoords(x, y);
    }
    return OutNew(std::move(p), out);
  }

  WKSEnvelope e_{kNaN, kNaN, kNaN, kNaN};
};

// ---- polygon -------------------------------------------------------------------------------

class Polygon final
    : public GeometryBase<Polygon, IPolygon, IPointCollection, ISegmentCollection, IArea, ITransform2D> {
 public:
  HRESULT get_GeometryType(kovoGeometryType* t) override { return OutValue(kovoGeometryPolygon, t); }
  HRESULT get_Dimension(LONG* d) override { return OutValue(2, d); }
  HRESULT SetEmpty() override {
    rings_.clear();
    return S_OK;
  }

  // IPolygon
  HRESULT get_RingCount(LONG* n) override { return OutCount(rings_, n); }
  HRESULT Close() override {
    for (Ring& r : rings_) {
      if (!r.empty() && !SamePoint(r.front(), r.back())) r.push_back(r.front());
    }
    return S_OK;
  }
  HRESULT get_Length(double* len) override {
    if (!len) return E_POINTER;
    double s = 0;
    for (const Ring& r : rings_) {
      for (size_t i = 0; i + 1 < r.size(); ++i) s += std::hypot(r[i + 1].X - r[i].X, r[i + 1].Y - r[i].Y);
    }
    *len = s;
    return S_OK;
  }

  // IPointCollection
  HRESULT get_PointCount(LONG* n) override { return OutValue(static_cast<LONG>(Count()), n); }
  HRESULT get_Point(LONG index, IPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    WKSPoint* p = At(index);
    if (!p) return E_INVALIDARG;
    ComPtr<IPoint> pt;
    HRESULT hr = CreateObject(kPointClass, &pt);
    if (FAILED(hr)) return hr;
    pt->PutCoords(p->X, p->Y);
    pt->putref_SpatialReference(sr_);
    return OutNew(std::move(pt), out);
  }
  HRESULT UpdatePoint(LONG index, IPoint* point) override {
    if (!point) return E_POINTER;
    WKSPoint* p = At(index);
    if (!p) return E_INVALIDARG;
    return point->QueryCoords(&p->X, &p->Y);
  }
  HRESULT AddPoint(IPoint* point, const LONG* before, const LONG* after) override {
    if (!point) return E_POINTER;
    if (before && after) return E_INVALIDARG;
    WKSPoint p{};
    HRESULT hr = point->QueryCoords(&p.X, &p.Y);
    if (FAILED(hr)) return hr;
    if (!before && !after) {
      Append(p);
      return S_OK;
    }
    const LONG index = before ? *before : *after + 1;
    const size_t total = Count();
    if (index < 0 || static_cast<size_t>(index) > total) return E_INVALIDARG;
    if (static_cast<size_t>(index) == total) {
      if (rings_.empty()) rings_.emplace_back();
      rings_.back().push_back(p);
      return S_OK;
    }
    size_t k = static_cast<size_t>(index);
    for (Ring& r : rings_) {
      if (k < r.size()) {
        r.insert(r.begin() + static_cast<long>(k), p);
        return S_OK;
      }
      k -= r.size();
    }
    return E_INVALIDARG;
  }
  HRESULT RemovePoints(LONG index, LONG count) override {
    if (index < 0 || count < 0) return E_INVALIDARG;
    size_t start = static_cast<size_t>(index);
    size_t left = static_cast<size_t>(count);
    for (Ring& r : rings_) {
      if (left == 0) break;
      if (start >= r.size()) {
        start -= r.size();
        continue;
      }
      const size_t take = std::min(left, r.size() - start);
      r.erase(r.begin() + static_cast<long>(start), r.begin() + static_cast<long>(start + take));
      left -= take;
      start = 0;
    }
    rings_.erase(std::remove_if(rings_.begin(), rings_.end(), [](const Ring& r) { return r.empty(); }), rings_.end());
    return S_OK;
  }
  HRESULT AddWKSPoints(LONG count, const WKSPoint* points) override {
    if (count < 0) return E_INVALIDARG;
    if (count > 0 && !points) return E_POINTER;
    for (LONG i = 0; i < count; ++i) Append(points[i]);
    return S_OK;
  }
  HRESULT QueryWKSPoints(LONG index, LONG count, WKSPoint* out) override {
    if (count > 0 && !out) return E_POINTER;
    if (index < 0 || count < 0 || static_cast<size_t>(index) + static_cast<size_t>(count) > Count())
      return E_INVALIDARG;
    for (LONG i = 0; i < count; ++i) out[i] = *At(index + i);
    return S_OK;
  }

  // ISegmentCollection
  HRESULT get_SegmentCount(LONG* n) override {
    if (!n) return E_POINTER;
    size_t s = 0;
    for (const Ring& r : rings_) s += r.size() > 1 ? r.size() - 1 : 0;
    *n = static_cast<LONG>(s);
    return S_OK;
  }
  HRESULT SetRectangle(IEnvelope* env) override {
    if (!env) return E_POINTER;
    VARIANT_BOOL empty = VARIANT_TRUE;
    env->get_IsEmpty(&empty);
    ComPtr<ISpatialReference> sr;
    env->get_SpatialReference(&sr);
    sr_ = sr;
    rings_.clear();
    if (empty) return S_OK;
    WKSEnvelope e{};
    env->QueryWKSCoords(&e);
    rings_.push_back(
        Ring{{e.XMin, e.YMin}, {e.XMax, e.YMin}, {e.XMax, e.YMax}, {e.XMin, e.YMax}, {e.XMin, e.YMin}});
    return S_OK;
  }

  // IArea
  HRESULT get_Area(double* a) override { return OutValue(std::fabs(bg::area(RingsToMulti(rings_))), a); }
  HRESULT get_Centroid(IPoint** out) override {
    return NewFilled(kPointClass, out, [this](IPoint* p) { return QueryCentroid(p); });
  }
  HRESULT QueryCentroid(IPoint* out) override {
    if (!out) return E_POINTER;
    out->putref_SpatialReference(sr_);
    BMulti m = RingsToMulti(rings_);
    if (m.empty() || bg::area(m) == 0) return out->SetEmpty();
    BPoint c;
    bg::centroid(m, c);
    return out->PutCoords(c.x(), c.y());
  }

  // ITopologicalOperator
  HRESULT get_IsSimple(VARIANT_BOOL* s) override {
    if (!s) return E_POINTER;
    bool simple = true;
    for (const Ring& r : rings_) {
      if (r.size() < 4 || !SamePoint(r.front(), r.back()) || SignedArea(r) == 0) simple = false;
      for (size_t i = 0; simple && i + 1 < r.size(); ++i) {
        if (SamePoint(r[i], r[i + 1])) simple = false;
      }
    }
    if (simple && !rings_.empty()) simple = bg::is_valid(RingsToMulti(rings_));
    *s = simple ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Simplify() override {
    std::vector<Ring> kept;
    for (Ring& r : rings_) {
      Ring c;
      for (const WKSPoint& p : r) {
        if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
        if (c.empty() || !SamePoint(c.back(), p)) c.push_back(p);
      }
      if (!c.empty() && !SamePoint(c.front(), c.back())) c.push_back(c.front());
      if (c.size() < 4 || SignedArea(c) == 0) continue;
      kept.push_back(std::move(c));
    }
    if (kept.size() <= 1) {
      // One ring keeps its points in the order written.
      rings_ = std::move(kept);
      if (!rings_.empty() && !bg::is_valid(RingsToMulti(rings_))) rings_ = MultiToRings(Dissolve(RingsToMulti(rings_)));
      return S_OK;
    }
    BMulti m = RingsToMulti(kept);
    rings_ = MultiToRings(Dissolve(m));
    return S_OK;
  }
  HRESULT Clip(IEnvelope* clipper) override {
    if (!clipper) return E_POINTER;
    VARIANT_BOOL empty = VARIANT_TRUE;
    clipper->get_IsEmpty(&empty);
    if (empty) return SetEmpty();
    WKSEnvelope e{};
    clipper->QueryWKSCoords(&e);
    if (rings_.empty()) return S_OK;
    BMulti m = Dissolve(RingsToMulti(rings_));
    BMulti out;
    bg::intersection(m, BBox(BPoint(e.XMin, e.YMin), BPoint(e.XMax, e.YMax)), out);
    rings_ = MultiToRings(out);
    return S_OK;
  }

  // ITransform2D
  HRESULT Move(double dx, double dy) override {
    for (Ring& r : rings_)
      for (WKSPoint& p : r) p = WKSPoint{p.X + dx, p.Y + dy};
    return S_OK;
  }
  HRESULT Rotate(IPoint* origin, double angle) override {
    double ox = 0, oy = 0;
    if (origin) origin->QueryCoords(&ox, &oy);
    const double c = std::cos(angle), s = std::sin(angle);
    for (Ring& r : rings_) {
      for (WKSPoint& p : r) {
        const double dx = p.X - ox, dy = p.Y - oy;
        p = WKSPoint{ox + dx * c - dy * s, oy + dx * s + dy * c};
      }
    }
    return S_OK;
  }
  HRESULT Scale(IPoint* origin, double sx, double sy) override {
    double ox = 0, oy = 0;
    if (origin) origin->QueryCoords(&ox, &oy);
    for (Ring& r : rings_)
      for (WKSPoint& p : r) p = WKSPoint{ox + (p.X - ox) * sx, oy + (p.Y - oy) * sy};
    return S_OK;
  }

  Shape GetShape() override {
    Shape s;
    BMulti m = RingsToMulti(rings_);
    if (!m.empty()) {
      s.kind = Shape::Kind::kArea;
      s.area = Dissolve(m);
    }
    return s;
  }

  HRESULT CopyFrom(const Polygon& o) {
    rings_ = o.rings_;
    sr_ = o.sr_;
    return S_OK;
  }
  bool SameContent(const Polygon& o) const {
    if (rings_.size() != o.rings_.size()) return false;
    for (size_t i = 0; i < rings_.size(); ++i) {
      if (rings_[i].size() != o.rings_[i].size()) return false;
      for (size_t j = 0; j < rings_[i].size(); ++j)
        if (!SamePoint(rings_[i][j], o.rings_[i][j])) return false;
    }
    return true;
  }
  void SetRings(std::vector<Ring> rings) { rings_ = std::move(rings); }

 protected:
  bool Empty() const override { return Count() == 0; }
  WKSEnvelope Bounds() const override {
    WKSEnvelope e{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Ring& r : rings_) {
      for (const WKSPoint& p : r) {
        e.XMin = std::min(e.XMin, p.X);
        e.YMin = std::min(e.YMin, p.Y);
        e.XMax = std::max(e.XMax, p.X);
        e.YMax = std::max(e.YMax, p.Y);
      }
    }
    return e;
  }
  bool TransformCoords(const spatialref::CrsDefinition& from, const spatialref::CrsDefinition& to) override {
    std::vector<WKSPoint> all;
    for (const Ring& r : rings_) all.insert(all.end(), r.begin(), r.end());
    if (!spatialref::TransformPoints(from, to, all)) return false;
    size_t k = 0;
    for (Ring& r : rings_)
      for (WKSPoint& p : r) p = all[k++];
    return true;
  }

 private:
  size_t Count() const {
    size_t n = 0;
    for (const Ring& r : rings_) n += r.size();
    return n;
  }
  WKSPoint* At(LONG index) {
    if (index < 0) return nullptr;
    size_t k = static_cast<size_t>(index);
    for (Ring& r : rings_) {
      if (k < r.size()) return &r[k];
      k -= r.size();
    }
    return nullptr;
  }
  // A closed last ring (at least four points, back on its start) is complete: a new ring begins.
  void Append(const WKSPoint& p) {
    if (rings_.empty() || (rings_.back().size() >= 4 && SamePoint(rings_.back().front(), rings_.back().back())))
      rings_.emplace_back();
    rings_.back().push_back(p);
  }

  std::vector<Ring> rings_;
};

template <class Self, class Primary, class... More>
HRESULT GeometryBase<Self, Primary, More...>::MakePolygon(std::vector<Ring> rings, IGeometry** out) {
  auto poly = MakeComObject<Polygon>();
  if (!poly) return E_OUTOFMEMORY;
  poly->SetRings(std::move(rings));
  poly->putref_SpatialReference(sr_);
  *out = static_cast<IPolygon*>(poly.Detach());
  return S_OK;
}

QZ_REGISTER_CLASS(Point, kPointClass, u"kovoGeometry.Point");
QZ_REGISTER_CLASS(Polygon, kPolygonClass, u"kovoGeometry.Polygon");
QZ_REGISTER_CLASS(Envelope, kEnvelopeClass, u"kovoGeometry.Envelope");

}  // namespace
