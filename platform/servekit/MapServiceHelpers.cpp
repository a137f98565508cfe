/*
 * Finds how many metres one map unit of a spatial reference covers and scales that by the dots per
 * inch, falling back to a default wherever a unit or radius can't be read.
 */
#include "platform/servekit/MapServiceHelpers.h"

#include <cmath>

#include "platform/com/ComPtr.h"

namespace MapServiceHelpers {
namespace {
constexpr double kMetersPerInch = 0.0254;
constexpr double kWmtsSphereRadius = 6378137.0;

double MetersPerUnit(ISpatialReference* sr, bool useSpheroid) {
  if (!sr) return 1.0;
  if (ComPtr<IProjectedCoordinateSystem> pcs = ComPtr<IProjectedCoordinateSystem>::QueryFrom(sr)) {
    ComPtr<ILinearUnit> unit;
    double m = 0;
    if (SUCCEEDED(pcs->get_CoordinateUnit(&unit)) && unit && SUCCEEDED(unit->get_MetersPerUnit(&m)) &&
        std::isfinite(m) && m > 0)
      return m;
    return 1.0;
  }
  if (ComPtr<IGeographicCoordinateSystem> gcs = ComPtr<IGeographicCoordinateSystem>::QueryFrom(sr)) {
    // Degrees are assumed until the reference yields a usable angular unit.
    double radiansPerUnit = M_PI / 180.0;
    ComPtr<IAngularUnit> unit;
    double r = 0;
    if (SUCCEEDED(gcs->get_CoordinateUnit(&unit)) && unit && SUCCEEDED(unit->get_RadiansPerUnit(&r)) &&
        std::isfinite(r) && r > 0)
      radiansPerUnit = r;
    double radius = kWmtsSphereRadius;
    if (useSpheroid) {
      ComPtr<IDatum> datum;
      ComPtr<ISpheroid> spheroid;
      double a = 0;
      if (SUCCEEDED(gcs->get_Datum(&datum)) && datum && SUCCEEDED(datum->get_Spheroid(&spheroid)) && spheroid &&
          SUCCEEDED(spheroid->get_SemiMajorAxis(&a)) && std::isfinite(a) && a > 0)
        radius = a;
    }
    // Arc length is angle times radius: a degree on the 6378137 m sphere is 0.0174533 x 6378137,
    // about 111319.49 m.
    return radiansPerUnit * radius;
  }
  return 1.0;
}
}  // namespace

double ResolutionToScaleFactorForWMTS(ISpatialReference* sr, double dpi, bool useSpheroid) {
  if (!std::isfinite(dpi) || dpi <= 0) return 0.0;
  // For a metre unit at 96 DPI this is 1 x 96 / 0.0254, about 3779.53.
  return MetersPerUnit(sr, useSpheroid) * dpi / kMetersPerInch;
}

}  // namespace MapServiceHelpers
