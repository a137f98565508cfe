#pragma once
// The few ways an object of the model hands out what it holds and takes new values, written once
// so that every property holder reads the same:
//
//   HRESULT get_Size(double* size) override { return OutValue(size_, size); }
//   HRESULT put_Size(double size) override { return PutValue(size_, size); }
//   HRESULT get_Color(IColor** out) override { return OutObject(color_, out); }
//   HRESULT get_Name(BSTR* name) override { return OutText(name_, name); }
//
// Every Out* function refuses a null out-parameter with E_POINTER.
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/com/ComObject.h"
#include "platform/ole/OleAuto.h"

// A plain value (number, enumeration, VARIANT_BOOL, struct).
template <class T>
HRESULT OutValue(const std::type_identity_t<T>& value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// A condition as VARIANT_TRUE or VARIANT_FALSE.
inline HRESULT OutBool(bool value, VARIANT_BOOL* out) { return OutValue(value ? VARIANT_TRUE : VARIANT_FALSE, out); }

// An object the caller shares: a new reference to what is held (null when nothing is).
template <class T, class U>
HRESULT OutObject(const ComPtr<U>& held, T** out) {
  if (!out) return E_POINTER;
  *out = held.Get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

// Text as a new BSTR (an empty text is an empty BSTR, not null).
inline HRESULT OutText(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A setter without checks: the field takes the value (an object pointer is held by reference).
template <class F, class V>
HRESULT PutValue(F& field, V&& value) {
  field = std::forward<V>(value);
  return S_OK;
}

// A flag: any value but VARIANT_FALSE is true.
inline HRESULT PutBool(bool& field, VARIANT_BOOL value) {
  field = value != VARIANT_FALSE;
  return S_OK;
}
