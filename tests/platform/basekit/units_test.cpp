// Unit conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/basekit/Units.h"

TEST(Units, ConvertUnitsOnTheGeneratorsInch) {
  // This inch is slightly longer than 0.0254 metres, by about two parts in a million. The
  // tolerance below is tight enough to tell the two apart.
  const double inch = 0.0254000508001016;
  // Metres per degree along the equator of a sphere with radius 6378137, about 111319.5.
  const double degree = 2 * M_PI * 6378137.0 / 360;
  struct Case {
    double value;
    kovoUnits from, to;
    double want;
  } cases[] = {
      {1, kovoInches, kovoMeters, inch},
      {1, kovoInches, kovoDecimalDegrees, inch / degree},
      {12, kovoInches, kovoFeet, 1},
      {1, kovoMiles, kovoFeet, 5280},
      {72, kovoPoints, kovoInches, 1},
      {1852, kovoMeters, kovoNauticalMiles, 1},
      {1, kovoKilometers, kovoCentimeters, 100000},
      {5, kovoDecimeters, kovoMillimeters, 500},
      {3, kovoYards, kovoFeet, 9},
      {7, kovoUnknownUnits, kovoMeters, 7},                    // nothing to convert by
      {7, kovoMeters, static_cast<kovoUnits>(99), 7},
  };
  for (const Case& k : cases) {
    // The tolerance scales with the expected value, so small and large results are held to the
    // same relative precision.
    EXPECT_NEAR(k.want, ConvertUnits(k.value, k.from, k.to), 1e-12 * std::fabs(k.want)) << k.from << " -> " << k.to;
  }
}
