#pragma once
// The server context: a scope in which a server process creates objects by ProgID. Here every
// context creates in-process objects through the class registry; the objects it made stay
// usable after the context is gone, as local objects do.
#include "platform/com/ClassRegistry.h"

QZ_INTERFACE(IServerContext, IUnknown, "{8602C7CF-01D8-477D-9165-B584479B88B4}")
  // Creates a new object of the class registered under progId and hands out its IUnknown.
  // E_POINTER for a null out-parameter, E_INVALIDARG for an empty ProgID, REGDB_E_CLASSNOTREG-style
  // failures of the registry pass through.
  virtual HRESULT CreateObject(BSTR progId, IUnknown** obj) = 0;
  // Number of objects created through this context so far.
  virtual HRESULT get_CreatedCount(LONG* count) = 0;
};

constexpr CLSID CLSID_ServerContext = MakeGuid("{3BD55E0F-C524-47BC-992C-774AB140F212}");
// ProgID: "kovoServer.ServerContext".
