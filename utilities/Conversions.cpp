/*
 * Converts between numbers, dates and text, and supplies case-blind ordering, list labels and the
 * current local date. Number formatting accepts only a checked format and writes a decimal point
 * whatever the runtime locale uses. Parsing goes the other way: the text is adapted to the
 * locale's decimal sign before strtod reads it. Variants that are not doubles are first turned
 * into text and then take that same parsing path.
 */
#include "tessik/Conversions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/win/Locale.h"
#include "platform/win/Time.h"
#include "platform/win/Utf.h"

namespace {

// True when `format` holds one floating conversion and otherwise only text and "%%";
// *lengthAt is the index of its "l" or "L" length modifier, npos without one.
bool OneFloatingConversion(std::u16string_view f, size_t* lengthAt) {
  *lengthAt = std::u16string_view::npos;
  int conversions = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != u'%') continue;
    // Steps past the percent sign, and a second one makes it literal text. A format ending in a
    // lone "%" runs out of characters and is refused below.
    if (++i < f.size() && f[i] == u'%') continue;
    while (i < f.size() && (f[i] == u'-' || f[i] == u'+' || f[i] == u' ' || f[i] == u'#' || f[i] == u'0')) ++i;
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') ++i;
    if (i < f.size() && f[i] == u'.') {
      ++i;
      while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') ++i;
    }
    if (i < f.size() && (f[i] == u'l' || f[i] == u'L')) *lengthAt = i++;
    // Whatever is not a floating conversion is refused, including "%*f", whose star would read a
    // second argument. For "%5.2lf" the scan ends at "f" with lengthAt 4.
    if (i >= f.size() || std::u16string_view(u"fFeEgGaA").find(f[i]) == std::u16string_view::npos) return false;
    ++conversions;
  }
  return conversions == 1;
}

String TextOf(const VARIANT& v) {
  Variant text;
  if (FAILED(VariantChangeTypeEx(&text, &v, LOCALE_USER_DEFAULT, 0, VT_BSTR)) || text.vt != VT_BSTR) return String();
  return String(text.bstrVal, SysStringLen(text.bstrVal));
}

}  // namespace

String ToString(const OLECHAR* format, double value) {
  size_t lengthAt = std::u16string_view::npos;
  if (!format || !OneFloatingConversion(format, &lengthAt)) return String();
  // The format is checked: one double conversion and nothing else it could read. "L" with a
  // double would read a long double; the text around the conversion stays as it is.
  std::u16string checked(format);
  if (lengthAt != std::u16string::npos) checked[lengthAt] = u'l';
  const std::string f = Utf16ToUtf8(checked);
  // Widths and precisions can ask for any length: measured first, then written whole.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(nullptr, 0, f.c_str(), value);
  if (n < 0) return String();
  std::string out(static_cast<size_t>(n), '\0');
  // The size passed includes the terminator, which lands on the null that std::string keeps after
  // its last character.
  if (std::snprintf(out.data(), out.size() + 1, f.c_str(), value) != n) return String();
#pragma GCC diagnostic pop
  if (RuntimeDecimalPointIsComma())
    for (char& c : out)
      if (c == ',') c = '.';
  return String::FromUtf8(out);
}

String ToString(double value) { return ToString(u"%0.16lg", value); }

double ToDouble(String text) {
  const bool comma = RuntimeDecimalPointIsComma();
  const OLECHAR decimal = comma ? u',' : u'.', other = comma ? u'.' : u',';
  // Replacement happens only when the locale's own sign is absent after the first character. With
  // a decimal point, "1,5" becomes "1.5", while "1,234.5" stays as it is and strtod stops at the
  // comma, giving 1. Text without a leading number gives 0.
  if (!(text.Find(decimal) > 0)) {
    for (char16_t& c : text.str())
      if (c == other) c = decimal;
  }
  // Parsed in the runtime locale the text was just adapted to.
  const std::string utf8 = text.ToUtf8();
  return std::strtod(utf8.c_str(), nullptr);
}

double ToDouble(const VARIANT& v, double fallback) {
  if (v.vt == VT_R8) return v.dblVal;
  String text;
  if (v.vt == VT_DATE) {
    const double t = v.date;
    if (t <= -657435.0 || t >= 2958466.0) {
      // This text holds no number, so a date outside the limits ends up as 0 and not as the
      // fallback.
      text = u"<?>";
    } else if (t < -109205.0) {
      text = TextOf(v);
      if (text.IsEmpty()) return fallback;
    } else {
      SYSTEMTIME st{};
      if (!VariantTimeToSystemTime(t, &st)) return fallback;
      OLECHAR name[100];
      const bool named = LCIDToLocaleName(LOCALE_USER_DEFAULT, name, 100, 0) > 0;
      OLECHAR date[200];
      // A null name means the user's default locale. The formatted date is later parsed as a
      // number, so only its leading part counts: "3/14/2024" gives 3.
      if (GetDateFormatEx(named ? name : nullptr, 0, &st, nullptr, date, 100, nullptr) == 0) return fallback;
      text = date;
      if (st.wHour || st.wMinute || st.wSecond) {
        OLECHAR time[100];
        if (GetTimeFormatEx(named ? name : nullptr, 0, &st, nullptr, time, 100) > 0) text += String(u" ") + time;
      }
    }
  } else {
    text = TextOf(v);
    if (text.IsEmpty()) return fallback;
  }
  return ToDouble(text);
}

// Strings that differ only in case are equivalent, so a map or set using this order holds one of
// them.
bool StringLess::operator()(const String& a, const String& b) const { return CompareNoCase(a.view(), b.view()) < 0; }

bool WStringLess::operator()(const std::u16string& a, const std::u16string& b) const {
  return CompareNoCase(a, b) < 0;
}

LONG BiDirectionLabels(LONG n) {
  if (GetUserPrimaryLanguage() == 13) {
    static const char16_t kHebrew[22] = {0x5D0, 0x5D1, 0x5D2, 0x5D3, 0x5D4, 0x5D5, 0x5D6, 0x5D7, 0x5D8, 0x5D9, 0x5DB,
                                         0x5DC, 0x5DE, 0x5E0, 0x5E1, 0x5E2, 0x5E4, 0x5E6, 0x5E7, 0x5E8, 0x5E9, 0x5EA};
    // Labels start again after 22 entries, so n = 23 uses entry 1.
    const LONG m = n > 21 ? n % 22 : n;
    return m >= 0 ? kHebrew[m] : 0x5D0 + m;
  }
  // The other alphabet repeats after 28 labels. Up to 18, m is mostly an offset from 0x628; beyond
  // that, 6 is added to jump a gap in the code points, so 18 gives 0x63A and 19 gives 0x641. The
  // special cases cover the offsets that do not fit: 0, 1, and 33, which is n = 27.
  LONG m = n > 27 ? n % 28 : n;
  if (m > 18) m += 6;
  if (m == 0) return 0x623;
  if (m == 1) return 0x628;
  if (m == 33) return 0x64A;
  return 0x628 + m;
}

Variant GetCurrentDate() {
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  // A null time zone means the one currently set on the system.
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  DATE date = 0;
  SystemTimeToVariantTime(&local, &date);
  return Variant::FromDate(date);
}
