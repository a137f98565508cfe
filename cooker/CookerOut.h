#pragma once
// Out-parameters of the cooker's accessors.
#include "platform/basekit/String.h"
#include "platform/com/ComPtr.h"

namespace cooker_out {

template <class T>
HRESULT Value(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// A new BSTR copy (E_OUTOFMEMORY when it cannot be made).
inline HRESULT Text(const String& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = text.AllocSysString();
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The held object with a new reference, null when none is held.
template <class T>
HRESULT Object(const ComPtr<T>& held, T** out) {
  if (!out) return E_POINTER;
  return held.CopyTo(out);
}

}  // namespace cooker_out
