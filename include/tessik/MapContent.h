#pragma once
// What a map holds and shows: selections, automatic labels, label and annotation graphics, map
// graphics. Each predicate answers over the layers as the map reports them and changes nothing;
// a missing interface or object counts as "no". The per-layer predicates take the map first and
// do not use it. A layer list that cannot be allocated throws std::bad_alloc.
#include "platform/model/map/Map.h"
#include "tessik/Export.h"

// The layer's feature selection has rows; only a layer without a feature selection set is
// judged by its record selection.
TESSIK_API bool FeaturesAreSelected(IMap* map, ILayer* layer);
// Some visible layer, at any depth, has selected rows; each layer is judged by its own
// visibility, so a hidden group does not hide them.
TESSIK_API bool FeaturesAreSelected(IMap* map);

// The layer draws its labels.
TESSIK_API bool AutoLabelsAreVisible(IMap* map, ILayer* layer);
// Some layer, at any depth and visible or not, draws its labels.
TESSIK_API bool HasAutoLabels(IMap* map);

// The layer is a visible graphics layer whose graphics are shown: it does not follow an
// associated layer, or that layer exists and is visible.
TESSIK_API bool LabelsAreVisible(IMap* map, ILayer* layer);
// The layer is an annotation layer (visible or not), or its renderer draws in the annotation
// phase.
TESSIK_API bool FeatureAnnotationIsVisible(IMap* map, ILayer* layer);
// Some layer, the basic graphics layer and those below it first, passes one of the two above.
TESSIK_API bool HasAnnotation(IMap* map);

// The map's graphics selection holds an element.
TESSIK_API bool GraphicsAreSelected(IMap* map);
// The map shows graphics: its basic graphics layer is shown (it or one of its sublayers is
// visible) and holds an element, or a visible graphics layer is feature-linked or holds one.
TESSIK_API bool HasGraphics(IMap* map);
