/*
 * Converts calendar fields to and from OLE dates and FILETIME ticks, and reads a clock that can be
 * swapped. Day numbers counted from 1970-01-01 are the common ground: calendar fields become a day
 * number plus a time of day, and each target format then shifts the epoch and scales the unit.
 * Clock readings take the same path after passing through the process-wide source, which is copied
 * under a mutex and called outside it. Divisions of times before 1970 round down, so that the
 * remainder is a valid time of day.
 */
#include "platform/win/Time.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace {
constexpr int64_t kOleEpochDays = -25569;  // 1899-12-30 counted from 1970-01-01
constexpr int64_t kFileTimeEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr double kMinDate = -657434.0;  // 0100-01-01
constexpr double kMaxDate = 2958466.0;  // 10000-01-01, excluded

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so January and February belong to the year before and a leap day
  // falls last, where it shifts no other month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections remove the leap days before dividing by 365. On the last day of an era, doe
  // 146096, they give 146096 - 100 + 4 - 1 = 145999 and year 399; without the last term it would
  // be year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// The month is tested before DaysInMonth uses it as an index, so the order of the conditions
// matters. wDayOfWeek is not looked at.
bool Valid(const SYSTEMTIME& t, int minYear, int maxYear) {
  return t.wYear >= minYear && t.wYear <= maxYear && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

// Civil time of a count of milliseconds since 1970-01-01.
void FromUnixMillis(int64_t ms, SYSTEMTIME* t) {
  // Rounds down, so rest stays within 0 to 86399999: -1 ms gives day -1 and rest 86399999, the
  // last millisecond of 1969-12-31.
  int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int64_t rest = ms - days * 86400000;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  t->wYear = static_cast<WORD>(y);
  t->wMonth = static_cast<WORD>(m);
  t->wDay = static_cast<WORD>(d);
  // Adding 11 keeps the sum positive, since days % 7 can be as low as -6. Day 0 gives 4, and day
  // -1 gives 10 % 7 = 3, a Wednesday.
  t->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t->wHour = static_cast<WORD>(rest / 3600000);
  t->wMinute = static_cast<WORD>(rest / 60000 % 60);
  t->wSecond = static_cast<WORD>(rest / 1000 % 60);
  t->wMilliseconds = static_cast<WORD>(rest % 1000);
}

int64_t ToUnixMillis(const SYSTEMTIME& t) {
  int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  return ((days * 24 + t.wHour) * 60 + t.wMinute) * 60000 + t.wSecond * 1000 + t.wMilliseconds;
}

std::mutex g_clockMutex;
platform::ClockSource g_clock;

// Division rounding down, for a positive b: -1500 by 1000 gives -(2499 / 1000) = -2, where plain
// division gives -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

namespace platform {
ClockSource SetClock(ClockSource clock) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  ClockSource old = std::move(g_clock);
  g_clock = std::move(clock);
  return old;
}

int64_t NowUnixMicros() {
  std::function<int64_t()> now;
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    now = g_clock.nowMicros;
  }
  if (now) return now();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int32_t LocalUtcOffsetSeconds(int64_t unixSeconds) {
  std::function<int32_t(int64_t)> offset;
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    offset = g_clock.utcOffsetSeconds;
  }
  if (offset) return offset(unixSeconds);
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  // A time that cannot be converted counts as UTC.
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// The clock functions hold their own reference to this state, so a thread that copied one just
// before the ScopedFixedClock went away can still call it.
struct ScopedFixedClock::State {
  std::mutex mutex;
  int64_t micros = 0;
  int32_t offset = 0;
};

ScopedFixedClock::ScopedFixedClock(const SYSTEMTIME& utc, int32_t utcOffsetSeconds) : state_(std::make_shared<State>()) {
  state_->micros = ToUnixMillis(utc) * 1000;
  state_->offset = utcOffsetSeconds;
  std::shared_ptr<State> s = state_;
  previous_ = SetClock(ClockSource{[s] {
                                     std::lock_guard<std::mutex> lock(s->mutex);
                                     return s->micros;
                                   },
                                   [s](int64_t) {
                                     std::lock_guard<std::mutex> lock(s->mutex);
                                     return s->offset;
                                   }});
}

// Nested clocks must end in reverse order of creation, or an outer one's source is put back after
// its object is gone.
ScopedFixedClock::~ScopedFixedClock() { SetClock(std::move(previous_)); }

void ScopedFixedClock::Advance(int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->micros += milliseconds * 1000;
}
}  // namespace platform

