#pragma once
// Geometry objects of the object model: point, envelope and polygon, with the operator interfaces
// the library uses on them. Create them by class id through the registry:
//
//   ComPtr<IPoint> p;  CreateObject(kPointClass, &p);
//
// A polygon is a list of rings; its point collection runs over the points of all rings in order,
// and points added to it go to the last ring. Simplify closes rings and drops degenerate ones
// without reordering a valid ring. Polygon operations run on Boost.Geometry.
#include "platform/Export.h"
#include "platform/com/Clone.h"
#include "platform/com/Unknown.h"
#include "platform/model/spatialref/SpatialReference.h"

enum kovoGeometryType : int32_t {
  kovoGeometryNull = 0,
  kovoGeometryPoint = 1,
  kovoGeometryMultipoint = 2,
  kovoGeometryPolyline = 3,
  kovoGeometryPolygon = 4,
  kovoGeometryEnvelope = 5,
  kovoGeometryMultiPatch = 9,
};

struct WKSPoint {
  double X;
  double Y;
};

// A plain rectangle. Empty when a coordinate is NaN or a minimum lies above its maximum; the
// tests count edges as inside, and an empty rectangle contains and meets nothing.
struct WKSEnvelope {
  double XMin;
  double YMin;
  double XMax;
  double YMax;

  bool IsEmpty() const { return !(XMin <= XMax && YMin <= YMax); }
  bool Contains(const WKSEnvelope& o) const {
    return !IsEmpty() && !o.IsEmpty() && XMin <= o.XMin && o.XMax <= XMax && YMin <= o.YMin && o.YMax <= YMax;
  }
  bool Intersects(const WKSEnvelope& o) const {
    return !IsEmpty() && !o.IsEmpty() && XMin <= o.XMax && o.XMin <= XMax && YMin <= o.YMax && o.YMin <= YMax;
  }
  // Shrinks to the overlap (empty when there is none).
  void Intersect(const WKSEnvelope& o) {
    XMin = XMin > o.XMin ? XMin : o.XMin;
    YMin = YMin > o.YMin ? YMin : o.YMin;
    XMax = XMax < o.XMax ? XMax : o.XMax;
    YMax = YMax < o.YMax ? YMax : o.YMax;
  }
  void PutCoords(double xmin, double ymin, double xmax, double ymax) {
    XMin = xmin;
    YMin = ymin;
    XMax = xmax;
    YMax = ymax;
  }
};

struct IEnvelope;
struct IPoint;

QZ_INTERFACE(IGeometry, IUnknown, "{AF6F9671-EC41-445B-8628-9887DDCE0918}")
  virtual HRESULT get_GeometryType(kovoGeometryType* type) = 0;
  // 0 for points, 2 for polygons and envelopes.
  virtual HRESULT get_Dimension(LONG* dimension) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  // Assigns the reference without changing coordinates (null clears it).
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
  virtual HRESULT get_IsEmpty(VARIANT_BOOL* empty) = 0;
  virtual HRESULT SetEmpty() = 0;
  // Fills a caller's envelope with this geometry's bounds (and spatial reference).
  virtual HRESULT QueryEnvelope(IEnvelope* out) = 0;
  // A new envelope object with this geometry's bounds.
  virtual HRESULT get_Envelope(IEnvelope** out) = 0;
  // Moves the coordinates into another reference through PROJ and assigns it. A geometry without a
  // reference, or an empty one, only takes the new reference; E_FAIL when PROJ cannot transform.
  virtual HRESULT Project(ISpatialReference* to) = 0;
};

// Bounds as plain numbers; answered by polygons, envelopes and points.
QZ_INTERFACE(IGeometry2, IUnknown, "{134B247E-83F6-471C-9AD1-11C35312D5EF}")
  virtual HRESULT QueryWKSEnvelope(WKSEnvelope* out) = 0;
};

QZ_INTERFACE(IPoint, IGeometry, "{1B077915-38C5-11D0-92D2-00805F7C28B0}")
  virtual HRESULT get_X(double* x) = 0;
  virtual HRESULT put_X(double x) = 0;
  virtual HRESULT get_Y(double* y) = 0;
  virtual HRESULT put_Y(double y) = 0;
  virtual HRESULT PutCoords(double x, double y) = 0;
  virtual HRESULT QueryCoords(double* x, double* y) = 0;
};

