#pragma once
// Colour ramps of the object model: a ramp makes a sequence of colours when it is created.
//
// - The algorithmic ramp interpolates Size colours from its from colour to its to colour (both
//   ends included; transparency runs linearly) in one of three spaces: HSV, CIELab, or LCh over
//   CIELab (sRGB with the D65 white point). Hues take the shorter way round the circle; an end
//   without hue (grey) takes the other end's.
// - The multi-part ramp's colours are its parts' colours in order, each part created at its own
//   size; its own Size is recorded for callers that distribute it.
// - The ramp of discrete colours gives its colours as they are.
// A create that cannot make its colours (no size, no end colour, no part) reports VARIANT_FALSE
// and leaves the ramp's previous colours. What a new ramp holds: symbol/Defaults.h.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/color/Color.h"

enum kovoColorRampAlgorithm : int32_t {
  kovoHSVAlgorithm = 0,
  kovoCIELabAlgorithm = 1,
  kovoLabLChAlgorithm = 2,
};

// The colours of the last create, in order.
QZ_INTERFACE(IEnumColors, IUnknown, "{F17FED9F-F688-4A5A-A564-3EB7407CB026}")
  // The next colour (one reference); S_FALSE and null after the last.
  virtual HRESULT Next(IColor** color) = 0;
  virtual HRESULT Reset() = 0;
};

QZ_INTERFACE(IColorRamp, IUnknown, "{9DDAE8E7-B9F5-4566-A0A4-697FEC89AA27}")
  virtual HRESULT get_Size(LONG* size) = 0;
  virtual HRESULT put_Size(LONG size) = 0;
  virtual HRESULT CreateRamp(VARIANT_BOOL* ok) = 0;
  virtual HRESULT get_Colors(IEnumColors** colors) = 0;
};

QZ_INTERFACE(IAlgorithmicColorRamp, IColorRamp, "{55032ABC-4186-43C6-A1DF-4AA942122EAE}")
  // Any 32-bit value is stored; a create with one outside the three algorithms fails.
  virtual HRESULT get_Algorithm(kovoColorRampAlgorithm* algorithm) = 0;
  virtual HRESULT put_Algorithm(kovoColorRampAlgorithm algorithm) = 0;
  virtual HRESULT get_FromColor(IColor** color) = 0;
  virtual HRESULT putref_FromColor(IColor* color) = 0;
  virtual HRESULT get_ToColor(IColor** color) = 0;
  virtual HRESULT putref_ToColor(IColor* color) = 0;
};

QZ_INTERFACE(IMultiPartColorRamp, IColorRamp, "{7E8D8C1F-787A-4B72-81D2-B9D690532743}")
  virtual HRESULT get_NumberOfRamps(LONG* count) = 0;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  virtual HRESULT get_Ramp(LONG index, IColorRamp** ramp) = 0;
  // Replaces part index, or appends when index is the count. E_POINTER for null; E_INVALIDARG
  // for an index beyond the count, and for this ramp or a ramp that holds it (a ramp holding
  // itself could never be created).
  virtual HRESULT putref_Ramp(LONG index, IColorRamp* ramp) = 0;
};

QZ_INTERFACE(IDiscreteColorRamp, IColorRamp, "{8E9709FF-B06C-4E3E-BB83-1BD4137D23F9}")
  virtual HRESULT get_NumberOfColors(LONG* count) = 0;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  virtual HRESULT get_Color(LONG index, IColor** color) = 0;
  // Replaces colour index, or appends when index is the count; E_INVALIDARG beyond. A null
  // colour pointer is kept as a missing colour.
  virtual HRESULT putref_Color(LONG index, IColor* color) = 0;
};

// ProgIDs u"kovoDisplay.AlgorithmicColorRamp", u"kovoDisplay.MultiPartColorRamp",
// u"kovoDisplay.DiscreteColorRamp".
constexpr CLSID CLSID_AlgorithmicColorRamp = MakeGuid("{EAEA56A8-515F-4DC6-81F1-5F24EEF15B66}");
constexpr CLSID CLSID_MultiPartColorRamp = MakeGuid("{E7A52A49-074A-43A0-BAEC-16822CAA217A}");
constexpr CLSID CLSID_DiscreteColorRamp = MakeGuid("{B46C4E9C-BCA1-4F9D-8BE8-85EDC4B38547}");
