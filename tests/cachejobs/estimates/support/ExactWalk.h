#pragma once
// The exact tile count walked tile by tile through the object model, as its first design did:
// the reference the arithmetic count must equal (tests and bench/exact_count).
#include <random>
#include <vector>

#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"

namespace estimatetest {

// Every tile of every block whose shape (clipped to the extent) the area does not avoid is
// tested against the area; the area must be a polygon. Scales that match no level are skipped.
HRESULT ReferenceExactCount(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area,
                            const std::vector<double>& scales, LONGLONG* total);

// A closed star-shaped ring of n vertices around (cx, cy), radii in [r0, r1]: simple whatever
// the radii; clockwise for holes.
std::vector<WKSPoint> StarRing(std::mt19937& rng, double cx, double cy, double r0, double r1, int n, bool clockwise);

}  // namespace estimatetest
