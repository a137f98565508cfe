#include "platform/win/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/win/LastError.h"
#include "platform/win/Utf.h"
#include "platform/win/WinError.h"

namespace platform {
namespace {

struct Override {
  std::string name;
  std::optional<std::u16string> decimal;
};

std::mutex g_mutex;
std::optional<Override> g_override;

std::u16string DecimalOf(const std::string& name) {
  if (name.empty()) return u".";
  locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (!loc) return u".";
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  std::u16string d = radix && *radix ? Utf8ToUtf16(radix) : u".";
  freelocale(loc);
  return d;
}

}  // namespace

std::string UserLocaleName(LocaleCategory category) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_override) return g_override->name;
  }
  const char* own = category == LocaleCategory::kMessages ? "LC_MESSAGES" : "LC_NUMERIC";
  for (const char* var : {"LC_ALL", own, "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return std::string();
}

std::u16string UserDecimalSeparator() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_override && g_override->decimal) return *g_override->decimal;
  }
  return DecimalOf(UserLocaleName(LocaleCategory::kNumeric));
}

ScopedUserLocale::ScopedUserLocale(const char* name, const char16_t* decimal) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override = Override{name ? name : "", decimal ? std::optional<std::u16string>(decimal) : std::nullopt};
}

ScopedUserLocale::~ScopedUserLocale() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override.reset();
}

}  // namespace platform

LCID GetUserDefaultLCID() { return LOCALE_USER_DEFAULT; }

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  if ((locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT && locale != LOCALE_INVARIANT) || size < 0 ||
      (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string decimal = locale == LOCALE_INVARIANT ? u"." : platform::UserDecimalSeparator();
  std::u16string text;
  if (type == LOCALE_SDECIMAL) {
    text = decimal;
  } else if (type == LOCALE_SLIST) {
    text = decimal == u"," ? u";" : u",";
  } else {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(data, text.size());
  data[text.size()] = 0;
  return needed;
}
