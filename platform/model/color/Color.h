#pragma once
// Colours of the object model. An RGB colour holds its RGB value (red in the low byte, then green,
// then blue: r + g * 256 + b * 65536), a transparency byte (255 opaque) and a null flag that
// stands for "no colour". The three values are independent: setting the value or a channel does
// not clear the null flag. A new colour holds NewObject's colour values (symbol/Defaults.h).
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

QZ_INTERFACE(IColor, IUnknown, "{AFEFF143-7D7F-41FA-9208-1EE2314152EE}")
  // Only the low 24 bits are kept.
  virtual HRESULT get_RGB(LONG* rgb) = 0;
  virtual HRESULT put_RGB(LONG rgb) = 0;
  virtual HRESULT get_Transparency(BYTE* alpha) = 0;
  virtual HRESULT put_Transparency(BYTE alpha) = 0;
  virtual HRESULT get_NullColor(VARIANT_BOOL* isNull) = 0;
  virtual HRESULT put_NullColor(VARIANT_BOOL isNull) = 0;
};

// The channels one by one. A channel set beyond 0 .. 255 keeps its low 8 bits (300 is 44,
// -1 is 255).
QZ_INTERFACE(IRgbColor, IColor, "{C1B57316-60FD-48AA-8B46-195EB5AAAABA}")
  virtual HRESULT get_Red(LONG* red) = 0;
  virtual HRESULT put_Red(LONG red) = 0;
  virtual HRESULT get_Green(LONG* green) = 0;
  virtual HRESULT put_Green(LONG green) = 0;
  virtual HRESULT get_Blue(LONG* blue) = 0;
  virtual HRESULT put_Blue(LONG blue) = 0;
};

constexpr CLSID CLSID_RgbColor = MakeGuid("{2D6285C9-F138-4482-997F-E1585A248671}");
// ProgID u"kovoDisplay.RgbColor".
