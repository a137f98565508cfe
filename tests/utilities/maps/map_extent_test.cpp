// Map shape, output extent, domain checks and clipping to the valid area, on PROJ references.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/FeatureClassFixture.h"
#include "support/MapBuilders.h"
#include "tessik/MapExtent.h"
#include "tessik/MapUtilities.h"

using namespace modeltest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A null envelope is recorded as a failure and yields zeros, so the test goes on to its other
// checks instead of dereferencing null.
WKSEnvelope Coords(IEnvelope* e) {
  WKSEnvelope w{};
  EXPECT_TRUE(e);
  if (e) e->QueryWKSCoords(&w);
  return w;
}

// A tolerance of 0 demands exact equality, which the unrotated output extent is held to.
void ExpectBox(const WKSEnvelope& want, const WKSEnvelope& got, double tolerance, const char* what) {
  EXPECT_NEAR(want.XMin, got.XMin, tolerance) << what;
  EXPECT_NEAR(want.YMin, got.YMin, tolerance) << what;
  EXPECT_NEAR(want.XMax, got.XMax, tolerance) << what;
  EXPECT_NEAR(want.YMax, got.YMax, tolerance) << what;
}

// Returns an empty vector both for a geometry without a point collection and for one with no
// points. The count must be read first, because it sizes the buffer that the query fills.
std::vector<WKSPoint> PointsOf(IGeometry* g) {
  auto points = As<IPointCollection>(g);
  LONG n = 0;
  if (!points) return {};
  points->get_PointCount(&n);
  std::vector<WKSPoint> out(static_cast<size_t>(n));
  if (n) points->QueryWKSPoints(0, n, out.data());
  return out;
}

// A map whose view shows `extent`, turned by `degrees`.
ComPtr<IMap> Viewed(const WKSEnvelope& extent, double degrees, ISpatialReference* sr = nullptr) {
  auto map = MakeMap({});
  As<IActiveView>(map)->put_Extent(MakeBox(extent.XMin, extent.YMin, extent.XMax, extent.YMax, sr));
  // The rotation goes to the map's own display transformation, so it takes effect on the view
  // whose extent was just set.
  GetTransform(map)->put_Rotation(degrees);
  return map;
}

// The square has its lower left corner at the origin, so `size` is also its largest x and y. Tests
// use that to tell shapes apart.
ComPtr<IGeometry> Square(double size) {
  auto p = New<IGeometry>(kPolygonClass);
  As<ISegmentCollection>(p)->SetRectangle(MakeBox(0, 0, size, size));
  return p;
}

// A reference of another implementation that cannot be copied.
class UncopiedReference final : public ComObject<ISpatialReference> {
 public:
  HRESULT get_Name(BSTR* n) override { return OutText(u"plain", n); }
  HRESULT get_FactoryCode(LONG* c) override { return OutValue(0, c); }
  HRESULT get_Authority(BSTR* a) override { return OutText(u"", a); }
  // Denies being the same even as itself, so a comparison through this method finds no match.
  HRESULT IsSame(ISpatialReference*, VARIANT_BOOL* s) override { return OutBool(false, s); }
  // Writes through all four pointers, so a caller must supply each of them. The clipping test
  // places a box at -5e9, beyond this domain, so its unchanged result cannot be explained by the
  // box lying inside.
  HRESULT GetDomain(double* xmin, double* xmax, double* ymin, double* ymax) override {
    *xmin = *ymin = -1e9;
    *xmax = *ymax = 1e9;
    return S_OK;
  }
  HRESULT SetDomain(double, double, double, double) override { return E_NOTIMPL; }
};

}  // namespace

