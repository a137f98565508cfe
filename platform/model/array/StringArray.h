#pragma once
// The object model's array of texts.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ole/OleAuto.h"

QZ_INTERFACE(IStringArray, IUnknown, "{2E7C9B14-6A53-4D8E-B1F0-8C4D27A95E36}")
  virtual HRESULT get_Count(LONG* count) = 0;
  // E_INVALIDARG outside 0 .. count - 1.
  virtual HRESULT get_Element(LONG index, BSTR* element) = 0;
  virtual HRESULT Add(BSTR element) = 0;
  virtual HRESULT RemoveAll() = 0;
};
constexpr CLSID CLSID_StrArray = MakeGuid("{7B1F4D2C-93E5-4A08-8C6D-5F2B1E9A3D47}");
// ProgID "kovoSystem.StrArray".
