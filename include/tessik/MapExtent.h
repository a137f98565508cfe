#pragma once
// The shape a map covers, the extent its turned output covers, and whether an extent lies in the
// usable domain of its spatial reference.
//
// The default domain of a spatial reference is the XY domain of a copy (IClone) made high
// precision, with its domain built from its valid area and its default resolution and tolerance
// set; the caller's reference does not change. A reference that cannot be copied has none: the
// checks then answer S_FALSE (nothing to check) and CliptToSRDomainExtent false.
#include "platform/com/ComPtr.h"
#include "platform/model/map/Map.h"
#include "tessik/Export.h"

// The map's shape on the page: with `useClipShape` the map's clip geometry; with
// `useShapeProvider` the shape of the map's shape provider when the provider serves this map
// (kept only when it is a polygon, else the result is null); when still null, the view's extent
// as a polygon, turned by minus the view's rotation about the extent's centre. Null for a null
// map, a map without a view, or when the polygon cannot be made.
TESSIK_API ComPtr<IGeometry> GetMapShape(IMap* map, bool useShapeProvider, bool useClipShape);

// The extent the map's output covers: the display transformation's bounds, or, when the view is
// turned, the axis-parallel box around the bounds turned by the rotation about their centre.
// Null without a display transformation or bounds.
TESSIK_API ComPtr<IEnvelope> GetOutputExtent(IMap* map);

// S_OK when the envelope lies inside the reference's default domain, E_FAIL when it does not,
// S_FALSE when there is nothing to check (a null or empty envelope, no reference, a reference
// without a coordinate system or without a default domain).
TESSIK_API HRESULT CheckCSandExtent(IEnvelope* envelope, ISpatialReference* spatialReference);
// The same for a layer's area of interest and the spatial reference of its geo dataset; for a
// feature layer then also its class's extent (S_FALSE when the class is no geo dataset, S_OK when
// its extent is empty). E_FAIL for a null layer.
TESSIK_API HRESULT CheckCSandExtent(ILayer* layer);

// Clips the envelope to the reference's valid area within its XY domain when it reaches beyond
// the default domain; true when it was clipped. Once the envelope fails the domain check it is
// projected into the reference, and it stays projected also when the result is false (already
// inside the valid area, or wholly outside it).
TESSIK_API bool CliptToSRDomainExtent(ISpatialReference* spatialReference, IEnvelope* envelope);
