#pragma once
// ServeKit's map service helpers: the WMTS scale of a resolution.
#include "platform/Export.h"
#include "platform/model/spatialref/SpatialReference.h"

namespace MapServiceHelpers {

// The WMTS standard's metres per degree on its reference sphere (2 pi 6378137 / 360).
constexpr double kWmtsMetersPerDegree = 111319.49079327358;

// The factor that turns a resolution (map units of `sr` per pixel) into a WMTS scale denominator
// at `dpi` pixels per inch: scale = resolution x factor, factor = metres per map unit x dpi / 0.0254.
// At the DPI of the standard 0.28 mm pixel (25.4 / 0.28) the factor is metres per unit / 0.00028.
//
// Metres per unit: a projected reference's linear unit (1 when it names none); a geographic
// reference's angular unit on a sphere: with `useSpheroid` true the radius is the semi-major axis
// of the reference's own spheroid, with false the WMTS reference sphere of 6378137 m (so a degree
// is kWmtsMetersPerDegree, as the standard's well-known scale sets count it); a null or unknown
// reference counts its unit as 1 m. A DPI that is not a positive finite number gives 0.
PLATFORM_API double ResolutionToScaleFactorForWMTS(ISpatialReference* sr, double dpi, bool useSpheroid);

}  // namespace MapServiceHelpers