TEST(GetMapShape, TheExtentTurnedAgainstTheView) {
  const WKSEnvelope extent{0, 0, 100, 50};
  for (double degrees : {0.0, 30.0}) {
    ComPtr<IGeometry> shape = GetMapShape(Viewed(extent, degrees), false, false);
    ASSERT_TRUE(As<IPolygon>(shape)) << degrees;
    // The negative angle makes a positive rotation turn the shape clockwise.
    const double a = -degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    std::vector<WKSPoint> points = PointsOf(shape);
    // A closed ring of four corners repeats its first point at the end, hence five.
    ASSERT_EQ(5u, points.size());
    for (const WKSPoint& p : points) {
      // Each point is a corner of the extent turned about its centre (50, 25).
      const double dx = p.X - 50, dy = p.Y - 25;
      // Applies the inverse turn: with (dx, dy) measured from the centre, x becomes dx*c + dy*s
      // and y becomes -dx*s + dy*c. A correct point lands on x 0 or 100 and y 0 or 50 again. At 0
      // degrees c is 1 and s is 0, so the point stays put.
      const double bx = 50 + dx * c + dy * s, by = 25 - dx * s + dy * c;
      EXPECT_TRUE((std::fabs(bx) < 1e-9 || std::fabs(bx - 100) < 1e-9) && (std::fabs(by) < 1e-9 || std::fabs(by - 50) < 1e-9))
          << degrees << ": (" << p.X << ", " << p.Y << ") is no corner turned back";
    }
    // The loop accepts the corners in any order, so this pins which one comes first and which way
    // it turned. The expected values are x = 50 - 43.30 - 12.50, about -5.80, and y = 25 + 25 -
    // 21.65, about 28.35.
    if (degrees == 30) {
      // Turned clockwise: the lower left corner moves down and right.
      EXPECT_NEAR(50 - 50 * std::cos(kPi / 6) - 25 * std::sin(kPi / 6), points[0].X, 1e-9);
      EXPECT_NEAR(25 + 50 * std::sin(kPi / 6) - 25 * std::cos(kPi / 6), points[0].Y, 1e-9);
    }
  }
  EXPECT_EQ(nullptr, GetMapShape(nullptr, true, true).Get());
}

TEST(GetMapShape, ClipShapeAndShapeProvider) {
  const WKSEnvelope extent{0, 0, 100, 50};
  auto map = Viewed(extent, 0);
  auto other = MakeMap({});
  // The three candidate shapes reach to 7, 3 and 100, so no result can be taken for another. Clip
  // and provider shapes are compared by pointer as well, which means the function must hand back
  // the same object and not a copy.
  auto clip = Square(7);
  map->putref_ClipGeometry(clip);
  auto provider = New<IMapShapeProvider>(kMapShapeProviderClass);
  As<IMapShapeSource>(map)->putref_ShapeProvider(provider);
  auto provided = Square(3);
  provider->putref_Shape(provided);

  // Recognises the shape built from the map's extent by its right edge at 100.
  auto extentShape = [](IGeometry* g) {
    ComPtr<IEnvelope> e;
    return g && SUCCEEDED(g->get_Envelope(&e)) && Coords(e).XMax == 100;
  };
  // The second argument admits the provider and the third the clip shape. While the provider
  // serves another map it is passed over, so the result falls to the clip shape if admitted and
  // otherwise to the extent.
  provider->putref_Map(other);
  EXPECT_EQ(clip.Get(), GetMapShape(map, true, true).Get()) << "the provider serves another map";
  EXPECT_TRUE(extentShape(GetMapShape(map, true, false))) << "so the extent shape";
  provider->putref_Map(map);
  EXPECT_EQ(provided.Get(), GetMapShape(map, true, true).Get()) << "the provider's shape replaces the clip shape";
  EXPECT_EQ(clip.Get(), GetMapShape(map, false, true).Get());
  EXPECT_TRUE(extentShape(GetMapShape(map, false, false)));
  // The provider now serves this map but offers an envelope, not a polygon. Although the clip
  // shape is admitted too, the result is the extent shape: once the provider is chosen, the clip
  // is not tried again.
  provider->putref_Shape(MakeBox(0, 0, 3, 3));
  EXPECT_TRUE(extentShape(GetMapShape(map, true, true))) << "a shape that is no polygon leaves nothing, not the clip";
}

TEST(GetOutputExtent, TheBoxAroundTheTurnedBounds) {
  auto mercator = MakeSr(3857);
  const WKSEnvelope bounds{0, 0, 100, 50};
  ComPtr<IEnvelope> flat = GetOutputExtent(Viewed(bounds, 0, mercator));
  ExpectBox(bounds, Coords(flat), 0, "no rotation: the bounds");
  ComPtr<ISpatialReference> sr;
  flat->get_SpatialReference(&sr);
  EXPECT_EQ(mercator.Get(), sr.Get()) << "with the bounds' reference";

  // Half width and half height of the box around a 100 by 50 rectangle turned by 30 degrees: 43.30
  // + 12.50 = 55.80 and 25 + 21.65 = 46.65. Around the centre (50, 25) the box runs from about
  // (-5.80, -21.65) to (105.80, 71.65).
  const double hw = 50 * std::cos(kPi / 6) + 25 * std::sin(kPi / 6), hh = 50 * std::sin(kPi / 6) + 25 * std::cos(kPi / 6);
  auto map = Viewed(bounds, 30, mercator);
  ExpectBox({50 - hw, 25 - hh, 50 + hw, 25 + hh}, Coords(GetOutputExtent(map)), 1e-9, "30 degrees");
  // Only the full bounds are replaced here, not the extent, so the two now differ. The half size
  // of the turned 10 by 10 square is 5 * (0.866 + 0.5) = 6.83, giving a box from about -1.83 to
  // 11.83 on both axes.
  As<IDisplayTransformationBounds>(GetTransform(map))->put_Bounds(MakeBox(0, 0, 10, 10));
  const double r = 5 * (std::cos(kPi / 6) + std::sin(kPi / 6));
  ExpectBox({5 - r, 5 - r, 5 + r, 5 + r}, Coords(GetOutputExtent(map)), 1e-9, "the full bounds, not the extent");

  EXPECT_EQ(nullptr, GetOutputExtent(MakeMap({})).Get()) << "no bounds";
  EXPECT_EQ(nullptr, GetOutputExtent(nullptr).Get());
}