void GetSystemTime(SYSTEMTIME* utc) {
  if (!utc) return;
  FromUnixMillis(FloorDiv(platform::NowUnixMicros(), 1000), utc);
}

void GetLocalTime(SYSTEMTIME* local) {
  if (!local) return;
  int64_t ms = FloorDiv(platform::NowUnixMicros(), 1000);
  // The offset is looked up for the second being converted, so the result follows daylight saving
  // time at that moment.
  FromUnixMillis(ms + int64_t{platform::LocalUtcOffsetSeconds(FloorDiv(ms, 1000))} * 1000, local);
}

void GetSystemTimeAsFileTime(FILETIME* utc) {
  if (!utc) return;
  int64_t ticks = (platform::NowUnixMicros() + kFileTimeEpochSeconds * 1000000) * 10;
  utc->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  utc->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
}

INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date) {
  if (!time || !date || !Valid(*time, 100, 9999)) return FALSE;
  // Subtracting the negative constant moves the epoch back: 1970-01-01 is day 0 here and 25569 as
  // an OLE date.
  int64_t days = DaysFromCivil(time->wYear, time->wMonth, time->wDay) - kOleEpochDays;
  double frac = (time->wHour * 3600.0 + time->wMinute * 60.0 + time->wSecond) / 86400.0;
  *date = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
  return TRUE;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
  // Written as a negated range test so that NaN fails too.
  if (!time || !(date >= kMinDate && date < kMaxDate)) return FALSE;
  double whole = std::trunc(date);
  int64_t days = static_cast<int64_t>(whole);
  // The fraction's sign is dropped, so 0.25 and -0.25 both mean 06:00 on 30 December 1899.
  int64_t secs = std::llround(std::fabs(date - whole) * 86400.0);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes 00:00:00 of day 2.
  // The carry goes forward for negative dates as well, because their time of day also runs
  // forward.
  if (secs >= 86400) {
    secs -= 86400;
    ++days;
  }
  SYSTEMTIME t{};
  FromUnixMillis(((days + kOleEpochDays) * 86400 + secs) * 1000, &t);
  // That carry can push the last half second of 9999 into year 10000. The caller's output is still
  // untouched at this point.
  if (t.wYear > 9999) return FALSE;
  *time = t;
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime) {
  // 30827 is the last whole year whose ticks fit in a signed 64-bit count.
  if (!time || !fileTime || !Valid(*time, 1601, 30827)) return FALSE;
  int64_t ticks = (ToUnixMillis(*time) + kFileTimeEpochSeconds * 1000) * 10000;
  fileTime->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  fileTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time) {
  if (!fileTime || !time) return FALSE;
  uint64_t ticks = (uint64_t{fileTime->dwHighDateTime} << 32) | fileTime->dwLowDateTime;
  if (ticks > 0x7FFFFFFFFFFFFFFFull) return FALSE;
  // The division drops whatever lies below a millisecond.
  FromUnixMillis(static_cast<int64_t>(ticks / 10000) - kFileTimeEpochSeconds * 1000, time);
  return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME* utc, SYSTEMTIME* local) {
  if (timeZone || !utc || !local || !Valid(*utc, 1601, 30827)) return FALSE;
  int64_t ms = ToUnixMillis(*utc);
  FromUnixMillis(ms + int64_t{platform::LocalUtcOffsetSeconds(FloorDiv(ms, 1000))} * 1000, local);
  return TRUE;
}
