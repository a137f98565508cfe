#pragma once
// Ending the process.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

// Ends the process with the exit code, as the original does: exit handlers and the destructors of
// static objects run, output buffers are flushed, other threads stop with the process. Never
// returns.
[[noreturn]] PLATFORM_API void ExitProcess(UINT exitCode);
