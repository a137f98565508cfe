#pragma once
// The credit line of a map or a page layout: the attribution texts of the visible service
// layers (at any depth, through wrappers) whose area of interest meets the map's output extent,
// each text once, optionally with the layer's name, joined by a separator.
//
// The texts are gathered by text in a FixedHashMap and joined in its order (bucket of the text's
// hash, then ascending hash), not in layer order. Without a separator of the caller's, the
// locale's list separator and a blank join them (a blank and then the list separator in a
// right-to-left locale); an empty text adds no separator. With names and no name separator of
// the caller's, ": " joins name and text (text first in a right-to-left locale).
#include "platform/basekit/String.h"
#include "platform/model/map/PageLayout.h"
#include "tessik/Export.h"

// Empty for a null map or when no layer gives a credit.
TESSIK_API BString GetServiceLayerCredits(IMap* map, const OLECHAR* separator, bool withLayerNames,
                                          const OLECHAR* nameSeparator);
// The credits of every map frame of the layout, each text once over all of them; empty for a
// null layout.
TESSIK_API BString GetServiceLayerCredits(IPageLayout* layout, const OLECHAR* separator, bool withLayerNames,
                                          const OLECHAR* nameSeparator);
