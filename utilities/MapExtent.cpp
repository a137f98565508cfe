// Map shape, output extent and spatial-reference domain checks.
#include "tessik/MapExtent.h"

#include "platform/model/geodatabase/DataSources.h"
#include "tessik/CacheShapes.h"
#include "tessik/MapUtilities.h"

namespace {

// Converts the degrees that RotationOf returns into the radians that RotateAbout expects. For
// example, 30 degrees becomes about 0.5236.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// A null transformation and a failed read both give 0, which the callers treat as an unrotated
// map.
double RotationOf(IDisplayTransformation* t) {
  double degrees = 0;
  if (!t || FAILED(t->get_Rotation(&degrees))) return 0;
  return degrees;
}

// Turns a polygon or an envelope about the centre of `around` by `radians`.
void RotateAbout(IGeometry* geometry, IUnknown* around, double radians) {
  // The turning point comes from `around` and the change goes to `geometry`, so one object may
  // serve as both. If either interface or the centroid is unavailable, the geometry stays as it
  // was and the caller gets no signal.
  auto area = ComPtr<IArea>::QueryFrom(around);
  auto transform = ComPtr<ITransform2D>::QueryFrom(geometry);
  ComPtr<IPoint> centre;
  if (!area || !transform || FAILED(area->get_Centroid(&centre))) return;
  transform->Rotate(centre, radians);
}

// The default domain as xmin, ymin, xmax, ymax; false when the reference cannot be copied.
bool DefaultDomain(ISpatialReference* sr, WKSEnvelope* domain) {
  // The settings below are reset on a clone, so the caller's spatial reference keeps its own
  // precision, resolution and tolerance.
  auto clone = ComPtr<IClone>::QueryFrom(sr);
  ComPtr<IClone> made;
  if (!clone || FAILED(clone->Clone(&made)) || !made) return false;
  auto copy = ComPtr<ISpatialReference>::QueryFrom(made);
  if (!copy) return false;
  if (auto precision = ComPtr<ISpatialReferencePrecision>::QueryFrom(copy)) precision->put_IsHighPrecision(VARIANT_TRUE);
  if (auto resolution = ComPtr<ISpatialReferenceResolution>::QueryFrom(copy)) {
    resolution->ConstructFromHorizon();
    resolution->SetDefaultXYResolution();
  }
  if (auto tolerance = ComPtr<ISpatialReferenceTolerance>::QueryFrom(copy)) tolerance->SetDefaultXYTolerance();
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  // The domain is read after the resets so that it reflects them. GetDomain delivers xmin, xmax,
  // ymin, ymax, while PutCoords takes both minimums first, hence the changed order on the next
  // line.
  if (FAILED(copy->GetDomain(&xmin, &xmax, &ymin, &ymax))) return false;
  domain->PutCoords(xmin, ymin, xmax, ymax);
  return true;
}

// A geometry whose state cannot be read counts as empty, so callers skip it. The pointer is used
// unchecked and must not be null.
bool IsEmpty(IGeometry* geometry) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  return FAILED(geometry->get_IsEmpty(&empty)) || empty == VARIANT_TRUE;
}

bool WithoutCoordinateSystem(ISpatialReference* sr) { return static_cast<bool>(ComPtr<IUnknownCoordinateSystem>::QueryFrom(sr)); }

// S_OK when the default domain contains the envelope, E_FAIL when not, S_FALSE without a domain.
HRESULT InsideDefaultDomain(IEnvelope* envelope, ISpatialReference* sr) {
  WKSEnvelope d{};
  if (!DefaultDomain(sr, &d)) return S_FALSE;
  ComPtr<IEnvelope> domain;
  if (FAILED(CreateObject(kEnvelopeClass, &domain))) return E_FAIL;
  domain->PutCoords(d.XMin, d.YMin, d.XMax, d.YMax);
  auto relation = ComPtr<IRelationalOperator>::QueryFrom(domain);
  VARIANT_BOOL contains = VARIANT_FALSE;
  // E_FAIL also covers a test that could not be carried out, so a caller cannot tell that case
  // from an envelope outside the domain.
  if (!relation || FAILED(relation->Contains(envelope, &contains))) return E_FAIL;
  return contains ? S_OK : E_FAIL;
}

WKSEnvelope DomainOf(ISpatialReference* sr) {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  sr->GetDomain(&xmin, &xmax, &ymin, &ymax);
  return WKSEnvelope{xmin, ymin, xmax, ymax};
}

// The area starts as the reference's domain, which is what a reference with neither interface
// returns. ICoordinateSystemValidArea is asked first, and the geographic interface is tried only
// when the first is not offered.
WKSEnvelope ValidAreaOf(ISpatialReference* sr) {
  WKSEnvelope area = DomainOf(sr);
  if (auto first = ComPtr<ICoordinateSystemValidArea>::QueryFrom(sr)) {
    LONG kind = 0;
    first->QueryValidArea(&kind, nullptr, &area);
  } else if (auto second = ComPtr<IGeographicCoordinateSystem2>::QueryFrom(sr)) {
    second->QueryValidArea(&area);
  }
  return area;
}

}  // namespace

