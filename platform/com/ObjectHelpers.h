#pragma once
// The few ways an object of the model hands out what it holds, takes new values and copies
// itself, written once so that every property holder reads the same:
//
//   class LODInfo final : public Cloneable<LODInfo, ILODInfo> {
//    public:
//     HRESULT get_Scale(double* scale) override { return OutValue(scale_, scale); }
//     HRESULT put_Scale(double scale) override { return PutValue(scale_, scale); }
//     HRESULT get_Extent(IEnvelope** out) override { return OutObject(extent_, out); }
//     HRESULT put_Extent(IEnvelope* in) override { return PutValue(extent_, in); }
//     HRESULT get_Name(BSTR* name) override { return OutText(name_, name); }
//     HRESULT CopyFrom(const LODInfo& o);       // what Clone and Assign copy
//     bool SameAs(const LODInfo& o) const;      // what IsEqual compares
//   };
//
// Every Out* function refuses a null out-parameter with E_POINTER and leaves it empty (null,
// VT_EMPTY) when it fails after that.
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/Clone.h"
#include "platform/com/ComObject.h"
#include "platform/ole/OleAuto.h"
#include "platform/ole/Variant.h"

// ---- handing out ------------------------------------------------------------------------------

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
template <class T, class U>
HRESULT OutObject(U* held, T** out) {
  if (!out) return E_POINTER;
  *out = held;
  if (held) held->AddRef();
  return S_OK;
}

// An object just made for the caller, handed over with the reference `made` holds; a null one
// (the allocation failed) is E_OUTOFMEMORY.
template <class T, class U>
HRESULT OutNew(ComPtr<U> made, T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!made) return E_OUTOFMEMORY;
  *out = static_cast<T*>(made.Detach());
  return S_OK;
}

// Element `index` of a list of objects; E_INVALIDARG outside it.
template <class T, class U>
HRESULT OutElement(const std::vector<ComPtr<U>>& items, LONG index, T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return E_INVALIDARG;
  return OutObject(items[static_cast<size_t>(index)], out);
}

// The number of entries of a list.
template <class List>
HRESULT OutCount(const List& items, LONG* count) {
  return OutValue(static_cast<LONG>(items.size()), count);
}

// Text as a new BSTR (an empty text is an empty BSTR, not null).
inline HRESULT OutText(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A copy of a held VARIANT; whatever `out` held before is not freed (it is an out-parameter).
inline HRESULT OutVariant(const VARIANT& held, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  return VariantCopy(out, &held);
}

// ---- taking new values ------------------------------------------------------------------------

// A setter without checks: the field takes the value (an object pointer is held by reference).
template <class F, class V>
HRESULT PutValue(F& field, V&& value) {
  field = std::forward<V>(value);
  return S_OK;
}

// A flag: any value but VARIANT_FALSE is true (kept as VARIANT_TRUE or as a bool).
inline HRESULT PutBool(VARIANT_BOOL& field, VARIANT_BOOL value) {
  field = value != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
inline HRESULT PutBool(bool& field, VARIANT_BOOL value) {
  field = value != VARIANT_FALSE;
  return S_OK;
}

// ---- copies and comparisons ---------------------------------------------------------------

// A deep copy through IClone; an object without IClone is shared. Null when obj is null or its
// clone fails.
template <class T>
ComPtr<T> CloneOf(T* obj) {
  if (!obj) return nullptr;
  ComPtr<IClone> c = ComPtr<IClone>::QueryFrom(obj);
  if (!c) return ComPtr<T>(obj);
  ComPtr<IClone> copy;
  if (FAILED(c->Clone(&copy)) || !copy) return nullptr;
  return ComPtr<T>::QueryFrom(copy.Get());
}

// Both null, the same object, or equal by IClone::IsEqual.
template <class T>
bool EqualObjects(T* a, T* b) {
  if (!a || !b) return a == b;
  if (IsSameObject(a, b)) return true;
  ComPtr<IClone> ca = ComPtr<IClone>::QueryFrom(a);
  ComPtr<IClone> cb = ComPtr<IClone>::QueryFrom(b);
  if (!ca || !cb) return false;
  VARIANT_BOOL eq = VARIANT_FALSE;
  return SUCCEEDED(ca->IsEqual(cb, &eq)) && eq;
}

// IClone::IsIdentical: whether other is the object self.
inline HRESULT OutIdentical(IUnknown* self, IClone* other, VARIANT_BOOL* identical) {
  return OutBool(IsSameObject(self, other), identical);
}

// IClone::Clone for classes that copy by Assign: hands out blank (a new object of the class)
// after it took source's content.
inline HRESULT OutAssignedCopy(ComPtr<IClone> blank, IClone* source, IClone** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!blank) return E_OUTOFMEMORY;
  HRESULT hr = blank->Assign(source);
  if (FAILED(hr)) return hr;
  *out = blank.Detach();
  return S_OK;
}

// IClone for a class that knows how to copy and compare itself. Self provides
//   HRESULT CopyFrom(const Self&)   the content Clone and Assign take over (deep where it holds
//                                   objects: CloneOf);
//   bool SameAs(const Self&) const  what IsEqual compares (EqualObjects for held objects).
// Assign and IsEqual accept only objects of the class Self.
template <class Self, class... Interfaces>
class Cloneable : public ComObject<Interfaces..., IClone> {
 public:
  HRESULT Clone(IClone** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto copy = MakeComObject<Self>();
    if (!copy) return E_OUTOFMEMORY;
    HRESULT hr = copy->CopyFrom(static_cast<Self&>(*this));
    if (FAILED(hr)) return hr;
    *out = static_cast<IClone*>(copy.Detach());
    return S_OK;
  }
  HRESULT Assign(IClone* source) override {
    if (!source) return E_POINTER;
    Self* src = dynamic_cast<Self*>(source);
    if (!src) return E_INVALIDARG;
    if (src == this) return S_OK;
    return static_cast<Self&>(*this).CopyFrom(*src);
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    const Self* o = dynamic_cast<const Self*>(other);
    return OutBool(o && static_cast<const Self&>(*this).SameAs(*o), equal);
  }
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    return OutIdentical(this->Canonical(), other, identical);
  }
};
