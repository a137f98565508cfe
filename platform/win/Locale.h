#pragma once
// The user's locale in place of the Windows locale database. The locale is named by the
// environment (LC_ALL, then LC_MESSAGES or LC_NUMERIC, then LANG), as the C library reads it.
// POSIX keeps no list separator, so LOCALE_SLIST is derived: ";" where the decimal separator is
// ",", else ",".
#include <string>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

using LCID = DWORD;
using LCTYPE = DWORD;

// The user's locale; the system locale is the same here.
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
// "." and "," whatever the user chose.
constexpr LCID LOCALE_INVARIANT = 0x007F;

constexpr LCTYPE LOCALE_SLIST = 0x0000000C;
constexpr LCTYPE LOCALE_SDECIMAL = 0x0000000E;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// LOCALE_USER_DEFAULT.
PLATFORM_API LCID GetUserDefaultLCID();

// Copies the text of `type` for the locale into data (size characters, the terminating zero
// included) and returns the characters written with the zero; with size 0 it returns the size
// needed and writes nothing. 0 with the last error set: ERROR_INVALID_PARAMETER (another locale
// id, or a null buffer with a size), ERROR_INVALID_FLAGS (another type), ERROR_INSUFFICIENT_BUFFER.
PLATFORM_API int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);

namespace platform {

enum class LocaleCategory { kMessages, kNumeric };

// The locale name the environment gives for the category ("de_DE.UTF-8"); empty when none does.
PLATFORM_API std::string UserLocaleName(LocaleCategory category);

// The user's decimal separator: the named locale's when the C library has it, else ".".
PLATFORM_API std::u16string UserDecimalSeparator();

// Test hook: the user's locale is `name` for every category while this lives, with `decimal` as
// its decimal separator when given (a locale the system does not have installed reads "."
// otherwise). Process-wide; one at a time.
class PLATFORM_API ScopedUserLocale {
 public:
  explicit ScopedUserLocale(const char* name, const char16_t* decimal = nullptr);
  ~ScopedUserLocale();
  ScopedUserLocale(const ScopedUserLocale&) = delete;
  ScopedUserLocale& operator=(const ScopedUserLocale&) = delete;
};

}  // namespace platform