TEST(CheckCSandExtent, EnvelopesAgainstTheDefaultDomain) {
  auto mercator = MakeSr(3857), wgs84 = MakeSr(4326);
  auto unknown = New<ISpatialReference>(kUnknownCoordinateSystemClass);
  // A domain of its own does not count: the check builds the default one on a copy.
  ASSERT_EQ(S_OK, mercator->SetDomain(0, 1, 0, 1));
  // The result has three values: S_OK for inside, E_FAIL for beyond, and S_FALSE where nothing can
  // be decided. The first row spans 0 to 1000, far outside the domain of 0 to 1 set above, so its
  // S_OK shows that this domain is not used.
  struct Case {
    const char* name;
    ComPtr<IEnvelope> envelope;
    ComPtr<ISpatialReference> sr;
    HRESULT want;
  } cases[] = {
      {"well inside", MakeBox(0, 0, 1000, 1000), mercator, S_OK},
      {"beyond the domain", MakeBox(0, 0, 1e8, 10), mercator, E_FAIL},
      {"degrees inside", MakeBox(-10, -10, 10, 10), wgs84, S_OK},
      {"degrees beyond", MakeBox(-200, 0, 0, 10), wgs84, E_FAIL},
      {"empty", New<IEnvelope>(kEnvelopeClass), mercator, S_FALSE},
      {"no coordinate system", MakeBox(0, 0, 1, 1), unknown, S_FALSE},
      {"no reference", MakeBox(0, 0, 1, 1), nullptr, S_FALSE},
      {"no envelope", nullptr, mercator, S_FALSE},
      {"a reference that cannot be copied", MakeBox(0, 0, 1, 1), MakeComObject<UncopiedReference, ISpatialReference>(),
       S_FALSE},
  };
  for (const Case& k : cases) EXPECT_EQ(k.want, CheckCSandExtent(k.envelope, k.sr)) << k.name;
  double xmax = 0;
  // Reads just the one bound it needs. It would differ from 1 if the check had put the default
  // domain on the caller's object instead of on a copy.
  mercator->GetDomain(nullptr, &xmax, nullptr, nullptr);
  EXPECT_EQ(1, xmax) << "the caller's reference keeps its domain";
}

TEST(CheckCSandExtent, LayersAndTheirFeatureClass) {
  // `classExtent` belongs to the feature class and `own` to the layer. With `own` null no area is
  // put, so the layer keeps whatever area it reports by itself.
  auto layer = [](ISpatialReference* sr, IEnvelope* classExtent, IEnvelope* own) {
    auto fc = MakeComObject<FixtureFeatureClass>();
    fc->spatialReference = sr;
    fc->extent = classExtent;
    auto l = MakeLayer(kFeatureLayerClass, u"f");
    As<IFeatureLayer>(l)->putref_FeatureClass(fc.Get());
    if (own) l->put_AreaOfInterest(own);
    return l;
  };
  auto mercator = MakeSr(3857);
  auto unknown = New<ISpatialReference>(kUnknownCoordinateSystemClass);
  auto inside = MakeBox(0, 0, 1000, 1000), beyond = MakeBox(0, 0, 1e8, 10);
  // Both extents are checked and either one beyond the domain gives E_FAIL, so an area inside
  // cannot hide a class extent that reaches 1e8. An empty class extent is passed over, and the
  // layer's own area then decides.
  struct Case {
    const char* name;
    ComPtr<ILayer> layer;
    HRESULT want;
  } cases[] = {
      {"inside", layer(mercator, inside, nullptr), S_OK},
      {"its class's extent beyond", layer(mercator, beyond, nullptr), E_FAIL},
      {"its own area inside, its class beyond", layer(mercator, beyond, inside), E_FAIL},
      {"its own area beyond", layer(mercator, inside, beyond), E_FAIL},
      {"an empty class extent", layer(mercator, New<IEnvelope>(kEnvelopeClass), inside), S_OK},
      {"no coordinate system", layer(unknown, inside, nullptr), S_FALSE},
      {"no reference", layer(nullptr, inside, nullptr), S_FALSE},
      {"no area", layer(mercator, nullptr, nullptr), S_FALSE},
      {"a layer without a geo dataset", MakeLayer(kMapServiceLayerClass, u"s"), S_FALSE},
  };
  for (const Case& k : cases) EXPECT_EQ(k.want, CheckCSandExtent(k.layer)) << k.name;
  // A null layer is an error here, while the envelope form answers S_FALSE for a null envelope.
  EXPECT_EQ(E_FAIL, CheckCSandExtent(static_cast<ILayer*>(nullptr)));
}

