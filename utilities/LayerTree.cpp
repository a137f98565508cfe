// Layer search and the layer tree.
#include "tessik/LayerTree.h"

#include "platform/model/map/ServiceLayers.h"
#include "utilities/LayerQueries.h"

using layerqueries::Answers;
using layerqueries::Visible;

namespace {

// The inner layer of a wrapper; null for a wrapper without one.
ComPtr<ILayer> InnerOf(IWrapperLayer* wrapper) {
  ComPtr<ILayer> inner;
  wrapper->get_InnerLayer(&inner);
  return inner;
}

}  // namespace

// Walks depth first and adds a group before its children: a group G holding A and B gives G, A, B.
// A null iid matches any layer. Results are appended to what output already holds.
void FindMatchingLayers(ILayer* layer, const GUID* iid, int recurse, int visibleOnly, BaseArray<ILayer*>& output,
                        int unwrap) {
  if (!layer) return;
  ComPtr<ILayer> held(layer);
  // From here on the inner layer stands in for the wrapper, for visibility, matching and recursion
  // alike. Only one level is looked through, and a wrapper without an inner layer is dropped.
  if (unwrap) {
    if (auto wrapper = ComPtr<IWrapperLayer>::QueryFrom(layer)) {
      held = InnerOf(wrapper);
      if (!held) return;
    }
  }
  // Returns before the recursion, so a hidden group also hides its visible children from the
  // search.
  if (visibleOnly && !Visible(held)) return;
  if (!iid || Answers(held, *iid)) output.Add(held.Get());
  if (!recurse) return;
  ComPtr<ICompositeLayer> group = ComPtr<ICompositeLayer>::QueryFrom(held);
  LONG count = 0;
  if (!group || FAILED(group->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayer> child;
    if (SUCCEEDED(group->get_Layer(i, &child))) FindMatchingLayers(child, iid, recurse, visibleOnly, output, unwrap);
  }
}

void FindMatchingLayers(IMap* map, const GUID* iid, int recurse, int visibleOnly, int includeBasicGraphicsLayer,
                        BaseArray<ILayer*>& output, int unwrap) {
  if (!map) return;
  // The basic graphics layer is searched first, so its matches come before those of the map's own
  // layers.
  if (includeBasicGraphicsLayer) {
    ComPtr<ICompositeGraphicsLayer> basic;
    if (SUCCEEDED(map->get_BasicGraphicsLayer(&basic)))
      FindMatchingLayers(ComPtr<ILayer>::QueryFrom(basic).Get(), iid, recurse, visibleOnly, output, unwrap);
  }
  LONG count = 0;
  if (FAILED(map->get_LayerCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayer> layer;
    if (SUCCEEDED(map->get_Layer(i, &layer))) FindMatchingLayers(layer, iid, recurse, visibleOnly, output, unwrap);
  }
}

// Groups are added while the recursion unwinds, so the order runs from the innermost parent
// outwards: a layer in G2 inside G1 gives G2, G1. Nothing is added when the result is false.
bool CollectParents(ICompositeLayer* group, ILayer* layer, BaseArray<ICompositeLayer*>& parents) {
  if (!group) return false;
  LONG count = 0;
  if (FAILED(group->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayer> child;
    if (FAILED(group->get_Layer(i, &child)) || !child) continue;
    if (IsSameObject(child, layer)) {
      parents.Add(group);
      return true;
    }
    if (auto wrapper = ComPtr<IWrapperLayer>::QueryFrom(child)) {
      // The inner layer replaces the child, so the recursion below can enter a wrapped group, and
      // the list then holds that group and not its wrapper.
      child = InnerOf(wrapper);
      if (child && IsSameObject(child, layer)) {
        parents.Add(group);
        return true;
      }
    }
    ComPtr<ICompositeLayer> inner = ComPtr<ICompositeLayer>::QueryFrom(child);
    if (inner && CollectParents(inner, layer, parents)) {
      parents.Add(group);
      return true;
    }
  }
  return false;
}

void CollectParents(IBasicMap* map, ILayer* layer, BaseArray<ICompositeLayer*>& parents) {
  // Old contents are released only if the array owns them. The reset comes before the map check,
  // so a null map leaves an empty list and not a stale one.
  if (parents.owns && parents.elements) HeapFree(parents.heap, 0, parents.elements);
  parents.elements = nullptr;
  parents.count = 0;
  parents.capacity = 0;
  parents.owns = true;
  if (!map) return;
  LONG count = 0;
  if (FAILED(map->get_LayerCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayer> top;
    if (FAILED(map->get_Layer(i, &top))) continue;
    ComPtr<ICompositeLayer> group = ComPtr<ICompositeLayer>::QueryFrom(top);
    // The search ends at the first branch that holds the layer. A layer directly below the map has
    // no parent group, so its list stays empty, just as for a layer that is not found.
    if (group && CollectParents(group, layer, parents)) return;
  }
}

// Looks through one wrapper only. The result is null for a wrapper without an inner layer, so
// callers have to check it.
ComPtr<ILayer> UnwrapLayer(ILayer* layer) {
  if (auto wrapper = ComPtr<IWrapperLayer>::QueryFrom(layer)) return InnerOf(wrapper);
  return ComPtr<ILayer>(layer);
}

// Tests the layer as given, without looking through a wrapper. Image services count only on
// request; the other service kinds always do.
bool IsMapServiceLayer(ILayer* layer, bool includeImageServices) {
  if (!layer) return false;
  return Answers(layer, IMapServiceLayer::iid) || (includeImageServices && Answers(layer, IImageServiceLayer::iid)) ||
         Answers(layer, ITileServiceLayer::iid) || Answers(layer, IWMSServiceLayer::iid) ||
         Answers(layer, IWMTSServiceLayer::iid);
}
