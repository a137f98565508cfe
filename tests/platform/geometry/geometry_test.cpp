/*
 * Exercises point, envelope and polygon objects through their COM interfaces, together with the
 * plain WKSEnvelope struct, using GoogleTest. Small builders create objects through the class
 * registry and fill them with literal coordinates, and two readers pull point lists and areas back
 * out through whichever interface the object answers. The tests then compare these with values
 * worked out by hand, mostly from squares whose areas can be checked mentally. Many operations
 * under test change their receiver in place, so the order of calls inside a test matters, while
 * the tests themselves share no objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/spatialref/SpatialReference.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Equatorial radius in metres, which spherical Mercator uses as the radius of its sphere; the
// projection test builds its expected coordinates from it.
constexpr double kWgs84A = 6378137.0;

ComPtr<IEnvelope> Env(double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> e;
  EXPECT_EQ(S_OK, CreateObject(kEnvelopeClass, &e));
  e->PutCoords(xmin, ymin, xmax, ymax);
  return e;
}

ComPtr<IPoint> Pt(double x, double y) {
  ComPtr<IPoint> p;
  EXPECT_EQ(S_OK, CreateObject(kPointClass, &p));
  p->PutCoords(x, y);
  return p;
}

// A polygon from rings of (x, y) pairs, written as given (no closing point added).
ComPtr<IPolygon> Poly(std::initializer_list<std::vector<WKSPoint>> rings) {
  ComPtr<IPolygon> poly;
  EXPECT_EQ(S_OK, CreateObject(kPolygonClass, &poly));
  auto pc = poly.As<IPointCollection>();
  // All rings go into one point collection with no explicit separators. A ring ends when a point
  // repeats its first one, so a ring written open must come last or the next ring's points would
  // join it.
  for (const auto& ring : rings) pc->AddWKSPoints(static_cast<LONG>(ring.size()), ring.data());
  return poly;
}

// Counter-clockwise from the lower left, with the first corner repeated as the fifth point. That
// closing point is what lets Poly place several squares in one polygon as separate rings.
std::vector<WKSPoint> Square(double x0, double y0, double side) {
  return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}, {x0, y0}};
}

std::vector<WKSPoint> PointsOf(IUnknown* g) {
  auto pc = ComPtr<IPointCollection>::QueryFrom(g);
  LONG n = 0;
  pc->get_PointCount(&n);
  std::vector<WKSPoint> pts(static_cast<size_t>(n));
  // An empty collection skips the query, since an empty vector's data() may be null.
  if (n) pc->QueryWKSPoints(0, n, pts.data());
  return pts;
}

double AreaOf(IUnknown* g) {
  // Starts at a value no area can have, so a call that leaves the output untouched does not pass
  // for an area of zero.
  double a = -1;
  ComPtr<IArea>::QueryFrom(g)->get_Area(&a);
  return a;
}

ComPtr<ISpatialReference> Sr(LONG wkid) {
  ComPtr<ISpatialReferenceFactory> f;
  CreateObject(kSpatialReferenceEnvironmentClass, &f);
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, f->CreateSpatialReference(wkid, &sr));
  return sr;
}

TEST(Envelope, CoordinatesAreNormalisedAndEmptyReadsAsNothing) {
  ComPtr<IEnvelope> e;
  ASSERT_EQ(S_OK, CreateObject(kEnvelopeClass, &e));
  VARIANT_BOOL empty = VARIANT_FALSE;
  e->get_IsEmpty(&empty);
  EXPECT_EQ(VARIANT_TRUE, empty);
  // Preset to -1 so that the zero checked below must have been written by get_Width on the empty
  // envelope.
  double w = -1;
  e->get_Width(&w);
  EXPECT_EQ(0, w);

  // Both axes are given with the larger value first. They read back ordered, as 0..10 by 20..40,
  // which gives the height of 20.
  e->PutCoords(10, 40, 0, 20);
  WKSEnvelope c{};
  e->QueryWKSCoords(&c);
  EXPECT_EQ(0, c.XMin);
  EXPECT_EQ(20, c.YMin);
  EXPECT_EQ(10, c.XMax);
  EXPECT_EQ(40, c.YMax);
  e->get_IsEmpty(&empty);
  EXPECT_EQ(VARIANT_FALSE, empty);
  double h = 0;
  e->get_Height(&h);
  EXPECT_EQ(20, h);

  // Upper left pairs the smallest x with the largest y, here (0, 40), so y grows upwards.
  ComPtr<IPoint> ul;
  e->get_UpperLeft(&ul);
  double x, y;
  ul->QueryCoords(&x, &y);
  EXPECT_EQ(0, x);
  EXPECT_EQ(40, y);
}

TEST(Envelope, UnionIntersectExpand) {
  struct Case {
    WKSEnvelope a, b;
    // When set, the intersect column is left blank and not compared; only emptiness is checked for
    // that row.
    bool intersectEmpty;
    WKSEnvelope intersect, uni;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, false, {5, 5, 10, 10}, {0, 0, 20, 20}},
      {{0, 0, 10, 10}, {2, 2, 3, 3}, false, {2, 2, 3, 3}, {0, 0, 10, 10}},
      {{0, 0, 10, 10}, {20, 0, 30, 10}, true, {}, {0, 0, 30, 10}},
      // Shared edge: a zero-width overlap.
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {10, 0, 10, 10}, {0, 0, 20, 10}},
  };
  for (const Case& c : cases) {
    auto a = Env(c.a.XMin, c.a.YMin, c.a.XMax, c.a.YMax);
    auto b = Env(c.b.XMin, c.b.YMin, c.b.XMax, c.b.YMax);
    // Intersect and Union both overwrite their receiver, so the intersection works on a second
    // copy of a and leaves the first whole for the union.
    auto i = Env(c.a.XMin, c.a.YMin, c.a.XMax, c.a.YMax);
    ASSERT_EQ(S_OK, i->Intersect(b));
    VARIANT_BOOL empty;
    i->get_IsEmpty(&empty);
    EXPECT_EQ(c.intersectEmpty, empty == VARIANT_TRUE);
    WKSEnvelope r{};
    if (!c.intersectEmpty) {
      i->QueryWKSCoords(&r);
      EXPECT_EQ(c.intersect.XMin, r.XMin);
      EXPECT_EQ(c.intersect.YMin, r.YMin);
      EXPECT_EQ(c.intersect.XMax, r.XMax);
      EXPECT_EQ(c.intersect.YMax, r.YMax);
    }
    ASSERT_EQ(S_OK, a->Union(b));
    a->QueryWKSCoords(&r);
    EXPECT_EQ(c.uni.XMin, r.XMin);
    EXPECT_EQ(c.uni.YMin, r.YMin);
    EXPECT_EQ(c.uni.XMax, r.XMax);
    EXPECT_EQ(c.uni.YMax, r.YMax);
  }

  // An empty envelope takes the other whole in a union and adds nothing to one.
  ComPtr<IEnvelope> empty;
  CreateObject(kEnvelopeClass, &empty);
  auto e = Env(1, 2, 3, 4);
  // Order matters: the first union must leave e at (1, 2, 3, 4), because the second copies e into
  // the empty envelope. Reading that one result therefore covers both directions.
  e->Union(empty);
  empty->Union(e);
  WKSEnvelope r{};
  empty->QueryWKSCoords(&r);
  EXPECT_EQ(1, r.XMin);
  EXPECT_EQ(4, r.YMax);

  auto grow = Env(0, 0, 10, 20);
  // With VARIANT_TRUE the arguments are factors about the centre (5, 10). Width 10 * 2 = 20 gives
  // x -5..15, and height 20 * 0.5 = 10 gives y 5..15.
  grow->Expand(2, 0.5, VARIANT_TRUE);
  grow->QueryWKSCoords(&r);
  EXPECT_EQ(-5, r.XMin);
  EXPECT_EQ(15, r.XMax);
  EXPECT_EQ(5, r.YMin);
  EXPECT_EQ(15, r.YMax);
  // With VARIANT_FALSE the arguments are distances added on each side, so x -5..15 becomes -6..16
  // and y 5..15 becomes 4..16.
  grow->Expand(1, 1, VARIANT_FALSE);
  grow->QueryWKSCoords(&r);
  EXPECT_EQ(-6, r.XMin);
  EXPECT_EQ(16, r.YMax);
  // Taking 100 off each side of a width of 22 would turn the envelope inside out, and the call is
  // refused.
  EXPECT_EQ(E_INVALIDARG, grow->Expand(-100, 0, VARIANT_FALSE));
}

TEST(PointCollection, AddInsertRemove) {
  ComPtr<IPolygon> poly = Poly({});
  auto pc = poly.As<IPointCollection>();
  for (int i = 0; i < 3; ++i) pc->AddPoint(Pt(i, 0), nullptr, nullptr);
  // The optional positions are zero-based indexes passed by pointer; null for both appends. From
  // 0, 1, 2, inserting -1 before index 0 gives -1, 0, 1, 2, and inserting 9 after index 2 then
  // gives -1, 0, 1, 9, 2.
  LONG before = 0, after = 2;
  EXPECT_EQ(S_OK, pc->AddPoint(Pt(-1, 0), &before, nullptr));
  EXPECT_EQ(S_OK, pc->AddPoint(Pt(9, 0), nullptr, &after));
  LONG both = 1;
  // Giving both positions is an error, as is an index outside the collection. The exact list
  // compared below also shows that neither refused call added a point.
  EXPECT_EQ(E_INVALIDARG, pc->AddPoint(Pt(0, 0), &both, &both));
  LONG far = 99;
  EXPECT_EQ(E_INVALIDARG, pc->AddPoint(Pt(0, 0), &far, nullptr));
  std::vector<double> xs;
  for (const WKSPoint& p : PointsOf(poly)) xs.push_back(p.X);
  EXPECT_EQ((std::vector<double>{-1, 0, 1, 9, 2}), xs);

  ComPtr<IPoint> third;
  ASSERT_EQ(S_OK, pc->get_Point(3, &third));
  double x, y;
  third->QueryCoords(&x, &y);
  EXPECT_EQ(9, x);
  // Five points have indexes 0 to 4, so 5 is the first one out of range.
  EXPECT_EQ(E_INVALIDARG, pc->get_Point(5, &third));

  // Removing more than there are removes what there is.
  EXPECT_EQ(S_OK, pc->RemovePoints(1, 100));
  EXPECT_EQ(1u, PointsOf(poly).size());
  // Taking the last remaining point also removes its ring, so the ring count falls to 0 instead of
  // leaving an empty ring behind.
  EXPECT_EQ(S_OK, pc->RemovePoints(0, 5));
  LONG rings = -1;
  poly->get_RingCount(&rings);
  EXPECT_EQ(0, rings);
}

TEST(PointCollection, AClosedRingEndsAndTheNextPointStartsAnother) {
  auto poly = Poly({Square(0, 0, 10), Square(20, 0, 5)});
  LONG rings = 0;
  poly->get_RingCount(&rings);
  EXPECT_EQ(2, rings);
  // 10 * 10 + 5 * 5. The rings lie apart, so their areas simply add up.
  EXPECT_EQ(125, AreaOf(poly));
  // Reusing a polygon shape after shape: remove the first five points, write five more.
  auto pc = poly.As<IPointCollection>();
  // The first five points are exactly the first square with its closing point, so the second
  // square becomes the only ring. The new points are appended after it and, as that ring is
  // closed, start their own: 25 + 2 * 2 = 29.
  pc->RemovePoints(0, 5);
  auto sq = Square(100, 100, 2);
  pc->AddWKSPoints(5, sq.data());
  EXPECT_EQ(29, AreaOf(poly));
}

TEST(Polygon, SimplifyClosesCleansAndKeepsTheWrittenOrder) {
  // Open ring with a doubled point.
  auto open = Poly({{{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}}});
  auto topo = open.As<ITopologicalOperator>();
  VARIANT_BOOL simple = VARIANT_TRUE;
  topo->get_IsSimple(&simple);
  EXPECT_EQ(VARIANT_FALSE, simple);
  ASSERT_EQ(S_OK, topo->Simplify());
  topo->get_IsSimple(&simple);
  EXPECT_EQ(VARIANT_TRUE, simple);
  auto pts = PointsOf(open);
  ASSERT_EQ(5u, pts.size());
  // The count stays at five because one doubled point goes and one closing point comes. Comparing
  // by index also pins the starting corner and the direction, which a mere area check would miss.
  const WKSPoint expected[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(expected[i].X, pts[i].X);
    EXPECT_EQ(expected[i].Y, pts[i].Y);
  }

  // A ring without area is dropped.
  auto flat = Poly({{{0, 0}, {5, 0}, {10, 0}, {0, 0}}});
  flat.As<ITopologicalOperator>()->Simplify();
  VARIANT_BOOL empty = VARIANT_FALSE;
  flat->get_IsEmpty(&empty);
  EXPECT_EQ(VARIANT_TRUE, empty);

  // Overlapping rings dissolve into one.
  auto two = Poly({Square(0, 0, 10), Square(5, 5, 10)});
  two.As<ITopologicalOperator>()->Simplify();
  LONG rings = 0;
  two->get_RingCount(&rings);
  EXPECT_EQ(1, rings);
  // 100 + 100 less the shared 5 by 5 corner, which is counted once after dissolving.
  EXPECT_DOUBLE_EQ(175, AreaOf(two));

  // A ring inside another is a hole.
  auto holed = Poly({Square(0, 0, 10), Square(2, 2, 2)});
  holed.As<ITopologicalOperator>()->Simplify();
  EXPECT_DOUBLE_EQ(96, AreaOf(holed));
  ComPtr<IPoint> c;
  holed.As<IArea>()->get_Centroid(&c);
  double x, y;
  c->QueryCoords(&x, &y);
  // The hole of area 4 centred on 3 pushes the centroid away from itself: (100 * 5 - 4 * 3) / 96 =
  // 488 / 96, about 5.083. The shape is symmetric about the diagonal, so y must equal x.
  EXPECT_NEAR(5 + (5 - 3) * 4 / 96.0, x, 1e-12);
  EXPECT_NEAR(x, y, 1e-12);
}

TEST(Polygon, ClipToAnEnvelope) {
  auto poly = Poly({Square(0, 0, 10)});
  auto topo = poly.As<ITopologicalOperator>();
  // The clip keeps x 5..10 and y 0..8, so 5 * 8 = 40. The envelope reaches past the square on two
  // sides, and there the square's own edges remain the bounds.
  ASSERT_EQ(S_OK, topo->Clip(Env(5, -5, 20, 8)));
  EXPECT_DOUBLE_EQ(40, AreaOf(poly));
  WKSEnvelope b{};
  poly.As<IGeometry2>()->QueryWKSEnvelope(&b);
  EXPECT_EQ(5, b.XMin);
  EXPECT_EQ(0, b.YMin);
  EXPECT_EQ(10, b.XMax);
  EXPECT_EQ(8, b.YMax);

  // Clips the already clipped polygon again. Having nothing in common is a success that empties
  // the polygon, not an error.
  ASSERT_EQ(S_OK, topo->Clip(Env(100, 100, 200, 200)));
  VARIANT_BOOL empty = VARIANT_FALSE;
  poly->get_IsEmpty(&empty);
  EXPECT_EQ(VARIANT_TRUE, empty);
}

TEST(Polygon, OverlayOperations) {
  auto a = Poly({Square(0, 0, 10)});
  auto b = Poly({Square(5, 0, 10)});
  auto topo = a.As<ITopologicalOperator>();
  struct {
    // Pointers to members let one loop run three operations with the same signature. Each returns
    // its result as a new geometry, and the loop relies on a staying unchanged between rows.
    HRESULT (ITopologicalOperator::*op)(IGeometry*, IGeometry**);
    // The squares span x 0..10 and 5..15 and share a 5 by 10 strip: 50 in common, 100 + 100 - 50 =
    // 150 together, and 100 - 50 = 50 left of a.
    double area;
  } cases[] = {{&ITopologicalOperator::Intersect, 50},
               {&ITopologicalOperator::Union, 150},
               {&ITopologicalOperator::Difference, 50}};
  for (const auto& c : cases) {
    ComPtr<IGeometry> out;
    ASSERT_EQ(S_OK, ((*topo).*c.op)(b, &out));
    EXPECT_DOUBLE_EQ(c.area, AreaOf(out));
  }
  // An area and a point meet in the point, or in nothing.
  ComPtr<IGeometry> out;
  topo->Intersect(Pt(1, 1), &out);
  VARIANT_BOOL empty = VARIANT_TRUE;
  out->get_IsEmpty(&empty);
  EXPECT_EQ(VARIANT_FALSE, empty);
  topo->Intersect(Pt(50, 1), &out);
  // No common part comes back as an empty geometry that can still be queried, rather than as a
  // null pointer.
  out->get_IsEmpty(&empty);
  EXPECT_EQ(VARIANT_TRUE, empty);
}

// One row states what must hold for a against b, in that direction: contains and within swap when
// the operands do. The flags are filled by position, so their order must match the rows of the
// table.
struct RelationCase {
  const char* what;
  ComPtr<IGeometry> a, b;
  bool equals, touches, contains, within, disjoint, crosses, overlaps;
};

// The rows mix geometry classes on purpose, since the relations compare shapes and not types: a
// square polygon equals an envelope with the same corners. Contact at the boundary alone counts as
// touching, never as containing or overlapping, so a point on the edge touches while one inside is
// contained. The empty polygon is disjoint from the square and has no other relation to it.
TEST(Relations, PredicatesOverPolygonsEnvelopesAndPoints) {
  ComPtr<IGeometry> square = Poly({Square(0, 0, 10)});
  ComPtr<IPolygon> empty;
  CreateObject(kPolygonClass, &empty);
  const RelationCase cases[] = {
      {"same square as envelope", square, Env(0, 0, 10, 10), true, false, true, true, false, false, false},
      {"inner square", square, Poly({Square(2, 2, 2)}), false, false, true, false, false, false, false},
      {"within", Poly({Square(2, 2, 2)}), square, false, false, false, true, false, false, false},
      {"overlap", square, Env(5, 5, 15, 15), false, false, false, false, false, false, true},
      {"shared edge", square, Env(10, 0, 20, 10), false, true, false, false, false, false, false},
      {"shared corner", square, Env(10, 10, 20, 20), false, true, false, false, false, false, false},
      {"apart", square, Env(20, 20, 30, 30), false, false, false, false, true, false, false},
      {"point inside", square, Pt(5, 5), false, false, true, false, false, false, false},
      {"point on edge", square, Pt(10, 5), false, true, false, false, false, false, false},
      {"point outside", Pt(50, 5), square, false, false, false, false, true, false, false},
      {"empty polygon", square, empty, false, false, false, false, true, false, false},
  };
  for (const RelationCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto rel = c.a.As<IRelationalOperator>();
    ASSERT_TRUE(rel);
    VARIANT_BOOL v = 0;
    rel->Equals(c.b, &v);
    EXPECT_EQ(c.equals, v == VARIANT_TRUE) << "equals";
    rel->Touches(c.b, &v);
    EXPECT_EQ(c.touches, v == VARIANT_TRUE) << "touches";
    rel->Contains(c.b, &v);
    EXPECT_EQ(c.contains, v == VARIANT_TRUE) << "contains";
    rel->Within(c.b, &v);
    EXPECT_EQ(c.within, v == VARIANT_TRUE) << "within";
    rel->Disjoint(c.b, &v);
    EXPECT_EQ(c.disjoint, v == VARIANT_TRUE) << "disjoint";
    rel->Crosses(c.b, &v);
    EXPECT_EQ(c.crosses, v == VARIANT_TRUE) << "crosses";
    rel->Overlaps(c.b, &v);
    EXPECT_EQ(c.overlaps, v == VARIANT_TRUE) << "overlaps";
  }
  VARIANT_BOOL v;
  // A missing operand is reported as an error, unlike an empty geometry, which gets an ordinary
  // answer.
  EXPECT_EQ(E_POINTER, square.As<IRelationalOperator>()->Disjoint(nullptr, &v));
}

// Coordinates far beyond any map (an extent of +-1e25, as "unbounded" extents are written) are
// more than the overlays can scale: the call fails, it throws nothing, and a polygon it would
// have changed stays as it was.
TEST(Relations, CoordinatesBeyondWhatTheOverlaysScaleFailTheCall) {
  // A single far vertex is enough; the remaining ones are ordinary, so the ring still crosses the
  // small shapes it is tested against.
  const std::vector<WKSPoint> wide = {{0, 0}, {10, 0}, {1e25, 10}, {0, 10}, {0, 0}};
  const struct {
    const char* what;
    // Each call builds its own geometries when run, so rows cannot affect each other. The far
    // coordinate sits on the receiver in some rows and on the argument in others, which covers
    // both operands.
    std::function<HRESULT()> call;
  } cases[] = {
      {"contains", [] { VARIANT_BOOL v; return Env(0, 0, 10, 10).As<IRelationalOperator>()->Contains(Env(-1e25, -1e25, 1e25, 1e25), &v); }},
      {"within", [&] { VARIANT_BOOL v; return Poly({wide}).As<IRelationalOperator>()->Within(Env(5, 5, 15, 15), &v); }},
      {"disjoint", [&] { VARIANT_BOOL v; return Poly({Square(5, 5, 10)}).As<IRelationalOperator>()->Disjoint(Poly({wide}), &v); }},
      {"intersect", [&] { ComPtr<IGeometry> g; return Poly({wide}).As<ITopologicalOperator>()->Intersect(Env(5, 5, 15, 15), &g); }},
      {"union", [&] { ComPtr<IGeometry> g; return Env(5, 5, 15, 15).As<ITopologicalOperator>()->Union(Poly({wide}), &g); }},
      {"is simple", [&] { VARIANT_BOOL v; return Poly({wide}).As<ITopologicalOperator>()->get_IsSimple(&v); }},
  };
  for (const auto& c : cases) {
    // Starting from S_OK means a call that throws before assigning its result also trips the
    // failure check below.
    HRESULT hr = S_OK;
    EXPECT_NO_THROW(hr = c.call()) << c.what;
    EXPECT_TRUE(FAILED(hr)) << c.what;
  }
  // Clip and Simplify rewrite the polygon in place, so beyond failing they must leave its points
  // intact. Point count and exact coordinates are compared with what was written.
  for (const bool clip : {false, true}) {
    auto poly = Poly({wide});
    auto topo = poly.As<ITopologicalOperator>();
    HRESULT hr = S_OK;
    EXPECT_NO_THROW(hr = clip ? topo->Clip(Env(5, 5, 15, 15)) : topo->Simplify()) << (clip ? "clip" : "simplify");
    EXPECT_TRUE(FAILED(hr));
    const std::vector<WKSPoint> pts = PointsOf(poly);
    ASSERT_EQ(wide.size(), pts.size());
    for (size_t i = 0; i < pts.size(); ++i) EXPECT_TRUE(pts[i].X == wide[i].X && pts[i].Y == wide[i].Y) << i;
  }
}

TEST(Projection, PointsEnvelopesAndPolygonsMoveIntoAnotherReference) {
  ComPtr<ISpatialReference> geo = Sr(4326), merc = Sr(3857);
  auto p = Pt(10, 50);
  p->putref_SpatialReference(geo);
  ASSERT_EQ(S_OK, p->Project(merc));
  double x, y;
  p->QueryCoords(&x, &y);
  // Mercator x is the radius times the longitude in radians, about 1113195 for 10 degrees.
  EXPECT_NEAR(kWgs84A * 10 * kPi / 180, x, 1e-6);
  // Mercator y is R * ln(tan(45 degrees + latitude / 2)); dividing by 360 instead of 180 halves
  // the latitude and converts it to radians in one step.
  EXPECT_NEAR(kWgs84A * std::log(std::tan(kPi / 4 + 50 * kPi / 360)), y, 1e-6);
  ComPtr<ISpatialReference> now;
  p->get_SpatialReference(&now);
  // A successful projection changes the attached reference along with the coordinates. The way
  // back on the next line depends on this, as it starts from whichever reference the point now
  // holds.
  EXPECT_TRUE(IsSameObject(now, merc));
  ASSERT_EQ(S_OK, p->Project(geo));
  p->QueryCoords(&x, &y);
  EXPECT_NEAR(10, x, 1e-9);
  EXPECT_NEAR(50, y, 1e-9);

  // An envelope takes the bounds of its densified edges: the top edge bulges in Mercator.
  auto e = Env(-10, 40, 10, 60);
  e->putref_SpatialReference(geo);
  ASSERT_EQ(S_OK, e->Project(merc));
  WKSEnvelope b{};
  e->QueryWKSCoords(&b);
  EXPECT_NEAR(-kWgs84A * 10 * kPi / 180, b.XMin, 1e-6);
  EXPECT_NEAR(kWgs84A * std::log(std::tan(kPi / 4 + 60 * kPi / 360)), b.YMax, 1e-3);

  auto poly = Poly({Square(0, 0, 10)});
  poly->putref_SpatialReference(geo);
  ASSERT_EQ(S_OK, poly->Project(merc));
  auto pts = PointsOf(poly);
  // Index 1 is the corner at longitude 10, latitude 0, so its x matches the single point projected
  // earlier.
  EXPECT_NEAR(kWgs84A * 10 * kPi / 180, pts[1].X, 1e-6);

  // A latitude beyond the pole has no Mercator coordinate: the point stays as it was.
  auto pole = Pt(0, 95);
  pole->putref_SpatialReference(geo);
  // For 95 degrees the formula needs the tangent of 45 + 47.5 = 92.5 degrees, which is negative
  // and has no logarithm.
  EXPECT_EQ(E_FAIL, pole->Project(merc));
  pole->QueryCoords(&x, &y);
  EXPECT_EQ(95, y);

  // Without a reference the geometry only takes the new one.
  auto bare = Pt(1, 2);
  // Succeeds with the coordinates untouched, because without a source reference there is nothing
  // to convert from. A null target is still an error.
  ASSERT_EQ(S_OK, bare->Project(merc));
  bare->QueryCoords(&x, &y);
  EXPECT_EQ(1, x);
  EXPECT_EQ(E_POINTER, bare->Project(nullptr));
}

TEST(Clone, CopiesAreEqualAndIndependent) {
  ComPtr<IGeometry> originals[] = {Pt(1, 2), Env(0, 0, 3, 4), Poly({Square(0, 0, 1)})};
  for (auto& g : originals) {
    g->putref_SpatialReference(Sr(4326));
    auto c = g.As<IClone>();
    ComPtr<IClone> copy;
    ASSERT_EQ(S_OK, c->Clone(&copy));
    // Equality compares values and identity compares objects, so a fresh clone must be equal but
    // not identical. Each flag starts at the opposite of what is expected.
    VARIANT_BOOL eq = VARIANT_FALSE, same = VARIANT_TRUE;
    c->IsEqual(copy, &eq);
    c->IsIdentical(copy, &same);
    EXPECT_EQ(VARIANT_TRUE, eq);
    EXPECT_EQ(VARIANT_FALSE, same);
    // Shifts only the copy, by 1 in x, through ITransform2D where it is answered and through
    // Offset otherwise. If the copy shared coordinates with its original, the two would still
    // compare equal afterwards.
    copy.As<ITransform2D>() ? copy.As<ITransform2D>()->Move(1, 0) : copy.As<IEnvelope>()->Offset(1, 0);
    c->IsEqual(copy, &eq);
    EXPECT_EQ(VARIANT_FALSE, eq);
    // Assign overwrites the moved copy with the original's state, making them equal again.
    ASSERT_EQ(S_OK, copy->Assign(c));
    c->IsEqual(copy, &eq);
    EXPECT_EQ(VARIANT_TRUE, eq);
  }
  ComPtr<IClone> pointClone = originals[0].As<IClone>();
  // Assign works only between geometries of the same kind; a point refuses an envelope.
  EXPECT_EQ(E_INVALIDARG, pointClone->Assign(originals[1].As<IClone>()));
}

TEST(SegmentCollection, SetRectangleMakesTheEnvelopesRing) {
  ComPtr<ISegmentCollection> seg;
  // The polygon is created directly through its segment interface. The other interfaces queried
  // below belong to the same object, so they see the ring that SetRectangle builds.
  ASSERT_EQ(S_OK, CreateObject(kPolygonClass, &seg));
  auto e = Env(1, 2, 5, 7);
  e->putref_SpatialReference(Sr(3857));
  ASSERT_EQ(S_OK, seg->SetRectangle(e));
  LONG n = 0;
  seg->get_SegmentCount(&n);
  EXPECT_EQ(4, n);
  // (5 - 1) * (7 - 2) = 20. The envelope's reference has to come along with its corners, which the
  // check on sr covers.
  EXPECT_DOUBLE_EQ(20, AreaOf(seg));
  ComPtr<ISpatialReference> sr;
  seg.As<IGeometry>()->get_SpatialReference(&sr);
  EXPECT_TRUE(sr);
  ComPtr<IEnvelope> back;
  seg.As<IGeometry>()->get_Envelope(&back);
  double xmin, ymin, xmax, ymax;
  back->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_EQ(1, xmin);
  EXPECT_EQ(7, ymax);
}

TEST(Registry, GeometriesByProgId) {
  for (const char16_t* id : {u"kovoGeometry.Point", u"kovoGeometry.Polygon", u"kovoGeometry.Envelope"}) {
    ComPtr<IGeometry> g;
    // The interface id must match the type of g, since the cast to void** removes any compile-time
    // check between them.
    EXPECT_EQ(S_OK, QzCreateInstanceByProgID(id, __uuidof(IGeometry), reinterpret_cast<void**>(g.GetAddressOf())));
    EXPECT_TRUE(g);
  }
  // Only polygons answer the polygon interface: callers tell areas from envelopes by it.
  EXPECT_FALSE(Env(0, 0, 1, 1).As<IPolygon>());
  // The interface depends on the class and not on the content, so a polygon without points answers
  // it too.
  EXPECT_TRUE(Poly({}).As<IPolygon>());
}

}  // namespace

TEST(Envelope, TurnedItBecomesTheBoxAroundTheTurnedRectangle) {
  auto e = Env(0, 0, 100, 50);
  auto t = ComPtr<ITransform2D>::QueryFrom(e);
  ASSERT_TRUE(t);
  ASSERT_EQ(S_OK, t->Rotate(Pt(50, 25), kPi / 6));
  WKSEnvelope w{};
  e->QueryWKSCoords(&w);
  // Half width and half height of the box around a 100 by 50 rectangle turned by 30 degrees about
  // its centre (50, 25). Each half side contributes its projection on the axis: 50 * 0.866 + 25 *
  // 0.5 = 55.8 and 50 * 0.5 + 25 * 0.866 = 46.65, so x runs from about -5.8 to 105.8.
  const double hw = 50 * std::cos(kPi / 6) + 25 * std::sin(kPi / 6), hh = 50 * std::sin(kPi / 6) + 25 * std::cos(kPi / 6);
  EXPECT_NEAR(50 - hw, w.XMin, 1e-9);
  EXPECT_NEAR(25 - hh, w.YMin, 1e-9);
  EXPECT_NEAR(50 + hw, w.XMax, 1e-9);
  EXPECT_NEAR(25 + hh, w.YMax, 1e-9);

  // A quarter turn about the origin swaps the sides; a move and a scale keep the box a box.
  auto q = Env(1, 2, 3, 6);
  // A null origin means (0, 0), and positive angles turn counter-clockwise: (x, y) goes to (-y,
  // x). So x 1..3 and y 2..6 become x -6..-2 and y 1..3.
  ComPtr<ITransform2D>::QueryFrom(q)->Rotate(nullptr, kPi / 2);
  q->QueryWKSCoords(&w);
  EXPECT_NEAR(-6, w.XMin, 1e-12);
  EXPECT_NEAR(1, w.YMin, 1e-12);
  EXPECT_NEAR(-2, w.XMax, 1e-12);
  EXPECT_NEAR(3, w.YMax, 1e-12);
  auto s = Env(1, 1, 2, 2);
  // The factor -2 sends x 1..2 to -2..-4, which must be reordered to -4..-2 for the envelope to
  // stay valid; y 1..2 becomes 3..6.
  ComPtr<ITransform2D>::QueryFrom(s)->Scale(Pt(0, 0), -2, 3);
  s->QueryWKSCoords(&w);
  EXPECT_EQ(-4, w.XMin);
  EXPECT_EQ(-2, w.XMax) << "normalised after a mirror";
  EXPECT_EQ(6, w.YMax);
  ComPtr<ITransform2D>::QueryFrom(s)->Move(4, 0);
  s->QueryWKSCoords(&w);
  EXPECT_EQ(0, w.XMin);

  auto empty = Env(0, 0, 1, 1);
  empty->SetEmpty();
  // Transforming an empty envelope succeeds and does nothing; it must not gain coordinates by
  // being rotated.
  EXPECT_EQ(S_OK, ComPtr<ITransform2D>::QueryFrom(empty)->Rotate(Pt(0, 0), 1));
  VARIANT_BOOL isEmpty = 0;
  empty->get_IsEmpty(&isEmpty);
  EXPECT_EQ(VARIANT_TRUE, isEmpty);
}

// The box is closed: an equal box is contained and a shared corner intersects. An operand with its
// minimum above its maximum counts as empty, so it is neither contained nor met even though its
// numbers lie inside the box, and a NaN coordinate gives the same two answers.
TEST(WKSEnvelope, EdgesCountAndEmptyMeetsNothing) {
  const double nan = std::nan("");
  const WKSEnvelope box{0, 0, 10, 10};
  struct Case {
    const char* name;
    WKSEnvelope other;
    bool contains, intersects;
  } cases[] = {
      {"inside", {1, 1, 2, 2}, true, true},
      {"the same", {0, 0, 10, 10}, true, true},
      {"across an edge", {5, 5, 15, 15}, false, true},
      {"touching a corner", {10, 10, 20, 20}, false, true},
      {"apart", {11, 0, 12, 1}, false, false},
      {"min above max", {3, 3, 2, 2}, false, false},
      {"NaN", {nan, 0, 1, 1}, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.contains, box.Contains(k.other)) << k.name;
    EXPECT_EQ(k.intersects, box.Intersects(k.other)) << k.name;
  }
  WKSEnvelope r = box;
  // Narrows r in place, taking the larger minimum and the smaller maximum on each axis: x 5..10
  // and y 0..5. The next call starts from that result and, finding no common part, leaves r empty.
  r.Intersect({5, -5, 15, 5});
  EXPECT_EQ(5, r.XMin);
  EXPECT_EQ(0, r.YMin);
  EXPECT_EQ(10, r.XMax);
  EXPECT_EQ(5, r.YMax);
  r.Intersect({20, 20, 30, 30});
  EXPECT_TRUE(r.IsEmpty());
}
