#pragma once
// What the layer descriptions of map services set on a layer beside its name: whether it is
// drawn, the scales it is drawn at, and how transparent it is. Every layer answers
// ILayerProperties; feature layers also ILayerEffects.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

QZ_INTERFACE(ILayerProperties, IUnknown, "{E64B4893-9AA5-416C-A704-CF5B8518607A}")
  // Whether the layer is drawn (VARIANT_TRUE for a new layer).
  virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
  virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
  // Scale denominators beyond which the layer is not drawn: zoomed out past the minimum scale,
  // zoomed in past the maximum scale. 0 is no limit (a new layer has none); stored as given.
  virtual HRESULT get_MinimumScale(double* scale) = 0;
  virtual HRESULT put_MinimumScale(double scale) = 0;
  virtual HRESULT get_MaximumScale(double* scale) = 0;
  virtual HRESULT put_MaximumScale(double scale) = 0;
};

QZ_INTERFACE(ILayerEffects, IUnknown, "{09998199-1FB8-11D3-AB4E-000000000000}")
  // Percent, 0 (opaque, a new layer) to 100 (invisible); E_INVALIDARG outside.
  virtual HRESULT get_Transparency(SHORT* percent) = 0;
  virtual HRESULT put_Transparency(SHORT percent) = 0;
};
