#pragma once
// UIDs of the object model: a class or interface id (with a sub-type) held as an object, so that
// it can be handed through interfaces ("the layers that answer this interface", "the environment
// of this id").
//
//   ComPtr<IUID> uid = MakeUID(__uuidof(IFeatureSelection));
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ole/Variant.h"

QZ_INTERFACE(IUID, IUnknown, "{1714D59B-FB22-11D1-94A2-080009EEBECB}")
  // VT_BSTR with the braced id ("{...}", upper case); VT_EMPTY while none is set.
  virtual HRESULT get_Value(VARIANT* value) = 0;
  // VT_BSTR holding an id in either text form or a registered ProgID (which stands for its class
  // id); anything else is E_INVALIDARG and keeps the value.
  virtual HRESULT put_Value(VARIANT value) = 0;
  virtual HRESULT get_SubType(LONG* subType) = 0;
  virtual HRESULT put_SubType(LONG subType) = 0;
  // Same id and sub-type.
  virtual HRESULT Compare(IUID* other, VARIANT_BOOL* equal) = 0;
};

// The same UID as a GUID.
QZ_INTERFACE(IUIDGuid, IUnknown, "{3B916CDD-E139-11D2-9F38-00C04F6BC61A}")
  virtual HRESULT SetGuid(REFGUID id, LONG subType) = 0;
  // E_FAIL (outputs untouched) while none is set.
  virtual HRESULT GetGuid(GUID* id, LONG* subType) = 0;
};

constexpr CLSID kUIDClass = MakeGuid("{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}");  // "kovoSystem.UID"

// A new UID of the id (null when the class cannot be created).
PLATFORM_API ComPtr<IUID> MakeUID(REFGUID id, LONG subType = 0);
// The id a UID holds; false for null or a UID without one.
PLATFORM_API bool GuidOfUID(IUID* uid, GUID* id);
