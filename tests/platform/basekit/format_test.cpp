/*
 * Checks the two text formatters, the printf-like String::Format and FormatMessageText with its
 * numbered inserts, against exact expected texts. Most tests are tables: each row holds a name, an
 * input or finished result, and the wanted UTF-8, and one loop compares them all. The expected
 * values fix the Windows conventions, such as a 32-bit long and %s for UTF-16, on any platform.
 * Other tests cover null formats, long output, arguments that look like formats, and a locale with
 * a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "platform/basekit/String.h"
#include "support/CommaLocale.h"

namespace {
// Results are compared as UTF-8, so the wanted texts can be plain narrow literals with escaped
// bytes.
std::string U8(const String& s) { return s.ToUtf8(); }

// The result is formatted while the table is built, because each row passes arguments of different
// types.
struct FormatCase {
  const char* name;
  String got;
  const char* want;
};

TEST(StringFormat, EachConversion) {
  // Some rows depend on argument width. %hd keeps the low 16 bits, so 70000 prints as 70000 -
  // 65536 = 4464. %lx of -2 gives 8 digits, as long counts as 32 bits here, while %I64x of -1
  // gives 16. A negative star width means left alignment, and an unknown conversion such as %y is
  // printed as it stands.
  const FormatCase cases[] = {
      {"decimal", String::Format(u"%d|%i|%5d|%-5d|%05d", 42, -7, 42, 42, -42), "42|-7|   42|42   |-0042"},
      {"plus and space", String::Format(u"%+d|% d|%+d", 5, 5, -5), "+5| 5|-5"},
      {"unsigned", String::Format(u"%u|%lu", 4000000000u, 7u), "4000000000|7"},
      {"hex", String::Format(u"%x|%X|%08x|%#x|%o", 255, 255, 0xab, 255, 8), "ff|FF|000000ab|0xff|10"},
      {"negative hex is 32-bit", String::Format(u"%x|%lx|%X", -1, -2, -256), "ffffffff|fffffffe|FFFFFF00"},
      {"long is 32-bit", String::Format(u"%ld|%ld", static_cast<LONG>(-5), static_cast<LONG>(kMaxLong)),
       "-5|2147483647"},
      {"short", String::Format(u"%hd|%hu", 70000, 70000), "4464|4464"},
      {"64-bit", String::Format(u"%I64d|%lld|%I64u|%I64x", INT64_C(-9000000000), INT64_C(9000000000),
                                UINT64_C(18446744073709551615), INT64_C(-1)),
       "-9000000000|9000000000|18446744073709551615|ffffffffffffffff"},
      {"fixed", String::Format(u"%f|%.2f|%8.3f|%-8.1f|%08.2f|%0.3f", 1.5, 3.14159, 2.5, 2.5, -2.5, 12.5),
       "1.500000|3.14|   2.500|2.5     |-0002.50|12.500"},
      {"general", String::Format(u"%g|%g|%G|%0.16lg|%g|%#g", 0.0001, 1e20, 1e-10, 1.0 / 3.0, 100.0, 1.0),
       "0.0001|1e+20|1E-10|0.3333333333333333|100|1.00000"},
      {"exponent", String::Format(u"%e|%.2E|%+.1e", 12345.678, 0.000123, 5.0), "1.234568e+04|1.23E-04|+5.0e+00"},
      {"star width and precision", String::Format(u"[%*d][%-*d][%.*f][%*.*s]", 4, 7, 3, 7, 2, 1.0, 5, 2, u"abc"),
       "[   7][7  ][1.00][   ab]"},
      {"negative star width is left", String::Format(u"[%*d]", -4, 7), "[7   ]"},
      {"percent", String::Format(u"100%% %d%%", 5), "100% 5%"},
      {"pointer", String::Format(u"%p", reinterpret_cast<void*>(0xABCDEF)), "0000000000ABCDEF"},
      {"char", String::Format(u"%c%c|%hc", u'A', 0x00E9, 'z'), "A\xC3\xA9|z"},
      {"unknown conversion kept", String::Format(u"%y %5 %", 1), "%y %5 %"},
  };
  // EXPECT and not ASSERT, so one wrong row does not hide the rest; the name tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(U8(c.got), c.want) << c.name;
}

TEST(StringFormat, TextWidths) {
  const char16_t wide[] = u"gr\u00FC\u00DF \U0001F600";  // non-ASCII and a surrogate pair
  // The format is wide, so %s and %ls take UTF-16 while %hs and %S take narrow text; an l before S
  // makes it wide again. Precision cuts before width pads: "xyz" under %6.1hs becomes five spaces
  // and "x". A null text prints "(null)".
  const FormatCase cases[] = {
      {"%s takes UTF-16", String::Format(u"<%s>", wide), "<gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80>"},
      {"%ls and %ws too", String::Format(u"%ls%ws", u"a", u"b"), "ab"},
      {"%hs takes UTF-8", String::Format(u"<%hs>", "gr\xC3\xBC\xC3\x9F"), "<gr\xC3\xBC\xC3\x9F>"},
      {"%S is the narrow one", String::Format(u"<%S>", "abc"), "<abc>"},
      {"l makes %S wide, %C is narrow", String::Format(u"<%lS|%C|%lC>", u"ab", 'n', u'w'), "<ab|n|w>"},
      {"width and precision", String::Format(u"[%6s][%-6s][%.2s][%6.1hs]", u"ab", u"ab", u"abcdef", "xyz"),
       "[    ab][ab    ][ab][     x]"},
      {"null texts", String::Format(u"%s|%hs", static_cast<const OLECHAR*>(nullptr), static_cast<const char*>(nullptr)),
       "(null)|(null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(c.got), c.want) << c.name;
}

TEST(StringFormat, NullFormatAndTextsThatLookLikeFormats) {
  EXPECT_TRUE(String::Format(static_cast<const OLECHAR*>(nullptr)).IsEmpty());
  // Arguments are data: a "%s" inside an argument is printed, never expanded.
  EXPECT_EQ(U8(String::Format(u"%s-%d", u"%s%n%d", 3)), "%s%n%d-3");
  // %n writes nothing through the pointer and prints nothing.
  int sink = 1234;
  // The pointer is still passed, so the unchanged sink shows that nothing was stored through it.
  EXPECT_EQ(U8(String::Format(u"a%nb", &sink)), "ab");
  EXPECT_EQ(sink, 1234);
}

TEST(StringFormat, LongOutput) {
  std::u16string big(3000, u'x');
  // 3000 characters and the "!", to show that long results are not cut to some fixed buffer.
  EXPECT_EQ(String::Format(u"%s!", big.c_str()).GetLength(), 3001);
  EXPECT_EQ(String::Format(u"%600.1f", 1.0).GetLength(), 600);
  // 1e300 has 301 digits before the point; with the point and six decimals that makes 308.
  EXPECT_EQ(U8(String::Format(u"%f", 1e300)).size(), 308u);
}

// Numbers stay invariant whatever the process locale.
TEST(StringFormat, InvariantUnderCommaLocale) {
  tessiktest::CommaLocale comma(LC_ALL);
  ASSERT_EQ(comma.Error(), "");
  // Makes sure the comma is really in force; otherwise the checks below would pass without testing
  // anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(U8(String::Format(u"%.2f|%g|%e", 2.5, 0.125, 1.5)), "2.50|0.125|1.500000e+00");
  EXPECT_EQ(U8(FormatMessageText(u"%1!.1f!", {2.5})), "2.5");
  // Parsing must ignore the locale as well: read with a decimal comma, "2.5" would stop at 2.
  EXPECT_DOUBLE_EQ(String(u"2.5").AsDouble(), 2.5);
}

// Unlike FormatCase this keeps the pattern and arguments, since all arguments share one type and
// the loop can do the formatting.
struct MessageCase {
  const char* name;
  const char16_t* pattern;
  std::vector<MessageArg> args;
  const char* want;
};

TEST(MessageFormat, PositionsAndConversions) {
  // Text given to a d conversion is read as a leading number and clamped to 32 bits: " 42x" gives
  // 42 and "99999999999" gives 2147483647. Two digits are read as one position, so "%10%1" is the
  // tenth argument and then the first. An insert without an argument stays in the text with its
  // conversion, and an unknown conversion such as "!q!" is left behind as plain text.
  const MessageCase cases[] = {
      {"plain insert", u"%1 seconds", {12}, "12 seconds"},
      {"typed positions", u"%1!d! days %2!d! hours %3!d! minutes %4!d! seconds", {1, 2, 3, 4},
       "1 days 2 hours 3 minutes 4 seconds"},
      {"order by number", u"%2 then %1", {u"a", u"b"}, "b then a"},
      {"same one twice", u"%1/%1", {u"x"}, "x/x"},
      {"text conversion", u"file %1!s!: %2!s!.", {u"/tmp/a b", String(u"denied")}, "file /tmp/a b: denied."},
      {"hex of negative", u"%1!x! %1!08X!", {-1}, "ffffffff FFFFFFFF"},
      {"64-bit", u"%1!I64d!", {INT64_C(-9000000000)}, "-9000000000"},
      {"double", u"%1!5.2f!|%1", {2.5}, " 2.50|2.5"},
      {"unsigned", u"%1!u!", {4000000000u}, "4000000000"},
      {"text read as a number", u"%1!d!|%2!d!|%3!d!", {u" 42x", u"99999999999", u"-99999999999"},
       "42|2147483647|-2147483648"},
      {"two digits", u"%10%1", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"ten"}, "ten1"},
      {"escapes", u"a%%b%tc%nd%!e%.f% g", {}, "a%b\tc\nd!e.f g"},
      {"%0 ends the text", u"abc%0def", {}, "abc"},
      {"missing argument stays", u"%1 and %2!d!", {u"one"}, "one and %2!d!"},
      {"bad conversion is plain insert", u"%1!q!", {u"v"}, "v!q!"},
      {"trailing percent", u"50%", {}, "50%"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(FormatMessageText(c.pattern, c.args)), c.want) << c.name;
}

TEST(MessageFormat, SinglePass) {
  // An argument holding markers is inserted as it is, never expanded again.
  EXPECT_EQ(U8(FormatMessageText(u"%1|%2", {u"%2%1", u"B"})), "%2%1|B");
  // printf conversions inside an argument mean nothing here either.
  EXPECT_EQ(U8(FormatMessageText(u"%1", {u"%s %d %n"})), "%s %d %n");
  EXPECT_TRUE(FormatMessageText(nullptr, {}).IsEmpty());
  // A path may contain "%1" itself; it has to arrive unchanged.
  BString path(u"/data/a%1b");
  EXPECT_EQ(U8(FormatMessageText(u"file %1 failed", {path})), "file /data/a%1b failed");
}
}  // namespace
