#include "platform/com/ObjectHelpers.h"
#include "platform/model/map/Map.h"
#include "platform/basekit/String.h"

#include <new>
#include <set>
#include <vector>

#include "platform/model/map/EventListeners.h"
#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

class LayerEnumerator final : public ComObject<IEnumLayer> {
 public:
  explicit LayerEnumerator(std::vector<ComPtr<ILayer>> layers) : layers_(std::move(layers)) {}
  HRESULT Next(ILayer** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (next_ >= layers_.size()) return S_FALSE;
    return OutObject(layers_[next_++], layer);
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<ILayer>> layers_;
  size_t next_ = 0;
};

// The layers of one walk: matching ones in order, each once.
struct LayerWalk {
  const GUID* filter;
  bool recursive;
  std::set<IUnknown*> seen;
  std::vector<ComPtr<ILayer>> found;

  void Visit(ILayer* layer) {
    ComPtr<IUnknown> identity = ComPtr<IUnknown>::QueryFrom(layer);
    if (!identity || !seen.insert(identity.Get()).second) return;
    ComPtr<IUnknown> answer;
    if (!filter || SUCCEEDED(layer->QueryInterface(*filter, reinterpret_cast<void**>(answer.GetAddressOf()))))
      found.emplace_back(layer);
    if (!recursive) return;
    ComPtr<ICompositeLayer> group = ComPtr<ICompositeLayer>::QueryFrom(layer);
    LONG count = 0;
    if (!group || FAILED(group->get_Count(&count))) return;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ILayer> child;
      if (SUCCEEDED(group->get_Layer(i, &child)) && child) Visit(child);
    }
  }
};

class Map final : public ComObject<IMap, IBasicMap, IActiveView, IMapRefresh, IViewEvents, IModelEventSource,
                                   IMapBackdropSource> {
 public:
  Map() : display_(NewScreenDisplay()) {}

  // ---- IMap
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return OutHeld(sr_, sr); }
  HRESULT putref_SpatialReference(ISpatialReference* sr) override { return PutValue(sr_, sr); }
  HRESULT get_LayerCount(LONG* count) override { return layers_.Count(count); }
  HRESULT get_Layer(LONG index, ILayer** layer) override { return layers_.Get(index, layer); }
  HRESULT AddLayer(ILayer* layer) override { return layers_.Add(layer); }
  HRESULT DeleteLayer(ILayer* layer) override { return layers_.Delete(layer); }
  HRESULT ClearLayers() override {
    layers_.Clear();
    return S_OK;
  }

  // ---- IBasicMap
  HRESULT get_Layers(IUID* filter, VARIANT_BOOL recursive, IEnumLayer** layers) override {
    if (!layers) return E_POINTER;
    *layers = nullptr;
    GUID id{};
    if (filter && !GuidOfUID(filter, &id)) return E_INVALIDARG;
    try {
      LayerWalk walk{filter ? &id : nullptr, recursive != VARIANT_FALSE, {}, {}};
      for (const auto& l : layers_.Items()) walk.Visit(l);
      auto e = MakeComObject<LayerEnumerator, IEnumLayer>(std::move(walk.found));
      if (!e) return E_OUTOFMEMORY;
      *layers = e.Detach();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // ---- IActiveView
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    ComPtr<IDisplayTransformation> t = Transformation();
    return t ? t->get_VisibleBounds(extent) : S_OK;
  }
  HRESULT put_Extent(IEnvelope* extent) override {
    ComPtr<IDisplayTransformation> t = Transformation();
    return t ? t->put_VisibleBounds(extent) : E_OUTOFMEMORY;
  }
  HRESULT get_ScreenDisplay(IScreenDisplay** display) override { return OutObject(display_, display); }
  HRESULT Refresh() override {
    listeners_.Fire(Canonical(), kovoModelEventViewRefreshed);
    return S_OK;
  }

  // ---- IMapRefresh, IViewEvents
  HRESULT RefreshMap() override {
    listeners_.Fire(Canonical(), kovoModelEventMapRefreshed);
    return S_OK;
  }
  HRESULT FireContentsChanged(kovoMapEventHint hint, VARIANT detail) override {
    listeners_.Fire(Canonical(), kovoModelEventContentsChanged, hint, &detail);
    return S_OK;
  }

  // ---- IModelEventSource
  HRESULT Advise(IModelEventListener* listener, DWORD* cookie) override { return listeners_.Advise(listener, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return listeners_.Unadvise(cookie); }

  // ---- IMapBackdropSource
  HRESULT get_Backdrop(IUnknown** backdrop) override { return OutHeld(backdrop_, backdrop); }
  HRESULT putref_Backdrop(IUnknown* backdrop) override { return PutValue(backdrop_, backdrop); }

 private:

  ComPtr<IDisplayTransformation> Transformation() const {
    ComPtr<IDisplayTransformation> t;
    if (display_) display_->get_DisplayTransformation(&t);
    return t;
  }

  LayerList layers_;
  ComPtr<IScreenDisplay> display_;
  EventListeners listeners_;
  String name_;
  ComPtr<ISpatialReference> sr_;
  ComPtr<IUnknown> backdrop_;
};

}  // namespace
}  // namespace mapmodel

QZ_REGISTER_CLASS(mapmodel::Map, kMapClass, u"kovoCarto.Map");
