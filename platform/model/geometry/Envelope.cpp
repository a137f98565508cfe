// The envelope: an axis-aligned box, NaN coordinates when empty.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/model/geometry/GeometryInternal.h"

namespace geometry_detail {
namespace {

// Holds a box as four doubles in one WKSEnvelope and edits it in place, with NaN in any of them
// meaning empty. GeometryBase supplies the rest: predicates and overlays reach the box through
// GetShape, envelope queries and projection through Empty, Bounds and TransformCoords. The spatial
// reference sits in the base as sr_ and is handed on to the points made here. Methods that combine
// edges mostly test Empty first, since NaN would slip through their comparisons.
class Envelope final : public GeometryBase<Envelope, IEnvelope, IArea, ITransform2D> {
 public:
  HRESULT get_GeometryType(kovoGeometryType* t) override { return OutValue(kovoGeometryEnvelope, t); }
  HRESULT get_Dimension(LONG* d) override { return OutValue(2, d); }
  HRESULT SetEmpty() override {
    e_ = WKSEnvelope{kNaN, kNaN, kNaN, kNaN};
    return S_OK;
  }

  HRESULT get_XMin(double* v) override { return OutValue(e_.XMin, v); }
  // The four edge setters store one value each and leave the others alone, so a new box stays
  // empty until all four edges are numbers. Unlike PutCoords, they do not sort min and max.
  HRESULT put_XMin(double v) override { return PutValue(e_.XMin, v); }
  HRESULT get_YMin(double* v) override { return OutValue(e_.YMin, v); }
  HRESULT put_YMin(double v) override { return PutValue(e_.YMin, v); }
  HRESULT get_XMax(double* v) override { return OutValue(e_.XMax, v); }
  HRESULT put_XMax(double v) override { return PutValue(e_.XMax, v); }
  HRESULT get_YMax(double* v) override { return OutValue(e_.YMax, v); }
  HRESULT put_YMax(double v) override { return PutValue(e_.YMax, v); }
  HRESULT get_Width(double* v) override { return OutValue(Empty() ? 0.0 : e_.XMax - e_.XMin, v); }
  HRESULT put_Width(double v) override {
    // Only XMin has to be set, so a width can complete a box whose XMax is still NaN. Writing !(v
    // >= 0) rejects NaN as well as negatives. With XMin 10 and width 5, XMax becomes 15.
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
    // Sorting each axis lets callers pass opposite corners in either order: x values 8 and 3 are
    // stored as 3 and 8. Scale relies on this.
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
  // Grows this box in place, unlike the IGeometry overload from GeometryBase, which returns a new
  // polygon.
  HRESULT Union(IEnvelope* other) override {
    if (!other) return E_POINTER;
    WKSEnvelope o{};
    VARIANT_BOOL empty = VARIANT_TRUE;
    other->get_IsEmpty(&empty);
    if (empty) return S_OK;
    other->QueryWKSCoords(&o);
    // An empty box takes the other's coordinates whole, because std::min(NaN, x) gives back its
    // first argument and the NaN would stay.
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
    // Must come before the overlap test: comparisons with NaN are false, so an empty operand would
    // not be caught there.
    if (empty || Empty()) return SetEmpty();
    WKSEnvelope r{std::max(e_.XMin, o.XMin), std::max(e_.YMin, o.YMin), std::min(e_.XMax, o.XMax),
                  std::min(e_.YMax, o.YMax)};
    // Strict comparison keeps boxes that merely touch: x ranges 0..2 and 2..4 leave 2..2, a box of
    // zero width that is not empty.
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
      // As a ratio, dx multiplies the whole width about the centre: 0..10 with 1.5 has centre 5
      // and half width 7.5, giving -2.5..12.5.
      const double hw = (e_.XMax - e_.XMin) * dx / 2, hh = (e_.YMax - e_.YMin) * dy / 2;
      e_ = WKSEnvelope{cx - hw, cy - hh, cx + hw, cy + hh};
    } else {
      // As a distance, dx applies to both sides, so the width changes by twice dx. For 0..10, -5
      // shrinks to 5..5, while -6 would give 6..4 and is refused with the box unchanged.
      WKSEnvelope r{e_.XMin - dx, e_.YMin - dy, e_.XMax + dx, e_.YMax + dy};
      if (r.XMin > r.XMax || r.YMin > r.YMax) return E_INVALIDARG;
      e_ = r;
    }
    return S_OK;
  }
  HRESULT Offset(double dx, double dy) override {
    // Needs no empty test, since NaN plus any number is still NaN.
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
    // NaN marks that no corner has been taken in yet; the first one seeds the box.
    WKSEnvelope box{kNaN, kNaN, kNaN, kNaN};
    // All four corners are needed, as any of them can become an extreme. A 0..2 square turned by
    // pi/4 about the origin spans about -1.41..1.41 in x and 0..2.83 in y, so the box grows.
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
    // A negative factor swaps the edges and PutCoords sorts them again: 1..3 scaled by -2 about 0
    // gives -2 and -6, stored as -6..-2.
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
    // Set before the empty test so that an empty centroid carries the reference too.
    out->putref_SpatialReference(sr_);
    if (Empty()) return out->SetEmpty();
    return out->PutCoords((e_.XMin + e_.XMax) / 2, (e_.YMin + e_.YMax) / 2);
  }

  Shape GetShape() override {
    Shape s;
    // An empty box leaves the kind at kEmpty, which Evaluate and Overlay handle apart from areas.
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
    // NaN never equals itself, so two empty boxes need their own test. SameAs has compared the
    // spatial references by then.
    return (Empty() && o.Empty()) ||
           (e_.XMin == o.e_.XMin && e_.YMin == o.e_.YMin && e_.XMax == o.e_.XMax && e_.YMax == o.e_.YMax);
  }

 protected:
  bool Empty() const override {
    return std::isnan(e_.XMin) || std::isnan(e_.YMin) || std::isnan(e_.XMax) || std::isnan(e_.YMax);
  }
  WKSEnvelope Bounds() const override { return e_; }
  bool TransformCoords(const spatialref::CrsDefinition& from, const spatialref::CrsDefinition& to) override {
    // Working on a copy keeps the old box if the transform fails; Project then returns E_FAIL
    // without changing sr_.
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
    // An empty box yields an empty point and success, not an error.
    if (Empty()) {
      p->SetEmpty();
    } else {
      p->PutCoords(x, y);
    }
    return OutNew(std::move(p), out);
  }

  WKSEnvelope e_{kNaN, kNaN, kNaN, kNaN};
};

}  // namespace

QZ_REGISTER_CLASS(Envelope, kEnvelopeClass, u"kovoGeometry.Envelope");

}  // namespace geometry_detail
