#pragma once
// Re-entrant critical sections: the thread that holds one may enter it again; it is free once
// every Enter has its Leave.
#include <mutex>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

class QzCriticalSection {
 public:
  QzCriticalSection() = default;
  QzCriticalSection(const QzCriticalSection&) = delete;
  QzCriticalSection& operator=(const QzCriticalSection&) = delete;
  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }
  // For std::lock_guard and friends.
  void lock() { Enter(); }
  bool try_lock() { return TryEnter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};
using CriticalSection = QzCriticalSection;

// Holds a critical section for its scope.
class QzAutoLock {
 public:
  explicit QzAutoLock(QzCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~QzAutoLock() { cs_.Leave(); }
  QzAutoLock(const QzAutoLock&) = delete;
  QzAutoLock& operator=(const QzAutoLock&) = delete;

 private:
  QzCriticalSection& cs_;
};
using ScopedCriticalSection = QzAutoLock;

// The Win32 form. Initialize before use, Delete after the last Leave.
struct CRITICAL_SECTION {
  std::recursive_mutex* mutex = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

PLATFORM_API void InitializeCriticalSection(CRITICAL_SECTION* cs);
PLATFORM_API void EnterCriticalSection(CRITICAL_SECTION* cs);
PLATFORM_API BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
PLATFORM_API void LeaveCriticalSection(CRITICAL_SECTION* cs);
PLATFORM_API void DeleteCriticalSection(CRITICAL_SECTION* cs);
