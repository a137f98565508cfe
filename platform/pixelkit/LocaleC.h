#pragma once
// A "C" locale handle for number text that no process locale may change (strtod_l and the like).
// Copies share the one handle; the last of them releases it.
#include <locale.h>

#include "platform/Export.h"

class PLATFORM_API LocaleC {
 public:
  LocaleC();
  virtual ~LocaleC();
  LocaleC(const LocaleC& other);
  LocaleC& operator=(const LocaleC& other);

  // Null when the locale could not be made.
  locale_t Get() const;

 private:
  struct Shared;
  Shared* handle_;
};
