#include <cmath>

#include "platform/model/map/MapInternal.h"

namespace mapmodel {
namespace {

class DisplayTransformation final : public ComObject<IDisplayTransformation> {
 public:
  HRESULT get_VisibleBounds(IEnvelope** bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = nullptr;
    if (!bounds_) return S_OK;
    HRESULT hr = S_OK;
    ComPtr<IEnvelope> copy = CopyEnvelope(bounds_, &hr);
    *bounds = copy.Detach();
    return hr;
  }
  HRESULT put_VisibleBounds(IEnvelope* bounds) override {
    HRESULT hr = S_OK;
    ComPtr<IEnvelope> copy = CopyEnvelope(bounds, &hr);
    if (FAILED(hr)) return hr;
    bounds_ = copy;
    return S_OK;
  }
  HRESULT get_Resolution(double* dpi) override {
    if (!dpi) return E_POINTER;
    *dpi = dpi_;
    return S_OK;
  }
  HRESULT put_Resolution(double dpi) override {
    if (!(dpi > 0) || !std::isfinite(dpi)) return E_INVALIDARG;
    dpi_ = dpi;
    return S_OK;
  }

 private:
  ComPtr<IEnvelope> bounds_;
  double dpi_ = 96.0;
};

class ScreenDisplay final : public ComObject<IScreenDisplay> {
 public:
  explicit ScreenDisplay(ComPtr<IDisplayTransformation> t) : transformation_(std::move(t)) {}
  HRESULT get_DisplayTransformation(IDisplayTransformation** transformation) override {
    if (!transformation) return E_POINTER;
    return transformation_.CopyTo(transformation);
  }

 private:
  ComPtr<IDisplayTransformation> transformation_;
};

}  // namespace

ComPtr<IScreenDisplay> NewScreenDisplay() {
  ComPtr<IDisplayTransformation> t = MakeComObject<DisplayTransformation, IDisplayTransformation>();
  if (!t) return nullptr;
  return MakeComObject<ScreenDisplay, IScreenDisplay>(std::move(t));
}

ComPtr<IEnvelope> CopyEnvelope(IEnvelope* envelope, HRESULT* hr) {
  *hr = S_OK;
  if (!envelope) return nullptr;
  ComPtr<IClone> source = ComPtr<IClone>::QueryFrom(envelope);
  ComPtr<IClone> copy;
  *hr = source ? source->Clone(&copy) : E_NOINTERFACE;
  ComPtr<IEnvelope> out = SUCCEEDED(*hr) ? ComPtr<IEnvelope>::QueryFrom(copy) : nullptr;
  if (SUCCEEDED(*hr) && !out) *hr = E_NOINTERFACE;
  return out;
}

}  // namespace mapmodel
