#pragma once
// IPersist, the standard COM interface that names an object's class. Objects of the model whose
// class decides how a caller treats them (layer kinds, expression parsers) answer it.
#include "platform/com/ComPtr.h"

QZ_INTERFACE(IPersist, IUnknown, "{0000010C-0000-0000-C000-000000000046}")
  virtual HRESULT GetClassID(CLSID* classId) = 0;
};

// The class id an object names through IPersist; all zeros for null, an object without IPersist
// or a failed call.
inline CLSID ClassIdOfObject(IUnknown* object) {
  CLSID id{};
  ComPtr<IPersist> p = ComPtr<IPersist>::QueryFrom(object);
  if (!p || FAILED(p->GetClassID(&id))) return CLSID{};
  return id;
}

