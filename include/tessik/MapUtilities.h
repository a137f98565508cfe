#pragma once
// Free functions over maps, views and geometries, the map server's log and scale conversion.
// None reports an error except ScaleToMapConversion: a missing object or interface ends the
// function quietly with an empty result.
#include "platform/com/ComPtr.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/map/Display.h"
#include "platform/model/map/Map.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "tessik/Export.h"

// The display transformation of the map's view (through its screen display); null when a link
// is missing.
TESSIK_API ComPtr<IDisplayTransformation> GetTransform(IMap* map);

// Clears the selection of every selectable feature layer (also inside group layers) whose
// selection holds no row, announcing each change; with `refresh`, refreshes the map once when
// anything was cleared.
TESSIK_API void ClearZeroSelections(IBasicMap* map, bool refresh);
TESSIK_API void ClearZeroSelections(IMap* map, bool refresh);

// Moves a geometry between spatial references: from and to both given, it is projected into
// `to`; only `from` given, it is projected into from's geographic system when the extent lies
// inside -400..400 by -200..200 (strictly), else it loses its reference; only `to` given, it
// takes to's geographic system and is projected into `to`. Nothing for the same two references.
TESSIK_API void ChangeSpatialReference(IGeometry* geometry, ISpatialReference* from, ISpatialReference* to,
                                       IEnvelope* extent);

// Refreshes the view, then tells its listeners that its contents changed (the hint, and the
// view itself as the detail).
TESSIK_API void RefreshMapAndFireContentsChanged(IActiveView* view, kovoMapEventHint hint);

// The map distance of one inch at `dpi` pixels per inch, so that resolution = scale x factor:
// in the linear unit of a projected reference, in the angular unit of a geographic one, else in
// metres, or decimal degrees when the reference's XY domain lies within -360..360 by -90..90
// (also for no reference: metres). E_POINTER for a null factor, E_INVALIDARG for a DPI that is
// not positive and finite.
TESSIK_API HRESULT ScaleToMapConversion(ISpatialReference* spatialReference, double dpi, double* factor);

// Adds a message to the map server's log (type 1 failure, 2 warning, 100 trace); nothing outside
// a server process.
TESSIK_API void AddMessageToGavrinServerLog(LONG type, LONG code, const OLECHAR* message);
