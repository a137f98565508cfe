// The polygon: a list of rings; its point collection runs over the points of all rings.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include <boost/geometry.hpp>

#include "platform/model/geometry/GeometryInternal.h"

namespace geometry_detail {
namespace {

// Stores rings as plain point lists and derives everything else from them on demand. Point indexes
// run through the rings in order, and appended points start a new ring once the last is closed.
// Edits neither close rings nor check them; area, centroid, predicates and clipping first pass the
// rings through RingsToMulti, which decides what is an outer or a hole and skips unusable rings.
// GetShape caches its result under a mutex and compares the rings to see whether it still holds.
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
  // Rings already back on their start are left alone, so a second call changes nothing.
  HRESULT Close() override {
    for (Ring& r : rings_) {
      if (!r.empty() && !SamePoint(r.front(), r.back())) r.push_back(r.front());
    }
    return S_OK;
  }
  // Sums the stored segments only; an open ring's missing closing side is not counted.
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
  // The caller gets a new point with a copy of the coordinates; changing it does not change the
  // polygon, which is what UpdatePoint is for.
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
  // At points into the ring, so QueryCoords writes straight into it. Only that one entry changes:
  // the first corner of a closed ring has a twin at its end that must be updated as well.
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
    // Without a position the point goes through Append, which may start a new ring.
    if (!before && !after) {
      Append(p);
      return S_OK;
    }
    const LONG index = before ? *before : *after + 1;
    const size_t total = Count();
    if (index < 0 || static_cast<size_t>(index) > total) return E_INVALIDARG;
    // An explicit position at the very end extends the last ring even if it is closed, unlike
    // Append.
    if (static_cast<size_t>(index) == total) {
      if (rings_.empty()) rings_.emplace_back();
      rings_.back().push_back(p);
      return S_OK;
    }
    size_t k = static_cast<size_t>(index);
    for (Ring& r : rings_) {
      // An index on the seam between rings belongs to the later one: with rings of 4 and 5 points,
      // before 4 (or after 3) inserts at the start of the second.
      if (k < r.size()) {
        r.insert(r.begin() + static_cast<long>(k), p);
        return S_OK;
      }
      k -= r.size();
    }
    return E_INVALIDARG;
  }
  // The range may span rings and is cut at the end of the points. With two rings of 5, index 3 and
  // count 4 takes two points from the first and two from the second, leaving 3 and 3.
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
    // Emptied rings go, so that rings_.back() in Append is not a leftover without points.
    rings_.erase(std::remove_if(rings_.begin(), rings_.end(), [](const Ring& r) { return r.empty(); }), rings_.end());
    return S_OK;
  }
  // Since Append splits at closed rings, ten points that trace two closed squares become two rings
  // of five.
  HRESULT AddWKSPoints(LONG count, const WKSPoint* points) override {
    if (count < 0) return E_INVALIDARG;
    if (count > 0 && !points) return E_POINTER;
    for (LONG i = 0; i < count; ++i) Append(points[i]);
    return S_OK;
  }
  HRESULT QueryWKSPoints(LONG index, LONG count, WKSPoint* out) override {
    if (count > 0 && !out) return E_POINTER;
    // The sum is formed in size_t, so two large LONG values cannot overflow it; once it passes, At
    // below cannot return null.
    if (index < 0 || count < 0 || static_cast<size_t>(index) + static_cast<size_t>(count) > Count())
      return E_INVALIDARG;
    for (LONG i = 0; i < count; ++i) out[i] = *At(index + i);
    return S_OK;
  }

  // ISegmentCollection
  HRESULT get_SegmentCount(LONG* n) override {
    if (!n) return E_POINTER;
    size_t s = 0;
    // A ring of n points has n - 1 segments; the guard keeps an empty ring from wrapping below
    // zero.
    for (const Ring& r : rings_) s += r.size() > 1 ? r.size() - 1 : 0;
    *n = static_cast<LONG>(s);
    return S_OK;
  }
  // Replaces rings and reference alike, and an empty envelope still hands over its reference.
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
    // Five points, counterclockwise from the lower left and closed, so a later Append begins a new
    // ring.
    rings_.push_back(
        Ring{{e.XMin, e.YMin}, {e.XMax, e.YMin}, {e.XMax, e.YMax}, {e.XMin, e.YMax}, {e.XMin, e.YMin}});
    return S_OK;
  }

  // IArea
  HRESULT get_Area(double* a) override {
    if (!a) return E_POINTER;
    // Holes count against their outer: a 10 by 10 square with a 4 by 4 hole gives 84.
    return Guarded([&] { return OutValue(std::fabs(bg::area(RingsToMulti(rings_))), a); });
  }
  HRESULT get_Centroid(IPoint** out) override {
    return NewFilled(kPointClass, out, [this](IPoint* p) { return QueryCentroid(p); });
  }
  HRESULT QueryCentroid(IPoint* out) override {
    if (!out) return E_POINTER;
    out->putref_SpatialReference(sr_);
    return Guarded([&] {
      BMulti m = RingsToMulti(rings_);
      // Boost's centroid throws on an empty geometry, so polygons without usable area give an
      // empty point instead.
      if (m.empty() || bg::area(m) == 0) return out->SetEmpty();
      BPoint c;
      bg::centroid(m, c);
      return out->PutCoords(c.x(), c.y());
    });
  }

  // ITopologicalOperator
  HRESULT get_IsSimple(VARIANT_BOOL* s) override {
    if (!s) return E_POINTER;
    return Guarded([&] { return IsSimple(s); });
  }
  // The rings are checked one by one first because RingsToMulti silently drops open or flat ones,
  // and is_valid would then pass judgement without them. A polygon with no rings is simple.
  HRESULT IsSimple(VARIANT_BOOL* s) {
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
    return Guarded([&] { return SimplifyRings(); });
  }
  // The rings change only once the whole result is there.
  HRESULT SimplifyRings() {
    std::vector<Ring> kept;
    for (Ring& r : rings_) {
      Ring c;
      for (const WKSPoint& p : r) {
        // Non-finite points are dropped before the neighbour comparison and the area test, which
        // NaN would defeat.
        if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
        if (c.empty() || !SamePoint(c.back(), p)) c.push_back(p);
      }
      // Closing comes before the size test: (0,0), (4,0), (4,0), (0,3) loses its duplicate, gains
      // the closing point, and passes with four points and area 6.
      if (!c.empty() && !SamePoint(c.front(), c.back())) c.push_back(c.front());
      if (c.size() < 4 || SignedArea(c) == 0) continue;
      kept.push_back(std::move(c));
    }
    if (kept.size() <= 1) {
      // One ring keeps its points in the order written.
      if (!kept.empty() && !bg::is_valid(RingsToMulti(kept))) kept = MultiToRings(Dissolve(RingsToMulti(kept)));
      rings_ = std::move(kept);
      return S_OK;
    }
    // Several rings are always rebuilt, even when valid, so they come out as each outer followed
    // by its holes, with start points and directions as Boost leaves them.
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
    return Guarded([&] {
      // Boost's intersection expects valid input, so overlaps are merged first. rings_ is assigned
      // only after the overlay, and an exception leaves it untouched.
      BMulti m = Dissolve(RingsToMulti(rings_));
      BMulti out;
      bg::intersection(m, BBox(BPoint(e.XMin, e.YMin), BPoint(e.XMax, e.YMax)), out);
      rings_ = MultiToRings(out);
      return S_OK;
    });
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
      // The first and last points get the same arithmetic, so a closed ring stays closed.
      for (WKSPoint& p : r) {
        const double dx = p.X - ox, dy = p.Y - oy;
        p = WKSPoint{ox + dx * c - dy * s, oy + dx * s + dy * c};
      }
    }
    return S_OK;
  }
  // One negative factor mirrors the rings and reverses their direction; RingsToMulti corrects that
  // when it builds an area.
  HRESULT Scale(IPoint* origin, double sx, double sy) override {
    double ox = 0, oy = 0;
    if (origin) origin->QueryCoords(&ox, &oy);
    for (Ring& r : rings_)
      for (WKSPoint& p : r) p = WKSPoint{ox + (p.X - ox) * sx, oy + (p.Y - oy) * sy};
    return S_OK;
  }

  // Checking and dissolving the rings costs far more than the predicate that follows, and one
  // polygon (a job's area) is often tested against many others: the last result is kept while
  // the rings stay the same.
  Shape GetShape() override {
    // The lock keeps concurrent tests of one polygon from replacing the cached shape while another
    // copies it.
    std::lock_guard<std::mutex> lock(shapeMutex_);
    // Comparing contents means the editing methods need not reset the cache. Rings holding a NaN
    // never match and are rebuilt on every call.
    const bool same = shapeRings_.size() == rings_.size() &&
                      std::equal(rings_.begin(), rings_.end(), shapeRings_.begin(), [](const Ring& a, const Ring& b) {
                        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SamePoint);
                      });
    if (same && shapeValid_) return shape_;
    Shape s;
    BMulti m = RingsToMulti(rings_);
    // Without a usable ring the shape stays kEmpty, even though Empty() is false while points
    // exist.
    if (!m.empty()) {
      s.kind = Shape::Kind::kArea;
      s.area = Dissolve(m);
    }
    shape_ = s;
    shapeRings_ = rings_;
    shapeValid_ = true;
    return s;
  }

  // The cache is not copied: a clone builds its own, and an old cache in the target fails the ring
  // comparison unless it still fits.
  HRESULT CopyFrom(const Polygon& o) {
    rings_ = o.rings_;
    sr_ = o.sr_;
    return S_OK;
  }
  // Compares stored points in order, so the same square begun at another corner differs here
  // although the Equals predicate accepts it.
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
    // Starting from inverted infinities lets the first point set all four sides; std::min and
    // std::max in this argument order skip NaN. With no points the box stays inverted, so callers
    // test Empty first.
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
  // All rings are transformed in one flat copy and written back in the same order, so a failure
  // changes nothing.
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
  // Walks the rings, subtracting their sizes: with rings of 5 and 4, index 6 is entry 1 of the
  // second. The pointer holds only until that ring or the list changes.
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
    // Four is the least a closed ring can have, a triangle plus its repeated start.
    if (rings_.empty() || (rings_.back().size() >= 4 && SamePoint(rings_.back().front(), rings_.back().back())))
      rings_.emplace_back();
    rings_.back().push_back(p);
  }

  // Closure, direction and nesting are not guaranteed here.
  std::vector<Ring> rings_;
  std::mutex shapeMutex_;
  std::vector<Ring> shapeRings_;  // the rings shape_ was made of
  Shape shape_;
  // Tells a cache never filled from one made for a polygon without rings, as both have an empty
  // shapeRings_.
  bool shapeValid_ = false;
};

}  // namespace

// The caller must pass a valid out and owns the reference that Detach gives up. The rings are
// stored as given, without a check.
HRESULT NewPolygon(std::vector<Ring> rings, ISpatialReference* sr, IGeometry** out) {
  auto poly = MakeComObject<Polygon>();
  if (!poly) return E_OUTOFMEMORY;
  poly->SetRings(std::move(rings));
  poly->putref_SpatialReference(sr);
  *out = static_cast<IPolygon*>(poly.Detach());
  return S_OK;
}

QZ_REGISTER_CLASS(Polygon, kPolygonClass, u"kovoGeometry.Polygon");

}  // namespace geometry_detail
