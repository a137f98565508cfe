#pragma once
// Copying of model objects: geometries, spatial references, property sets and the definition
// objects. platform/com/ObjectHelpers.h gives classes the usual implementation.
#include "platform/com/Unknown.h"

QZ_INTERFACE(IClone, IUnknown, "{9BFF8AEB-E415-11D0-943C-080009EEBECB}")
  virtual HRESULT Clone(IClone** out) = 0;
  // Takes the other object's content; E_INVALIDARG when it is of another class.
  virtual HRESULT Assign(IClone* source) = 0;
  // Same class and same content.
  virtual HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) = 0;
  // The same object.
  virtual HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) = 0;
};
