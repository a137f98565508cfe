#include "platform/win/Locale.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/Utf.h"

namespace {

std::string TimeLocaleName() {
  const char* name = setlocale(LC_TIME, nullptr);
  return name ? name : "C";
}

int CopyOut(const std::string& utf8, LPWSTR out, int chars) {
  const std::u16string text = Utf8ToUtf16(utf8);
  if (!out || chars <= 0 || static_cast<int>(text.size()) + 1 > chars) return 0;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}

int Format(LPCWSTR localeName, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int chars, const char* pattern) {
  if (!time || format) return 0;
  const std::string name = localeName ? Utf16ToUtf8(localeName) : TimeLocaleName();
  locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
  if (!loc) return 0;
  struct tm tm {};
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
  const char* lang = nullptr;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    lang = std::getenv(var);
    if (lang && *lang) break;
  }
  if (!lang || !*lang || std::strcmp(lang, "C") == 0 || std::strcmp(lang, "POSIX") == 0) return 9;
  const std::string code(lang, std::strcspn(lang, "_.@"));
  if (code == "he" || code == "iw") return 13;
  if (code == "ar") return 1;
  if (code == "en") return 9;
  return 0;
}
