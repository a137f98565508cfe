#pragma once
// BaseKit's VARIANT holder: owns what it holds (VariantClear on destruction), deep copies,
// moves leave the source VT_EMPTY.
#include <utility>

#include "platform/basekit/String.h"
#include "platform/ole/Variant.h"

class PLATFORM_API Variant : public tagVARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const VARIANT& v) {
    VariantInit(this);
    VariantCopy(this, &v);
  }
  Variant(const Variant& v) : Variant(static_cast<const VARIANT&>(v)) {}
  Variant(Variant&& v) noexcept {
    *static_cast<VARIANT*>(this) = v;
    VariantInit(&v);
  }
  Variant(bool b) : Variant() { Set(VT_BOOL).boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
  Variant(SHORT v) : Variant() { Set(VT_I2).iVal = v; }
  Variant(LONG v) : Variant() { Set(VT_I4).lVal = v; }
  Variant(ULONG v) : Variant() { Set(VT_UI4).ulVal = v; }
  Variant(LONGLONG v) : Variant() { Set(VT_I8).llVal = v; }
  Variant(float v) : Variant() { Set(VT_R4).fltVal = v; }
  Variant(double v) : Variant() { Set(VT_R8).dblVal = v; }
  // A new BSTR copy of the text (null text: an empty BSTR).
  Variant(const OLECHAR* text) : Variant() {
    Set(VT_BSTR).bstrVal = SysAllocString(text ? text : u"");
    if (!bstrVal) vt = VT_EMPTY;
  }
  Variant(const String& text) : Variant() {
    Set(VT_BSTR).bstrVal = text.AllocSysString();
    if (!bstrVal) vt = VT_EMPTY;
  }
  // Holds a new reference (null stays a VT_UNKNOWN holding null).
  Variant(IUnknown* unk) : Variant() {
    Set(VT_UNKNOWN).punkVal = unk;
    if (unk) unk->AddRef();
  }
  ~Variant() { VariantClear(this); }

  static Variant FromDate(DATE date) {
    Variant v;
    v.Set(VT_DATE).date = date;
    return v;
  }
  static Variant Null() {
    Variant v;
    v.vt = VT_NULL;
    return v;
  }
  // Takes over an array (VT_ARRAY | its element type); the Variant destroys it.
  static Variant FromSafeArray(SAFEARRAY* array) {
    Variant v;
    VARTYPE et = VT_EMPTY;
    if (array && SUCCEEDED(SafeArrayGetVartype(array, &et))) {
      v.vt = static_cast<VARTYPE>(VT_ARRAY | et);
      v.parray = array;
    }
    return v;
  }

  Variant& operator=(const Variant& o) {
    if (this != &o) VariantCopy(this, &o);
    return *this;
  }
  Variant& operator=(const VARIANT& o) {
    if (this != &o) VariantCopy(this, &o);
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      VariantClear(this);
      *static_cast<VARIANT*>(this) = o;
      VariantInit(&o);
    }
    return *this;
  }

  VARTYPE Type() const { return vt; }
  bool IsEmpty() const { return vt == VT_EMPTY; }
  void Clear() { VariantClear(this); }
  HRESULT ChangeType(VARTYPE type, USHORT flags = 0) { return VariantChangeType(this, this, flags, type); }
  // Hands the content to the caller, who must clear it; this holder becomes VT_EMPTY.
  VARIANT Detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }
  // Takes over the content of `v`, which becomes VT_EMPTY.
  void Attach(VARIANT* v) {
    VariantClear(this);
    *static_cast<VARIANT*>(this) = *v;
    VariantInit(v);
  }
  // Replaces the content by a copy of src; on failure the content stays.
  HRESULT CopyFrom(const VARIANT* src) {
    if (!src) return E_POINTER;
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, src);
    if (FAILED(hr)) return hr;
    Attach(&copy);
    return S_OK;
  }
  HRESULT CopyTo(VARIANT* dest) const {
    if (!dest) return E_POINTER;
    VariantInit(dest);
    return VariantCopy(dest, this);
  }

 private:
  Variant& Set(VARTYPE t) {
    vt = t;
    return *this;
  }
};
