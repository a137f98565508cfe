#pragma once
// The calling process, as the original platform names it.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

// The process id. It tells apart the processes of one host, not those of several containers
// (each container's first process is 1): a name that several may share takes a random part.
PLATFORM_API DWORD GetCurrentProcessId();
