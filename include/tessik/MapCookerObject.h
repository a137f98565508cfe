#pragma once
// The COM identity of a host's cooker: QueryInterface over the cooker's seven interfaces and
// IUnknown, and an atomic reference count. The host's class derives from BasicMapCooker and is
// wrapped, not changed:
//
//   class MyCooker : public BasicMapCooker { ... the host's operations ... };
//   ComPtr<MapCookerObject<MyCooker>> cooker = MakeMapCooker<MyCooker>();
//   ComPtr<IMapCooker2> i = cooker;
//
// A copy (MapCookerObject's copy constructor, or one made from a plain Cooker) is a new object
// with its own count; assignment copies the cooker and keeps the target's count.
#include <atomic>
#include <new>
#include <utility>

#include "platform/com/ComObject.h"
#include "tessik/BasicMapCooker.h"

template <class Cooker>
class MapCookerObject final : public RefCounted<Cooker> {
 public:
  template <class... Args>
  explicit MapCookerObject(Args&&... args) : RefCounted<Cooker>(std::forward<Args>(args)...) {}
  MapCookerObject(const MapCookerObject& other) : RefCounted<Cooker>(other) {}
  MapCookerObject& operator=(const MapCookerObject& other) {
    RefCounted<Cooker>::operator=(other);
    return *this;
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    IUnknown* p = nullptr;
    if (riid == IUnknown::iid || riid == ITileReader::iid) {
      p = static_cast<ITileReader*>(this);
    } else if (riid == IMapCooker::iid || riid == IMapCooker2::iid) {
      p = static_cast<IMapCooker2*>(this);
    } else if (riid == IMapCooker3::iid) {
      p = static_cast<IMapCooker3*>(this);
    } else if (riid == IMapCooker4::iid) {
      p = static_cast<IMapCooker4*>(this);
    } else if (riid == IMapCookerImpl::iid) {
      p = static_cast<IMapCookerImpl*>(this);
    } else if (riid == ITileAttributeInfo::iid) {
      p = static_cast<ITileAttributeInfo*>(this);
    }
    if (!p) return E_NOINTERFACE;
    this->AddRef();
    *out = p;
    return S_OK;
  }
};

// A new cooker with its first reference; null when memory runs out.
template <class Cooker, class... Args>
ComPtr<MapCookerObject<Cooker>> MakeMapCooker(Args&&... args) {
  try {
    return ComPtr<MapCookerObject<Cooker>>(new MapCookerObject<Cooker>(std::forward<Args>(args)...));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
