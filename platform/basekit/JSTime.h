#pragma once
// JavaScript times: milliseconds since 1970-01-01 00:00 UTC, the times of map service JSON.
// OLE dates are days since 1899-12-30 whose fraction is the time of day also before that day
// (platform/win/Time.h), so -1.25 is 1899-12-29 06:00, -0.75 days before the OLE epoch.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

// The JavaScript time of an OLE date, rounded to the millisecond (NaN for a date that is not
// finite).
PLATFORM_API double ConvertToJStime(DATE date);
// The OLE date of a JavaScript time; false (date unchanged) for a time that is not finite or
// falls outside the OLE range (years 100 to 9999).
PLATFORM_API bool ConvertFromJStime(double jsTime, DATE* date);
