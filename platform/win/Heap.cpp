#include "platform/win/Heap.h"

#include <cstdlib>

namespace {
// Any stable non-null address serves as the handle; only its identity matters.
char g_processHeap;
thread_local int t_successesBeforeFailure = -1;

bool FailureDue() {
  if (t_successesBeforeFailure < 0) return false;
  if (t_successesBeforeFailure == 0) return true;
  --t_successesBeforeFailure;
  return false;
}
}  // namespace

HANDLE GetProcessHeap() { return &g_processHeap; }

void* HeapAlloc(HANDLE heap, DWORD flags, size_t bytes) {
  if (!heap || FailureDue()) return nullptr;
  // A zero-byte request still yields a distinct block, as on the original heap.
  size_t n = bytes ? bytes : 1;
  return (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, n) : std::malloc(n);
}

BOOL HeapFree(HANDLE heap, DWORD, void* block) {
  if (!heap) return FALSE;
  std::free(block);
  return TRUE;
}

namespace heaptest {
void SetAllocFailure(int successes) { t_successesBeforeFailure = successes < 0 ? -1 : successes; }
}  // namespace heaptest
