#pragma once
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

// Per-thread last error, as the original platform keeps it.
PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD code);
// The Windows error number that stands for an errno value (ENOENT -> 2, EACCES -> 5, EWOULDBLOCK
// -> 32, ENOSPC -> 39, EEXIST -> 183, EILSEQ -> 123, ...). Paths need more: ENOENT is 3 when the
// folder is missing, which the file calls tell apart.
PLATFORM_API DWORD Win32ErrorFromErrno(int err);
// The last error as an HRESULT (HRESULT_FROM_WIN32), E_FAIL when a failed call left none.
PLATFORM_API HRESULT LastErrorResult();
