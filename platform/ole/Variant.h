#pragma once
// VARIANT with the original layout and the calls of OLE Automation that handle it.
//
// Held types: VT_EMPTY, VT_NULL, VT_BOOL, VT_UI1, VT_I2, VT_I4, VT_UI4, VT_I8, VT_R4, VT_R8,
// VT_DATE, VT_BSTR, VT_UNKNOWN, VT_DISPATCH (an IUnknown here) and VT_ARRAY of VT_BSTR, VT_VARIANT
// or a numeric type (VT_UI1, VT_I1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8, ...). VariantChangeType converts between the scalars and text in the invariant form:
// integers in decimal, doubles with 15 and floats with 7 significant digits ("0.1", "1E+20"),
// booleans "-1"/"0" (with VARIANT_ALPHABOOL "True"/"False"; text "true"/"false" in any case or a
// number reads back), dates as "1899-12-30" or "1899-12-30 12:00:00" (also read with a "T").
// Numbers to integers round half to even; out of range is DISP_E_OVERFLOW, text that does not
// parse DISP_E_TYPEMISMATCH, an unsupported type DISP_E_BADVARTYPE.
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/ole/OleAuto.h"
#include "platform/ole/SafeArray.h"
#include "platform/win/Locale.h"

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0fff,
};

using FLOAT = float;
using DOUBLE = double;

struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    void* byref;
  };
};
using VARIANT = tagVARIANT;
using VARIANTARG = tagVARIANT;
static_assert(sizeof(VARIANT) == 16, "VARIANT keeps the original 16 bytes");

#define V_VT(v) ((v)->vt)
#define V_BOOL(v) ((v)->boolVal)
#define V_UI1(v) ((v)->bVal)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_UI4(v) ((v)->ulVal)
#define V_I8(v) ((v)->llVal)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)
#define V_DATE(v) ((v)->date)
#define V_BSTR(v) ((v)->bstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_ARRAY(v) ((v)->parray)

constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;

PLATFORM_API void VariantInit(VARIANT* v);
// Frees what the VARIANT holds (SysFreeString, Release, SafeArrayDestroy) and leaves VT_EMPTY.
PLATFORM_API HRESULT VariantClear(VARIANT* v);
// Deep copy: a new BSTR, an AddRef, a copied array. The target is cleared first.
PLATFORM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// dest may be src. On failure dest is left as it was.
PLATFORM_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
// The locale is not used: texts are always in the invariant form.
PLATFORM_API HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID locale, USHORT flags, VARTYPE vt);
