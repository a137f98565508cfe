#pragma once
// What the user's locale says, as the original platform asks for it. The user's default locale
// (LOCALE_USER_DEFAULT, 0x0400; the system locale is the same here) is the process's: LC_TIME
// for dates and times, LC_NUMERIC of the runtime library (setlocale, or the thread's uselocale)
// for the decimal point, and LC_MESSAGES (else LANG) for the language. POSIX keeps no list
// separator, so LOCALE_SLIST is derived: ";" where the decimal point is ",", else ",".
#include <string>

#include "platform/Export.h"
#include "platform/win/Time.h"
#include "platform/win/WinTypes.h"

using LCID = DWORD;
using LCTYPE = DWORD;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
// "." and "," whatever the user chose.
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr int LOCALE_NAME_MAX_LENGTH = 85;

constexpr LCTYPE LOCALE_SLIST = 0x0000000C;
constexpr LCTYPE LOCALE_SDECIMAL = 0x0000000E;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// Whether the runtime library's current decimal point is "," (localeconv of the calling thread).
PLATFORM_API bool RuntimeDecimalPointIsComma();
// The name of LC_TIME's locale ("de_DE.UTF-8", "C"); characters written with the zero, 0 when
// the buffer is too small or the id is not the user default.
PLATFORM_API int LCIDToLocaleName(LCID locale, LPWSTR name, int chars, DWORD flags);
// The short date (the locale's "%x") and the time ("%X") of `time` in the named locale (a name
// from LCIDToLocaleName; null for the user default); `format` must be null. Characters written
// with the zero; 0 on failure.
PLATFORM_API int GetDateFormatEx(LPCWSTR localeName, DWORD flags, const SYSTEMTIME* time, LPCWSTR format,
                                 LPWSTR out, int chars, LPCWSTR calendar);
PLATFORM_API int GetTimeFormatEx(LPCWSTR localeName, DWORD flags, const SYSTEMTIME* time, LPCWSTR format,
                                 LPWSTR out, int chars);
// The primary language id of the messages locale: LANG_HEBREW 13, LANG_ARABIC 1, LANG_ENGLISH 9
// (also for "C"), 0 for other languages.
PLATFORM_API WORD GetUserPrimaryLanguage();

// LOCALE_USER_DEFAULT.
PLATFORM_API LCID GetUserDefaultLCID();

// Copies the text of `type` (LOCALE_SLIST, LOCALE_SDECIMAL) for the locale into data (size
// characters, the terminating zero included) and returns the characters written with the zero;
// with size 0 it returns the size needed and writes nothing. 0 with the last error set:
// ERROR_INVALID_PARAMETER (another locale id, or a null buffer with a size), ERROR_INVALID_FLAGS
// (another type), ERROR_INSUFFICIENT_BUFFER.
PLATFORM_API int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);

namespace platform {

// The messages locale's name (LC_ALL, LC_MESSAGES, else LANG: "ar_EG.UTF-8"); empty when none.
PLATFORM_API std::string UserLanguageLocaleName();

// Test hook: while this lives the messages locale is `name` and, when given, the decimal point
// is `decimal`, for the whole process, whatever the environment and the runtime say. One at a
// time.
class PLATFORM_API ScopedUserLocale {
 public:
  explicit ScopedUserLocale(const char* name, const char16_t* decimal = nullptr);
  ~ScopedUserLocale();
  ScopedUserLocale(const ScopedUserLocale&) = delete;
  ScopedUserLocale& operator=(const ScopedUserLocale&) = delete;
};

}  // namespace platform
