#pragma once
// Walks over the layer tree of a map: the layers that answer an interface, the groups that hold
// a layer, the layer a wrapper stands for, and whether a layer comes from a map service.
//
// Result arrays hold plain pointers without a reference of their own: an entry stays valid while
// its map, group or wrapper keeps the layer. Null maps, layers and groups contribute nothing; an
// object without an interface is simply not of that kind. The array's own failures (BaseArray)
// pass to the caller.
#include "platform/com/ComPtr.h"
#include "platform/model/map/Map.h"
#include "tessik/BaseArray.h"
#include "tessik/Export.h"

// Appends, depth first in pre-order, the layers at and below `layer` that answer `iid` (every
// layer for a null id). With `unwrap` a wrapper layer is replaced by its inner layer, one level
// at each step; with `visibleOnly` a hidden layer ends its branch; without `recurse` the search
// does not enter group layers. The output is not emptied.
TESSIK_API void FindMatchingLayers(ILayer* layer, const GUID* iid, int recurse, int visibleOnly,
                                   BaseArray<ILayer*>& output, int unwrap);
// The same over the map's top-level layers in order, after its basic graphics layer when
// `includeBasicGraphicsLayer` is set.
TESSIK_API void FindMatchingLayers(IMap* map, const GUID* iid, int recurse, int visibleOnly,
                                   int includeBasicGraphicsLayer, BaseArray<ILayer*>& output, int unwrap);

// Empties `parents`, then lists the group layers that hold `layer`, innermost first, looking
// through wrapper layers (a wrapper is never listed, the group that holds it is). Empty for a
// top-level layer or one that is not in the map.
TESSIK_API void CollectParents(IBasicMap* map, ILayer* layer, BaseArray<ICompositeLayer*>& parents);
// Whether `layer` lies below `group`; appends the groups on the way, innermost first (`group`
// last).
TESSIK_API bool CollectParents(ICompositeLayer* group, ILayer* layer, BaseArray<ICompositeLayer*>& parents);

// The layer a wrapper stands for (one level), else the layer itself; null for null.
TESSIK_API ComPtr<ILayer> UnwrapLayer(ILayer* layer);

// Whether the layer is a map, tile, WMS or WMTS service layer, or, with `includeImageServices`,
// an image service layer.
TESSIK_API bool IsMapServiceLayer(ILayer* layer, bool includeImageServices);
