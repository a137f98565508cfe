#pragma once
// The environment manager: the process-wide object that hands out environments (extensions) by
// UID. The one environment it knows is the server environment, and only while the host has
// declared the process a server (platform/basekit/ServerProcess.h); a plain process gets none.
//
//   ComPtr<IEnvironmentManager> m;  CreateObject(kEnvironmentManagerClass, &m);
//   ComPtr<IUnknown> env;           m->GetEnvironment(MakeUID(kServerEnvironmentUID), &env);
//   ComPtr<IServerEnvironment> server = ComPtr<IServerEnvironment>::QueryFrom(env);  // null outside a server
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/basekit/String.h"
#include "platform/model/array/UID.h"

struct IServerLog;

QZ_INTERFACE(IEnvironmentManager, IUnknown, "{3551EB0B-AE83-40A3-A048-02AB9FFBEE0D}")
  // The environment the UID names, with a reference; S_FALSE and null when there is none (an
  // unknown UID, or the server environment outside a server process).
  virtual HRESULT GetEnvironment(IUID* uid, IUnknown** environment) = 0;
};

// The server environment extension; its UID value is its interface id.
QZ_INTERFACE(IServerEnvironment, IUnknown, "{32D4C328-E473-4615-922C-63C108F55E60}")
  // The server's log.
  virtual HRESULT get_Log(IServerLog** log) = 0;
  // The scratch folder of the server's jobs as configured (possibly relative); empty when none is.
  virtual HRESULT get_ScratchDirectory(BSTR* text) = 0;
  // A server path as a folder path: an absolute one as it is, a relative one below the server's
  // root folder (the current folder when none is declared). An empty text is E_INVALIDARG.
  virtual HRESULT ResolvePath(const OLECHAR* text, BSTR* path) = 0;
};

QZ_INTERFACE(IServerLog, IUnknown, "{5D889D43-E782-4815-A5AF-F089C876AB7C}")
  // One message of the server's log: type is the level (1 failure, 2 warning, 100 trace), the
  // source is the declared service name. It goes to BaseKit's server log sink (ServerLogger).
  virtual HRESULT AddMessage(LONG type, LONG code, const OLECHAR* message) = 0;
};

// The metering setting of the hosting server, answered by a server environment whose server
// meters its services. The environment of a declared server process here does not.
QZ_INTERFACE(IServerMeteringSettings, IUnknown, "{6C1F4E0B-93A2-4D57-8E31-2B7A0C5D9F14}")
  virtual HRESULT get_MeteringEnabled(VARIANT_BOOL* enabled) = 0;
};

constexpr CLSID kEnvironmentManagerClass = MakeGuid("{8A626D49-5F5E-47D9-9463-0B802E9C4167}");  // "kovoSystem.EnvironmentManager" (singleton)
constexpr GUID kServerEnvironmentUID = IServerEnvironment::iid;

namespace ServerEnvHelpers {
// The hosting server's environment, from the environment manager; S_FALSE and null outside a
// server process (or when the manager cannot be made).
PLATFORM_API HRESULT GetServerEnvironment(IServerEnvironment** environment);
// The server's scratch folder as a folder path (a relative setting resolved below the server's
// root folder); empty outside a server or when the server names none.
PLATFORM_API String GetServerScratchFolder();
}  // namespace ServerEnvHelpers
