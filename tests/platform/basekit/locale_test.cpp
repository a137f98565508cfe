// The user's locale: list and decimal separators, right-to-left languages.
#include <gtest/gtest.h>

#include <string>

#include "platform/basekit/Resources.h"
#include "platform/win/LastError.h"
#include "platform/win/Locale.h"
#include "platform/win/WinError.h"

namespace {
std::u16string Info(LCID locale, LCTYPE type) {
  OLECHAR buffer[8] = {};
  const int n = GetLocaleInfoW(locale, type, buffer, 8);
  return n > 0 ? std::u16string(buffer, static_cast<size_t>(n - 1)) : std::u16string(u"<none>");
}
}  // namespace

TEST(Locale, ListSeparatorFollowsTheDecimalSeparator) {
  struct Case {
    const char* name;
    const char16_t* decimal;
    const char16_t* list;
  } cases[] = {
      {"de_DE.UTF-8", nullptr, u","},  // without a decimal point of its own: the runtime's, "C" here
      {"de_DE.UTF-8", u",", u";"},
      {"en_US.UTF-8", u".", u","},
  };
  // A comma as decimal separator moves the list separator to ";", so that "1,5;2" stays readable
  // as two numbers.
  for (const Case& k : cases) {
    platform::ScopedUserLocale locale(k.name, k.decimal);
    EXPECT_EQ(k.list, Info(KOVOLocale::GetLocale(), LOCALE_SLIST)) << k.name;
    EXPECT_EQ(k.decimal ? k.decimal : u".", Info(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL)) << k.name;
    // The invariant locale must keep "," even while the user's locale is German.
    EXPECT_EQ(u",", Info(LOCALE_INVARIANT, LOCALE_SLIST)) << k.name;
  }
}

TEST(Locale, GetLocaleInfoSizesAndErrors) {
  platform::ScopedUserLocale locale("en_US");
  EXPECT_EQ(2, GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SLIST, nullptr, 0)) << "the size, zero included";
  OLECHAR one[1] = {u'x'};
  // One unit cannot hold "," and its zero, and a refused call must leave the 'x' alone.
  EXPECT_EQ(0, GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SLIST, one, 1));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(u'x', one[0]);
  EXPECT_EQ(0, GetLocaleInfoW(0x0409, LOCALE_SLIST, one, 1));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ(0, GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x1234, one, 1));
  EXPECT_EQ(ERROR_INVALID_FLAGS, GetLastError());
  // A null buffer is a size query just with size 0; with size 4 it is an error.
  EXPECT_EQ(0, GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SLIST, nullptr, 4));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(Locale, RightToLeftByLanguage) {
  struct Case {
    const char* name;
    bool rtl;
  } cases[] = {
      {"ar_EG.UTF-8", true}, {"he", true},          {"fa_IR", true}, {"ur_PK@latin", true}, {"en_US.UTF-8", false},
      {"AR_eg", true},       {"arn_CL", false},     {"C", false},    {"", false},
  };
  // "arn_CL" guards against comparing two letters: it begins like "ar" but is another language.
  for (const Case& k : cases) {
    platform::ScopedUserLocale locale(k.name);
    EXPECT_EQ(k.rtl, KOVOLocale::IsRightToLeft()) << k.name;
  }
}
