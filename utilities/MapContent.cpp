// Map content checks.
#include "tessik/MapContent.h"

#include "platform/model/map/Labels.h"
#include "tessik/LayerTree.h"
#include "utilities/LayerQueries.h"

using layerqueries::Visible;

namespace {

// Selection is any interface with a get_SelectionSet; the result is null when the layer does not
// offer it.
template <class Selection>
ComPtr<ISelectionSet> SetOf(ILayer* layer) {
  ComPtr<ISelectionSet> set;
  if (auto selection = ComPtr<Selection>::QueryFrom(layer)) selection->get_SelectionSet(&set);
  return set;
}

// The layers below the map as the predicates walk them: recursive, hidden ones too, no wrapper
// looked through.
BaseArray<ILayer*> Layers(IMap* map, const GUID* iid, bool basicGraphicsLayer) {
  BaseArray<ILayer*> layers;
  FindMatchingLayers(map, iid, 1, 0, basicGraphicsLayer ? 1 : 0, layers, 0);
  return layers;
}

template <class Test>
bool AnyLayer(const BaseArray<ILayer*>& layers, Test test) {
  for (int32_t i = 0; i < layers.count; ++i)
    if (test(layers.elements[i])) return true;
  return false;
}

bool HoldsAnElement(IUnknown* layer) {
  auto container = ComPtr<IGraphicsContainer>::QueryFrom(layer);
  if (!container) return false;
  // Next continues from the container's own cursor, so without the reset a container already
  // walked to its end would seem empty.
  container->Reset();
  ComPtr<IElement> element;
  return SUCCEEDED(container->Next(&element)) && element;
}

}  // namespace

bool FeaturesAreSelected(IMap*, ILayer* layer) {
  ComPtr<ISelectionSet> set = SetOf<IFeatureSelection>(layer);
  // The table selection is asked only when there is no feature selection set at all. An existing
  // set with 0 features is not a reason to look further.
  if (!set) set = SetOf<ITableSelection>(layer);
  LONGLONG count = 0;
  return set && SUCCEEDED(set->get_Count(&count)) && count > 0;
}

// Each layer's own flag is tested, not those of its parents. A visible layer with 3 selected
// features inside a hidden group therefore still counts.
bool FeaturesAreSelected(IMap* map) {
  return AnyLayer(Layers(map, &ILayer::iid, false),
                  [&](ILayer* l) { return Visible(l) && FeaturesAreSelected(map, l); });
}

bool AutoLabelsAreVisible(IMap*, ILayer* layer) {
  auto labels = ComPtr<ILabelingLayer>::QueryFrom(layer);
  VARIANT_BOOL display = VARIANT_FALSE;
  return labels && SUCCEEDED(labels->get_DisplayLabels(&display)) && display != VARIANT_FALSE;
}

// Visibility plays no part here: a hidden layer with its labels switched on makes this true.
bool HasAutoLabels(IMap* map) {
  return AnyLayer(Layers(map, &ILayer::iid, false), [&](ILayer* l) { return AutoLabelsAreVisible(map, l); });
}

bool LabelsAreVisible(IMap*, ILayer* layer) {
  auto graphics = ComPtr<IGraphicsLayer>::QueryFrom(layer);
  if (!graphics || !Visible(layer)) return false;
  VARIANT_BOOL follow = VARIANT_FALSE;
  // If the flag is off or cannot be read, the layer's own visibility, tested above, is enough.
  // Otherwise the associated layer must be visible as well, and a missing one gives false.
  if (FAILED(graphics->get_UseAssociatedLayerVisibility(&follow)) || follow == VARIANT_FALSE) return true;
  ComPtr<ILayer> associated;
  graphics->get_AssociatedLayer(&associated);
  return Visible(associated);
}

// An annotation layer counts whether or not it is visible. For other layers the renderer decides,
// by saying whether it draws in the annotation phase.
bool FeatureAnnotationIsVisible(IMap*, ILayer* layer) {
  if (ComPtr<IAnnotationLayer>::QueryFrom(layer)) return true;
  auto labels = ComPtr<ILabelingLayer>::QueryFrom(layer);
  ComPtr<IFeatureRenderer> renderer;
  if (!labels || FAILED(labels->get_Renderer(&renderer)) || !renderer) return false;
  VARIANT_BOOL draws = VARIANT_FALSE;
  return SUCCEEDED(renderer->get_RenderPhase(kovoDrawPhaseAnnotation, &draws)) && draws != VARIANT_FALSE;
}

bool HasAnnotation(IMap* map) {
  return AnyLayer(Layers(map, &ILayer::iid, true),
                  [&](ILayer* l) { return LabelsAreVisible(map, l) || FeatureAnnotationIsVisible(map, l); });
}

bool GraphicsAreSelected(IMap* map) {
  auto selection = ComPtr<IGraphicsSelection>::QueryFrom(map);
  LONG count = 0;
  return selection && SUCCEEDED(selection->get_ElementSelectionCount(&count)) && count > 0;
}

// Tests the basic graphics layer first under a looser visibility rule, then goes through the
// graphics layers one by one.
bool HasGraphics(IMap* map) {
  if (!map) return false;
  ComPtr<ICompositeGraphicsLayer> basic;
  if (SUCCEEDED(map->get_BasicGraphicsLayer(&basic)) && basic) {
    bool shown = Visible(ComPtr<ILayer>::QueryFrom(basic));
    // A hidden basic layer still counts as shown if one of its direct sublayers is visible.
    if (!shown) {
      auto sublayers = ComPtr<ICompositeLayer>::QueryFrom(basic);
      LONG count = 0;
      if (sublayers && SUCCEEDED(sublayers->get_Count(&count))) {
        for (LONG i = 0; i < count && !shown; ++i) {
          ComPtr<ILayer> sublayer;
          if (SUCCEEDED(sublayers->get_Layer(i, &sublayer))) shown = Visible(sublayer);
        }
      }
    }
    // The elements are looked for in the basic layer itself, not in the sublayer that was found
    // visible.
    if (shown && HoldsAnElement(basic)) return true;
  }
  BaseArray<ILayer*> layers = Layers(map, &IGraphicsLayer::iid, true);
  for (int32_t i = layers.count - 1; i >= 0; --i) {
    ILayer* layer = layers.elements[i];
    if (!Visible(layer)) continue;
    // A feature-linked graphics layer counts as soon as it is visible; others must hold at least
    // one element.
    if (ComPtr<IFeatureLinkedGraphicsLayer>::QueryFrom(layer) || HoldsAnElement(layer)) return true;
  }
  return false;
}
