#pragma once
// ServeKit's time helpers: the time-unit words of map service documents.
#include "platform/Export.h"
#include "platform/model/time/Time.h"

namespace ServeKitTimeHelpers {
// The units a word names, matched without regard to case; kovoTimeUnitsUnknown for a null or
// unknown word. The words, each unit's long word first:
//
//   kovoTimeUnitsMilliseconds  milliseconds     kovoTimeUnitsWeeks      weeks
//   kovoTimeUnitsSeconds       seconds          kovoTimeUnitsMonths     months
//   kovoTimeUnitsMinutes       minutes          kovoTimeUnitsYears      years
//   kovoTimeUnitsHours         hours            kovoTimeUnitsDecades    decades
//   kovoTimeUnitsDays          days             kovoTimeUnitsCenturies  centuries
//   kovoTimeUnitsUnknown       unknown
PLATFORM_API kovoTimeUnits ConvertXMLStringToTimeUnits(const OLECHAR* word);
}  // namespace ServeKitTimeHelpers
