#pragma once
// One-dimensional SAFEARRAYs of VT_UI1, VT_BSTR and VT_VARIANT (and the other fixed-size VARIANT
// scalar types), with the original record layout. Element copies in and out of
// SafeArrayGetElement/PutElement are deep (BSTR copies, VariantCopy); SafeArrayDestroy frees them.
// An array can also lie over memory that another object owns (FADF_STATIC): it keeps a reference
// to that object, and destroying it frees no element and no data.
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

using VARTYPE = uint16_t;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

constexpr USHORT FADF_STATIC = 0x0002;
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_VARIANT = 0x0800;

constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);

// Null for an unsupported type, more than one dimension, or a size that does not fit.
PLATFORM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// An array of `elements` scalars (not BSTR, VARIANT or interface elements) over `data`, which is
// neither copied nor freed; `owner` (may be null) is held until the array is destroyed, so the
// memory it owns outlives the array. Writes through the array change that memory.
PLATFORM_API SAFEARRAY* SafeArrayCreateVectorOnMemory(VARTYPE vt, LONG lowerBound, ULONG elements, void* data,
                                                      IUnknown* owner);
// DISP_E_ARRAYISLOCKED while data is accessed; S_OK for null.
// A new VT_UI1 vector (lower bound 0) holding a copy of `size` bytes; null when out of memory.
PLATFORM_API SAFEARRAY* SafeArrayCreateByteVector(const void* data, ULONG size);
PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);
PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
// E_UNEXPECTED when the array is not accessed.
PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayLock(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
// DISP_E_BADINDEX outside the bounds. GetElement copies out (a new BSTR, a VariantCopy); PutElement
// copies in and frees what the slot held. For VT_BSTR `value` is the BSTR itself (not its address).
PLATFORM_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
PLATFORM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, void* value);
// Address of an element without a copy; the array must be locked.
PLATFORM_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indices, void** element);
PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
PLATFORM_API UINT SafeArrayGetDim(SAFEARRAY* array);
PLATFORM_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
PLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
