/*
 * Two mixins store drawing properties for a layer class: each derives from the class it is given
 * and overrides the property methods declared there, so the base must already list the matching
 * interface. Getters and setters work on plain members that start as visible, without scale limits
 * and opaque.
 */
#pragma once
// The properties of LayerProperties.h for a layer class to take in with its other interfaces.
#include "platform/com/ObjectHelpers.h"
#include "platform/model/map/LayerProperties.h"

namespace mapmodel {

template <class Base>
class WithLayerProperties : public Base {
 public:
  HRESULT get_Visible(VARIANT_BOOL* visible) override { return OutBool(visible_, visible); }
  HRESULT put_Visible(VARIANT_BOOL visible) override { return PutBool(visible_, visible); }
  HRESULT get_MinimumScale(double* scale) override { return OutValue(minScale_, scale); }
  HRESULT put_MinimumScale(double scale) override { return PutValue(minScale_, scale); }
  HRESULT get_MaximumScale(double* scale) override { return OutValue(maxScale_, scale); }
  HRESULT put_MaximumScale(double scale) override { return PutValue(maxScale_, scale); }

 private:
  bool visible_ = true;
  double minScale_ = 0;
  double maxScale_ = 0;
};

template <class Base>
class WithLayerEffects : public Base {
 public:
  HRESULT get_Transparency(SHORT* percent) override { return OutValue(transparency_, percent); }
  HRESULT put_Transparency(SHORT percent) override {
    // Both ends are allowed: 0 and 100 are stored, while -1 and 101 are refused and leave the
    // earlier value in place.
    if (percent < 0 || percent > 100) return E_INVALIDARG;
    return PutValue(transparency_, percent);
  }

 private:
  SHORT transparency_ = 0;
};

}  // namespace mapmodel
