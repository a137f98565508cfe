#pragma once
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

// Per-thread last error, as the original platform keeps it.
PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD code);
// The Windows error number that stands for an errno value (ENOENT -> 2, EACCES -> 5, ...).
PLATFORM_API DWORD Win32ErrorFromErrno(int err);
