#pragma once
// Arrays of the object model: growable lists of 32-bit integers, doubles or objects, addressed
// by index 0 .. count - 1. An index outside that range is E_INVALIDARG (Insert also takes count,
// which appends). Object arrays hold a reference to each element (null elements included).
//
//   ComPtr<ILongArray> levels;  CreateObject(kLongArrayClass, &levels);  levels->Add(3);
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

QZ_INTERFACE(ILongArray, IUnknown, "{5E1A3C9B-7D24-4F61-9B80-2C4E6A1D3F57}")
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, LONG* value) = 0;
  virtual HRESULT put_Element(LONG index, LONG value) = 0;
  virtual HRESULT Add(LONG value) = 0;
  virtual HRESULT Insert(LONG index, LONG value) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;
};

QZ_INTERFACE(IDoubleArray, IUnknown, "{A7C2E0D4-3B19-4E8A-8F65-91D0B7C3E2A6}")
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, double* value) = 0;
  virtual HRESULT put_Element(LONG index, double value) = 0;
  virtual HRESULT Add(double value) = 0;
  virtual HRESULT Insert(LONG index, double value) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;
};

QZ_INTERFACE(IArray, IUnknown, "{AAFB54D9-AAF8-11D2-87F3-0000F8751720}")
  virtual HRESULT get_Count(LONG* count) = 0;
  // The element with a new reference (null for a null element).
  virtual HRESULT get_Element(LONG index, IUnknown** element) = 0;
  virtual HRESULT Add(IUnknown* element) = 0;
  virtual HRESULT Insert(LONG index, IUnknown* element) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;
};

constexpr CLSID kLongArrayClass = MakeGuid("{0C3E5A71-9B2D-4D8F-A6E4-73B1C9D05F28}");    // "kovoSystem.LongArray"
constexpr CLSID kDoubleArrayClass = MakeGuid("{E4B7196A-52C8-4A3D-9E0F-6D28A1B47C95}");  // "kovoSystem.DoubleArray"
constexpr CLSID kArrayClass = MakeGuid("{8F2B6061-AB00-11D2-87F4-0000F8751720}");        // "kovoSystem.Array"
