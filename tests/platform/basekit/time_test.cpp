/*
 * Converts between calendar fields, OLE dates and file times, and checks the clock functions under
 * a fixed time. At builds calendar values and ExpectCivil compares them field by field; the
 * conversions are run in both directions to show that they agree. ScopedFixedClock replaces the
 * system clock for UTC, local and file time alike until its scope ends.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/win/Time.h"

namespace {
// The fields are not checked, so impossible dates such as 29 February 2023 can be built for the
// refusal tests. The weekday stays 0.
SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  t.wMilliseconds = static_cast<WORD>(ms);
  return t;
}

// The weekday is left out because At does not fill it in; tests that care compare it themselves.
void ExpectCivil(const SYSTEMTIME& got, const SYSTEMTIME& want, const char* what) {
  EXPECT_EQ(got.wYear, want.wYear) << what;
  EXPECT_EQ(got.wMonth, want.wMonth) << what;
  EXPECT_EQ(got.wDay, want.wDay) << what;
  EXPECT_EQ(got.wHour, want.wHour) << what;
  EXPECT_EQ(got.wMinute, want.wMinute) << what;
  EXPECT_EQ(got.wSecond, want.wSecond) << what;
  EXPECT_EQ(got.wMilliseconds, want.wMilliseconds) << what;
}

TEST(OleDate, RoundTrips) {
  // In a negative date the whole part counts days back, but the fraction still counts forward
  // within that day: -1.25 is 29 December 1899 at 06:00. Weekdays count from Sunday as 0.
  struct Case {
    const char* name;
    DATE date;
    SYSTEMTIME civil;
    WORD dayOfWeek;
  } cases[] = {
      {"epoch", 0.0, At(1899, 12, 30), 6},
      {"day and a half", 2.5, At(1900, 1, 1, 12), 1},
      {"before the epoch", -1.25, At(1899, 12, 29, 6), 5},
      {"leap day 2000", 36585.75, At(2000, 2, 29, 18), 2},
      {"a second", 45000 + 1.0 / 86400, At(2023, 3, 15, 0, 0, 1), 3},
      {"first day", -657434.0, At(100, 1, 1), 5},
      {"last second", 2958465 + 86399.0 / 86400, At(9999, 12, 31, 23, 59, 59), 5},
  };
  for (const auto& c : cases) {
    SYSTEMTIME t{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &t)) << c.name;
    ExpectCivil(t, c.civil, c.name);
    EXPECT_EQ(t.wDayOfWeek, c.dayOfWeek) << c.name;
    DATE back = -99;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.civil, &back)) << c.name;
    // 1e-9 of a day is about 0.09 milliseconds, far below the one-second resolution.
    EXPECT_NEAR(back, c.date, 1e-9) << c.name;
  }
}

TEST(OleDate, RoundingAndRange) {
  SYSTEMTIME t{};
  // Rounds to the nearest second, carrying into the next day.
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 0.4 / 86400, &t));
  // The input lies 0.4 seconds before midnight, at 23:59:59.6, so rounding must carry into 31
  // December and not give second 60.
  ExpectCivil(t, At(1899, 12, 31), "carry");
  // The whole part of -0.5 is zero, so it means the same moment as 0.5: noon on the epoch day.
  ASSERT_TRUE(VariantTimeToSystemTime(-0.5, &t));
  ExpectCivil(t, At(1899, 12, 30, 12), "minus a half is the epoch day");

  // The first two values lie one day outside the range, whose ends are -657434 and 2958465.
  for (DATE bad : {-657435.0, 2958466.0, double(NAN), double(INFINITY)}) EXPECT_FALSE(VariantTimeToSystemTime(bad, &t)) << bad;
  EXPECT_FALSE(VariantTimeToSystemTime(0, nullptr));

  // Milliseconds are dropped; bad fields refuse.
  DATE d = -1;
  // The 900 milliseconds would round up to the next second; dropping them leaves exactly noon.
  SYSTEMTIME withMs = At(1900, 1, 1, 12, 0, 0, 900);
  ASSERT_TRUE(SystemTimeToVariantTime(&withMs, &d));
  EXPECT_DOUBLE_EQ(d, 2.5);
  // One field is wrong in each: the day in a common year, the month, the day zero, the hour 24,
  // and years on either side of 100 to 9999.
  for (const SYSTEMTIME& bad : {At(2023, 2, 29), At(2023, 13, 1), At(2023, 1, 0), At(2023, 1, 1, 24), At(99, 12, 31),
                                At(10000, 1, 1)}) {
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &d)) << bad.wYear << "-" << bad.wMonth << "-" << bad.wDay;
  }
}

TEST(FileTime, UnixEpochAndBack) {
  SYSTEMTIME unix = At(1970, 1, 1, 0, 0, 1, 250);
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&unix, &ft));
  // File time counts 100-nanosecond ticks from 1601, split into two 32-bit halves. The date is
  // 1.25 seconds after 1970, hence one second on top of the 11644473600 between the epochs, and
  // 2500000 ticks.
  uint64_t ticks = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  EXPECT_EQ(ticks, (11644473600ull + 1) * 10000000ull + 2500000ull);
  SYSTEMTIME back{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  ExpectCivil(back, unix, "file time");
  // The day before the file time epoch has no unsigned tick count and is refused.
  SYSTEMTIME early = At(1600, 12, 31);
  EXPECT_FALSE(SystemTimeToFileTime(&early, &ft));
}

TEST(Clock, FixedClockDrivesUtcAndLocal) {
  // The second argument is the local offset in seconds: one hour turns 23:30 into 00:30 on the
  // next day.
  platform::ScopedFixedClock clock(At(2026, 12, 19, 23, 30, 5, 120), 3600);
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  ExpectCivil(utc, At(2026, 12, 19, 23, 30, 5, 120), "utc");
  ExpectCivil(local, At(2026, 12, 20, 0, 30, 5, 120), "local crosses midnight");
  EXPECT_EQ(local.wDayOfWeek, 0);

  // The step is in milliseconds: 5.120 seconds become 6.120.
  clock.Advance(1000);
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wSecond, 6);
  SYSTEMTIME converted{};
  // A null time zone stands for the current one, which is the fixed clock's offset here.
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &converted));
  EXPECT_EQ(converted.wHour, 0);
  EXPECT_EQ(converted.wDay, 20);

  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  SYSTEMTIME fromFt{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &fromFt));
  ExpectCivil(fromFt, utc, "file time clock");
}

// The fixed clock's scope closes before the time is read, so a year of 1999 would mean it was not
// undone.
TEST(Clock, RealClockIsBackWhenTheFixedOneEnds) {
  { platform::ScopedFixedClock clock(At(1999, 1, 1)); }
  SYSTEMTIME now{};
  GetSystemTime(&now);
  EXPECT_GT(now.wYear, 2000);
}
}  // namespace