TEST(CliptToSRDomainExtent, InsideAcrossAndOutsideTheValidArea) {
  auto mercator = MakeSr(3857), wgs84 = MakeSr(4326), utm = MakeSr(32631);
  WKSEnvelope area{};
  ASSERT_TRUE(As<ICoordinateSystemValidArea>(mercator));
  // The expected edge is read from the reference itself, so the clipping row does not depend on a
  // number copied into the test.
  As<ICoordinateSystemValidArea>(mercator)->QueryValidArea(nullptr, nullptr, &area);
  // True means that the envelope was cut. From -5e7 to 0, XMin moves to the area's edge and the
  // other sides stay. A box wholly outside is not emptied: it keeps its coordinates and the result
  // is false.
  struct Case {
    const char* name;
    ComPtr<ISpatialReference> sr;
    ComPtr<IEnvelope> envelope;
    bool want;
    WKSEnvelope after;
  } cases[] = {
      {"inside the domain", mercator, MakeBox(0, 0, 1000, 1000, mercator), false, {0, 0, 1000, 1000}},
      {"across the valid area's edge", mercator, MakeBox(-5e7, 0, 0, 1e6, mercator), true, {area.XMin, 0, 0, 1e6}},
      {"wholly outside", mercator, MakeBox(-9e7, 0, -5e7, 10, mercator), false, {-9e7, 0, -5e7, 10}},
      {"degrees across the date line", wgs84, MakeBox(-200, 0, -170, 10, wgs84), true, {-180, 0, -170, 10}},
      {"no coordinate system", New<ISpatialReference>(kUnknownCoordinateSystemClass), MakeBox(-5e9, 0, 0, 1), false,
       {-5e9, 0, 0, 1}},
      {"a reference that cannot be copied", MakeComObject<UncopiedReference, ISpatialReference>(), MakeBox(-5e9, 0, 0, 1),
       false, {-5e9, 0, 0, 1}},
  };
  for (const Case& k : cases) {
    // The envelope is changed in place, so the call has to come before its coordinates are
    // compared, and each row needs an envelope of its own.
    EXPECT_EQ(k.want, CliptToSRDomainExtent(k.sr, k.envelope)) << k.name;
    ExpectBox(k.after, Coords(k.envelope), 1e-6, k.name);
  }

  // Beyond the degree domain in its own metres, it is projected, found inside and left projected.
  auto metres = MakeBox(400000, 5000000, 600000, 5500000, utm);
  EXPECT_FALSE(CliptToSRDomainExtent(wgs84, metres));
  const WKSEnvelope degrees = Coords(metres);
  // The box lies on both sides of the zone's central meridian, 3 degrees east, at easting 500000.
  // Its longitudes must therefore fall within the zone, 0 to 6; as metres the same numbers would
  // fail.
  EXPECT_TRUE(degrees.XMin > 0 && degrees.XMax < 6 && degrees.YMin > 44 && degrees.YMax < 50)
      << degrees.XMin << " " << degrees.YMin << " " << degrees.XMax << " " << degrees.YMax;

  // The second form follows the left longitude: from 0 to 360, within the domain 0 to 180.
  auto shifted = MakeSr(4326);
  As<IGeographicCoordinateSystem2>(shifted)->PutLeftLongitude(VARIANT_TRUE, 0);
  auto west = MakeBox(-200, 0, -170, 10, shifted);
  EXPECT_FALSE(CliptToSRDomainExtent(shifted, west)) << "no overlap with 0 to 180";
  EXPECT_FALSE(CliptToSRDomainExtent(nullptr, west));
  EXPECT_FALSE(CliptToSRDomainExtent(wgs84, nullptr));
}
