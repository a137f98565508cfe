/*
 * Converts a value between unit codes by way of metres, using one table of metres per unit.
 */
#include "platform/basekit/Units.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// Metres per unit, 0 for an unknown code.
double MetersPer(kovoUnits unit) {
  switch (unit) {
    case kovoInches: return kMetersPerInch;
    case kovoPoints: return kMetersPerInch / 72.0;
    case kovoFeet: return kMetersPerInch * 12.0;
    case kovoYards: return kMetersPerInch * 36.0;
    case kovoMiles: return kMetersPerInch * 63360.0;
    case kovoNauticalMiles: return 1852.0;
    case kovoMillimeters: return 0.001;
    case kovoCentimeters: return 0.01;
    case kovoMeters: return 1.0;
    case kovoKilometers: return 1000.0;
    case kovoDecimalDegrees: return 2.0 * kPi * kUnitSphereRadius / 360.0;
    case kovoDecimeters: return 0.1;
    default: return 0.0;
  }
}
}  // namespace

double ConvertUnits(double value, kovoUnits from, kovoUnits to) {
  // Skips the multiply and divide, so the value comes back without rounding.
  if (from == to) return value;
  const double f = MetersPer(from), t = MetersPer(to);
  if (f == 0.0 || t == 0.0) return value;
  // For 2 feet to inches, f is 12 * t, so the result is 24 up to rounding.
  return value * f / t;
}
