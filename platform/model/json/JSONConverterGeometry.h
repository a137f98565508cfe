#pragma once
// The object model's JSON converter for geometries and spatial references, in the map service
// protocol's forms (see platform/storekit/JSONSerializerGdb.h for the JSON itself).
#include "platform/model/geometry/Geometry.h"
#include "platform/model/json/JSON.h"
#include "platform/model/spatialref/SpatialReference.h"

QZ_INTERFACE(IJSONConverterGeometry, IUnknown, "{7CC69669-7023-4DD6-9CDC-3A75325673D7}")
  // Writes the geometry's members into json (points, envelopes, polygons), with its
  // "spatialReference" when includeSpatialReference is set. S_FALSE for a null geometry.
  virtual HRESULT QueryJSONGeometry(IGeometry* geometry, VARIANT_BOOL includeSpatialReference, IJSONObject* json) = 0;
  // S_FALSE for a null reference.
  virtual HRESULT QueryJSONSpatialReference(ISpatialReference* sr, IJSONObject* json) = 0;
  // A point or an envelope from its JSON; E_INVALIDARG when json holds neither.
  virtual HRESULT ToGeometry(IJSONObject* json, IGeometry** geometry) = 0;
  virtual HRESULT ToEnvelope(IJSONObject* json, IEnvelope** envelope) = 0;
  // From "latestWkid", "wkid" or "wkt"; E_INVALIDARG when none gives a reference.
  virtual HRESULT ToSpatialReference(IJSONObject* json, ISpatialReference** sr) = 0;
};

constexpr CLSID CLSID_JSONConverterGeometry = MakeGuid("{AD041A31-21A7-4FB7-9309-3836A7333E6C}");
// ProgID "kovoGeometry.JSONConverterGeometry".
