#include <new>
#include <set>
#include <vector>

#include "platform/com/ObjectHelpers.h"
#include "platform/basekit/String.h"
#include "platform/model/map/EventListeners.h"
#include "platform/model/map/Layer.h"
#include "platform/model/map/LayerPropertiesInternal.h"
#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

// The name and properties every layer kind keeps.
template <class... Interfaces>
class NamedLayer : public WithLayerProperties<ComObject<Interfaces..., ILayerProperties>> {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }

 private:
  String name_;
};

class GroupLayer final : public NamedLayer<IGroupLayer, ICompositeLayer> {
 public:
  HRESULT get_Count(LONG* count) override { return layers_.Count(count); }
  HRESULT get_Layer(LONG index, ILayer** layer) override { return layers_.Get(index, layer); }
  HRESULT Add(ILayer* layer) override {
    // A group inside itself would make every walk over the layers endless.
    if (layer && Holds(layer, Canonical())) return E_INVALIDARG;
    return layers_.Add(layer);
  }
  HRESULT Delete(ILayer* layer) override { return layers_.Delete(layer); }
  HRESULT Clear() override {
    layers_.Clear();
    return S_OK;
  }

 private:
  LayerList layers_;
};

class SelectionSet final : public ComObject<ISelectionSet> {
 public:
  HRESULT Add(LONGLONG objectId) override {
    try {
      return ids_.insert(objectId).second ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT Remove(LONGLONG objectId) override { return ids_.erase(objectId) ? S_OK : S_FALSE; }
  HRESULT RemoveAll() override {
    ids_.clear();
    return S_OK;
  }
  HRESULT get_Count(LONGLONG* count) override { return OutValue(static_cast<LONGLONG>(ids_.size()), count); }

 private:
  std::set<LONGLONG> ids_;
};

class FeatureLayer final
    : public WithLayerEffects<NamedLayer<IFeatureLayer, IFeatureSelection, IModelEventSource, ILayerEffects>> {
 public:
  FeatureLayer() : selection_(MakeComObject<SelectionSet, ISelectionSet>()) {}

  HRESULT get_Selectable(VARIANT_BOOL* selectable) override { return OutValue(selectable_, selectable); }
  HRESULT put_Selectable(VARIANT_BOOL selectable) override { return PutValue(selectable_, selectable); }
  HRESULT get_SelectionSet(ISelectionSet** set) override { return OutObject(selection_, set); }
  HRESULT Clear() override {
    if (selection_) selection_->RemoveAll();
    listeners_.Fire(Canonical(), kovoModelEventSelectionCleared);
    return S_OK;
  }
  HRESULT SelectionChanged() override {
    listeners_.Fire(Canonical(), kovoModelEventSelectionChanged);
    return S_OK;
  }
  HRESULT Advise(IModelEventListener* listener, DWORD* cookie) override { return listeners_.Advise(listener, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return listeners_.Unadvise(cookie); }

 private:
  VARIANT_BOOL selectable_ = VARIANT_TRUE;
  ComPtr<ISelectionSet> selection_;
  EventListeners listeners_;
};

}  // namespace

HRESULT LayerList::Count(LONG* count) const { return OutCount(layers_, count); }

HRESULT LayerList::Get(LONG index, ILayer** layer) const { return OutElement(layers_, index, layer); }

HRESULT LayerList::Add(ILayer* layer) {
  if (!layer) return E_INVALIDARG;
  for (const auto& l : layers_)
    if (IsSameObject(l, layer)) return E_INVALIDARG;
  try {
    layers_.emplace_back(layer);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT LayerList::Delete(ILayer* layer) {
  for (auto it = layers_.begin(); it != layers_.end(); ++it) {
    if (IsSameObject(*it, layer)) {
      layers_.erase(it);
      return S_OK;
    }
  }
  return S_FALSE;
}

bool Holds(IUnknown* outer, IUnknown* inner) {
  if (IsSameObject(outer, inner)) return true;
  ComPtr<ICompositeLayer> group = ComPtr<ICompositeLayer>::QueryFrom(outer);
  LONG count = 0;
  if (!group || FAILED(group->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayer> child;
    if (SUCCEEDED(group->get_Layer(i, &child)) && Holds(child, inner)) return true;
  }
  return false;
}

}  // namespace mapmodel

QZ_REGISTER_CLASS(mapmodel::GroupLayer, kGroupLayerClass, u"kovoCarto.GroupLayer");
QZ_REGISTER_CLASS(mapmodel::FeatureLayer, kFeatureLayerClass, u"kovoCarto.FeatureLayer");
