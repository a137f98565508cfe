#pragma once
// Pieces the map model's classes share (internal to platform/model/map/).
#include <memory>
#include <new>
#include <mutex>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/com/Persist.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/model/map/Display.h"
#include "platform/model/map/EventListeners.h"
#include "platform/model/map/Graphics.h"
#include "platform/model/map/Labels.h"
#include "platform/model/map/LayerKinds.h"
#include "platform/model/map/Layer.h"
#include "platform/model/map/Map.h"

namespace mapmodel {

// A new screen display with a transformation of its own (null when memory runs out).
ComPtr<IScreenDisplay> NewScreenDisplay();
// What IActiveView::Output does for the views of this model (Map.h).
HRESULT DrawView(OLE_HANDLE dc, LONG dpi, const RECT* frame, ITrackCancel* cancel);

// A new, empty label class collection (null when memory runs out).
ComPtr<ILabelClassCollection> NewLabelClasses();

// A new composite graphics layer, a map's basic graphics layer (null when memory runs out).
ComPtr<ICompositeGraphicsLayer> NewBasicGraphicsLayer();

// Whether `inner` is `outer` or sits below it: through composite layers and wrapper layers, at
// any depth.
bool Holds(IUnknown* outer, IUnknown* inner);

// A copy of an envelope for a setter: S_OK with the copy (null for null), E_OUTOFMEMORY when the
// copy cannot be made.
template <class T>
HRESULT CopyInto(ComPtr<T>& field, T* value) {
  ComPtr<T> copy = CloneOf(value);
  if (value && !copy) return E_OUTOFMEMORY;
  field = copy;
  return S_OK;
}

// A held object handed out as a new copy (null, S_FALSE, while none is held).
template <class T>
HRESULT OutCopy(const ComPtr<T>& held, T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!held) return S_FALSE;
  return OutNew(CloneOf(held.Get()), out);
}

// A held object shared with the caller; S_FALSE while none is held.
template <class T, class U>
HRESULT OutHeld(const ComPtr<U>& held, T** out) {
  HRESULT hr = OutObject(held, out);
  return SUCCEEDED(hr) && !held ? S_FALSE : hr;
}

// What every layer kind keeps: its name, visibility, area of interest and scale range; its class
// through IPersist.
template <const CLSID& Id, class... Interfaces>
class LayerBase : public ComObject<Interfaces..., IPersist> {
 public:
  HRESULT get_Name(BSTR* name) override { return OutText(name_.view(), name); }
  HRESULT put_Name(const OLECHAR* name) override { return PutValue(name_, name); }
  HRESULT get_Visible(VARIANT_BOOL* visible) override { return OutValue(visible_, visible); }
  HRESULT put_Visible(VARIANT_BOOL visible) override { return PutBool(visible_, visible); }
  HRESULT get_AreaOfInterest(IEnvelope** area) override { return OutCopy(area_, area); }
  HRESULT put_AreaOfInterest(IEnvelope* area) override { return CopyInto(area_, area); }
  HRESULT get_MinimumScale(double* scale) override { return OutValue(minScale_, scale); }
  HRESULT put_MinimumScale(double scale) override { return PutValue(minScale_, scale); }
  HRESULT get_MaximumScale(double* scale) override { return OutValue(maxScale_, scale); }
  HRESULT put_MaximumScale(double scale) override { return PutValue(maxScale_, scale); }
  HRESULT GetClassID(CLSID* classId) override { return OutValue(Id, classId); }

 protected:
  String name_;
  VARIANT_BOOL visible_ = VARIANT_TRUE;
  ComPtr<IEnvelope> area_;
  double minScale_ = 0;
  double maxScale_ = 0;
};

// An ordered list of objects, each held once (by COM identity) with a reference.
template <class T>
class ObjectList {
 public:
  LONG Count() const { return static_cast<LONG>(items_.size()); }
  HRESULT Count(LONG* count) const { return OutCount(items_, count); }
  // E_INVALIDARG for an index outside 0 .. count - 1.
  HRESULT Get(LONG index, T** item) const { return OutElement(items_, index, item); }
  // Null or an object in the list: E_INVALIDARG.
  HRESULT Add(T* item) {
    if (!item || Contains(item)) return E_INVALIDARG;
    try {
      items_.emplace_back(item);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  // S_FALSE when the object is not in the list.
  HRESULT Delete(T* item) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (IsSameObject(*it, item)) {
        items_.erase(it);
        return S_OK;
      }
    }
    return S_FALSE;
  }
  bool Contains(T* item) const {
    for (const auto& i : items_)
      if (IsSameObject(i, item)) return true;
    return false;
  }
  void Clear() { items_.clear(); }
  const std::vector<ComPtr<T>>& Items() const { return items_; }

 private:
  std::vector<ComPtr<T>> items_;
};

