// Group, wrapper and feature layers.
#include <new>
#include <set>

#include "platform/model/map/Labels.h"
#include "platform/model/map/LayerKinds.h"
#include "platform/model/map/MapInternal.h"
#include "platform/model/time/TimeDataInternal.h"

namespace mapmodel {
namespace {

class GroupLayer final : public LayerBase<kGroupLayerClass, IGroupLayer, ICompositeLayer> {
 public:
  HRESULT get_Count(LONG* count) override { return layers_.Count(count); }
  HRESULT get_Layer(LONG index, ILayer** layer) override { return layers_.Get(index, layer); }
  // The test looks down from the new layer for this group. If group A already contains group B,
  // adding A to B finds B below A and is refused.
  HRESULT Add(ILayer* layer) override {
    // A group inside itself would make every walk over the layers endless.
    if (layer && Holds(layer, Canonical())) return E_INVALIDARG;
    // Null skips the test above and arrives here, as does a layer already in the group; refusing
    // both is left to the list.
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

class WrapperLayer final : public LayerBase<kWrapperLayerClass, ILayer, IWrapperLayer> {
 public:
  HRESULT get_InnerLayer(ILayer** inner) override { return OutHeld(inner_, inner); }
  HRESULT putref_InnerLayer(ILayer* inner) override {
    // The same downward search as in GroupLayer::Add, so a cycle cannot be closed through a
    // wrapper either. Null skips it and clears the inner layer below.
    if (inner && Holds(inner, Canonical())) return E_INVALIDARG;
    inner_ = inner;
    return S_OK;
  }

 private:
  ComPtr<ILayer> inner_;
};

// Holds bare ids with no link to a layer or table: it neither checks that a row exists nor tells
// anyone of a change.
class SelectionSet final : public ComObject<ISelectionSet> {
 public:
  HRESULT Add(LONGLONG objectId) override {
    // An exception must not leave a COM method, so a failed allocation becomes a result code; the
    // set then stays as it was.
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

// IFeatureSelection and ITableSelection name their getter alike; each answers its own set.
struct FeatureSelectionPart : IFeatureSelection {
  // If FeatureLayer overrode get_SelectionSet itself, that one method would replace both getters,
  // as their signatures are the same. Overriding in two separate bases keeps the map selection and
  // the table selection apart.
  HRESULT get_SelectionSet(ISelectionSet** set) override { return OutObject(features, set); }
  ComPtr<ISelectionSet> features = MakeComObject<SelectionSet, ISelectionSet>();
};
struct TableSelectionPart : ITableSelection {
  HRESULT get_SelectionSet(ISelectionSet** set) override { return OutObject(records, set); }
  ComPtr<ISelectionSet> records = MakeComObject<SelectionSet, ISelectionSet>();
};

// A feature layer keeps the time settings of its data (its feature class) itself.
class FeatureLayer final
    : public timemodel::TimeSettings<
          LayerBase<kFeatureLayerClass, IFeatureLayer, FeatureSelectionPart, TableSelectionPart, IModelEventSource,
                    IGeoDataset, ILabelingLayer, DataLayerPart, IFeatureLayerRules, ILayerExpression, DisplayFieldPart,
                    ILayerEffects, ITimeData, ITimeTableDefinition, ITimeDataDisplay>> {
 public:
  FeatureLayer() : labelClasses_(NewLabelClasses()) {}

  // ---- IFeatureLayer
  HRESULT get_Selectable(VARIANT_BOOL* selectable) override { return OutValue(selectable_, selectable); }
  HRESULT put_Selectable(VARIANT_BOOL selectable) override { return PutValue(selectable_, selectable); }
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override { return OutHeld(class_, featureClass); }
  HRESULT putref_FeatureClass(IFeatureClass* featureClass) override { return PutValue(class_, featureClass); }

  // ---- ILayer: without an area of its own, the class's extent.
  HRESULT get_AreaOfInterest(IEnvelope** area) override {
    // The base answers when an area was set, and also when the output pointer is null. Only a
    // valid pointer with no area set goes on to the feature class's extent.
    if (area_ || !area) return LayerBase::get_AreaOfInterest(area);
    return get_Extent(area);
  }

  // ---- IFeatureSelection (the set is FeatureSelectionPart's)
  HRESULT Clear() override {
    // The ids go first and the event follows, so a listener that reads the set finds it empty. The
    // event is sent even if nothing was selected.
    if (features) features->RemoveAll();
    listeners_.Fire(Canonical(), kovoModelEventSelectionCleared);
    return S_OK;
  }
  // The selection set cannot raise this event itself, so code that adds or removes ids through it
  // has to call this afterwards for listeners to hear of it.
  HRESULT SelectionChanged() override {
    listeners_.Fire(Canonical(), kovoModelEventSelectionChanged);
    return S_OK;
  }

  // ---- IModelEventSource
  HRESULT Advise(IModelEventListener* listener, DWORD* cookie) override { return listeners_.Advise(listener, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return listeners_.Unadvise(cookie); }

  // ---- IGeoDataset: the feature class's.
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    // The class is asked for IGeoDataset on each call, so a newly set class takes effect at once.
    // If it does not answer, the result is S_FALSE with the output already null.
    auto dataset = ComPtr<IGeoDataset>::QueryFrom(class_);
    return dataset ? dataset->get_SpatialReference(sr) : S_FALSE;
  }
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    auto dataset = ComPtr<IGeoDataset>::QueryFrom(class_);
    return dataset ? dataset->get_Extent(extent) : S_FALSE;
  }

  // ---- ILabelingLayer
  HRESULT get_DisplayLabels(VARIANT_BOOL* display) override { return OutValue(displayLabels_, display); }
  HRESULT put_DisplayLabels(VARIANT_BOOL display) override { return PutBool(displayLabels_, display); }
  HRESULT get_Renderer(IFeatureRenderer** renderer) override { return OutHeld(renderer_, renderer); }
  HRESULT putref_Renderer(IFeatureRenderer* renderer) override { return PutValue(renderer_, renderer); }
  HRESULT get_LabelClasses(ILabelClassCollection** classes) override { return OutObject(labelClasses_, classes); }

  // ---- IDataLayer: without another object set, the feature class is the layer's data.
  HRESULT get_DataObject(IUnknown** object) override {
    // Setting the data object to null brings the feature class back as the answer. Replacing the
    // feature class does not change what is returned while another object is set.
    return data ? DataLayerPart::get_DataObject(object) : OutHeld(class_, object);
  }

  // ---- ILayerExpression
  HRESULT get_ExpressionInfo(IExpressionInfo** info) override { return OutHeld(expression_, info); }
  HRESULT putref_ExpressionInfo(IExpressionInfo* info) override { return PutValue(expression_, info); }

  // ---- ILayerEffects
  HRESULT get_Transparency(SHORT* percent) override { return OutValue(transparency_, percent); }
  HRESULT put_Transparency(SHORT percent) override {
    // WithLayerEffects has the same range check, but this class does not take it in, so a change
    // to the range has to be made in both places.
    if (percent < 0 || percent > 100) return E_INVALIDARG;
    return PutValue(transparency_, percent);
  }

 private:
  VARIANT_BOOL selectable_ = VARIANT_TRUE;
  ComPtr<IFeatureClass> class_;
  EventListeners listeners_;
  VARIANT_BOOL displayLabels_ = VARIANT_FALSE;
  ComPtr<IFeatureRenderer> renderer_;
  ComPtr<ILabelClassCollection> labelClasses_;
  ComPtr<IExpressionInfo> expression_;
  SHORT transparency_ = 0;
};

}  // namespace

// Searches depth first from outer for inner, comparing COM identity because one object can be
// reached through different interface pointers. An object counts as holding itself, which is how a
// group or wrapper is kept from being put straight into itself. The recursion has no depth limit
// or visited set: it ends only because Add and putref_InnerLayer refuse cycles.
bool Holds(IUnknown* outer, IUnknown* inner) {
  if (IsSameObject(outer, inner)) return true;
  if (auto wrapper = ComPtr<IWrapperLayer>::QueryFrom(outer)) {
    ComPtr<ILayer> wrapped;
    // This branch always returns, so a wrapper is searched through its inner layer only, even if
    // it also answers ICompositeLayer.
    return SUCCEEDED(wrapper->get_InnerLayer(&wrapped)) && wrapped && Holds(wrapped, inner);
  }
  ComPtr<ICompositeLayer> group = ComPtr<ICompositeLayer>::QueryFrom(outer);
  LONG count = 0;
  // A plain layer ends here. A failed count also gives false, so false means that inner was not
  // found, not that every layer could be read.
  if (!group || FAILED(group->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayer> child;
    if (SUCCEEDED(group->get_Layer(i, &child)) && Holds(child, inner)) return true;
  }
  return false;
}

}  // namespace mapmodel

QZ_REGISTER_CLASS(mapmodel::GroupLayer, kGroupLayerClass, u"kovoCarto.GroupLayer");
QZ_REGISTER_CLASS(mapmodel::WrapperLayer, kWrapperLayerClass, u"kovoCarto.WrapperLayer");
QZ_REGISTER_CLASS(mapmodel::FeatureLayer, kFeatureLayerClass, u"kovoCarto.FeatureLayer");
