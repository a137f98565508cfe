// Times, JavaScript times, time values projected between zone offsets, and time-unit words.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/basekit/JSTime.h"
#include "platform/basekit/String.h"
#include "platform/servekit/TimeHelpers.h"
#include "support/PropertyGet.h"

namespace {

// The table pairs OLE dates, counted in days from 1899-12-30, with JavaScript milliseconds from
// 1970, which is OLE day 25569. Below zero the whole part picks the day and the fraction still
// counts forward from its midnight: -1.25 is day -1 plus 0.25, so (-0.75 - 25569) * 86400000 =
// -2209226400000.
TEST(TimeModel, OleDatesAndJavaScriptTimes) {
  struct Case {
    double ole;
    double js;
  } cases[] = {
      {25569.0, 0},                      // 1970-01-01
      {25569.5, 43200000},               // noon
      {0.0, -2209161600000},             // 1899-12-30
      {-1.25, -2209226400000},           // 1899-12-29 06:00: the fraction runs forward
      {-0.5, -2209118400000},            // day 0 at noon, like 0.5
      {2958465.0, 253402214400000},      // 9999-12-31
      {25569.0 + 1.0 / 86400000.0, 1},   // one millisecond
  };
  // The comparison is exact, so the conversion has to round to whole milliseconds. Near 25569 a
  // double steps by about 0.0003 ms, and the date one millisecond after 1970 would otherwise not
  // come out as 1.
  for (const auto& c : cases) EXPECT_EQ(c.js, ConvertToJStime(c.ole)) << c.ole;
  for (const auto& c : cases) {
    if (c.ole == -0.5) continue;  // -0.5 and 0.5 are one instant; the date back is 0.5
    DATE back = 0;
    ASSERT_TRUE(ConvertFromJStime(c.js, &back)) << c.js;
    EXPECT_EQ(c.js, ConvertToJStime(back)) << c.js;
    // The date may differ by 1e-9 day, which is less than a tenth of a millisecond, while the
    // JavaScript time has to come back exactly.
    EXPECT_NEAR(c.ole, back, 1e-9) << c.js;
  }
  EXPECT_TRUE(std::isnan(ConvertToJStime(NAN)));
  // EXPECT_EQ takes -0.0 and 0.0 as equal, so the table can't show the sign and it is checked
  // here.
  EXPECT_FALSE(std::signbit(ConvertToJStime(25569.0)));  // never "-0"
  DATE kept = 7;
  // 253402300800000 is 10000-01-01, one day after the last date in the table and the first instant
  // out of range. A refused value must leave the output alone, which the 7 put there beforehand
  // shows.
  for (double bad : {double(NAN), double(INFINITY), 1e20, -1e20, 253402300800000.0}) {
    EXPECT_FALSE(ConvertFromJStime(bad, &kept)) << bad;
    EXPECT_EQ(7, kept);
  }
}

TEST(TimeModel, ATimeRefusesDatesOutsideTheOleRange) {
  ComPtr<ITime> t;
  ASSERT_EQ(S_OK, CreateObject(kTimeClass, &t));
  // A new time starts at 1970-01-01, not at OLE day 0.
  EXPECT_EQ(0.0, Get(&ITime::get_JavaScriptTime, t));
  EXPECT_EQ(S_OK, t->put_JavaScriptTime(86400000));
  EXPECT_EQ(25570.0, Get(&ITime::get_Time, t));
  EXPECT_EQ(E_INVALIDARG, t->put_JavaScriptTime(1e20));
  EXPECT_EQ(E_INVALIDARG, t->put_Time(NAN));
  // 3e6 is a finite day number but lies past 2958465, the last day of 9999. After each refusal the
  // time still holds 25570, the last value accepted.
  EXPECT_EQ(E_INVALIDARG, t->put_Time(3e6));
  EXPECT_EQ(25570.0, Get(&ITime::get_Time, t));
}

// Uses EXPECT rather than ASSERT because a fatal assertion can't return from a function that has a
// result.
ComPtr<ITime> TimeAt(double js) {
  ComPtr<ITime> t;
  EXPECT_EQ(S_OK, CreateObject(kTimeClass, &t));
  EXPECT_EQ(S_OK, t->put_JavaScriptTime(js));
  return t;
}

TEST(TimeModel, ProjectingMovesEachHeldTimeOnce) {
  ComPtr<ITimeExtent> extent;
  ASSERT_EQ(S_OK, CreateObject(kTimeExtentClass, &extent));
  // One object serves as both start and end. It holds 02:00, so with an offset of 120 minutes
  // ToUTC must bring it to 0. Were it moved once for each end, it would land on -7200000.
  ComPtr<ITime> both = TimeAt(7200000);
  extent->putref_StartTime(both);
  extent->putref_EndTime(both);
  // Setting the offset only says which zone the held times are in and leaves them where they are.
  // Only ToUTC and ProjectToTimeZoneOffset shift them.
  EXPECT_EQ(S_OK, extent->put_TimeZoneOffset(120));
  EXPECT_EQ(S_OK, extent->ToUTC());
  EXPECT_EQ(0.0, Get(&ITime::get_JavaScriptTime, both));
  EXPECT_EQ(0, Get(&ITimeValue::get_TimeZoneOffset, extent));
  EXPECT_EQ(S_OK, extent->ProjectToTimeZoneOffset(-60));
  EXPECT_EQ(-3600000.0, Get(&ITime::get_JavaScriptTime, both));
  // Offsets are in minutes, and 1441 is one minute more than a day. Both calls are refused and the
  // offset stays at -60.
  EXPECT_EQ(E_INVALIDARG, extent->ProjectToTimeZoneOffset(1441));
  EXPECT_EQ(E_INVALIDARG, extent->put_TimeZoneOffset(-1441));

  // A time that would leave the OLE range moves nothing.
  ComPtr<ITime> early = TimeAt(-59011459200000);  // 0100-01-01
  ComPtr<ITime> late = TimeAt(0);
  extent->putref_StartTime(early);
  extent->putref_EndTime(late);
  EXPECT_EQ(E_FAIL, extent->ProjectToTimeZoneOffset(0));  // early would go back an hour
  EXPECT_EQ(0.0, Get(&ITime::get_JavaScriptTime, late));
  EXPECT_EQ(-60, Get(&ITimeValue::get_TimeZoneOffset, extent));

  ComPtr<ITimeInstant> instant;
  ASSERT_EQ(S_OK, CreateObject(kTimeInstantClass, &instant));
  EXPECT_EQ(S_OK, instant->ProjectToTimeZoneOffset(30));  // nothing held: only the offset moves
  EXPECT_EQ(30, Get(&ITimeValue::get_TimeZoneOffset, instant));
}

// Each unit is known by its enumerator name and by a short plural word, both matched without
// regard to case. Other words, the singular "day" among them, give the unknown unit, so a caller
// can't tell a misspelt word from a literal "unknown".
TEST(TimeModel, TimeUnitWords) {
  struct Case {
    const char16_t* word;
    kovoTimeUnits units;
  } cases[] = {
      {u"kovoTimeUnitsMilliseconds", kovoTimeUnitsMilliseconds}, {u"milliseconds", kovoTimeUnitsMilliseconds},
      {u"kovoTimeUnitsSeconds", kovoTimeUnitsSeconds},           {u"SECONDS", kovoTimeUnitsSeconds},
      {u"kovoTimeUnitsMinutes", kovoTimeUnitsMinutes},           {u"minutes", kovoTimeUnitsMinutes},
      {u"KovoTimeUnitsHours", kovoTimeUnitsHours},               {u"hours", kovoTimeUnitsHours},
      {u"kovoTimeUnitsDays", kovoTimeUnitsDays},                 {u"Days", kovoTimeUnitsDays},
      {u"kovoTimeUnitsWeeks", kovoTimeUnitsWeeks},               {u"weeks", kovoTimeUnitsWeeks},
      {u"kovoTimeUnitsMonths", kovoTimeUnitsMonths},             {u"months", kovoTimeUnitsMonths},
      {u"kovoTimeUnitsYears", kovoTimeUnitsYears},               {u"years", kovoTimeUnitsYears},
      {u"kovoTimeUnitsDecades", kovoTimeUnitsDecades},           {u"decades", kovoTimeUnitsDecades},
      {u"kovoTimeUnitsCenturies", kovoTimeUnitsCenturies},       {u"centuries", kovoTimeUnitsCenturies},
      {u"kovoTimeUnitsUnknown", kovoTimeUnitsUnknown},           {u"unknown", kovoTimeUnitsUnknown},
      {u"fortnights", kovoTimeUnitsUnknown},                     {u"", kovoTimeUnitsUnknown},
      {u"day", kovoTimeUnitsUnknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.units, ServeKitTimeHelpers::ConvertXMLStringToTimeUnits(c.word)) << String(c.word).ToUtf8();
  EXPECT_EQ(kovoTimeUnitsUnknown, ServeKitTimeHelpers::ConvertXMLStringToTimeUnits(nullptr));
}

}  // namespace
