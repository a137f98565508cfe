/*
 * Builds, copies, reads and frees one-dimensional arrays whose element type sits in a hidden
 * record just before the SAFEARRAY the caller holds. Both allocating creators fill such a record,
 * so a SAFEARRAY made any other way must not reach the calls that step back to it. Elements pass
 * through CopyElement, which makes an owned copy, and FreeElement, which gives one up; arrays over
 * another object's memory skip the freeing. cLocks counts lock and access calls alike, and
 * SafeArrayDestroy refuses until it is back at zero.
 */
#include "platform/ole/SafeArray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/ole/Variant.h"

namespace {
// The element type rides in front of the array record, as on the original platform.
struct Block {
  VARTYPE vt;
  IUnknown* owner;  // of the data of an FADF_STATIC array
  SAFEARRAY sa;
};

// Steps back from the caller's pointer by the offset of sa, which is valid only for a record that
// sits inside a Block.
Block* BlockOf(SAFEARRAY* sa) { return reinterpret_cast<Block*>(reinterpret_cast<char*>(sa) - offsetof(Block, sa)); }

// Bytes one element takes in pvData; 0 marks an unsupported type, on which both creators return
// null.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1:
    case VT_I1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return 4;
    case VT_R8:
    case VT_I8:
    case VT_UI8:
    case VT_DATE:
    case VT_CY:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

bool Offset(SAFEARRAY* sa, const LONG* indices, size_t* offset) {
  if (!sa || !indices) return false;
  // Widened before subtracting, so a far lower bound cannot overflow LONG. With lower bound 1 and
  // three 4-byte elements, index 3 gives i = 2 and offset 8, while index 4 gives 3 and is refused.
  int64_t i = int64_t{indices[0]} - sa->rgsabound[0].lLbound;
  if (i < 0 || i >= int64_t{sa->rgsabound[0].cElements}) return false;
  *offset = static_cast<size_t>(i) * sa->cbElements;
  return true;
}

void FreeElement(VARTYPE vt, void* p) {
  if (vt == VT_BSTR) {
    SysFreeString(*static_cast<BSTR*>(p));
    *static_cast<BSTR*>(p) = nullptr;
  } else if (vt == VT_VARIANT) {
    VariantClear(static_cast<VARIANT*>(p));
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (auto* u = *static_cast<IUnknown**>(p)) u->Release();
    *static_cast<IUnknown**>(p) = nullptr;
  }
}

// Copies `src` (an element slot or, for BSTR/IUnknown, the value itself) into the empty slot `dst`.
HRESULT CopyElement(VARTYPE vt, void* dst, const void* srcSlot, ULONG size) {
  if (vt == VT_BSTR) {
    BSTR b = *static_cast<const BSTR*>(srcSlot);
    BSTR c = nullptr;
    // The copy goes by byte length, so embedded zero characters and an odd byte count survive. A
    // null BSTR stays null and is no error.
    if (b && !(c = SysAllocStringByteLen(reinterpret_cast<const char*>(b), SysStringByteLen(b)))) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(dst) = c;
    return S_OK;
  }
  if (vt == VT_VARIANT) {
    // VariantCopy clears its destination, and the slot may hold leftover bytes, as fresh in
    // SafeArrayPutElement does, so it has to be made empty first.
    VariantInit(static_cast<VARIANT*>(dst));
    return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(srcSlot));
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IUnknown* u = *static_cast<IUnknown* const*>(srcSlot);
    if (u) u->AddRef();
    *static_cast<IUnknown**>(dst) = u;
    return S_OK;
  }
  std::memcpy(dst, srcSlot, size);
  return S_OK;
}
}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  if (dims != 1 || !bounds) return nullptr;
  ULONG size = ElementSize(vt);
  if (!size) return nullptr;
  // The product of two 32-bit numbers fits 64 bits, so the test below sees the true size:
  // 536870912 elements of 8 bytes make 4294967296, one above the limit.
  uint64_t bytes = uint64_t{bounds[0].cElements} * size;
  if (bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
  auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
  if (!block) return nullptr;
  // At least one byte, so that even an empty array hands out a data address.
  void* data = std::calloc(bytes ? static_cast<size_t>(bytes) : 1, 1);
  if (!data) {
    std::free(block);
    return nullptr;
  }
  block->vt = vt;
  SAFEARRAY* sa = &block->sa;
  sa->cDims = 1;
  sa->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) sa->fFeatures |= FADF_BSTR;
  if (vt == VT_VARIANT) sa->fFeatures |= FADF_VARIANT;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) sa->fFeatures |= FADF_UNKNOWN;
  sa->cbElements = size;
  sa->pvData = data;
  sa->rgsabound[0] = bounds[0];
  return sa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  SAFEARRAYBOUND b{elements, lowerBound};
  return SafeArrayCreate(vt, 1, &b);
}

SAFEARRAY* SafeArrayCreateByteVector(const void* data, ULONG size) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
  if (array && size) std::memcpy(array->pvData, data, size);
  return array;
}

