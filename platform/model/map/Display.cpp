/*
 * Keeps the state of a view and tests whether a draw request can go ahead, without drawing.
 * NewScreenDisplay makes a transformation first and hands it to the display, which has no way to
 * replace it later. DrawView reads none of that state and judges only its arguments and the cancel
 * tracker.
 */
#include <cmath>

#include "platform/com/ObjectHelpers.h"
#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

class DisplayTransformation final : public ComObject<IDisplayTransformation, IDisplayTransformationBounds> {
 public:
  HRESULT get_VisibleBounds(IEnvelope** bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = nullptr;
    return bounds_ ? OutNew(CloneOf(bounds_.Get()), bounds) : S_OK;
  }
  HRESULT put_VisibleBounds(IEnvelope* bounds) override { return CopyInto(bounds_, bounds); }
  HRESULT get_Resolution(double* dpi) override { return OutValue(dpi_, dpi); }
  HRESULT put_Resolution(double dpi) override {
    // The negated test also refuses NaN, for which dpi > 0 is false; isfinite is still needed to
    // stop positive infinity.
    if (!(dpi > 0) || !std::isfinite(dpi)) return E_INVALIDARG;
    dpi_ = dpi;
    return S_OK;
  }
  HRESULT get_Rotation(double* degrees) override { return OutValue(rotation_, degrees); }
  HRESULT put_Rotation(double degrees) override {
    if (!std::isfinite(degrees)) return E_INVALIDARG;
    rotation_ = degrees;
    return S_OK;
  }

  // ---- IDisplayTransformationBounds
  HRESULT get_Bounds(IEnvelope** bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = nullptr;
    // The visible bounds stand in only while no full bounds are held, so clearing the full bounds
    // with null brings this fallback back.
    if (!full_) return get_VisibleBounds(bounds);
    return OutNew(CloneOf(full_.Get()), bounds);
  }
  HRESULT put_Bounds(IEnvelope* bounds) override { return CopyInto(full_, bounds); }

 private:
  ComPtr<IEnvelope> bounds_;
  ComPtr<IEnvelope> full_;
  double dpi_ = 96.0;
  double rotation_ = 0;
};

class ScreenDisplay final : public ComObject<IScreenDisplay> {
 public:
  explicit ScreenDisplay(ComPtr<IDisplayTransformation> t) : transformation_(std::move(t)) {}
  HRESULT get_DisplayTransformation(IDisplayTransformation** transformation) override {
    return OutObject(transformation_, transformation);
  }
  HRESULT get_hWnd(OLE_HANDLE* window) override { return OutValue(window_, window); }
  HRESULT put_hWnd(OLE_HANDLE window) override { return PutValue(window_, window); }

 private:
  ComPtr<IDisplayTransformation> transformation_;
  OLE_HANDLE window_ = 0;
};

}  // namespace

HRESULT DrawView(OLE_HANDLE dc, LONG dpi, const RECT* frame, ITrackCancel* cancel) {
  // The 32-bit handle is widened to pointer size before the cast. GetObjectType returns 0 for an
  // invalid handle, so that fails the next test just as a pen or bitmap does.
  const DWORD kind = GetObjectType(reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(dc)));
  if ((kind != OBJ_MEMDC && kind != OBJ_DC) || !frame || dpi < 1) return E_INVALIDARG;
  VARIANT_BOOL goOn = VARIANT_TRUE;
  // Only a successful call that answers VARIANT_FALSE cancels; a tracker whose call fails leaves
  // goOn unused and the result is S_OK.
  if (cancel && SUCCEEDED(cancel->Continue(&goOn)) && !goOn) return S_FALSE;
  return S_OK;
}

ComPtr<IScreenDisplay> NewScreenDisplay() {
  ComPtr<IDisplayTransformation> t = MakeComObject<DisplayTransformation, IDisplayTransformation>();
  if (!t) return nullptr;
  return MakeComObject<ScreenDisplay, IScreenDisplay>(std::move(t));
}

}  // namespace mapmodel
