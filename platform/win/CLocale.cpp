/*
 * The static initialiser creates the locale once, even when threads race.
 */
#include "platform/win/CLocale.h"

namespace platform {

locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace platform