// The sources are tried in rising priority: the clip geometry is fetched first and a matching
// shape provider then replaces it. When neither leaves a result, the shape is the view's extent as
// a polygon, turned to match the map's rotation.
ComPtr<IGeometry> GetMapShape(IMap* map, bool useShapeProvider, bool useClipShape) {
  ComPtr<IGeometry> result;
  if (!map) return result;
  if (useClipShape) map->get_ClipGeometry(&result);
  if (useShapeProvider) {
    auto source = ComPtr<IMapShapeSource>::QueryFrom(map);
    ComPtr<IMapShapeProvider> provider;
    ComPtr<IMap> served;
    // A provider counts only when the map it serves is this same object. Otherwise a clip geometry
    // fetched above stays the result.
    if (source && SUCCEEDED(source->get_ShapeProvider(&provider)) && provider &&
        SUCCEEDED(provider->get_Map(&served)) && served && IsSameObject(served, map)) {
      ComPtr<IGeometry> shape;
      provider->get_Shape(&shape);
      // A provider shape that is not a polygon clears the result, including a clip geometry found
      // earlier, so the code falls through to the view extent.
      result = ComPtr<IPolygon>::QueryFrom(shape) ? shape : nullptr;
    }
  }
  if (result) return result;

  auto view = ComPtr<IActiveView>::QueryFrom(map);
  if (!view) return nullptr;
  ComPtr<IEnvelope> extent;
  view->get_Extent(&extent);
  if (FAILED(CreateObject(kPolygonClass, &result)) || !result) return nullptr;
  if (auto ring = ComPtr<ISegmentCollection>::QueryFrom(result)) ring->SetRectangle(extent);
  const double rotation = RotationOf(GetTransform(map).Get());
  // The sign is the reverse of the one in GetOutputExtent. With a display rotation of 30 degrees,
  // the rectangle turns by about -0.5236 radians around the centre of the extent.
  if (rotation != 0) RotateAbout(result, extent, -rotation * kRadiansPerDegree);
  return result;
}

// Returns null when the map has no transformation that offers bounds, so callers must test the
// result.
ComPtr<IEnvelope> GetOutputExtent(IMap* map) {
  ComPtr<IDisplayTransformation> t = GetTransform(map);
  auto withBounds = ComPtr<IDisplayTransformationBounds>::QueryFrom(t);
  ComPtr<IEnvelope> bounds;
  if (!withBounds || FAILED(withBounds->get_Bounds(&bounds)) || !bounds) return nullptr;
  const double rotation = RotationOf(t);
  ComPtr<IEnvelope> result;
  if (rotation == 0) {
    bounds->get_Envelope(&result);
    return result;
  }
  ComPtr<IGeometry> clone;
  if (FAILED(CloneGeometry(bounds, &clone)) || !clone) return nullptr;
  // The clone is turned around its own centre, which leaves the bounds object obtained from the
  // transformation unchanged. The envelope taken afterwards is the upright box around the turned
  // shape.
  RotateAbout(clone, clone, rotation * kRadiansPerDegree);
  clone->get_Envelope(&result);
  return result;
}

HRESULT CheckCSandExtent(IEnvelope* envelope, ISpatialReference* spatialReference) {
  // S_FALSE means that there was nothing to judge. It is a success code, so a caller that tests
  // with FAILED treats it like a pass, and one that compares with S_OK does not.
  if (!envelope || !spatialReference || IsEmpty(envelope) || WithoutCoordinateSystem(spatialReference)) return S_FALSE;
  return InsideDefaultDomain(envelope, spatialReference);
}

HRESULT CheckCSandExtent(ILayer* layer) {
  if (!layer) return E_FAIL;
  ComPtr<IEnvelope> area;
  layer->get_AreaOfInterest(&area);
  ComPtr<ISpatialReference> sr;
  if (auto dataset = ComPtr<IGeoDataset>::QueryFrom(layer)) dataset->get_SpatialReference(&sr);
  if (!area || !sr || IsEmpty(area) || WithoutCoordinateSystem(sr)) return S_FALSE;
  HRESULT hr = InsideDefaultDomain(area, sr);
  // Both E_FAIL and S_FALSE end the check here; the feature class is looked at only after the
  // layer's area has passed.
  if (hr != S_OK) return hr;
  auto featureLayer = ComPtr<IFeatureLayer>::QueryFrom(layer);
  ComPtr<IFeatureClass> featureClass;
  // A layer without a feature class is judged by its area of interest alone, which has already
  // passed.
  if (!featureLayer || FAILED(featureLayer->get_FeatureClass(&featureClass)) || !featureClass) return S_OK;
  auto classDataset = ComPtr<IGeoDataset>::QueryFrom(featureClass);
  if (!classDataset) return S_FALSE;
  ComPtr<IEnvelope> extent;
  classDataset->get_Extent(&extent);
  if (!extent || IsEmpty(extent)) return S_OK;
  return CheckCSandExtent(extent, sr);
}

// Returns true only when the envelope has been cut down and written back. False covers an envelope
// that needs no cut, one that cannot be judged and one that lies wholly outside.
bool CliptToSRDomainExtent(ISpatialReference* spatialReference, IEnvelope* envelope) {
  if (!spatialReference || !envelope) return false;
  // Only a failed check goes on to clipping; S_OK and S_FALSE both leave the envelope untouched.
  if (!FAILED(CheckCSandExtent(envelope, spatialReference))) return false;
  // Projecting brings the coordinates into the reference in which the limits below are expressed.
  // It works on the caller's envelope, which therefore stays projected even if a later line
  // returns false.
  envelope->Project(spatialReference);
  WKSEnvelope e{};
  envelope->QueryWKSCoords(&e);
  WKSEnvelope a = ValidAreaOf(spatialReference);
  // The limit is the overlap of valid area and domain, so the clipped envelope respects both. With
  // x limits of -180 to 180, an envelope from 170 to 200 is cut to 170 to 180.
  a.Intersect(DomainOf(spatialReference));
  if (a.Contains(e)) return false;
  WKSEnvelope r = e;
  r.Intersect(a);
  if (r.IsEmpty()) return false;
  envelope->PutWKSCoords(&r);
  return true;
}
