#pragma once
// Questions about the tables behind layers and standalone tables: whether their rows may be
// counted, which layers and tables of a map use a table, and which field names a row.
#include "platform/model/array/Array.h"
#include "platform/model/map/Map.h"
#include "tessik/Export.h"

// True unless the source's workspace says its rows are not to be counted (table property
// kWorkspaceTablePropertyNoRowCount supported and true). A layer's source is its data object
// (IDataLayer), a table's the table itself; either must be a dataset (IDataset), else false. A
// source whose workspace, properties or property cannot be read counts.
TESSIK_API bool CanGetRowCount(ILayer* layer);
TESSIK_API bool CanGetRowCount(ITable* table);

// The feature layers (at any depth, as IFeatureLayer) whose feature class is `table`, then the
// standalone tables that show it, in the map's order, as a new array through `found` (with a
// reference). False when nothing uses it; `found` is then null. A null `found` or table gives
// false and leaves `found` alone.
TESSIK_API bool FindTableInMap(IBasicMap* map, ITable* table, IArray** found);

// The index of the field that names the row: the display field of `layerOrTable` when it has
// one among the row's fields (whatever its type); else the first text field whose name or alias
// is the row-name word, else the first whose name or alias holds the partial word, else -1. The
// map takes no part.
TESSIK_API long FindRowName(IBasicMap* map, IRow* row, IUnknown* layerOrTable);
