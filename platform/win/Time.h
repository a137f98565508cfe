#pragma once
// Civil time, OLE dates and the clocks. Every clock reading goes through one process-wide clock
// source that tests can replace, so "now" is fixed in a test and never waited for.
//
// OLE dates count days since 30 December 1899 00:00; the fraction is the time of day, also for
// dates before the epoch (-1.25 is 29 December 1899 06:00). The range is 1 January 100 to
// 31 December 9999. As on the original platform, SystemTimeToVariantTime ignores milliseconds and
// VariantTimeToSystemTime rounds to the nearest second.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1..12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// 100-nanosecond intervals since 1 January 1601 UTC.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

PLATFORM_API void GetSystemTime(SYSTEMTIME* utc);
PLATFORM_API void GetLocalTime(SYSTEMTIME* local);
PLATFORM_API void GetSystemTimeAsFileTime(FILETIME* utc);

// TRUE on success; FALSE for a field out of range or a date outside the OLE range.
PLATFORM_API INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);
PLATFORM_API INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);
PLATFORM_API BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime);
PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time);
// UTC to local time with the clock's zone; `timeZone` must be null (the current zone).
PLATFORM_API BOOL SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME* utc, SYSTEMTIME* local);

namespace platform {
// The clock: microseconds since 1970-01-01 UTC, and the local zone's offset from UTC in seconds at
// a given UTC second. Empty functions stand for the real clock and the TZ zone of the process.
struct ClockSource {
  std::function<int64_t()> nowMicros;
  std::function<int32_t(int64_t unixSeconds)> utcOffsetSeconds;
};
// Replaces the process-wide clock; returns the previous one.
PLATFORM_API ClockSource SetClock(ClockSource clock);
PLATFORM_API int64_t NowUnixMicros();
PLATFORM_API int32_t LocalUtcOffsetSeconds(int64_t unixSeconds);

// A fixed clock while alive: "now" is `utc` (plus whatever Advance adds), the local zone is
// `utcOffsetSeconds` east of UTC.
class PLATFORM_API ScopedFixedClock {
 public:
  explicit ScopedFixedClock(const SYSTEMTIME& utc, int32_t utcOffsetSeconds = 0);
  ~ScopedFixedClock();
  ScopedFixedClock(const ScopedFixedClock&) = delete;
  ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;
  void Advance(int64_t milliseconds);

 private:
  struct State;
  std::shared_ptr<State> state_;
  ClockSource previous_;
};
}  // namespace platform
