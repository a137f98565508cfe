/*
 * Computes how many map units one dot covers at a scale of 1:1, that is, one inch in the
 * reference's units divided by the dpi. For meters at 96 dpi this is 0.0254 / 96, about 0.000265.
 */
#include <cmath>

#include "platform/basekit/Units.h"
#include "tessik/MapUtilities.h"

namespace {
constexpr double kDegreesPerRadian = 57.29577951308232;

// A domain that fits the globe in degrees (bounds included) marks a reference in degrees.
bool DomainInDegrees(ISpatialReference* sr) {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  if (FAILED(sr->GetDomain(&xmin, &xmax, &ymin, &ymax))) return false;
  // The width limit matters beside the outer bounds: 0 to 360 passes, but -360 to 360 spans 720
  // and fails.
  return xmin >= -360 && xmax <= 360 && xmax - xmin <= 360 && ymin >= -90 && ymax <= 90;
}
}  // namespace

HRESULT ScaleToMapConversion(ISpatialReference* sr, double dpi, double* factor) {
  if (!factor) return E_POINTER;
  // Written as a negation so that NaN is rejected too.
  if (!(dpi > 0) || !std::isfinite(dpi)) return E_INVALIDARG;
  if (auto pcs = ComPtr<IProjectedCoordinateSystem>::QueryFrom(sr)) {
    double metersPerUnit = 1.0;
    ComPtr<ILinearUnit> unit;
    if (SUCCEEDED(pcs->get_CoordinateUnit(&unit)) && unit) unit->get_ConversionFactor(&metersPerUnit);
    *factor = ConvertUnits(1.0, kovoInches, kovoMeters) / metersPerUnit / dpi;
  } else if (auto gcs = ComPtr<IGeographicCoordinateSystem>::QueryFrom(sr)) {
    double radiansPerUnit = 1.0 / kDegreesPerRadian;
    ComPtr<IAngularUnit> unit;
    if (SUCCEEDED(gcs->get_CoordinateUnit(&unit)) && unit) unit->get_ConversionFactor(&radiansPerUnit);
    *factor = ConvertUnits(1.0, kovoInches, kovoDecimalDegrees) / (radiansPerUnit * kDegreesPerRadian) / dpi;
  } else {
    // A null reference falls back to meters.
    const kovoUnits unit = sr && DomainInDegrees(sr) ? kovoDecimalDegrees : kovoMeters;
    *factor = ConvertUnits(1.0, kovoInches, unit) / dpi;
  }
  return S_OK;
}
