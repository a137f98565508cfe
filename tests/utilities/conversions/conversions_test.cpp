// The conversions in the "C" locale and in a comma locale that the test compiles itself with
// localedef into a temporary folder (LOCPATH), so no installed locale is needed.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>

#include "support/ScopedEnv.h"
#include "support/CommaLocale.h"
#include "tessik/Conversions.h"

namespace {

using tessiktest::ScopedEnv;

// The expected texts are narrow literals, so results become UTF-8 before they are compared.
std::string U8(const String& s) { return s.ToUtf8(); }

// Without a format, 1/3 keeps sixteen significant digits while 0.1 shows no rounding tail; very
// large and very small values take the exponent form.
TEST(ConversionsTest, ToStringFormatsLikePrintf) {
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"}, {1.0 / 3.0, "0.3333333333333333"}, {100.0, "100"}, {1e20, "1e+20"}, {0.00001, "1e-05"}, {-2.5, "-2.5"}};
  for (auto [v, want] : cases) EXPECT_EQ(U8(ToString(v)), want);
  // In the second row %% gives one percent sign, and width 8 pads the five characters of 1.500
  // with three spaces, which make four with the space in the format.
  const struct {
    const char16_t* format;
    double value;
    const char* want;
  } formats[] = {
      {u"%.2f m", 2.345, "2.35 m"},
      {u"100%% %8.3Lf", 1.5, "100%    1.500"},
      {u"LOD %.1Lf, Level L", 2.5, "LOD 2.5, Level L"},  // only the length modifier is read as "l"
  };
  for (const auto& f : formats) EXPECT_EQ(U8(ToString(f.format, f.value)), f.want) << U8(String(f.format));
  // A text longer than any fixed buffer comes whole.
  EXPECT_EQ(U8(ToString(u"%.700f|", 1.0)), "1." + std::string(700, '0') + "|");
  // The text "-2.5" has four characters, so width 900 leaves 896 spaces before it.
  EXPECT_EQ(U8(ToString(u"%900.1f", -2.5)), std::string(896, ' ') + "-2.5");
}

// One double is passed, so a format that asks for another type, a second value or a width from a
// star would read an argument that is not there, and %n would write through one. All such formats
// give an empty text instead.
TEST(ConversionsTest, FormatsWithoutExactlyOneFloatingConversionGiveNothing) {
  for (const char16_t* f : {u"%s", u"%d", u"no conversion", u"%f %f", u"%*f", u"%.*f", u"%n%f", u"%", u"%lld", u"%p"})
    EXPECT_EQ(U8(ToString(f, 1.5)), "") << U8(String(f));
  EXPECT_EQ(U8(ToString(nullptr, 1.5)), "");
}

// A comma is a decimal separator, not a thousands separator: "3,25" is 3.25, but "1,234.5" reads
// as 1. Text that does not begin with a number gives 0.
TEST(ConversionsTest, ToDoubleTakesEitherSeparator) {
  const std::pair<const char16_t*, double> cases[] = {{u"3,25", 3.25}, {u"2.5", 2.5}, {u"1,234.5", 1.0}, {u",5", 0.5},
                                                      {u"abc", 0.0},   {u"-7", -7.0}};
  for (auto [text, want] : cases) EXPECT_DOUBLE_EQ(ToDouble(String(text)), want) << U8(String(text));
}

// The second argument is the result for a null variant. It is -1 here to tell that case from the 0
// that unreadable text gives.
TEST(ConversionsTest, VariantsToDouble) {
  Variant r8(2.75), i4(LONG(12)), text(u"4,5"), null;
  null.vt = VT_NULL;
  EXPECT_DOUBLE_EQ(ToDouble(r8, -1), 2.75);
  EXPECT_DOUBLE_EQ(ToDouble(i4, -1), 12.0);
  EXPECT_DOUBLE_EQ(ToDouble(text, -1), 4.5);
  EXPECT_DOUBLE_EQ(ToDouble(null, -1), -1.0);
  // Both dates lie one day outside the range of an OLE date. Their text has no number to read, so
  // the result is 0 and not the fallback -1.
  EXPECT_DOUBLE_EQ(ToDouble(Variant::FromDate(2958466.0), -1), 0.0);  // "<?>"
  EXPECT_DOUBLE_EQ(ToDouble(Variant::FromDate(-657435.0), -1), 0.0);
  // 19 December 2026 at midnight: the short date of the C locale, 12/19/26, reads as 12.
  EXPECT_DOUBLE_EQ(ToDouble(Variant::FromDate(46375.0), -1), 12.0);
  // Half a day more changes the time but not the short date, so the number read stays the same.
  EXPECT_DOUBLE_EQ(ToDouble(Variant::FromDate(46375.5), -1), 12.0);
}

TEST(ConversionsTest, OrderingsIgnoreCase) {
  StringLess less;
  EXPECT_TRUE(less(String(u"abc"), String(u"ABD")));
  EXPECT_FALSE(less(String(u"ABD"), String(u"abc")));
  EXPECT_FALSE(less(String(u"Abc"), String(u"aBC")));
  // The empty text is ordered first, so a map keyed by texts holds it like any other key.
  EXPECT_TRUE(less(String(), String(u"a")));
  EXPECT_FALSE(less(String(u"a"), String()));
  // "B" equals "b" in this ordering, so the third entry is not inserted: two keys remain, and the
  // empty one with value 2 comes first.
  std::map<String, int, StringLess> m{{String(u"b"), 1}, {String(), 2}, {String(u"B"), 3}};
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.begin()->second, 2);
  EXPECT_TRUE(WStringLess()(u"abc", u"ABD"));
}

