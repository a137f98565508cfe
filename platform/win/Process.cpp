#include "platform/win/Process.h"

#include <unistd.h>

#include <cstdlib>

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetCurrentThreadId() {
  // gettid is a system call; the id never changes for a thread, so it is asked once.
  thread_local const DWORD id = static_cast<DWORD>(::gettid());
  return id;
}

void ExitProcess(UINT exitCode) { std::exit(static_cast<int>(exitCode)); }
