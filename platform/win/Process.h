#pragma once
// The calling process, as the original platform names it.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

// The process id. In a container the first process is 1 in every container, so this tells
// processes of one host apart only; names that many hosts share take a random part instead.
PLATFORM_API DWORD GetCurrentProcessId();
