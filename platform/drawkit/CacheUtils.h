#pragma once
// DrawKit's start and stop of its cache utilities. Every cooker starts them when it is made and
// stops them when it goes; the count of starts tells whether any user is left.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

namespace WGX {

// One more user: S_OK.
PLATFORM_API HRESULT InitCacheUtils();
// One user fewer: S_OK; S_FALSE when none was left (the count never goes below 0).
PLATFORM_API HRESULT FinalizeCacheUtils();
// Starts not yet matched by a stop.
PLATFORM_API LONG CacheUtilsUsers();

}  // namespace WGX
