#pragma once
// What the point, envelope and polygon classes share (not exported): their operands as
// Boost.Geometry shapes (counterclockwise, closed rings), the predicates and overlays on them, and
// the base class that gives every geometry its reference, relations, overlays and clone.
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/spatialref/SpatialReferenceInternal.h"

namespace geometry_detail {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, true>;
using BMulti = bg::model::multi_polygon<BPolygon>;
using BBox = bg::model::box<BPoint>;
using Ring = std::vector<WKSPoint>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline bool SamePoint(const WKSPoint& a, const WKSPoint& b) { return a.X == b.X && a.Y == b.Y; }
double SignedArea(const Ring& r);
// Closed rings of at least three distinct corners become polygons; a ring inside an odd number of
// other rings is a hole of the smallest ring around it.
BMulti RingsToMulti(const std::vector<Ring>& rings);
std::vector<Ring> MultiToRings(const BMulti& multi);
BMulti BoxMulti(const WKSEnvelope& e);
// A valid union of possibly overlapping polygons.
BMulti Dissolve(const BMulti& in);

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

Shape ShapeOf(IGeometry* g);

enum class Predicate { kEquals, kTouches, kContains, kWithin, kDisjoint, kCrosses, kOverlaps };
bool Evaluate(Predicate pred, const Shape& a, const Shape& b);
// 0 intersection, 1 union, 2 difference of two shapes, at least one of them an area.
BMulti OverlayAreas(int op, const Shape& a, const Shape& b);

HRESULT SameReference(ISpatialReference* a, ISpatialReference* b, bool* same);

// Boost.Geometry throws where it cannot scale the coordinates (from about 1e20 on) or overlay its
// input; the calls that use it return a failure instead, so no exception leaves an interface.
template <class Body>
HRESULT Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}
// A new polygon of these rings in sr (Polygon.cpp).
HRESULT NewPolygon(std::vector<Ring> rings, ISpatialReference* sr, IGeometry** out);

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
    return Guarded([&] {
      *result = Evaluate(pred, this->GetShape(), ShapeOf(other)) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }

  // 0 intersection, 1 union, 2 difference; areas give a polygon, a point with an area a point.
  HRESULT Overlay(int op, IGeometry* other, IGeometry** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!other) return E_POINTER;
    return Guarded([&] { return OverlayShapes(op, other, out); });
  }

  HRESULT OverlayShapes(int op, IGeometry* other, IGeometry** out) {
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
    return NewPolygon(MultiToRings(OverlayAreas(op, a, b)), sr_, out);
  }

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

}  // namespace geometry_detail
