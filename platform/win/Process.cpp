#include "platform/win/Process.h"

#include <unistd.h>

#include <cstdlib>

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

void ExitProcess(UINT exitCode) { std::exit(static_cast<int>(exitCode)); }
