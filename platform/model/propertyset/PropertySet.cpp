/*
 * Keeps named VARIANT values in a vector, so a lookup is a linear scan and the index order is the
 * order of first setting. One mutex guards the vector: the interface methods that touch it take
 * the lock themselves, while Find expects its caller to hold it. Calls into other property sets,
 * as in the cycle check, Assign and IsEqual, are made without the lock, because the mutex is not
 * recursive and the other set has a lock of its own.
 */
#include "platform/model/propertyset/PropertySet.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace {

// Has no destructor: copying an Entry copies the VARIANT's bits, not its ownership. Whoever drops
// an entry must call VariantClear on the value exactly once.
struct Entry {
  std::u16string name;
  VARIANT value;
};

// A null BSTR reads as empty text. SysStringLen gives the stored length, so embedded null
// characters are kept.
std::u16string_view View(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }

// A copy whose object values are clones where the object can clone itself.
HRESULT DeepCopy(VARIANT* to, const VARIANT& from) {
  VariantInit(to);
  // A nested property set is cloned through its own Clone, so nesting is copied level by level.
  // When the object has no IClone or its Clone fails, the code falls through to VariantCopy and
  // both sets share the object.
  if (from.vt == VT_UNKNOWN && from.punkVal) {
    ComPtr<IClone> c = ComPtr<IClone>::QueryFrom(from.punkVal);
    ComPtr<IClone> copy;
    if (c && SUCCEEDED(c->Clone(&copy)) && copy) {
      to->vt = VT_UNKNOWN;
      // Detach passes the reference to the VARIANT, whose later VariantClear releases it.
      to->punkVal = ComPtr<IUnknown>::QueryFrom(copy.Get()).Detach();
      return S_OK;
    }
  }
  return VariantCopy(to, &from);
}

// Whether `target` is `from` or a set nested in it at any depth; walked without recursion, each
// set once. A set that held itself would be cloned and compared without end.
bool Reaches(IUnknown* from, IUnknown* target) {
  std::vector<ComPtr<IPropertySet>> todo;
  std::vector<IUnknown*> seen;
  if (auto first = ComPtr<IPropertySet>::QueryFrom(from)) todo.push_back(first);
  while (!todo.empty()) {
    ComPtr<IPropertySet> set = todo.back();
    todo.pop_back();
    if (IsSameObject(set.Get(), target)) return true;
    // COM promises one stable pointer per object only for IUnknown, so visited sets are recorded
    // by that and not by their IPropertySet pointer.
    const ComPtr<IUnknown> id = ComPtr<IUnknown>::QueryFrom(set.Get());
    if (std::find(seen.begin(), seen.end(), id.Get()) != seen.end()) continue;
    seen.push_back(id.Get());
    LONG n = 0;
    set->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      VARIANT v;
      VariantInit(&v);
      // The count was read earlier and the set may have shrunk since; an index now out of range
      // fails here and is skipped.
      if (SUCCEEDED(set->GetPropertyAt(i, nullptr, &v)) && (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) && v.punkVal)
        if (auto nested = ComPtr<IPropertySet>::QueryFrom(v.punkVal)) todo.push_back(nested);
      VariantClear(&v);
    }
  }
  return false;
}

// Copies of entries, cleared when they go.
struct Snapshot {
  // The destructor clears the values on each early return of IsEqual. Do not copy a Snapshot, as
  // both copies would clear the same values.
  std::vector<Entry> items;
  ~Snapshot() {
    for (Entry& e : items) VariantClear(&e.value);
  }
};

class PropertySet final : public ComObject<IPropertySet, IClone> {
 public:
  ~PropertySet() override { Clear(); }