TEST(ConversionsTest, LettersOfBothAlphabets) {
  {
    ScopedEnv lang("LC_ALL", "he_IL.UTF-8");
    // The 22 letters are numbered without the final forms, so 10 gives 0x5DB and not 0x5D0 + 10 =
    // 0x5DA. Number 22 starts again at the first letter.
    const std::pair<LONG, LONG> hebrew[] = {{0, 0x5D0}, {10, 0x5DB}, {12, 0x5DE}, {16, 0x5E4}, {21, 0x5EA}, {22, 0x5D0}, {-1, 0x5CF}};
    for (auto [n, want] : hebrew) EXPECT_EQ(BiDirectionLabels(n), want) << n;
  }
  ScopedEnv lang("LC_ALL", "ar_EG.UTF-8");
  // Here the numbering starts again at 28. The code points have gaps: 0 to 1 goes from 0x623 to
  // 0x628, and 18 to 19 from 0x63A to 0x641.
  const std::pair<LONG, LONG> arabic[] = {{0, 0x623}, {1, 0x628}, {2, 0x62A}, {18, 0x63A}, {19, 0x641}, {26, 0x648},
                                          {27, 0x64A}, {28, 0x623}, {-1, 0x627}};
  for (auto [n, want] : arabic) EXPECT_EQ(BiDirectionLabels(n), want) << n;
}

TEST(ConversionsTest, CurrentDateIsLocalNow) {
  SYSTEMTIME utc{2026, 12, 6, 19, 12, 20, 5, 0};
  // The offset of 3600 seconds turns 12:20:05 UTC into 13:20:05 local time, hence the 13 hours
  // expected below. The tolerance of 1e-6 days is about 0.09 seconds.
  platform::ScopedFixedClock clock(utc, 3600);
  Variant now = GetCurrentDate();
  EXPECT_EQ(now.vt, VT_DATE);
  EXPECT_NEAR(now.date, 46375.0 + (13 * 3600 + 20 * 60 + 5) / 86400.0, 1e-6);
}

class CommaLocaleTest : public ::testing::Test {
 protected:
  // A failed assertion in SetUp keeps the test body from running, so nothing is judged in the
  // wrong locale when the comma locale could not be made.
  void SetUp() override { ASSERT_EQ(comma_.Error(), ""); }
  tessiktest::CommaLocale comma_{LC_NUMERIC};
};

TEST_F(CommaLocaleTest, TextUsesPointsAndReadsBothSeparators) {
  EXPECT_EQ(U8(ToString(2.5)), "2.5");
  // A plain printf would write 1234,5 in this locale; the point must come out whatever the locale
  // says.
  EXPECT_EQ(U8(ToString(u"%.1f;%%", 1234.5)), "1234.5;%");
  EXPECT_DOUBLE_EQ(ToDouble(String(u"2,5")), 2.5);
  EXPECT_DOUBLE_EQ(ToDouble(String(u"2.5")), 2.5);
  EXPECT_DOUBLE_EQ(ToDouble(String(u".5")), 0.5);
  EXPECT_DOUBLE_EQ(ToDouble(Variant(u"7.25"), -1), 7.25);
  EXPECT_DOUBLE_EQ(ToDouble(Variant(7.25), -1), 7.25);
}

}  // namespace
