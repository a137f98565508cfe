#pragma once
// The process's table of HANDLEs. A HANDLE is a slot number with a generation count, not a raw
// descriptor: a closed handle never names another object, even after its slot is reused, so a
// second CloseHandle is harmless and cannot close another thread's file. Lookups take no lock, so
// threads reading through their handles at once do not wait on each other.
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

namespace platform {

// Whatever a handle stands for; destroyed when the handle is closed and no call uses it any more.
struct HandleObject {
  virtual ~HandleObject() = default;
};

// A new handle for the object (never null); INVALID_HANDLE_VALUE when 2^26 handles are open.
PLATFORM_API HANDLE NewHandle(std::shared_ptr<HandleObject> object);
// The object of a live handle, or null.
PLATFORM_API std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);
// Takes the object out of the table; null for a dead or unknown handle.
PLATFORM_API std::shared_ptr<HandleObject> ReleaseHandle(HANDLE handle);

// The object of a live handle of kind T (a final class), or null; every read and write looks its
// handle up, so the kind is compared, not searched for.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  static_assert(std::is_final_v<T>);
  std::shared_ptr<HandleObject> object = LookupHandle(handle);
  if (!object || typeid(*object) != typeid(T)) return nullptr;
  return std::static_pointer_cast<T>(std::move(object));
}

}  // namespace platform
