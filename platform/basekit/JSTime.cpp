#include "platform/basekit/JSTime.h"

#include <cmath>

namespace {
constexpr double kMsPerDay = 86400000.0;
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as an OLE date
constexpr double kMinDate = -657434.0;      // 0100-01-01
constexpr double kMaxDate = 2958466.0;      // 10000-01-01, excluded
}  // namespace

double ConvertToJStime(DATE date) {
  if (!std::isfinite(date)) return NAN;
  // Days counted on one line: before the epoch the fraction runs forward from the whole day.
  const double whole = std::trunc(date);
  const double days = whole + std::fabs(date - whole);
  return std::round((days - kUnixEpochDays) * kMsPerDay) + 0.0;  // + 0.0: no "-0"
}

bool ConvertFromJStime(double jsTime, DATE* date) {
  if (!date || !std::isfinite(jsTime)) return false;
  const double days = jsTime / kMsPerDay + kUnixEpochDays;
  double ole = days;
  if (days < 0) {
    const double whole = std::floor(days);
    const double fraction = days - whole;
    ole = fraction == 0 ? whole : whole - fraction;
  }
  if (!(ole >= kMinDate && ole < kMaxDate)) return false;
  *date = ole;
  return true;
}
