// ServeKit's WMTS scale factor of a resolution.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/ClassRegistry.h"
#include "platform/servekit/MapServiceHelpers.h"

namespace {

// Builds a reference from its well-known id. The expectations don't stop the test, so a failed
// creation is recorded and the caller goes on with whatever sr holds.
ComPtr<ISpatialReference> SR(LONG wkid) {
  ComPtr<ISpatialReferenceFactory> f;
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, CreateObject(kSpatialReferenceEnvironmentClass, &f));
  EXPECT_EQ(S_OK, f->CreateSpatialReference(wkid, &sr));
  return sr;
}

TEST(WmtsScaleFactor, MetersPerUnitTimesDpiOverMetersPerInch) {
  // About 90.71 dpi. Divided by 0.0254 metres per inch it gives 1 / 0.00028, or about 3571.43, the
  // factor for a unit of one metre.
  const double standard = 25.4 / 0.28;  // the 0.28 mm pixel
  // Equatorial radius in metres. A degree on it is about 1.2 m longer than on the WMTS sphere, so
  // the nad27 pair shows which radius was used. The wgs84 pair can't, as both its values agree.
  const double clarke1866 = 6378206.4;
  struct Case {
    const char* what;
    LONG wkid;  // 0: no reference
    double dpi;
    bool useSpheroid;
    double want;
  } cases[] = {
      {"no reference", 0, standard, false, 1 / 0.00028},
      {"web mercator", 3857, standard, false, 1 / 0.00028},
      {"web mercator at 96 dpi", 3857, 96, false, 96 / 0.0254},
      {"us survey feet", 2227, standard, false, 1200.0 / 3937.0 / 0.00028},
      {"wgs84, wmts sphere", 4326, standard, false, 111319.49079327358 / 0.00028},
      {"wgs84, own spheroid", 4326, standard, true, 6378137.0 * M_PI / 180 / 0.00028},
      {"nad27, wmts sphere", 4267, standard, false, 111319.49079327358 / 0.00028},
      {"nad27, own spheroid", 4267, standard, true, clarke1866 * M_PI / 180 / 0.00028},
      {"zero dpi", 3857, 0, false, 0},
      {"negative dpi", 3857, -96, false, 0},
  };
  for (const Case& c : cases) {
    ComPtr<ISpatialReference> sr = c.wkid ? SR(c.wkid) : nullptr;
    double got = MapServiceHelpers::ResolutionToScaleFactorForWMTS(sr.Get(), c.dpi, c.useSpheroid);
    // The tolerance scales with the expected value, so where that is 0 the result must be exactly
    // 0.
    EXPECT_NEAR(c.want, got, std::abs(c.want) * 1e-9) << c.what;
  }
  // NaN fails every ordered comparison, so a plain "dpi <= 0" test would let it through.
  EXPECT_EQ(0.0, MapServiceHelpers::ResolutionToScaleFactorForWMTS(nullptr, NAN, false));
}

}  // namespace
