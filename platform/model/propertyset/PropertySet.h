#pragma once
// Property sets of the object model: named VARIANT values in the order they were first set.
// Names match without regard to case and keep the spelling of the first SetProperty. Values are
// copied in (VariantCopy) and out; an object value is held by reference. The set also answers
// IClone (Clone and Assign copy every value; object values that answer IClone are cloned, others
// shared).
#include "platform/com/ClassRegistry.h"
#include "platform/ole/Variant.h"

QZ_INTERFACE(IPropertySet, IUnknown, "{F0BA6ABC-8E9F-11D0-B4AB-0000F8037368}")
  virtual HRESULT get_Count(LONG* count) = 0;
  // A copy of the value; S_FALSE and VT_EMPTY when the set has no such property.
  virtual HRESULT GetProperty(BSTR name, VARIANT* value) = 0;
  // Adds the property or replaces its value; an empty name is E_INVALIDARG, and so is a property
  // set that is this one or holds it at any depth.
  virtual HRESULT SetProperty(BSTR name, VARIANT value) = 0;
  // S_FALSE when there was none.
  virtual HRESULT RemoveProperty(BSTR name) = 0;
  virtual HRESULT IsPropertyDefined(BSTR name, VARIANT_BOOL* defined) = 0;
  // The property at index 0 .. count - 1 (E_INVALIDARG otherwise); either output may be null.
  virtual HRESULT GetPropertyAt(LONG index, BSTR* name, VARIANT* value) = 0;
};

constexpr CLSID CLSID_PropertySet = MakeGuid("{588E5A11-D09B-11D1-AA7C-00C04FA33A15}");
// ProgID "kovoSystem.PropertySet".
