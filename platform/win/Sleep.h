#pragma once
// Sleep behind an injectable sleeper, so tests count the retry sleeps instead of waiting.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

PLATFORM_API void Sleep(DWORD milliseconds);

namespace platform {
using Sleeper = std::function<void(DWORD milliseconds)>;
// Replaces the process-wide sleeper; an empty function restores the real one. Returns the old one.
PLATFORM_API Sleeper SetSleeper(Sleeper sleeper);

// Records every Sleep while alive (and does not wait).
class PLATFORM_API ScopedSleepRecorder {
 public:
  ScopedSleepRecorder();
  ~ScopedSleepRecorder();
  ScopedSleepRecorder(const ScopedSleepRecorder&) = delete;
  ScopedSleepRecorder& operator=(const ScopedSleepRecorder&) = delete;
  std::vector<DWORD> Sleeps() const;
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<DWORD> sleeps_;
  Sleeper previous_;
};
}  // namespace platform
