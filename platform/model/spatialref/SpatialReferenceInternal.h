#pragma once
// What the geometry objects need of a spatial reference beyond its interfaces: the immutable
// PROJ definition it was made from, and coordinate transformation in the calling thread's PROJ
// context. Not exported.
#include <memory>
#include <string>
#include <vector>

#include "platform/model/geometry/Geometry.h"
#include "platform/model/spatialref/SpatialReference.h"

namespace spatialref {

enum class Kind { kUnknown, kGeographic, kProjected };

// Everything read from PROJ once when a reference is made; shared by clones and never changed.
struct CrsDefinition {
  Kind kind = Kind::kUnknown;
  std::string text;  // WKT 2 with ids: rebuilds the CRS in any thread's context (empty: unknown)
  std::u16string name;
  std::u16string authority;
  LONG code = 0;
  std::u16string wkt1;
  std::u16string wkt2;
  // Linear unit (projected) or angular unit (geographic) of the axes.
  std::u16string unitName;
  LONG unitCode = 0;
  double unitFactor = 1.0;  // meters or radians per unit
  bool hasLinearUnit = false;
  std::u16string projectionName;
  std::u16string datumName;
  std::u16string spheroidName;
  double semiMajor = 6378137.0;
  double semiMinor = 6356752.314245179;
  double flattening = 1.0 / 298.257223563;
  bool hasDatum = false;
  bool hasArea = false;
  WKSEnvelope area{};  // area of use in the reference's own units
  std::shared_ptr<const CrsDefinition> geographic;  // the base of a projected system
};

QZ_INTERFACE(ISpatialReferenceInternal, IUnknown, "{318B5F08-C1FC-4262-9E45-743A07C49EAD}")
  virtual std::shared_ptr<const CrsDefinition> Definition() = 0;
};

std::shared_ptr<const CrsDefinition> DefinitionOf(ISpatialReference* sr);

// Transforms points in place; false (points unchanged) when either side has no coordinate
// system or PROJ cannot transform every point.
bool TransformPoints(const CrsDefinition& from, const CrsDefinition& to, std::vector<WKSPoint>& points);
// The bounds of a box after transformation, densified along the edges.
bool TransformBounds(const CrsDefinition& from, const CrsDefinition& to, WKSEnvelope& box);

}  // namespace spatialref
