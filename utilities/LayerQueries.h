#pragma once
// Questions the map and layer functions ask of any layer (internal to utilities/).
#include "platform/model/map/Layer.h"

namespace layerqueries {

// Whether the object answers the interface; false for null.
inline bool Answers(IUnknown* object, REFIID iid) {
  if (!object) return false;
  ComPtr<IUnknown> p;
  return SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf())));
}

// Whether the layer's visibility flag is set; false for null.
inline bool Visible(ILayer* layer) {
  VARIANT_BOOL visible = VARIANT_FALSE;
  return layer && SUCCEEDED(layer->get_Visible(&visible)) && visible != VARIANT_FALSE;
}

}  // namespace layerqueries
