/*
 * Maps a time-unit word to its enum value by searching a constant table, with no state kept
 * between calls.
 */
#include "platform/servekit/TimeHelpers.h"

#include "platform/win/Utf.h"

namespace ServeKitTimeHelpers {
namespace {
struct UnitWord {
  const char16_t* word;
  kovoTimeUnits units;
};
// Each unit has two rows, its enumerator's spelling and a plain plural, both giving the same
// value. A unit added to the enum needs rows here, or its words come back as kovoTimeUnitsUnknown.
constexpr UnitWord kWords[] = {
    {u"kovoTimeUnitsMilliseconds", kovoTimeUnitsMilliseconds}, {u"milliseconds", kovoTimeUnitsMilliseconds},
    {u"kovoTimeUnitsSeconds", kovoTimeUnitsSeconds},           {u"seconds", kovoTimeUnitsSeconds},
    {u"kovoTimeUnitsMinutes", kovoTimeUnitsMinutes},           {u"minutes", kovoTimeUnitsMinutes},
    {u"kovoTimeUnitsHours", kovoTimeUnitsHours},               {u"hours", kovoTimeUnitsHours},
    {u"kovoTimeUnitsDays", kovoTimeUnitsDays},                 {u"days", kovoTimeUnitsDays},
    {u"kovoTimeUnitsWeeks", kovoTimeUnitsWeeks},               {u"weeks", kovoTimeUnitsWeeks},
    {u"kovoTimeUnitsMonths", kovoTimeUnitsMonths},             {u"months", kovoTimeUnitsMonths},
    {u"kovoTimeUnitsYears", kovoTimeUnitsYears},               {u"years", kovoTimeUnitsYears},
    {u"kovoTimeUnitsDecades", kovoTimeUnitsDecades},           {u"decades", kovoTimeUnitsDecades},
    {u"kovoTimeUnitsCenturies", kovoTimeUnitsCenturies},       {u"centuries", kovoTimeUnitsCenturies},
    {u"kovoTimeUnitsUnknown", kovoTimeUnitsUnknown},           {u"unknown", kovoTimeUnitsUnknown},
};
}  // namespace

kovoTimeUnits ConvertXMLStringToTimeUnits(const OLECHAR* word) {
  if (!word) return kovoTimeUnitsUnknown;
  // The first matching row wins. "Days" gives kovoTimeUnitsDays, while the singular "day" has no
  // row and gives kovoTimeUnitsUnknown.
  for (const UnitWord& w : kWords)
    if (EqualsNoCase(word, w.word)) return w.units;
  return kovoTimeUnitsUnknown;
}

}  // namespace ServeKitTimeHelpers
