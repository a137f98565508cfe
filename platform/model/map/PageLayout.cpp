// Page layouts and map frames.
#include "platform/model/map/PageLayout.h"

#include <cmath>
#include <vector>

#include "platform/com/Enumerator.h"
#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

class Page final : public ComObject<IPage> {
 public:
  HRESULT get_Units(kovoUnits* units) override { return OutValue(units_, units); }
  HRESULT put_Units(kovoUnits units) override { return PutValue(units_, units); }
  HRESULT QuerySize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    *width = width_;
    *height = height_;
    return S_OK;
  }
  HRESULT PutSize(double width, double height) override {
    // Written as !(width > 0) so that NaN is rejected too, which width <= 0 would let through.
    // Both sides are checked before either is stored: PutSize(10, -1) leaves an 8.5 by 11 page as
    // it was.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return E_INVALIDARG;
    width_ = width;
    height_ = height;
    return S_OK;
  }

 private:
  kovoUnits units_ = kovoInches;
  double width_ = 8.5;
  double height_ = 11.0;
};

// The extent, the screen display and the listeners live in view_, the elements in
// GraphicsContainerPart. Advise registers in the same listener list that Refresh fires to.
class PageLayout final
    : public ComObject<IPageLayout, IActiveView, GraphicsContainerPart, IElementContainer, IModelEventSource> {
 public:
  PageLayout() : page_(MakeComObject<Page, IPage>()) {}

  // ---- IPageLayout
  HRESULT get_Page(IPage** page) override { return page_ ? OutObject(page_, page) : E_OUTOFMEMORY; }

  // ---- IActiveView
  HRESULT get_Extent(IEnvelope** extent) override { return view_.GetExtent(extent); }
  HRESULT put_Extent(IEnvelope* extent) override { return view_.PutExtent(extent); }
  HRESULT get_ScreenDisplay(IScreenDisplay** display) override { return view_.GetScreenDisplay(display); }
  HRESULT Output(OLE_HANDLE dc, LONG dpi, RECT* frame, IEnvelope*, ITrackCancel* cancel) override {
    return DrawView(dc, dpi, frame, cancel);
  }
  HRESULT Refresh() override {
    // Several bases derive from IUnknown, so the sender is given as the object's one identity
    // pointer.
    view_.Listeners().Fire(Canonical(), kovoModelEventViewRefreshed);
    return S_OK;
  }

  // ---- IElementContainer
  HRESULT get_ElementsByKind(IUID* kind, VARIANT_BOOL, IEnumElement** elements) override {
    if (!elements) return E_POINTER;
    *elements = nullptr;
    GUID id{};
    // A null kind skips this check and selects every element; a kind that gives no GUID fails
    // before any element is asked.
    if (kind && !GuidOfUID(kind, &id)) return E_INVALIDARG;
    // Growing the vector can throw, and an exception must not leave a COM method.
    try {
      std::vector<ComPtr<IElement>> found;
      // Qualified because the parameter named elements hides the member.
      for (const auto& e : GraphicsContainerPart::elements.Items()) {
        ComPtr<IUnknown> answer;
        // The query serves only as a yes or no; answer is declared inside the loop so that its
        // reference is released on each turn.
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
  ComPtr<IPage> page_;
};

// The map is shared with the caller, so its later changes show through the frame, while the
// geometry is copied on the way in and out.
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