  HRESULT get_Count(LONG* count) override {
    std::lock_guard<std::mutex> g(m_);
    return OutCount(items_, count);
  }
  HRESULT GetProperty(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    // Set before the lookup, so a missing property leaves VT_EMPTY and not the caller's old bits,
    // which are overwritten without being cleared.
    VariantInit(value);
    std::lock_guard<std::mutex> g(m_);
    Entry* e = Find(View(name));
    if (!e) return S_FALSE;
    return VariantCopy(value, &e->value);
  }
  HRESULT SetProperty(BSTR name, VARIANT value) override {
    if (SysStringLen(name) == 0) return E_INVALIDARG;
    // If A holds B and B holds C, setting A into C walks A, B, C, meets C itself and is refused.
    if ((value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal &&
        Reaches(value.punkVal, static_cast<IPropertySet*>(this)))
      return E_INVALIDARG;
    // The copy is made before anything stored is touched, so a failed copy leaves the old value in
    // place.
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> g(m_);
    // Replacing only the value keeps the entry's index and the spelling of its name.
    if (Entry* e = Find(View(name))) {
      VariantClear(&e->value);
      e->value = copy;
      return S_OK;
    }
    items_.push_back(Entry{std::u16string(View(name)), copy});
    return S_OK;
  }
  HRESULT RemoveProperty(BSTR name) override {
    std::lock_guard<std::mutex> g(m_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (EqualsNoCase(it->name, View(name))) {
        VariantClear(&it->value);
        // Later entries move down by one: after index 1 of 3 is removed, the former index 2
        // answers to 1.
        items_.erase(it);
        return S_OK;
      }
    }
    return S_FALSE;
  }
  HRESULT IsPropertyDefined(BSTR name, VARIANT_BOOL* defined) override {
    std::lock_guard<std::mutex> g(m_);
    return OutBool(Find(View(name)) != nullptr, defined);
  }
  HRESULT GetPropertyAt(LONG index, BSTR* name, VARIANT* value) override {
    if (name) *name = nullptr;
    if (value) VariantInit(value);
    std::lock_guard<std::mutex> g(m_);
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
    const Entry& e = items_[static_cast<size_t>(index)];
    if (value) {
      HRESULT hr = VariantCopy(value, &e.value);
      if (FAILED(hr)) return hr;
    }
    // The caller gets both outputs or neither: the value already copied is released when the name
    // cannot be allocated.
    if (name && FAILED(OutText(e.name, name))) {
      if (value) VariantClear(value);
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT Clone(IClone** out) override { return OutAssignedCopy(MakeComObject<PropertySet, IClone>(), this, out); }
  HRESULT Assign(IClone* source) override {
    if (!source) return E_POINTER;
    ComPtr<IPropertySet> src = ComPtr<IPropertySet>::QueryFrom(source);
    if (!src) return E_INVALIDARG;
    if (IsSameObject(src.Get(), static_cast<IPropertySet*>(this))) return S_OK;
    std::vector<Entry> items;
    LONG n = 0;
    HRESULT hr = src->get_Count(&n);
    // The source is locked per call, not for the whole loop. If it shrinks meanwhile,
    // GetPropertyAt fails and so does the whole Assign, with this set unchanged.
    for (LONG i = 0; SUCCEEDED(hr) && i < n; ++i) {
      BSTR name = nullptr;
      VARIANT v;
      hr = src->GetPropertyAt(i, &name, &v);
      if (FAILED(hr)) break;
      VARIANT deep;
      hr = DeepCopy(&deep, v);
      VariantClear(&v);
      if (SUCCEEDED(hr)) items.push_back(Entry{std::u16string(View(name)), deep});
      SysFreeString(name);
    }
    if (FAILED(hr)) {
      for (Entry& e : items) VariantClear(&e.value);
      return hr;
    }
    std::lock_guard<std::mutex> g(m_);
    // The old values are cleared before the swap because the vector frees its entries without
    // clearing them. The lock is needed only from here, since the new list is already complete.
    for (Entry& e : items_) VariantClear(&e.value);
    items_.swap(items);
    return S_OK;
  }
  // Same names (in any order) with values of the same type and content; objects compare by
  // IClone::IsEqual where they have it, else by identity.
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    ComPtr<IPropertySet> o = ComPtr<IPropertySet>::QueryFrom(other);
    if (!o) return S_OK;
    if (IsSameObject(o.Get(), static_cast<IPropertySet*>(this))) {
      *equal = VARIANT_TRUE;
      return S_OK;
    }
    // Compared on a copy, without holding this set's lock while the other set takes its own:
    // two sets compared with each other from two threads must not wait on each other.
    Snapshot mine;
    {
      std::lock_guard<std::mutex> g(m_);
      for (const Entry& e : items_) {
        Entry copy{e.name, {}};
        VariantInit(&copy.value);
        if (FAILED(VariantCopy(&copy.value, &e.value))) return E_OUTOFMEMORY;
        mine.items.push_back(copy);
      }
    }
    LONG n = 0;
    // Equal counts make a one-way check enough, because names are unique within a set: {a, b}
    // against {a, c} has equal counts but fails on b.
    if (FAILED(o->get_Count(&n)) || static_cast<size_t>(n) != mine.items.size()) return S_OK;
    for (const Entry& e : mine.items) {
      VARIANT v;
      BString name(e.name.c_str(), static_cast<UINT>(e.name.size()));
      // A missing name gives S_FALSE, which SUCCEEDED would accept, so the test is against S_OK.
      if (o->GetProperty(name, &v) != S_OK) return S_OK;
      bool same = SameValue(e.value, v);
      VariantClear(&v);
      if (!same) return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    return OutIdentical(Canonical(), other, identical);
  }

 private:
  static bool SameValue(const VARIANT& a, const VARIANT& b) {
    // No conversion between types: a VT_I2 of 5 differs from a VT_I4 of 5.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
      case VT_EMPTY:
      case VT_NULL: return true;
      // Any nonzero value counts as true, so 1 equals VARIANT_TRUE (-1).
      case VT_BOOL: return (a.boolVal != VARIANT_FALSE) == (b.boolVal != VARIANT_FALSE);
      case VT_I2: return a.iVal == b.iVal;
      case VT_I4: return a.lVal == b.lVal;
      case VT_UI4: return a.ulVal == b.ulVal;
      case VT_I8: return a.llVal == b.llVal;
      case VT_R4: return a.fltVal == b.fltVal;
      case VT_R8: return a.dblVal == b.dblVal;
      case VT_DATE: return a.date == b.date;
      case VT_BSTR: return View(a.bstrVal) == View(b.bstrVal);
      case VT_UNKNOWN: {
        if (IsSameObject(a.punkVal, b.punkVal)) return true;
        ComPtr<IClone> ca = ComPtr<IClone>::QueryFrom(a.punkVal), cb = ComPtr<IClone>::QueryFrom(b.punkVal);
        VARIANT_BOOL eq = VARIANT_FALSE;
        return ca && cb && SUCCEEDED(ca->IsEqual(cb.Get(), &eq)) && eq != VARIANT_FALSE;
      }
      case VT_ARRAY | VT_UI1: return SameBytes(a.parray, b.parray);
      default: return false;
    }
  }
  static bool SameBytes(SAFEARRAY* a, SAFEARRAY* b) {
    if (!a || !b) return a == b;
    LONG alo = 0, ahi = -1, blo = 0, bhi = -1;
    SafeArrayGetLBound(a, 1, &alo);
    SafeArrayGetUBound(a, 1, &ahi);
    SafeArrayGetLBound(b, 1, &blo);
    SafeArrayGetUBound(b, 1, &bhi);
    // Lengths are compared, not bounds: 0..3 and 1..4 both hold four bytes and can be equal. An
    // empty array has an upper bound one below its lower bound, giving length 0.
    if (ahi - alo != bhi - blo) return false;
    void* pa = nullptr;
    void* pb = nullptr;
    if (FAILED(SafeArrayAccessData(a, &pa))) return false;
    bool same = false;
    if (SUCCEEDED(SafeArrayAccessData(b, &pb))) {
      same = std::memcmp(pa, pb, static_cast<size_t>(ahi - alo + 1)) == 0;
      SafeArrayUnaccessData(b);
    }
    SafeArrayUnaccessData(a);
    return same;
  }
  // The pointer goes into items_, so it holds only under the lock and until an entry is added or
  // erased.
  Entry* Find(std::u16string_view name) {
    for (Entry& e : items_)
      if (EqualsNoCase(e.name, name)) return &e;
    return nullptr;
  }
  void Clear() {
    for (Entry& e : items_) VariantClear(&e.value);
    items_.clear();
  }

  std::mutex m_;
  std::vector<Entry> items_;
};

}  // namespace

QZ_REGISTER_CLASS(PropertySet, CLSID_PropertySet, u"kovoSystem.PropertySet");
