#pragma once
// BaseKit's unit conversion over the object model's unit codes.
//
// Lengths use the inch of the tiling scheme generator, 1/39.37 m (0.0254000508001016 m): feet,
// yards and miles are counted in that inch, so a scale and a resolution convert back and forth
// the same way everywhere. Decimal degrees are arcs of the equator of a sphere of 6378137 m
// (111319.49 m per degree). Nautical miles are 1852 m.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

enum kovoUnits : int32_t {
  kovoUnknownUnits = 0,
  kovoInches = 1,
  kovoPoints = 2,
  kovoFeet = 3,
  kovoYards = 4,
  kovoMiles = 5,
  kovoNauticalMiles = 6,
  kovoMillimeters = 7,
  kovoCentimeters = 8,
  kovoMeters = 9,
  kovoKilometers = 10,
  kovoDecimalDegrees = 11,
  kovoDecimeters = 12,
};

constexpr double kMetersPerInch = 0.0254000508001016;
constexpr double kUnitSphereRadius = 6378137.0;

// The value in `to` units. An unknown unit (0, or a code outside the list) on either side leaves
// the value as it is: there is nothing to convert by.
PLATFORM_API double ConvertUnits(double value, kovoUnits from, kovoUnits to);
