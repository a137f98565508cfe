// The point: two coordinates, NaN when empty.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/model/geometry/GeometryInternal.h"

namespace geometry_detail {
namespace {

// Keeps one coordinate pair and supplies the hooks through which GeometryBase answers envelope,
// projection, relation and overlay calls. A NaN in either coordinate makes the point empty, and
// GetShape then hands out an empty shape, so NaN does not reach Boost. Edits write the pair
// directly, with no cached state to refresh.
class Point final : public GeometryBase<Point, IPoint, ITransform2D> {
 public:
  HRESULT get_GeometryType(kovoGeometryType* t) override { return OutValue(kovoGeometryPoint, t); }
  HRESULT get_Dimension(LONG* d) override { return OutValue(0, d); }
  HRESULT SetEmpty() override {
    x_ = y_ = kNaN;
    return S_OK;
  }
  HRESULT get_X(double* x) override { return OutValue(x_, x); }
  // Setting X alone leaves an empty point empty until Y is set too.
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
    // The border counts as inside: with a box from 0 to 10, (10, 5) stays and (10.5, 5) is
    // emptied.
    if (empty || x_ < e.XMin || x_ > e.XMax || y_ < e.YMin || y_ > e.YMax) SetEmpty();
    return S_OK;
  }

  HRESULT Move(double dx, double dy) override {
    x_ += dx;
    y_ += dy;
    return S_OK;
  }
  // The angle is in radians, counterclockwise; without an origin the turn is about (0, 0). Turning
  // (2, 1) about (1, 1) by a quarter gives (1, 2).
  HRESULT Rotate(IPoint* origin, double angle) override {
    double ox = 0, oy = 0;
    if (origin) origin->QueryCoords(&ox, &oy);
    const double c = std::cos(angle), s = std::sin(angle);
    // Both offsets are taken before x_ changes, because the new y_ needs the old x.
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
    // NaN never equals itself, so two empty points need their own test.
    return (x_ == o.x_ && y_ == o.y_) || (Empty() && o.Empty());
  }

 protected:
  bool Empty() const override { return std::isnan(x_) || std::isnan(y_); }
  WKSEnvelope Bounds() const override { return WKSEnvelope{x_, y_, x_, y_}; }
  // The pair is transformed in a copy, so a failure leaves the point as it was.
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

}  // namespace

QZ_REGISTER_CLASS(Point, kPointClass, u"kovoGeometry.Point");

}  // namespace geometry_detail
