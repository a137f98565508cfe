#pragma once
// What the user's locale says, as the original platform asks for it. The user's default locale
// (LOCALE_USER_DEFAULT, 0x0400) is the process's: LC_TIME for dates and times, LC_NUMERIC of the
// runtime library (setlocale, or the thread's uselocale) for the decimal point, and LC_MESSAGES
// (else LANG) for the language.
#include "platform/Export.h"
#include "platform/win/Time.h"
#include "platform/win/WinTypes.h"

using LCID = DWORD;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr int LOCALE_NAME_MAX_LENGTH = 85;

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
