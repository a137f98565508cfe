/*
 * Holds the map, its standalone tables and the provider that links a shape to a map. The map keeps
 * its layers, tables and selected elements in lists and sends its refresh and content events
 * through the listeners of its view. Layer queries walk the list, and groups if asked, into a
 * snapshot that is returned as an enumerator. A map and its shape providers share a small life
 * record with a mutex: the map enters itself on construction and removes itself on destruction, so
 * a provider can find the map without holding it.
 */
#include "platform/model/map/Map.h"

#include <cmath>
#include <new>
#include <set>
#include <vector>

#include "platform/com/Enumerator.h"
#include "platform/model/map/MapInternal.h"
#include "platform/model/time/TimeDataInternal.h"

namespace mapmodel {
namespace {

// The layers of one walk: matching ones in order, each once.
struct LayerWalk {
  const GUID* filter;
  bool recursive;
  // COM identities of the layers visited so far. The pointers carry no reference and are only
  // compared.
  std::set<IUnknown*> seen;
  std::vector<ComPtr<ILayer>> found;

  void Visit(ILayer* layer) {
    ComPtr<IUnknown> identity = ComPtr<IUnknown>::QueryFrom(layer);
    // A layer listed at the top and again inside a group is taken at its first place only, and a
    // repeated group is not walked twice.
    if (!identity || !seen.insert(identity.Get()).second) return;
    ComPtr<IUnknown> answer;
    // The query only tests for the interface; answer releases the result. A group is appended
    // before its children, and one that fails the filter is still searched below, so feature
    // layers inside it are found.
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
                                   IMapShapeSource, IGraphicsSelection, IStandaloneTableCollection, IMapLifeInternal,
                                   IMapBackdropSource> {
 public:
  // The record gets a plain pointer, not a reference, as a reference to itself would keep the map
  // alive for good.
  Map() : basicGraphics_(NewBasicGraphicsLayer()), life_(std::make_shared<MapLife>()) { life_->map = this; }
  ~Map() override {
    // MapShapeProvider::get_Map takes the same mutex, so a provider that locks after this finds
    // null and answers S_FALSE. The record itself lives on while a provider shares it.
    std::lock_guard<std::mutex> lock(life_->mutex);
    life_->map = nullptr;
  }

  // ---- IMap and IBasicMap
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return OutHeld(sr_, sr); }
  HRESULT putref_SpatialReference(ISpatialReference* sr) override { return PutValue(sr_, sr); }
  HRESULT get_LayerCount(LONG* count) override { return layers_.Count(count); }
  HRESULT get_Layer(LONG index, ILayer** layer) override { return layers_.Get(index, layer); }
  // Needs no search for cycles as in GroupLayer::Add, because a map does not answer ILayer and so
  // cannot be inside one of its layers.
  HRESULT AddLayer(ILayer* layer) override { return layers_.Add(layer); }
  HRESULT DeleteLayer(ILayer* layer) override { return layers_.Delete(layer); }
  HRESULT ClearLayers() override {
    layers_.Clear();
    return S_OK;
  }
  HRESULT get_BasicGraphicsLayer(ICompositeGraphicsLayer** layer) override { return OutObject(basicGraphics_, layer); }
  HRESULT get_ClipGeometry(IGeometry** clip) override { return OutHeld(clip_, clip); }
  HRESULT putref_ClipGeometry(IGeometry* clip) override { return PutValue(clip_, clip); }
  HRESULT get_MapScale(double* scale) override { return OutValue(scale_, scale); }
  HRESULT put_MapScale(double scale) override {
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with negative values. Infinity passes that test and is caught by the second. 0 is
    // accepted and is also the starting value.
    if (!(scale >= 0) || !std::isfinite(scale)) return E_INVALIDARG;
    scale_ = scale;
    return S_OK;
  }

  // ---- IBasicMap
  HRESULT get_Layers(IUID* filter, VARIANT_BOOL recursive, IEnumLayer** layers) override {
    if (!layers) return E_POINTER;
    *layers = nullptr;
    GUID id{};
    // A filter that cannot be read is an error; treating it as no filter would return every layer.
    if (filter && !GuidOfUID(filter, &id)) return E_INVALIDARG;
    try {
      // The walk keeps a pointer to the local id, so id has to outlive it. Without the recursive
      // flag only the map's own list is visited.
      LayerWalk walk{filter ? &id : nullptr, recursive != VARIANT_FALSE, {}, {}};
      for (const auto& l : layers_.Items()) walk.Visit(l);
      return OutEnumerator(walk.found, layers);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // ---- IActiveView
  HRESULT get_Extent(IEnvelope** extent) override { return view_.GetExtent(extent); }
  HRESULT put_Extent(IEnvelope* extent) override { return view_.PutExtent(extent); }
  HRESULT get_ScreenDisplay(IScreenDisplay** display) override { return view_.GetScreenDisplay(display); }
  HRESULT Output(OLE_HANDLE dc, LONG dpi, RECT* frame, IEnvelope*, ITrackCancel* cancel) override {
    return DrawView(dc, dpi, frame, cancel);
  }
  // Draws nothing itself: it tells the listeners, and drawing is done by Output.
  HRESULT Refresh() override {
    view_.Listeners().Fire(Canonical(), kovoModelEventViewRefreshed);
    return S_OK;
  }

  // ---- IMapRefresh, IViewEvents
  HRESULT RefreshMap() override {
    view_.Listeners().Fire(Canonical(), kovoModelEventMapRefreshed);
    return S_OK;
  }
  HRESULT FireContentsChanged(kovoMapEventHint hint, VARIANT detail) override {
    // The listeners get the address of this method's own parameter, which is valid only until the
    // method returns.
    view_.Listeners().Fire(Canonical(), kovoModelEventContentsChanged, hint, &detail);
    return S_OK;
  }

  // ---- IModelEventSource
  HRESULT Advise(IModelEventListener* listener, DWORD* cookie) override { return view_.Listeners().Advise(listener, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return view_.Listeners().Unadvise(cookie); }

  // ---- IMapBackdropSource
  HRESULT get_Backdrop(IUnknown** backdrop) override { return OutHeld(backdrop_, backdrop); }
  HRESULT putref_Backdrop(IUnknown* backdrop) override { return PutValue(backdrop_, backdrop); }

  // ---- IMapShapeSource
  HRESULT get_ShapeProvider(IMapShapeProvider** provider) override { return OutHeld(provider_, provider); }
  HRESULT putref_ShapeProvider(IMapShapeProvider* provider) override { return PutValue(provider_, provider); }

  // ---- IGraphicsSelection
  HRESULT get_ElementSelectionCount(LONG* count) override { return selected_.Count(count); }
  HRESULT SelectElement(IElement* element) override {
    if (!element) return E_INVALIDARG;
    // Tested before Add so that selecting an element again counts as success without effect, and
    // the element is listed once.
    return selected_.Contains(element) ? S_FALSE : selected_.Add(element);
  }
  HRESULT UnselectElement(IElement* element) override { return selected_.Delete(element); }
  HRESULT UnselectAllElements() override {
    selected_.Clear();
    return S_OK;
  }

  // ---- IStandaloneTableCollection
  HRESULT get_StandaloneTableCount(LONG* count) override { return tables_.Count(count); }
  HRESULT get_StandaloneTable(LONG index, IStandaloneTable** table) override { return tables_.Get(index, table); }
  HRESULT AddStandaloneTable(IStandaloneTable* table) override { return tables_.Add(table); }
  HRESULT RemoveStandaloneTable(IStandaloneTable* table) override { return tables_.Delete(table); }
  HRESULT RemoveAllStandaloneTables() override {
    tables_.Clear();
    return S_OK;
  }

  // Handing out the shared record rather than the map lets a provider outlast the map and still
  // ask whether it exists.
  std::shared_ptr<MapLife> Life() override { return life_; }

 private:
  LayerList layers_;
  View view_;
  ComPtr<ICompositeGraphicsLayer> basicGraphics_;
  ComPtr<IGeometry> clip_;
  double scale_ = 0;
  ComPtr<IMapShapeProvider> provider_;
  ObjectList<IElement> selected_;
  ObjectList<IStandaloneTable> tables_;
  std::shared_ptr<MapLife> life_;
  String name_;
  ComPtr<ISpatialReference> sr_;
  ComPtr<IUnknown> backdrop_;
};

// Shares its time settings code with FeatureLayer through TimeSettings, so a change there affects
// both.
class StandaloneTable final
    : public timemodel::TimeSettings<
          ComObject<IStandaloneTable, DisplayFieldPart, ITimeData, ITimeTableDefinition, ITimeDataDisplay>> {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }
  HRESULT get_Table(ITable** table) override { return OutHeld(table_, table); }
  HRESULT putref_Table(ITable* table) override { return PutValue(table_, table); }

 private:
  String name_;
  ComPtr<ITable> table_;
};

// Refers to its map in one of two ways: life_ watches a map without holding it, other_ holds one
// with a reference. At most one of them is set.
class MapShapeProvider final : public ComObject<IMapShapeProvider> {
 public:
  HRESULT get_Map(IMap** map) override {
    if (!map) return E_POINTER;
    *map = nullptr;
    if (other_) return OutObject(other_, map);
    if (!life_) return S_FALSE;
    // The lock stays until the output is filled, so the map's destructor cannot clear the pointer
    // between the test and its use.
    std::lock_guard<std::mutex> lock(life_->mutex);
    return life_->map ? OutObject(life_->map, map) : S_FALSE;
  }
  // Our own maps are only watched, so a map that holds this provider is not kept alive by it;
  // another implementation is held.
  HRESULT putref_Map(IMap* map) override {
    // Both links are dropped before the new one is set, so going from a held map to a watched one
    // leaves no stale other_, which get_Map would prefer. Null stops here with neither set.
    life_.reset();
    other_ = nullptr;
    if (!map) return S_OK;
    // The queried reference ends with this block; only the life record is kept.
    if (auto internal = ComPtr<IMapLifeInternal>::QueryFrom(map)) {
      life_ = internal->Life();
    } else {
      other_ = map;
    }
    return S_OK;
  }
  HRESULT get_Shape(IGeometry** shape) override { return OutHeld(shape_, shape); }
  HRESULT putref_Shape(IGeometry* shape) override { return PutValue(shape_, shape); }

 private:
  std::shared_ptr<MapLife> life_;
  ComPtr<IMap> other_;
  ComPtr<IGeometry> shape_;
};

}  // namespace
}  // namespace mapmodel

QZ_REGISTER_CLASS(mapmodel::Map, kMapClass, u"kovoCarto.Map");
QZ_REGISTER_CLASS(mapmodel::MapShapeProvider, kMapShapeProviderClass, u"kovoCarto.MapShapeProvider");
QZ_REGISTER_CLASS(mapmodel::StandaloneTable, kStandaloneTableClass, u"kovoCarto.StandaloneTable");
