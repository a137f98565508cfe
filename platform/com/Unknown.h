#pragma once
// IUnknown and the way interfaces of the object model are declared.
//
//   QZ_INTERFACE(IPoint, IGeometry, "{...}") {
//     virtual HRESULT get_X(double* x) = 0;
//     ...
//   };
//
// Each interface names its base, so QueryInterface on an object that implements a derived
// interface also answers for every base it extends.
#include "platform/com/Guid.h"
#include "platform/win/WinError.h"

struct IUnknown {
  static constexpr GUID iid = MakeGuid("{00000000-0000-0000-C000-000000000046}");
  using BaseInterface = void;
  virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

#define QZ_INTERFACE(Name, Base, guidText)          \
  struct Name : public Base {                       \
    static constexpr GUID iid = MakeGuid(guidText); \
    using BaseInterface = Base;
// The macro leaves the struct open for its members; close it with "};".

template <class T>
constexpr const GUID& uuidof() {
  return T::iid;
}
#define __uuidof(T) (::uuidof<T>())
#define IID_PPV_ARGS_OF(T, pp) __uuidof(T), reinterpret_cast<void**>(pp)

inline constexpr const GUID& IID_IUnknown = IUnknown::iid;
