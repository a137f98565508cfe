#pragma once
// The calling process, as the original platform names it.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

// The process id. It tells apart the processes of one host, not those of several containers
// (each container's first process is 1): a name that several may share takes a random part.
PLATFORM_API DWORD GetCurrentProcessId();
// The calling thread's id, unique among the live threads of the host (the kernel's thread id).
PLATFORM_API DWORD GetCurrentThreadId();

// Ends the process with the exit code, as the original does: exit handlers and the destructors of
// static objects run, output buffers are flushed, other threads stop with the process. Never
// returns.
[[noreturn]] PLATFORM_API void ExitProcess(UINT exitCode);
