#include <new>
#include <set>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/model/map/EventListeners.h"
#include "platform/model/map/Layer.h"
#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

// The name every layer kind keeps.
template <class... Interfaces>
class NamedLayer : public ComObject<Interfaces...> {
 public:
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = name_.AllocSysString();
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_Name(const OLECHAR* name) override {
    name_ = name;
    return S_OK;
  }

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
  HRESULT get_Count(LONGLONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONGLONG>(ids_.size());
    return S_OK;
  }

 private:
  std::set<LONGLONG> ids_;
};

class FeatureLayer final : public NamedLayer<IFeatureLayer, IFeatureSelection, IModelEventSource> {
 public:
  FeatureLayer() : selection_(MakeComObject<SelectionSet, ISelectionSet>()) {}

  HRESULT get_Selectable(VARIANT_BOOL* selectable) override {
    if (!selectable) return E_POINTER;
    *selectable = selectable_;
    return S_OK;
  }
  HRESULT put_Selectable(VARIANT_BOOL selectable) override {
    selectable_ = selectable;
    return S_OK;
  }
  HRESULT get_SelectionSet(ISelectionSet** set) override {
    if (!set) return E_POINTER;
    return selection_.CopyTo(set);
  }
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

HRESULT LayerList::Count(LONG* count) const {
  if (!count) return E_POINTER;
  *count = Count();
  return S_OK;
}

HRESULT LayerList::Get(LONG index, ILayer** layer) const {
  if (!layer) return E_POINTER;
  *layer = nullptr;
  if (index < 0 || index >= Count()) return E_INVALIDARG;
  return layers_[static_cast<size_t>(index)].CopyTo(layer);
}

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

QZ_REGISTER_CLASS(mapmodel::GroupLayer, "{D89805F7-A89C-4920-83F3-C79944849EC5}", u"kovoCarto.GroupLayer");
QZ_REGISTER_CLASS(mapmodel::FeatureLayer, "{EB9DE1B6-8AD8-4228-8228-47942D9A1500}", u"kovoCarto.FeatureLayer");
