#pragma once
// Number text that no process locale may change: the "C" locale for one thread at a time.
#include <locale.h>

#include "platform/Export.h"

namespace platform {

// The "C" locale, made once for the process.
PLATFORM_API locale_t CLocale();

// The calling thread formats and parses numbers in the "C" locale while this lives (uselocale),
// whatever setlocale the host called.
class ScopedCLocale {
 public:
  ScopedCLocale() : previous_(uselocale(CLocale())) {}
  ~ScopedCLocale() { uselocale(previous_); }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace platform
