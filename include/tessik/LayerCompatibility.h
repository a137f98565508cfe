#pragma once
// Whether an older product release can read a layer, for a tool that saves a map for that
// release. Each check looks through one wrapper layer first, so a wrapped layer is judged and
// listed as its inner layer, and appends an offending layer (a plain pointer, no reference) to
// the caller's list at most once per call. Release values and the geodatabase releases they read
// are in platform/model/geodatabase/DataSources.h.
//
// Result: 1 the layer was found incompatible and listed; 0 nothing against it; -1 no layer (or
// a wrapper without one) or no list. Appending throws std::bad_alloc when memory runs out.
#include <vector>

#include "platform/model/geodatabase/DataSources.h"
#include "platform/model/map/Layer.h"
#include "tessik/Export.h"

// The layer's kind and its data source, in this order: a mosaic layer its own version query
// refuses; a WMTS service layer below 2; a point cloud layer below 3; a tile service layer below
// 3 or refused by its query; a vector tile or scene layer is decided by its query alone (no
// further test); a workspace connected with "CONNPROP-REV" "Rev2.0" below 5; terrain, map
// service and network layers below 1; then the data source (only for a layer with a data object;
// -1 when that is no dataset): its workspace factory, file-system workspaces (always read),
// the workspace's own version query, its geodatabase release against the target's, and the
// dataset's own check of the target's geodatabase version.
TESSIK_API int CheckLayersDataSource(ILayer* layer, kovoGavrinVersion target, std::vector<ILayer*>* list);

// Expressions written in Python, which releases below 5 do not read (0 at once for 5 and
// above): in the layer's label classes, its class's expression items, its layer expression or a
// dimension layer's expression.
TESSIK_API int CheckLayersPythonExpression(ILayer* layer, kovoGavrinVersion target, std::vector<ILayer*>* list);