SAFEARRAY* SafeArrayCreateVectorOnMemory(VARTYPE vt, LONG lowerBound, ULONG elements, void* data, IUnknown* owner) {
  const ULONG size = ElementSize(vt);
  // Element types that own something are refused, since destroying such an array frees no
  // elements. Null data is refused even for zero elements.
  if (!size || !data || vt == VT_BSTR || vt == VT_VARIANT || vt == VT_UNKNOWN || vt == VT_DISPATCH) return nullptr;
  if (uint64_t{elements} * size > std::numeric_limits<uint32_t>::max()) return nullptr;
  auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
  if (!block) return nullptr;
  block->vt = vt;
  block->owner = owner;
  // The reference is taken after the last early return, so a failed call leaves the owner's count
  // as it was.
  if (owner) owner->AddRef();
  SAFEARRAY* sa = &block->sa;
  sa->cDims = 1;
  sa->fFeatures = FADF_HAVEVARTYPE | FADF_STATIC | FADF_FIXEDSIZE;
  sa->cbElements = size;
  sa->pvData = data;
  sa->rgsabound[0] = SAFEARRAYBOUND{elements, lowerBound};
  return sa;
}

HRESULT SafeArrayDestroy(SAFEARRAY* sa) {
  if (!sa) return S_OK;
  if (sa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  Block* block = BlockOf(sa);
  if (sa->fFeatures & FADF_STATIC) {
    if (block->owner) block->owner->Release();
    std::free(block);
    return S_OK;
  }
  auto* p = static_cast<char*>(sa->pvData);
  // Only texts, VARIANTs and interfaces hold something of their own.
  if (sa->fFeatures & (FADF_BSTR | FADF_VARIANT | FADF_UNKNOWN)) {
    // The elements go before pvData, which holds the pointers to them. Slots never filled are
    // still zero from calloc and have nothing to free.
    for (ULONG i = 0; i < sa->rgsabound[0].cElements; ++i) FreeElement(block->vt, p + size_t{i} * sa->cbElements);
  }
  std::free(sa->pvData);
  std::free(block);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (!source) return S_OK;
  VARTYPE vt = BlockOf(source)->vt;
  // The copy is an ordinary, unlocked array with data of its own, even when the source lies over
  // an owner's memory.
  SAFEARRAY* c = SafeArrayCreate(vt, 1, source->rgsabound);
  if (!c) return E_OUTOFMEMORY;
  auto* from = static_cast<const char*>(source->pvData);
  auto* to = static_cast<char*>(c->pvData);
  for (ULONG i = 0; i < source->rgsabound[0].cElements; ++i) {
    size_t off = size_t{i} * source->cbElements;
    HRESULT hr = CopyElement(vt, to + off, from + off, source->cbElements);
    if (FAILED(hr)) {
      // Slots from the failed one on hold nothing, so destroying the partial copy frees just what
      // was copied.
      SafeArrayDestroy(c);
      return hr;
    }
  }
  *copy = c;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* sa) {
  if (!sa) return E_INVALIDARG;
  ++sa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* sa) {
  if (!sa) return E_INVALIDARG;
  // cLocks is unsigned; counting down from zero would wrap and leave the array locked.
  if (sa->cLocks == 0) return E_UNEXPECTED;
  --sa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* sa, void** data) {
  if (!sa || !data) return E_INVALIDARG;
  ++sa->cLocks;
  *data = sa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* sa) { return SafeArrayUnlock(sa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* sa, const LONG* indices, void** element) {
  if (!sa || !element) return E_INVALIDARG;
  size_t off;
  if (!Offset(sa, indices, &off)) return DISP_E_BADINDEX;
  *element = static_cast<char*>(sa->pvData) + off;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* sa, const LONG* indices, void* value) {
  if (!sa || !value) return E_INVALIDARG;
  size_t off;
  if (!Offset(sa, indices, &off)) return DISP_E_BADINDEX;
  // The old content of value is overwritten without being freed, so the caller passes an empty
  // slot and then owns what it gets.
  return CopyElement(BlockOf(sa)->vt, value, static_cast<char*>(sa->pvData) + off, sa->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* sa, const LONG* indices, void* value) {
  if (!sa) return E_INVALIDARG;
  size_t off;
  if (!Offset(sa, indices, &off)) return DISP_E_BADINDEX;
  VARTYPE vt = BlockOf(sa)->vt;
  char* slot = static_cast<char*>(sa->pvData) + off;
  // BSTR and interface elements take the value itself; the others its address.
  const void* src = value;
  if (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    // CopyElement expects the address of a slot, so the parameter itself serves as one. A null
    // value is valid here and empties the element.
    src = &value;
  } else if (!value) {
    return E_INVALIDARG;
  }
  alignas(VARIANT) char fresh[sizeof(VARIANT)];
  // The new value is copied before the old one is freed, so a failed copy leaves the slot as it
  // was and an element may be stored over itself.
  HRESULT hr = CopyElement(vt, fresh, src, sa->cbElements);
  if (FAILED(hr)) return hr;
  FreeElement(vt, slot);
  // Ownership moves with the bytes, so fresh is not freed afterwards.
  std::memcpy(slot, fresh, sa->cbElements);
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* sa, UINT dim, LONG* bound) {
  if (!sa || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = sa->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* sa, UINT dim, LONG* bound) {
  if (!sa || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(int64_t{sa->rgsabound[0].lLbound} + sa->rgsabound[0].cElements - 1);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* sa) { return sa ? sa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* sa) { return sa ? sa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* sa, VARTYPE* vt) {
  if (!sa || !vt) return E_INVALIDARG;
  *vt = BlockOf(sa)->vt;
  return S_OK;
}
