#pragma once
// Pieces the map model's classes share (internal to platform/model/map/).
#include <vector>

#include "platform/com/ObjectHelpers.h"
#include "platform/model/map/Display.h"
#include "platform/model/map/Layer.h"

namespace mapmodel {

// A held object shared with the caller; S_FALSE while none is held.
template <class T, class U>
HRESULT OutHeld(const ComPtr<U>& held, T** out) {
  HRESULT hr = OutObject(held, out);
  return SUCCEEDED(hr) && !held ? S_FALSE : hr;
}

// A new screen display with a transformation of its own (null when memory runs out).
ComPtr<IScreenDisplay> NewScreenDisplay();

// Whether `inner` is `outer` or sits below it (through composite layers, at any depth).
bool Holds(IUnknown* outer, IUnknown* inner);

// An ordered list of layers, each held once (by COM identity) with a reference.
class LayerList {
 public:
  LONG Count() const { return static_cast<LONG>(layers_.size()); }
  HRESULT Count(LONG* count) const;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  HRESULT Get(LONG index, ILayer** layer) const;
  // Null or a layer in the list: E_INVALIDARG.
  HRESULT Add(ILayer* layer);
  // S_FALSE when the layer is not in the list.
  HRESULT Delete(ILayer* layer);
  void Clear() { layers_.clear(); }
  const std::vector<ComPtr<ILayer>>& Items() const { return layers_; }

 private:
  std::vector<ComPtr<ILayer>> layers_;
};

}  // namespace mapmodel