using LayerList = ObjectList<ILayer>;

// The elements of a graphics container with its own enumeration position.
class ElementList {
 public:
  HRESULT Add(IElement* element) { return elements_.Add(element); }
  HRESULT Delete(IElement* element) { return elements_.Delete(element); }
  void Clear() {
    elements_.Clear();
    next_ = 0;
  }
  void Reset() { next_ = 0; }
  HRESULT Next(IElement** element) {
    if (!element) return E_POINTER;
    *element = nullptr;
    if (next_ >= elements_.Items().size()) return S_FALSE;
    return OutObject(elements_.Items()[next_++], element);
  }
  const std::vector<ComPtr<IElement>>& Items() const { return elements_.Items(); }

 private:
  ObjectList<IElement> elements_;
  size_t next_ = 0;
};

// A graphics container over an element list (graphics layers, page layouts).
struct GraphicsContainerPart : IGraphicsContainer {
  HRESULT AddElement(IElement* element) override { return elements.Add(element); }
  HRESULT DeleteElement(IElement* element) override { return elements.Delete(element); }
  HRESULT DeleteAllElements() override {
    elements.Clear();
    return S_OK;
  }
  HRESULT Reset() override {
    elements.Reset();
    return S_OK;
  }
  HRESULT Next(IElement** element) override { return elements.Next(element); }
  ElementList elements;
};

// The geometry every element kind keeps (I derives from IElement).
template <class I>
struct ElementPart : I {
  HRESULT get_Geometry(IGeometry** g) override { return OutCopy(geometry, g); }
  HRESULT put_Geometry(IGeometry* g) override { return CopyInto(geometry, g); }
  ComPtr<IGeometry> geometry;
};

// Expression text and parser (label classes, expression objects).
template <class I>
struct ExpressionPart : I {
  HRESULT get_Expression(BSTR* text) override { return OutText(expression.view(), text); }
  HRESULT put_Expression(const OLECHAR* text) override { return PutValue(expression, text); }
  HRESULT get_ExpressionParser(IUnknown** p) override { return OutHeld(parser, p); }
  HRESULT putref_ExpressionParser(IUnknown* p) override { return PutValue(parser, p); }
  String expression;
  ComPtr<IUnknown> parser;
};

// The view part of a map or a page layout: a screen display, refreshes and their listeners.
class View {
 public:
  View() : display_(NewScreenDisplay()) {}
  ComPtr<IDisplayTransformation> Transformation() const {
    ComPtr<IDisplayTransformation> t;
    if (display_) display_->get_DisplayTransformation(&t);
    return t;
  }
  HRESULT GetExtent(IEnvelope** extent) const {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    ComPtr<IDisplayTransformation> t = Transformation();
    return t ? t->get_VisibleBounds(extent) : S_OK;
  }
  HRESULT PutExtent(IEnvelope* extent) const {
    ComPtr<IDisplayTransformation> t = Transformation();
    return t ? t->put_VisibleBounds(extent) : E_OUTOFMEMORY;
  }
  HRESULT GetScreenDisplay(IScreenDisplay** display) const { return OutObject(display_, display); }
  EventListeners& Listeners() { return listeners_; }

 private:
  ComPtr<IScreenDisplay> display_;
  EventListeners listeners_;
};

// Which releases read a layer: those from its lowest release on.
struct VersionSupportPart : ILayerVersionSupport {
  HRESULT IsSupported(kovoGavrinVersion release, VARIANT_BOOL* supported) override {
    return OutBool(release >= lowest, supported);
  }
  HRESULT put_LowestRelease(kovoGavrinVersion release) override { return PutValue(lowest, release); }
  kovoGavrinVersion lowest = kovoGavrinVersion10;
};

// The display field of a layer or a standalone table.
struct DisplayFieldPart : IDisplayFieldName {
  HRESULT get_DisplayField(BSTR* name) override { return OutText(displayField.view(), name); }
  HRESULT put_DisplayField(const OLECHAR* name) override { return PutValue(displayField, name); }
  String displayField;
};

// The data object a layer holds.
struct DataLayerPart : IDataLayer {
  HRESULT get_DataObject(IUnknown** object) override { return OutHeld(data, object); }
  HRESULT putref_DataObject(IUnknown* object) override { return PutValue(data, object); }
  ComPtr<IUnknown> data;
};

// What a shape provider needs to know of the map it serves without holding it: the map while it
// lives. The map clears it when it goes.
struct MapLife {
  std::mutex mutex;
  IMap* map = nullptr;
};

QZ_INTERFACE(IMapLifeInternal, IUnknown, "{414C7F7D-13DA-4405-ACD4-41F8E3D4CA52}")
  virtual std::shared_ptr<MapLife> Life() = 0;
};

}  // namespace mapmodel
