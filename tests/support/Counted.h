#pragma once
// An object that only counts its references, and a way to read any object's count, so tests see
// which copies, moves and clears add or give back a reference.
#include "platform/com/ComObject.h"

namespace tessiktest {

QZ_INTERFACE(ICounted, IUnknown, "{7B1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E51}")
};

class Counted final : public ComObject<ICounted> {};

inline ComPtr<ICounted> NewCounted() { return MakeComObject<Counted, ICounted>(); }

// The object's references right now.
inline ULONG Refs(IUnknown* u) {
  u->AddRef();
  return u->Release();
}

}  // namespace tessiktest