// An empty envelope (new, or after SetEmpty) reads as NaN coordinates and zero width and height.
QZ_INTERFACE(IEnvelope, IGeometry, "{1B077914-38C5-11D0-92D2-00805F7C28B0}")
  virtual HRESULT get_XMin(double* v) = 0;
  virtual HRESULT put_XMin(double v) = 0;
  virtual HRESULT get_YMin(double* v) = 0;
  virtual HRESULT put_YMin(double v) = 0;
  virtual HRESULT get_XMax(double* v) = 0;
  virtual HRESULT put_XMax(double v) = 0;
  virtual HRESULT get_YMax(double* v) = 0;
  virtual HRESULT put_YMax(double v) = 0;
  virtual HRESULT get_Width(double* v) = 0;
  // Keeps the left edge (XMin) and moves XMax.
  virtual HRESULT put_Width(double v) = 0;
  virtual HRESULT get_Height(double* v) = 0;
  // Keeps the lower edge (YMin) and moves YMax.
  virtual HRESULT put_Height(double v) = 0;
  virtual HRESULT get_UpperLeft(IPoint** out) = 0;
  virtual HRESULT get_LowerRight(IPoint** out) = 0;
  // Coordinates are normalised so that min <= max.
  virtual HRESULT PutCoords(double xmin, double ymin, double xmax, double ymax) = 0;
  virtual HRESULT QueryCoords(double* xmin, double* ymin, double* xmax, double* ymax) = 0;
  virtual HRESULT PutWKSCoords(const WKSEnvelope* in) = 0;
  virtual HRESULT QueryWKSCoords(WKSEnvelope* out) = 0;
  // Grows to take in the other envelope (an empty side is ignored).
  virtual HRESULT Union(IEnvelope* other) = 0;
  // Shrinks to the overlap; no overlap leaves this envelope empty.
  virtual HRESULT Intersect(IEnvelope* other) = 0;
  // asRatio: dx and dy scale width and height about the centre; otherwise they are added per side.
  virtual HRESULT Expand(double dx, double dy, VARIANT_BOOL asRatio) = 0;
  virtual HRESULT Offset(double dx, double dy) = 0;
  virtual HRESULT CenterAt(IPoint* center) = 0;
};

QZ_INTERFACE(IPointCollection, IUnknown, "{DE08A214-4FC2-11D1-834E-0000F8775BE9}")
  virtual HRESULT get_PointCount(LONG* count) = 0;
  // A new point object with a copy of the point at index.
  virtual HRESULT get_Point(LONG index, IPoint** out) = 0;
  virtual HRESULT UpdatePoint(LONG index, IPoint* point) = 0;
  // Appends a copy of point; before or after (null when left out) place it before or after the
  // point at that index instead. Both given is E_INVALIDARG.
  virtual HRESULT AddPoint(IPoint* point, const LONG* before, const LONG* after) = 0;
  // Removes count points from index; fewer present are removed as far as they go.
  virtual HRESULT RemovePoints(LONG index, LONG count) = 0;
  virtual HRESULT AddWKSPoints(LONG count, const WKSPoint* points) = 0;
  virtual HRESULT QueryWKSPoints(LONG index, LONG count, WKSPoint* out) = 0;
};

// Answered by polygons only, so its presence marks a polygon.
QZ_INTERFACE(IPolygon, IGeometry, "{A4C490B8-9441-11D0-82F7-0000F8034032}")
  virtual HRESULT get_RingCount(LONG* count) = 0;
  // Ends every ring on its first point.
  virtual HRESULT Close() = 0;
  // Sum of the ring perimeters.
  virtual HRESULT get_Length(double* length) = 0;
};

QZ_INTERFACE(ISegmentCollection, IUnknown, "{B3FE6B20-4FC2-11D1-834E-0000F8775BE9}")
  virtual HRESULT get_SegmentCount(LONG* count) = 0;
  // Replaces the content with one closed ring around the envelope (and takes its reference).
  virtual HRESULT SetRectangle(IEnvelope* envelope) = 0;
};

QZ_INTERFACE(IArea, IUnknown, "{6039E192-4CC8-11D1-834E-0000F8775BE9}")
  virtual HRESULT get_Area(double* area) = 0;
  virtual HRESULT get_Centroid(IPoint** out) = 0;
  virtual HRESULT QueryCentroid(IPoint* out) = 0;
};

QZ_INTERFACE(ITopologicalOperator, IUnknown, "{1B077911-38C5-11D0-92D2-00805F7C28B0}")
  virtual HRESULT get_IsSimple(VARIANT_BOOL* simple) = 0;
  virtual HRESULT Simplify() = 0;
  // Cuts this geometry in place to the envelope (an envelope outside leaves it empty).
  virtual HRESULT Clip(IEnvelope* clipper) = 0;
  // New geometries; results of polygon operations are polygons.
  virtual HRESULT Intersect(IGeometry* other, IGeometry** out) = 0;
  virtual HRESULT Union(IGeometry* other, IGeometry** out) = 0;
  virtual HRESULT Difference(IGeometry* other, IGeometry** out) = 0;
};

// The predicates compare the geometries in their own coordinates (no projection).
QZ_INTERFACE(IRelationalOperator, IUnknown, "{1B07790E-38C5-11D0-92D2-00805F7C28B0}")
  virtual HRESULT Equals(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Touches(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Contains(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Within(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Disjoint(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Crosses(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Overlaps(IGeometry* other, VARIANT_BOOL* result) = 0;
};

// Answered by points, polygons and envelopes. An envelope stays axis-parallel: turned, it becomes
// the box that encloses the turned rectangle.
QZ_INTERFACE(ITransform2D, IUnknown, "{3BE78AD0-886E-11D1-BC78-0000F875BCCE}")
  virtual HRESULT Move(double dx, double dy) = 0;
  // Counterclockwise by angle radians about origin.
  virtual HRESULT Rotate(IPoint* origin, double angle) = 0;
  virtual HRESULT Scale(IPoint* origin, double sx, double sy) = 0;
};

constexpr CLSID kPointClass = MakeGuid("{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}");
constexpr CLSID kPolygonClass = MakeGuid("{00A5CB42-52DA-11D0-A8F2-00608C85EDE5}");
constexpr CLSID kEnvelopeClass = MakeGuid("{30707212-52D5-11D0-A8F2-00608C85EDE5}");
// ProgIDs: "kovoGeometry.Point", "kovoGeometry.Polygon", "kovoGeometry.Envelope".
