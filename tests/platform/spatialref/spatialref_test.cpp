/*
 * Checks the spatial reference objects a factory makes: which codes and WKT texts it takes, what
 * the systems report, and how domains, tolerances, copies and comparisons behave. The fixture
 * obtains the factory before each test and offers helpers to make a reference from a code and to
 * read its area of use as plain coordinates. Tests then query the same object for further
 * interfaces, often changing state through one and reading the effect through another. Many
 * expected numbers are worked out here from ellipsoid constants and map formulas. Some tests also
 * use references on several threads or go past the number of systems a thread caches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Equatorial radius of WGS 84 in metres, which Web Mercator also uses as the radius of its sphere.
constexpr double kWgs84A = 6378137.0;

// Takes ownership of b: the text is copied to UTF-8 and the BSTR freed, so a caller must neither
// use nor free it afterwards. The length comes from SysStringLen rather than a terminator, and
// null gives an empty string.
std::string Text(BSTR b) {
  std::string s = b ? Utf16ToUtf8(std::u16string(b, SysStringLen(b))) : std::string();
  SysFreeString(b);
  return s;
}

class SpatialRefTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, which is why the tests use
  // factory_ without checking it.
  void SetUp() override { ASSERT_EQ(S_OK, CreateObject(kSpatialReferenceEnvironmentClass, &factory_)); }

  // A failure is recorded together with the code but does not stop the test, so a test that cannot
  // go on without the reference has to check the result itself.
  ComPtr<ISpatialReference> Make(LONG wkid) {
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(S_OK, factory_->CreateSpatialReference(wkid, &sr)) << wkid;
    return sr;
  }

  // Returns false for a system without an area and then leaves out untouched, so callers must look
  // at the result before reading the envelope. A missing area is not an error: the call still has
  // to return S_OK, with the flag false and no envelope object.
  bool AreaOf(ISpatialReference* sr, WKSEnvelope* out) {
    auto areas = factory_.As<ISpatialReferenceAreaOfUse>();
    VARIANT_BOOL has = VARIANT_FALSE;
    ComPtr<IEnvelope> env;
    EXPECT_EQ(S_OK, areas->GetAreaOfUse(sr, &has, &env));
    if (!has) {
      EXPECT_EQ(nullptr, env.Get());
      return false;
    }
    env->QueryWKSCoords(out);
    return true;
  }

  // Each test fetches the pointer anew, but the environment is one shared object, as
  // EnvironmentIsOneObjectAndKnownByProgId checks.
  ComPtr<ISpatialReferenceFactory> factory_;
};

enum class Kind { kGeographic, kProjected };

struct CodeCase {
  LONG wkid;
  Kind kind;
  const char* authority;
  const char* name;
  double metersPerUnit;  // projected only
};

TEST_F(SpatialRefTest, CodesAreFoundUnderTheAuthoritiesProjLists) {
  const CodeCase cases[] = {
      {4326, Kind::kGeographic, "EPSG", "WGS 84", 0},
      {4267, Kind::kGeographic, "EPSG", "NAD27", 0},
      {3857, Kind::kProjected, "EPSG", "WGS 84 / Pseudo-Mercator", 1.0},
      {2056, Kind::kProjected, "EPSG", "CH1903+ / LV95", 1.0},
      {2227, Kind::kProjected, "EPSG", "NAD83 / California zone 3 (ftUS)", 1200.0 / 3937.0},
      // Not an EPSG code: found under another authority PROJ lists (null: any but EPSG, any name).
      {102100, Kind::kProjected, nullptr, nullptr, 1.0},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.wkid);
    ComPtr<ISpatialReference> sr = Make(c.wkid);
    ASSERT_TRUE(sr);
    LONG code = 0;
    EXPECT_EQ(S_OK, sr->get_FactoryCode(&code));
    EXPECT_EQ(c.wkid, code);
    // Text frees b after each getter, so the pointer is stale until the next getter overwrites it.
    BSTR b = nullptr;
    sr->get_Authority(&b);
    const std::string authority = Text(b);
    if (c.authority) {
      EXPECT_EQ(c.authority, authority);
    } else {
      EXPECT_NE("EPSG", authority);
      EXPECT_NE("", authority);
    }
    sr->get_Name(&b);
    const std::string name = Text(b);
    if (c.name) {
      EXPECT_EQ(c.name, name);
    }
    auto gcs = sr.As<IGeographicCoordinateSystem>();
    auto pcs = sr.As<IProjectedCoordinateSystem>();
    // Together these two lines demand that a code answers the interface of its own kind and not
    // that of the other.
    EXPECT_EQ(c.kind == Kind::kGeographic, gcs != nullptr);
    EXPECT_EQ(c.kind == Kind::kProjected, pcs != nullptr);
    EXPECT_FALSE(sr.As<IUnknownCoordinateSystem>());
    if (pcs) {
      ComPtr<ILinearUnit> unit;
      ASSERT_EQ(S_OK, pcs->get_CoordinateUnit(&unit));
      double m = 0;
      unit->get_MetersPerUnit(&m);
      // Tight enough to tell the US survey foot, 1200 / 3937 = 0.3048006 m, from the international
      // foot of 0.3048 m; they differ by about 6e-7.
      EXPECT_NEAR(c.metersPerUnit, m, 1e-15);
    }
  }
}

TEST_F(SpatialRefTest, BadCodesAndTextsAreRefused) {
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(E_INVALIDARG, factory_->CreateSpatialReference(999999, &sr));
  EXPECT_EQ(E_INVALIDARG, factory_->CreateSpatialReference(0, &sr));
  EXPECT_EQ(E_INVALIDARG, factory_->CreateSpatialReference(-4326, &sr));
  // The refusals above share sr, so this shows that none of them handed out an object.
  EXPECT_EQ(nullptr, sr.Get());
  // The code is valid here, so the missing output pointer alone decides the result, and it has its
  // own error value.
  EXPECT_EQ(E_POINTER, factory_->CreateSpatialReference(4326, nullptr));
  // The text lacks its closing bracket.
  EXPECT_EQ(E_INVALIDARG, factory_->CreateSpatialReferenceFromWkt(u"PROJCS[\"broken\"", &sr));
  EXPECT_EQ(E_INVALIDARG, factory_->CreateSpatialReferenceFromWkt(u"", &sr));
  EXPECT_EQ(E_INVALIDARG, factory_->CreateSpatialReferenceFromWkt(nullptr, &sr));
  // A PROJ string is not WKT: only WKT is taken from the outside.
  EXPECT_EQ(E_INVALIDARG, factory_->CreateSpatialReferenceFromWkt(u"+proj=longlat +datum=WGS84", &sr));
  // A vertical system has no map coordinates.
  EXPECT_EQ(E_INVALIDARG, factory_->CreateSpatialReference(5703, &sr));
  // Asking for the wrong kind.
  ComPtr<IProjectedCoordinateSystem> pcs;
  // 4326 is a valid code but names a geographic system, so the method for projected ones refuses
  // it while the matching method below accepts it.
  EXPECT_EQ(E_INVALIDARG, factory_->CreateProjectedCoordinateSystem(4326, &pcs));
  ComPtr<IGeographicCoordinateSystem> gcs;
  EXPECT_EQ(S_OK, factory_->CreateGeographicCoordinateSystem(4326, &gcs));
}

// Reference texts come from description files: one that names a file for PROJ to open by more
// than a bare name (which PROJ looks up only in its data folders) is refused, wherever PROJ would
// read it from.
TEST_F(SpatialRefTest, TextsNamingFilesAreRefused) {
  const std::string geog =
      "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
      "UNIT[\"degree\",0.0174532925199433]]";
  // Builds a WKT1 projected system in which only the name and the PROJ string in the EXTENSION
  // node vary. The name can be set so that one case can place = and / in ordinary text, where they
  // must not lead to a refusal.
  auto wkt1 = [&](const std::string& proj4, const std::string& name = "Mercator") {
    return "PROJCS[\"" + name + "\"," + geog +
           ",PROJECTION[\"Mercator_1SP\"],PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",1],"
           "PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],EXTENSION[\"PROJ4\",\"" +
           proj4 + "\"]]";
  };
  // Ends with a space so that a case can append its parameter directly. It names no file itself,
  // so the appended part decides whether the text is taken.
  const std::string merc = "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m ";
  const std::string base2 =
      "BASEGEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",ELLIPSOID[\"WGS 84\",6378137,298.257223563]],"
      "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
  const std::string cs2 = "CS[Cartesian,2],AXIS[\"(E)\",east],AXIS[\"(N)\",north],LENGTHUNIT[\"metre\",1]";
  // Puts the text under test in one of two other places of a WKT2 system, the method name or the
  // remark. An empty remark leaves the REMARK node out altogether.
  auto wkt2 = [&](const std::string& method, const std::string& remark) {
    return "PROJCRS[\"x\"," + base2 + ",CONVERSION[\"c\",METHOD[\"" + method +
           "\"],PARAMETER[\"Latitude of natural origin\",0],PARAMETER[\"Longitude of natural origin\",0],"
           "PARAMETER[\"Scale factor at natural origin\",1],PARAMETER[\"False easting\",0],"
           "PARAMETER[\"False northing\",0]]," +
           cs2 + (remark.empty() ? "" : ",REMARK[\"" + remark + "\"]") + "]";
  };
  const std::string geog2 =
      "GEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",ELLIPSOID[\"WGS 84\",6378137,298.257223563]],"
      "CS[ellipsoidal,2],AXIS[\"latitude\",north],AXIS[\"longitude\",east],ANGLEUNIT[\"degree\",0.0174532925199433]]";
  // Source and target are the same system, so the two cases that use this differ in nothing but
  // the name of the parameter file.
  auto bound = [&](const std::string& file) {
    return "BOUNDCRS[SOURCECRS[" + geog2 + "],TARGETCRS[" + geog2 +
           "],ABRIDGEDTRANSFORMATION[\"t\",METHOD[\"NTv2\"],PARAMETERFILE[\"Latitude and longitude difference file\",\"" +
           file + "\"]]]";
  };
  // The accepted rows matter as much as the refused ones: "@null" and bare grid names must keep
  // working, or ordinary Web Mercator texts would be turned away. The refused rows vary key,
  // spelling and position. In "+nadgrids=@null,@/dev/zero" the first entry is harmless and the
  // second is not, so a check has to read the whole list; "..grid" is refused although it has no
  // slash.
  struct Case {
    const char* what;
    std::string wkt;
    bool taken;
  } cases[] = {
      {"null grid (the Web Mercator form)", wkt1(merc + "+nadgrids=@null +wktext +no_defs"), true},
      {"bare grid names", wkt1(merc + "+nadgrids=@conus,ntv1_can.dat +wktext"), true},
      {"= and / outside PROJ strings", wkt1(merc + "+wktext", "NAD83 / a=b/c"), true},
      {"absolute grid", wkt1(merc + "+nadgrids=/etc/passwd"), false},
      {"optional absolute grid in a list", wkt1(merc + "+nadgrids=@null,@/dev/zero"), false},
      {"spaces around =", wkt1(merc + "+nadgrids = /etc/passwd"), false},
      {"key without +", wkt1(merc + "nadgrids=/etc/passwd"), false},
      {"relative path", wkt1(merc + "+nadgrids=./grid.gsb"), false},
      {"parent folder", wkt1(merc + "+nadgrids=..grid"), false},
      {"home folder", wkt1(merc + "+geoidgrids=~/egm.gtx"), false},
      {"init file", wkt1("+init=/tmp/epsg:4326"), false},
      {"path in another parameter", wkt1(merc + "+foo=/tmp/x"), false},
      {"upper-case key", wkt1(merc + "+NADGRIDS=/etc/passwd"), false},
      {"remark PROJ keeps", wkt2("Mercator (variant A)", "PROJ CRS string: " + merc + "+nadgrids=/etc/passwd"), false},
      {"PROJ-based method", wkt2("PROJ-based operation method: +proj=pipeline +step +proj=hgridshift "
                                 "+grids=/etc/passwd",
                                 ""),
       false},
      {"parameter file with a path", bound("/etc/passwd"), false},
      {"parameter file by name", bound("ntv2_0.gsb"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<ISpatialReference> sr;
    // The temporary BString lives until the end of this statement, which covers the whole call.
    const HRESULT hr = factory_->CreateSpatialReferenceFromWkt(BString(String::FromUtf8(c.wkt)), &sr);
    EXPECT_EQ(c.taken ? S_OK : E_INVALIDARG, hr) << c.wkt;
    // The object is checked beside the result code: a refusal must leave sr empty.
    EXPECT_EQ(c.taken, static_cast<bool>(sr));
  }
}

// Exports each system to WKT, reads the text back and expects the same code and an equal
// reference. The code must be the one that went in: 102100 is also a Web Mercator system, but it
// must not come back as 3857.
TEST_F(SpatialRefTest, WktRoundTripKeepsTheSystemAndItsCode) {
  for (LONG wkid : {3857, 4326, 102100, 2227}) {
    SCOPED_TRACE(wkid);
    ComPtr<ISpatialReference> sr = Make(wkid);
    BSTR wkt = nullptr;
    ASSERT_EQ(S_OK, sr.As<ISpatialReferenceText>()->ExportToWkt(&wkt));
    ComPtr<ISpatialReference> back;
    ASSERT_EQ(S_OK, factory_->CreateSpatialReferenceFromWkt(wkt, &back));
    // The exported text belongs to the caller, and it can go once the factory has read it.
    SysFreeString(wkt);
    LONG code = 0;
    back->get_FactoryCode(&code);
    EXPECT_EQ(wkid, code);
    VARIANT_BOOL same = VARIANT_FALSE;
    EXPECT_EQ(S_OK, sr->IsSame(back, &same));
    EXPECT_EQ(VARIANT_TRUE, same);
  }
  // A WKT without any authority is identified by PROJ.
  ComPtr<ISpatialReference> bare;
  ASSERT_EQ(S_OK, factory_->CreateSpatialReferenceFromWkt(
                      u"GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                      u"PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]",
                      &bare));
  LONG code = 0;
  bare->get_FactoryCode(&code);
  EXPECT_EQ(4326, code);
  EXPECT_TRUE(bare.As<IGeographicCoordinateSystem>());
}

TEST_F(SpatialRefTest, DatumSpheroidAndBaseSystem) {
  struct Case {
    LONG wkid;
    double a;
    double inverseFlattening;
  } cases[] = {{4326, 6378137.0, 298.257223563}, {4267, 6378206.4, 294.978698213898}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wkid);
    auto gcs = Make(c.wkid).As<IGeographicCoordinateSystem2>();
    ASSERT_TRUE(gcs);
    ComPtr<IDatum> datum;
    ASSERT_EQ(S_OK, gcs->get_Datum(&datum));
    ComPtr<ISpheroid> spheroid;
    ASSERT_EQ(S_OK, datum->get_Spheroid(&spheroid));
    double a = 0, f = 0;
    spheroid->get_SemiMajorAxis(&a);
    // The interface returns the flattening f itself, about 0.0033528 for WGS 84, while the table
    // holds its inverse; hence the 1.0 / f below.
    spheroid->get_Flattening(&f);
    EXPECT_DOUBLE_EQ(c.a, a);
    EXPECT_NEAR(c.inverseFlattening, 1.0 / f, 1e-6);
    ComPtr<IAngularUnit> unit;
    ASSERT_EQ(S_OK, gcs->get_CoordinateUnit(&unit));
    double radians = 0;
    unit->get_RadiansPerUnit(&radians);
    // One degree is pi / 180 = 0.0174533 radians, which shows that the unit of both systems is the
    // degree.
    EXPECT_NEAR(kPi / 180, radians, 1e-15);
  }

  // The base of a projected system is a full reference of its own, with its own code: Web Mercator
  // stands on 4326.
  auto pcs = Make(3857).As<IProjectedCoordinateSystem>();
  ComPtr<IGeographicCoordinateSystem> base;
  ASSERT_EQ(S_OK, pcs->get_GeographicCoordinateSystem(&base));
  LONG code = 0;
  base->get_FactoryCode(&code);
  EXPECT_EQ(4326, code);
  BSTR name = nullptr;
  pcs.As<IProjectedCoordinateSystem2>()->get_ProjectionName(&name);
  EXPECT_NE("", Text(name));
}

TEST_F(SpatialRefTest, AreaOfUseInMapUnits) {
  WKSEnvelope e{};
  ASSERT_TRUE(AreaOf(Make(4326), &e));
  // Exactly 2:1: the tiling scheme generator relies on it.
  EXPECT_EQ(-180.0, e.XMin);
  EXPECT_EQ(-90.0, e.YMin);
  EXPECT_EQ(180.0, e.XMax);
  EXPECT_EQ(90.0, e.YMax);

  // Web Mercator's area of use, 85.06 degrees north and south, through the spherical formulas.
  ASSERT_TRUE(AreaOf(Make(3857), &e));
  // Half the equator, about 20037508.34 m, which is where 180 degrees of longitude falls.
  const double x = kWgs84A * kPi;
  // Spherical Mercator is y = R * ln(tan(pi/4 + lat/2)); dividing by 360 instead of 180 converts
  // to radians and halves the latitude at once. The result is about 20048966 m, slightly more than
  // x, because 85.06 degrees lies beyond the 85.0511 degrees at which the map is square.
  const double y = kWgs84A * std::log(std::tan(kPi / 4 + 85.06 * kPi / 360));
  EXPECT_NEAR(-x, e.XMin, 1e-6);
  EXPECT_NEAR(x, e.XMax, 1e-6);
  EXPECT_NEAR(-y, e.YMin, 1e-3);
  EXPECT_NEAR(y, e.YMax, 1e-3);

  // Switzerland in LV95 meters holds Bern's coordinates.
  ASSERT_TRUE(AreaOf(Make(2056), &e));
  EXPECT_LT(e.XMin, 2600000.0);
  EXPECT_GT(e.XMax, 2600000.0);
  EXPECT_LT(e.YMin, 1200000.0);
  EXPECT_GT(e.YMax, 1200000.0);
  // The country is roughly 350 km wide, so this catches an area that holds Bern but is far too
  // large. The wide tolerance leaves room for the exact bounds PROJ uses.
  EXPECT_NEAR(350000, e.XMax - e.XMin, 20000);

  // A regional geographic system is valid over the whole globe, like a global one.
  ASSERT_TRUE(AreaOf(Make(4267), &e));
  EXPECT_EQ(-180.0, e.XMin);
  EXPECT_EQ(-90.0, e.YMin);
  EXPECT_EQ(180.0, e.XMax);
  EXPECT_EQ(90.0, e.YMax);

  // PROJ cannot project into the World Cube, so it reports no area.
  EXPECT_FALSE(AreaOf(Make(54051), &e));

  ComPtr<ISpatialReference> unknown;
  factory_->CreateUnknownCoordinateSystem(&unknown);
  EXPECT_FALSE(AreaOf(unknown, &e));
}

TEST_F(SpatialRefTest, DefaultDomainPerKind) {
  struct Case {
    LONG wkid;  // 0: unknown
    double xmin, xmax, ymin, ymax;
  };
  // The whole circumference, about 40075016.69 m. The default Web Mercator domain thus reaches
  // twice as far from the origin as the edge of the map at 20037508.34 m.
  const double equator = 2 * kPi * kWgs84A;
  const Case cases[] = {
      {4326, -180, 180, -90, 90},
      {3857, -equator, equator, -equator, equator},
      {0, -1e9, 1e9, -1e9, 1e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wkid);
    ComPtr<ISpatialReference> sr;
    // Zero cannot go through Make, since the factory refuses it as a code; an unknown system has
    // its own method.
    if (c.wkid) {
      sr = Make(c.wkid);
    } else {
      ASSERT_EQ(S_OK, factory_->CreateUnknownCoordinateSystem(&sr));
      EXPECT_TRUE(sr.As<IUnknownCoordinateSystem>());
    }
    double xmin, xmax, ymin, ymax;
    ASSERT_EQ(S_OK, sr->GetDomain(&xmin, &xmax, &ymin, &ymax));
    EXPECT_NEAR(c.xmin, xmin, 1e-6);
    EXPECT_NEAR(c.xmax, xmax, 1e-6);
    EXPECT_NEAR(c.ymin, ymin, 1e-6);
    EXPECT_NEAR(c.ymax, ymax, 1e-6);
  }
  // A regional system's domain is centred on its area of use.
  WKSEnvelope area{};
  ComPtr<ISpatialReference> swiss = Make(2056);
  ASSERT_TRUE(AreaOf(swiss, &area));
  double xmin, xmax, ymin, ymax;
  swiss->GetDomain(&xmin, &xmax, &ymin, &ymax);
  // The centre is compared first, then the half width, which is one full circumference of the
  // system's own ellipsoid. For LV95 that is about 40070368 m against 40075017 m on WGS 84, so a
  // domain built with the wrong ellipsoid would be off by more than four kilometres.
  EXPECT_NEAR((area.XMin + area.XMax) / 2, (xmin + xmax) / 2, 1e-6);
  // LV95 lies on the Bessel ellipsoid.
  EXPECT_NEAR(2 * kPi * 6377397.155, (xmax - xmin) / 2, 1e-3);
}

TEST_F(SpatialRefTest, SetDomainValidatesAndHorizonRestores) {
  ComPtr<ISpatialReference> sr = Make(3857);
  EXPECT_EQ(S_OK, sr->SetDomain(0, 1000, -50, 50));
  double xmin, xmax, ymin, ymax;
  sr->GetDomain(&xmin, &xmax, &ymin, &ymax);
  EXPECT_EQ(0, xmin);
  EXPECT_EQ(1000, xmax);
  EXPECT_EQ(-50, ymin);
  EXPECT_EQ(50, ymax);
  // On both axes the minimum must lie below the maximum and the ends must be finite: equal ends, a
  // reversed range and an infinite end are each refused.
  EXPECT_EQ(E_INVALIDARG, sr->SetDomain(10, 10, 0, 1));
  EXPECT_EQ(E_INVALIDARG, sr->SetDomain(0, 1, 5, -5));
  EXPECT_EQ(E_INVALIDARG, sr->SetDomain(0, INFINITY, 0, 1));
  sr->GetDomain(&xmin, &xmax, &ymin, &ymax);
  EXPECT_EQ(1000, xmax);  // unchanged by the refusals

  // A changed domain makes the reference differ from a fresh one.
  VARIANT_BOOL same = VARIANT_TRUE;
  // This relies on Make returning a separate object on each call; a shared one would carry the
  // changed domain too and compare as the same.
  sr->IsSame(Make(3857), &same);
  EXPECT_EQ(VARIANT_FALSE, same);

  // Rebuilds the default domain, after which the reference equals a fresh one again. The domain
  // was therefore the one thing that set them apart.
  ASSERT_EQ(S_OK, sr.As<ISpatialReferenceResolution>()->ConstructFromHorizon());
  sr->IsSame(Make(3857), &same);
  EXPECT_EQ(VARIANT_TRUE, same);
}

TEST_F(SpatialRefTest, ResolutionToleranceAndPrecision) {
  ComPtr<ISpatialReference> sr = Make(3857);
  auto res = sr.As<ISpatialReferenceResolution>();
  auto tol = sr.As<ISpatialReferenceTolerance>();
  double r = 0, t = 0;
  res->get_XYResolution(&r);
  tol->get_XYTolerance(&t);
  EXPECT_DOUBLE_EQ(0.0001, r);
  EXPECT_DOUBLE_EQ(0.001, t);
  EXPECT_EQ(E_INVALIDARG, res->put_XYResolution(0));
  EXPECT_EQ(E_INVALIDARG, tol->put_XYTolerance(-1));
  // Moves the tolerance away from 0.001 first, so that SetDefaultXYTolerance has something to
  // undo.
  EXPECT_EQ(S_OK, tol->put_XYTolerance(0.5));
  tol->SetDefaultXYTolerance();
  tol->get_XYTolerance(&t);
  EXPECT_DOUBLE_EQ(0.001, t);

  // Feet: the default resolution is 0.0001 m in feet.
  Make(2227).As<ISpatialReferenceResolution>()->get_XYResolution(&r);
  // 0.0001 m divided by 0.3048006 m per foot is about 0.000328 feet. The default is a fixed length
  // on the ground, not a fixed number of map units.
  EXPECT_NEAR(0.0001 / (1200.0 / 3937.0), r, 1e-12);

  auto precision = sr.As<ISpatialReferencePrecision>();
  VARIANT_BOOL high = VARIANT_FALSE;
  precision->put_IsHighPrecision(VARIANT_TRUE);
  precision->get_IsHighPrecision(&high);
  EXPECT_EQ(VARIANT_TRUE, high);
}

TEST_F(SpatialRefTest, CloneCopiesDomainAndLeftLongitude) {
  auto gcs = Make(4326).As<IGeographicCoordinateSystem2>();
  gcs->SetDomain(-10, 10, -5, 5);
  gcs->PutLeftLongitude(VARIANT_TRUE, 0.0);
  ComPtr<IClone> copy;
  ASSERT_EQ(S_OK, gcs.As<IClone>()->Clone(&copy));
  auto other = copy.As<IGeographicCoordinateSystem2>();
  ASSERT_TRUE(other);
  // The copy has to be a second object; equality is checked separately at the end through IsEqual.
  EXPECT_FALSE(IsSameObject(gcs, other));
  // left starts at -1, so the 0.0 expected below has to come from the copy.
  double xmin, xmax, ymin, ymax, left = -1;
  other->GetDomain(&xmin, &xmax, &ymin, &ymax);
  EXPECT_EQ(-10, xmin);
  EXPECT_EQ(5, ymax);
  other->GetLeftLongitude(VARIANT_TRUE, &left);
  EXPECT_EQ(0.0, left);
  VARIANT_BOOL equal = VARIANT_FALSE;
  gcs.As<IClone>()->IsEqual(copy, &equal);
  EXPECT_EQ(VARIANT_TRUE, equal);
  // Assigning across kinds is refused.
  EXPECT_EQ(E_INVALIDARG, copy->Assign(Make(3857).As<IClone>()));
}

// SetUp creates the environment by class id and this test by ProgID; both must lead to the same
// object, so whatever state it keeps is shared by everyone who creates it.
TEST_F(SpatialRefTest, EnvironmentIsOneObjectAndKnownByProgId) {
  ComPtr<ISpatialReferenceFactory> again;
  ASSERT_EQ(S_OK, QzCreateInstanceByProgID(u"kovoGeometry.SpatialReferenceEnvironment",
                                           __uuidof(ISpatialReferenceFactory),
                                           reinterpret_cast<void**>(again.GetAddressOf())));
  EXPECT_TRUE(IsSameObject(factory_, again));
}

// References are made and used on several threads at once; each thread has its own PROJ context.
TEST_F(SpatialRefTest, ThreadsMakeAndProjectConcurrently) {
  // The one reference all threads share as projection target; the factory pointers, geographic
  // references and points are made inside each thread.
  ComPtr<ISpatialReference> mercator = Make(3857);
  std::vector<std::thread> threads;
  // One counter per thread, sized before the first thread starts. Each thread writes to its own
  // element and the vector never grows, so no lock is needed.
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop goes on changing it. The other captures are
    // references, which stay valid because the threads are joined before the test returns.
    threads.emplace_back([&, t] {
      ComPtr<ISpatialReferenceFactory> f;
      CreateObject(kSpatialReferenceEnvironmentClass, &f);
      for (int i = 0; i < 40; ++i) {
        ComPtr<ISpatialReference> geo;
        // Even rounds use NAD27 and odd rounds WGS 84, so each thread keeps switching between two
        // source systems.
        if (FAILED(f->CreateSpatialReference(i % 2 ? 4326 : 4267, &geo))) ++failures[t];
        ComPtr<IPoint> p;
        CreateObject(kPointClass, &p);
        p->putref_SpatialReference(geo);
        p->PutCoords(10.0 + t, 45.0);
        if (FAILED(p->Project(mercator))) ++failures[t];
        // The x expected below is the radius times the longitude in radians, about 1113195 m for
        // 10 degrees. A point left unprojected would still hold 10 and be counted as a failure.
        double x = 0, y = 0;
        p->QueryCoords(&x, &y);
        // The datum shift of NAD27 moves the point by less than a kilometre.
        if (std::fabs(x - kWgs84A * (10.0 + t) * kPi / 180) > 1000) ++failures[t];
      }
    });
  }
  // The counters may be read only after every thread has ended.
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(0, f);
}

}  // namespace

namespace {

// More systems than a thread's PROJ object cache holds: the cache starts over without losing the
// objects a transformation is being built from.
TEST_F(SpatialRefTest, ManySystemsInOneThread) {
  ComPtr<ISpatialReference> geo = Make(4326);
  // 60 zones in two hemispheres make 120 projected systems: 32601 to 32660 in the north and 32701
  // to 32760 in the south.
  for (LONG zone = 1; zone <= 60; ++zone) {
    for (LONG base : {32600, 32700}) {
      SCOPED_TRACE(base + zone);
      ComPtr<ISpatialReference> utm = Make(base + zone);
      ComPtr<IPoint> p;
      CreateObject(kPointClass, &p);
      p->putref_SpatialReference(geo);
      // Zone 1 gives -177, zone 31 gives 3 and zone 60 gives 177.
      const double lon = -177.0 + 6.0 * (zone - 1);  // the zone's central meridian
      p->PutCoords(lon, base == 32600 ? 10.0 : -10.0);
      ASSERT_EQ(S_OK, p->Project(utm));
      double x = 0, y = 0;
      p->QueryCoords(&x, &y);
      // On its central meridian a UTM zone has an easting of exactly its false easting, 500000 m,
      // whatever the latitude, so one number fits all 120 systems.
      EXPECT_NEAR(500000.0, x, 1e-6);
      // After the first projection the point is in the UTM system, so this goes the opposite way
      // and must return the starting longitude.
      ASSERT_EQ(S_OK, p->Project(geo));
      p->QueryCoords(&x, &y);
      EXPECT_NEAR(lon, x, 1e-9);
    }
  }
}

// Comparisons of references without a code keep working once a thread has met more systems than
// it caches (each comparison needs both systems' PROJ objects at once).
TEST_F(SpatialRefTest, CodelessComparisonsPastTheThreadCache) {
  // Makes a system that has no code. The false easting goes into both the name and the definition,
  // so different arguments give different systems, each of which has to be handled on its own.
  auto custom = [this](int falseEasting) {
    const std::string wkt =
        "PROJCS[\"Custom " + std::to_string(falseEasting) +
        "\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
        "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",13],PARAMETER[\"scale_factor\",0.9991],"
        "PARAMETER[\"false_easting\"," +
        std::to_string(falseEasting) + "],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(S_OK, factory_->CreateSpatialReferenceFromWkt(BString(String::FromUtf8(wkt)), &sr)) << wkt;
    return sr;
  };
  // 123457 is never produced by 1000 * i + 7 in the loop, whose values run from 7 to 69007, so no
  // comparison may report a match.
  ComPtr<ISpatialReference> fixed = custom(123457);
  LONG code = -1;
  fixed->get_FactoryCode(&code);
  // Everything after this depends on the reference having no code, so the test stops here if PROJ
  // did identify one.
  ASSERT_EQ(0, code);
  for (int i = 0; i < 70; ++i) {  // a thread caches 64
    SCOPED_TRACE(i);
    ComPtr<ISpatialReference> other = custom(1000 * i + 7);
    ASSERT_TRUE(other);
    // Starts as true, so that a comparison which writes nothing fails the check below.
    VARIANT_BOOL same = VARIANT_TRUE;
    ASSERT_EQ(S_OK, fixed->IsSame(other, &same));
    EXPECT_EQ(VARIANT_FALSE, same);
  }
}

}  // namespace

TEST_F(SpatialRefTest, ValidAreasOfProjectedAndGeographicSystems) {
  // Projected: PROJ's area of use in map units, with a polygon of it.
  auto mercator = Make(3857);
  auto first = ComPtr<ICoordinateSystemValidArea>::QueryFrom(mercator);
  ASSERT_TRUE(first);
  WKSEnvelope area{}, use{};
  LONG kind = 0;
  ComPtr<IPolygon> shape;
  ASSERT_EQ(S_OK, first->QueryValidArea(&kind, &shape, &area));
  ASSERT_TRUE(AreaOf(mercator, &use));
  EXPECT_EQ(1, kind);
  // Compared exactly, not within a tolerance: the valid area has to be the very area of use that
  // the factory reports.
  EXPECT_EQ(use.XMin, area.XMin);
  EXPECT_EQ(use.YMax, area.YMax);
  WKSEnvelope bounds{};
  ASSERT_TRUE(shape);
  // The polygon is checked through its envelope, whose right edge must match the area returned
  // beside it.
  ComPtr<IGeometry2>::QueryFrom(shape)->QueryWKSEnvelope(&bounds);
  EXPECT_EQ(area.XMax, bounds.XMax);
  // Each output is optional, so a caller may pass null for the ones it does not want.
  EXPECT_EQ(S_OK, first->QueryValidArea(nullptr, nullptr, nullptr));
  EXPECT_FALSE(ComPtr<ICoordinateSystemValidArea>::QueryFrom(Make(54051))) << "no area of use, no valid area";
  // Geographic systems do not answer this interface; theirs is the QueryValidArea of
  // IGeographicCoordinateSystem2, used below.
  EXPECT_FALSE(ComPtr<ICoordinateSystemValidArea>::QueryFrom(Make(4326)));

  // Geographic: 360 degrees from the left longitude, in the angular unit.
  struct Case {
    LONG wkid;
    double left;  // degrees
    WKSEnvelope want;
  } cases[] = {
      {4326, -180, {-180, -90, 180, 90}},
      {4326, 0, {0, -90, 360, 90}},
      {4807, -180, {-200, -100, 200, 100}},  // grads
  };
  for (const Case& k : cases) {
    auto gcs = ComPtr<IGeographicCoordinateSystem2>::QueryFrom(Make(k.wkid));
    ASSERT_TRUE(gcs) << k.wkid;
    // VARIANT_TRUE goes with a value in degrees, even for a system measured in grads.
    gcs->PutLeftLongitude(VARIANT_TRUE, k.left);
    ASSERT_EQ(S_OK, gcs->QueryValidArea(&area));
    double xmin = 0, xmax = 0;
    // The domain is rebuilt after the left longitude is set, because it is meant to follow the new
    // valid area: with a left edge of 0 it runs from 0 to 360.
    ComPtr<ISpatialReferenceResolution>::QueryFrom(gcs)->ConstructFromHorizon();
    // The y outputs are not needed here, and GetDomain takes null for them.
    gcs->GetDomain(&xmin, &xmax, nullptr, nullptr);
    EXPECT_NEAR(k.want.XMin, xmin, 1e-9) << k.wkid << ": the domain built from the valid area";
    EXPECT_NEAR(k.want.XMax, xmax, 1e-9) << k.wkid;
    EXPECT_NEAR(k.want.XMin, area.XMin, 1e-9) << k.wkid;
    EXPECT_NEAR(k.want.YMin, area.YMin, 1e-9) << k.wkid;
    EXPECT_NEAR(k.want.XMax, area.XMax, 1e-9) << k.wkid;
    EXPECT_NEAR(k.want.YMax, area.YMax, 1e-9) << k.wkid;
  }
}

TEST_F(SpatialRefTest, AClearedXYDomainIsLeftOutOfComparisonsAndPutBack) {
  ComPtr<ISpatialReference> cache = Make(3857);
  ComPtr<ISpatialReference> map = Make(3857);
  ASSERT_EQ(S_OK, cache->SetDomain(-10, 10, -10, 10));
  auto domain = cache.As<ISpatialReferenceXYDomain>();
  ASSERT_TRUE(domain);
  WKSEnvelope held{};
  ASSERT_EQ(S_OK, domain->get_XYDomain(&held));
  EXPECT_EQ(10, held.XMax);

  VARIANT_BOOL equal = VARIANT_TRUE;
  cache.As<IClone>()->IsEqual(map.As<IClone>(), &equal);
  EXPECT_EQ(VARIANT_FALSE, equal) << "the domains differ";
  // Null clears the domain. Reading it then gives S_FALSE, which is a success code, so a caller
  // has to tell it from S_OK before using the envelope.
  ASSERT_EQ(S_OK, domain->put_XYDomain(nullptr));
  EXPECT_EQ(S_FALSE, domain->get_XYDomain(&held));
  cache.As<IClone>()->IsEqual(map.As<IClone>(), &equal);
  EXPECT_EQ(VARIANT_TRUE, equal) << "with one domain cleared";
  cache->IsSame(map, &equal);
  EXPECT_EQ(VARIANT_TRUE, equal);
  map->IsSame(cache, &equal);
  EXPECT_EQ(VARIANT_TRUE, equal) << "either side's cleared domain counts";
  // Both references have their domains cleared here, so nothing but the coordinate systems can
  // make them differ.
  ComPtr<ISpatialReference> other = Make(4326);
  other.As<ISpatialReferenceXYDomain>()->put_XYDomain(nullptr);
  cache->IsSame(other, &equal);
  EXPECT_EQ(VARIANT_FALSE, equal) << "the system still counts";

  // Putting a domain back ends the exemption: the comparison with the default domain of map fails
  // again.
  const WKSEnvelope back{-10, -10, 10, 10};
  ASSERT_EQ(S_OK, domain->put_XYDomain(&back));
  cache->IsSame(map, &equal);
  EXPECT_EQ(VARIANT_FALSE, equal);
  // XMin and XMax are both 5, so the envelope has no width and is refused although its y range is
  // valid.
  const WKSEnvelope bad{5, 0, 5, 1};
  EXPECT_EQ(E_INVALIDARG, domain->put_XYDomain(&bad));
  EXPECT_EQ(E_POINTER, domain->get_XYDomain(nullptr));
}
