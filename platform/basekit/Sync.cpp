/*
 * Forwards the Win32-style critical section calls to a heap-allocated recursive mutex that exists
 * only between Initialize and Delete.
 */
#include "platform/basekit/Sync.h"

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  if (cs) cs->mutex = new std::recursive_mutex;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex->lock(); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex->try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex->unlock(); }

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs) return;
  delete cs->mutex;
  // A repeated Delete then deletes null, which does nothing.
  cs->mutex = nullptr;
}
