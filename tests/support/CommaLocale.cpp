/*
 * Compiles the locale, lets the C library find it and switches to it, in that order. The first
 * step that fails leaves its reason in error_.
 */
#include "support/CommaLocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace tessiktest {

CommaLocale::CommaLocale(int category) : category_(category) {
  const std::string cmd = "timeout 120 localedef -c -i de_DE -f UTF-8 '" + dir_.Utf8("de_DE.UTF-8") + "' >/dev/null 2>&1";
  // localedef may warn and exit non-zero yet write a usable locale.
  if (std::system(cmd.c_str()) != 0 && !dir_.Has("de_DE.UTF-8")) {
    error_ = "localedef could not make de_DE.UTF-8 (scripts/install-deps.sh installs the locales package)";
    return;
  }
  // Must be set before setlocale, which looks the name up in this folder.
  env_ = std::make_unique<ScopedEnv>("LOCPATH", dir_.Utf8().c_str());
  if (!std::setlocale(category_, "de_DE.UTF-8")) {
    error_ = "the compiled locale does not load";
  } else if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
    error_ = "the compiled locale has no decimal comma";
  }
}

// Runs before the members go, so "C" is back while the folder and LOCPATH still exist.
CommaLocale::~CommaLocale() { std::setlocale(category_, "C"); }

}  // namespace tessiktest
