#pragma once
// The process-wide class registry: object-model classes are created by class id or by ProgID,
// as the original platform's class factories do. Classes register themselves at load time with
// the class id constant their header publishes, so the GUID is written once:
//
//   QZ_REGISTER_CLASS(Point, kPointClass, u"kovoGeometry.Point");
//   QZ_REGISTER_SINGLETON(SpatialReferenceEnvironment, kSpatialReferenceEnvironmentClass,
//                         u"kovoGeometry.SpatialReferenceEnvironment");
//
// The braced GUID text is still accepted in place of the constant (checked at compile time).
#include <functional>
#include <string>

#include "platform/com/ComObject.h"

// Creates a new object and hands out its canonical IUnknown with one reference.
using ClassFactory = std::function<HRESULT(IUnknown** out)>;

namespace com {
PLATFORM_API void RegisterClassFactory(const CLSID& clsid, const std::u16string& progId, ClassFactory factory,
                                       bool singleton);
PLATFORM_API bool IsClassRegistered(const CLSID& clsid);
PLATFORM_API HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* out);

// Test hook: every creation of clsid fails with hr until cleared (S_OK clears one class).
PLATFORM_API void SetCreationFailure(const CLSID& clsid, HRESULT hr);
PLATFORM_API void ClearCreationFailures();

template <class T>
HRESULT CreateCanonical(IUnknown** out) {
  T* obj = new (std::nothrow) T();
  if (!obj) return E_OUTOFMEMORY;
  IUnknown* unk = obj->Canonical();
  unk->AddRef();
  *out = unk;
  return S_OK;
}

// The class id a registration names: a CLSID constant, or its braced text.
// Text is parsed at compile time, so braced text that is no GUID fails to compile.
constexpr const CLSID& ClassIdOf(const CLSID& clsid) { return clsid; }
consteval CLSID ClassIdOf(const char* clsidText) { return MakeGuid(clsidText); }

struct ClassRegistrar {
  ClassRegistrar(const CLSID& clsid, const char16_t* progId, ClassFactory factory, bool singleton) {
    RegisterClassFactory(clsid, progId ? progId : u"", std::move(factory), singleton);
  }
};

// Scoped form of the failure hook for tests.
class ScopedCreationFailure {
 public:
  ScopedCreationFailure(const CLSID& clsid, HRESULT hr) : clsid_(clsid) { SetCreationFailure(clsid, hr); }
  ~ScopedCreationFailure() { SetCreationFailure(clsid_, S_OK); }
  ScopedCreationFailure(const ScopedCreationFailure&) = delete;
  ScopedCreationFailure& operator=(const ScopedCreationFailure&) = delete;

 private:
  CLSID clsid_;
};
}  // namespace com

// Context values of the original API; the library always passes 23.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 23;

// Creates an object of clsid and asks it for iid. Aggregation is not supported (outer must be null).
PLATFORM_API HRESULT QzCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
// The same, by ProgID (the server context's way of creating objects).
PLATFORM_API HRESULT QzCreateInstanceByProgID(const OLECHAR* progId, REFIID iid, void** out);

// The library's usual creation: IUnknown first, then the wanted interface; null on failure.
// Pass a ComPtr's address: `ComPtr<IPoint> p; CreateObject(kPointClass, &p);`.
template <class I>
HRESULT CreateObject(REFCLSID clsid, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IUnknown> unk;
  HRESULT hr = QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(unk.GetAddressOf()));
  if (FAILED(hr)) return hr;
  if (!unk) return E_FAIL;
  return unk->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out));
}

#define QZ_CONCAT_INNER(a, b) a##b
#define QZ_CONCAT(a, b) QZ_CONCAT_INNER(a, b)
#define QZ_REGISTER_FACTORY(Type, clsid, progId, singleton)                 \
  static const ::com::ClassRegistrar QZ_CONCAT(qz_registrar_, __LINE__)(     \
      ::com::ClassIdOf(clsid), progId, &::com::CreateCanonical<Type>, singleton)
#define QZ_REGISTER_CLASS(Type, clsid, progId) QZ_REGISTER_FACTORY(Type, clsid, progId, false)
#define QZ_REGISTER_SINGLETON(Type, clsid, progId) QZ_REGISTER_FACTORY(Type, clsid, progId, true)
