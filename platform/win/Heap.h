#pragma once
// The process heap of the original platform, over malloc/free. Blocks from HeapAlloc go back
// through HeapFree on the same heap handle; there is one heap, the process heap.
#include <cstddef>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

PLATFORM_API HANDLE GetProcessHeap();
// Null when the heap handle is null, the size cannot be had, or an injected failure is due.
PLATFORM_API void* HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
// TRUE also for a null block; FALSE for a null heap handle.
PLATFORM_API BOOL HeapFree(HANDLE heap, DWORD flags, void* block);

namespace heaptest {
// Test hook for allocation failures, per thread: after `successes` more HeapAlloc calls on this
// thread succeed, every later call fails until the hook is cleared (negative = off).
PLATFORM_API void SetAllocFailure(int successes);

class ScopedAllocFailure {
 public:
  explicit ScopedAllocFailure(int successes = 0) { SetAllocFailure(successes); }
  ~ScopedAllocFailure() { SetAllocFailure(-1); }
  ScopedAllocFailure(const ScopedAllocFailure&) = delete;
  ScopedAllocFailure& operator=(const ScopedAllocFailure&) = delete;
};
}  // namespace heaptest
