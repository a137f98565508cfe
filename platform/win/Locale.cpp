/*
 * Answers Windows locale queries from the C library's locale and the environment, converting
 * between UTF-8 and UTF-16 on the way. Dates and times go through strftime_l with a locale made
 * for the call, while separators come from localeconv. A process-wide override, guarded by a
 * mutex, can replace the language name and the decimal point; it does not affect date and time
 * formatting.
 */
#include "platform/win/Locale.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/win/LastError.h"
#include "platform/win/Utf.h"
#include "platform/win/WinError.h"

namespace {

struct Override {
  std::string name;
  // Empty means the override leaves the decimal point to the C library.
  std::optional<std::u16string> decimal;
};

std::mutex g_mutex;
std::optional<Override> g_override;

std::u16string UserDecimalPoint() {
  {
    // The inner block ends the lock before localeconv is consulted; the string is copied out while
    // it is still held.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_override && g_override->decimal) return *g_override->decimal;
  }
  const lconv* conv = localeconv();
  return conv && conv->decimal_point && *conv->decimal_point ? Utf8ToUtf16(conv->decimal_point) : u".";
}

std::string TimeLocaleName() {
  const char* name = setlocale(LC_TIME, nullptr);
  return name ? name : "C";
}

int CopyOut(const std::string& utf8, LPWSTR out, int chars) {
  const std::u16string text = Utf8ToUtf16(utf8);
  // The count includes the terminating zero, so a 5-character text needs room for 6. Too small a
  // buffer gives 0 and is left untouched.
  if (!out || chars <= 0 || static_cast<int>(text.size()) + 1 > chars) return 0;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}

int Format(LPCWSTR localeName, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int chars, const char* pattern) {
  // Only the locale's own layout is supported, so a caller's format string is refused.
  if (!time || format) return 0;
  const std::string name = localeName ? Utf16ToUtf8(localeName) : TimeLocaleName();
  // A name the C library does not know makes the call fail instead of falling back to another
  // locale.
  locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
  if (!loc) return 0;
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0, so 2024 and March (3) become 124 and 2.
  // Weekdays start at Sunday = 0 in both structures.
  tm.tm_year = time->wYear - 1900;
  tm.tm_mon = time->wMonth - 1;
  tm.tm_mday = time->wDay;
  tm.tm_wday = time->wDayOfWeek;
  tm.tm_hour = time->wHour;
  tm.tm_min = time->wMinute;
  tm.tm_sec = time->wSecond;
  char buf[200];
  const size_t n = strftime_l(buf, sizeof buf, pattern, &tm, loc);
  freelocale(loc);
  // strftime_l returns 0 when the text does not fit buf, and also when it is empty; both count as
  // failure.
  return n == 0 ? 0 : CopyOut(std::string(buf, n), out, chars);
}

}  // namespace

bool RuntimeDecimalPointIsComma() {
  const lconv* conv = localeconv();
  return conv && conv->decimal_point && std::strcmp(conv->decimal_point, ",") == 0;
}

int LCIDToLocaleName(LCID locale, LPWSTR name, int chars, DWORD) {
  if (locale != LOCALE_USER_DEFAULT) return 0;
  return CopyOut(TimeLocaleName(), name, chars);
}

int GetDateFormatEx(LPCWSTR localeName, DWORD, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int chars, LPCWSTR) {
  return Format(localeName, time, format, out, chars, "%x");
}

int GetTimeFormatEx(LPCWSTR localeName, DWORD, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int chars) {
  return Format(localeName, time, format, out, chars, "%X");
}

WORD GetUserPrimaryLanguage() {
  const std::string name = platform::UserLanguageLocaleName();
  const char* lang = name.c_str();
  if (!*lang || std::strcmp(lang, "C") == 0 || std::strcmp(lang, "POSIX") == 0) return 9;
  // Cuts off territory, encoding and modifier, so "he_IL.UTF-8" is compared as "he" and gives 13.
  // Other languages than those below give 0.
  const std::string code(lang, std::strcspn(lang, "_.@"));
  if (code == "he" || code == "iw") return 13;
  if (code == "ar") return 1;
  if (code == "en") return 9;
  return 0;
}

LCID GetUserDefaultLCID() { return LOCALE_USER_DEFAULT; }

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  if ((locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT && locale != LOCALE_INVARIANT) || size < 0 ||
      (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string decimal = locale == LOCALE_INVARIANT ? u"." : UserDecimalPoint();
  std::u16string text;
  if (type == LOCALE_SDECIMAL) {
    text = decimal;
  } else if (type == LOCALE_SLIST) {
    // The list separator must differ from the decimal point, or "1,5" could be read as two items.
    text = decimal == u"," ? u";" : u",";
  } else {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const int needed = static_cast<int>(text.size()) + 1;
  // A size of 0 asks only for the length, terminator included, and data may then be null.
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // copy adds no terminator, so the next line does.
  text.copy(data, text.size());
  data[text.size()] = 0;
  return needed;
}

namespace platform {

std::string UserLanguageLocaleName() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_override) return g_override->name;
  }
  // The first variable that is set and not empty wins, in the order POSIX gives for messages.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return std::string();
}

// A null name is stored as an empty one, which GetUserPrimaryLanguage answers with 9. The override
// applies to all threads.
ScopedUserLocale::ScopedUserLocale(const char* name, const char16_t* decimal) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override = Override{name ? name : "", decimal ? std::optional<std::u16string>(decimal) : std::nullopt};
}

ScopedUserLocale::~ScopedUserLocale() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Clears the override outright and brings back no earlier one, so these scopes are used one at a
  // time.
  g_override.reset();
}

}  // namespace platform
