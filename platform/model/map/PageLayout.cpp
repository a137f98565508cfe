// Page layouts and map frames.
#include "platform/model/map/PageLayout.h"

#include <vector>

#include "platform/com/Enumerator.h"
#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

class PageLayout final
    : public ComObject<IPageLayout, IActiveView, GraphicsContainerPart, IElementContainer, IModelEventSource> {
 public:
  // ---- IActiveView
  HRESULT get_Extent(IEnvelope** extent) override { return view_.GetExtent(extent); }
  HRESULT put_Extent(IEnvelope* extent) override { return view_.PutExtent(extent); }
  HRESULT get_ScreenDisplay(IScreenDisplay** display) override { return view_.GetScreenDisplay(display); }
  HRESULT Refresh() override {
    view_.Listeners().Fire(Canonical(), kovoModelEventViewRefreshed);
    return S_OK;
  }

  // ---- IElementContainer
  HRESULT get_ElementsByKind(IUID* kind, VARIANT_BOOL, IEnumElement** elements) override {
    if (!elements) return E_POINTER;
    *elements = nullptr;
    GUID id{};
    if (kind && !GuidOfUID(kind, &id)) return E_INVALIDARG;
    try {
      std::vector<ComPtr<IElement>> found;
      for (const auto& e : GraphicsContainerPart::elements.Items()) {
        ComPtr<IUnknown> answer;
        if (!kind || SUCCEEDED(e->QueryInterface(id, reinterpret_cast<void**>(answer.GetAddressOf()))))
          found.push_back(e);
      }
      return OutEnumerator(found, elements);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // ---- IModelEventSource
  HRESULT Advise(IModelEventListener* listener, DWORD* cookie) override { return view_.Listeners().Advise(listener, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return view_.Listeners().Unadvise(cookie); }

 private:
  View view_;
};

class MapFrame final : public ComObject<ElementPart<IMapFrame>> {
 public:
  HRESULT get_Map(IMap** map) override { return OutHeld(map_, map); }
  HRESULT putref_Map(IMap* map) override { return PutValue(map_, map); }

 private:
  ComPtr<IMap> map_;
};

}  // namespace
}  // namespace mapmodel

QZ_REGISTER_CLASS(mapmodel::PageLayout, kPageLayoutClass, u"kovoCarto.PageLayout");
QZ_REGISTER_CLASS(mapmodel::MapFrame, kMapFrameClass, u"kovoCarto.MapFrame");
