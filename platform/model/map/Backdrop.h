#pragma once
// What a map is drawn on: a map hands out the backdrop of the frame it is shown in, whose
// background carries the colour under the map (the cooker keys its tiles' transparent pixels to
// it). A new map has no backdrop; a new backdrop no background; a new background no colour.
//
//   map -> IMapBackdropSource::get_Backdrop -> IBackdrop::get_Background -> IBackground::get_Color
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/color/Color.h"

// Answered by every map. The backdrop is held as given (any object; a backdrop answers IBackdrop).
QZ_INTERFACE(IMapBackdropSource, IUnknown, "{016C393A-7751-40E1-B6E9-F6B454A4493A}")
  // Null (S_FALSE) while none is held.
  virtual HRESULT get_Backdrop(IUnknown** backdrop) = 0;
  virtual HRESULT putref_Backdrop(IUnknown* backdrop) = 0;
};

QZ_INTERFACE(IBackground, IUnknown, "{638C1BFF-8D40-4EC0-85C7-D328A5333450}")
  // Null (S_FALSE) while none is held; held as given, so a later change of the colour shows.
  virtual HRESULT get_Color(IColor** color) = 0;
  virtual HRESULT putref_Color(IColor* color) = 0;
};

QZ_INTERFACE(IBackdrop, IUnknown, "{4FD8CBB7-E13B-11D2-B868-00600802E603}")
  // Null (S_FALSE) while none is held; held as given.
  virtual HRESULT get_Background(IBackground** background) = 0;
  virtual HRESULT putref_Background(IBackground* background) = 0;
};

constexpr CLSID kBackdropClass = MakeGuid("{3AA2ACFD-1ED4-4628-871F-6B59AF996526}");    // "kovoCarto.Backdrop"
constexpr CLSID kBackgroundClass = MakeGuid("{D3702359-4251-4875-9729-F9207DC827E7}");  // "kovoCarto.Background"
