#pragma once
// The scales of a cache's levels of detail, converted by a ratio and sorted largest first.
#include "platform/model/cacheinfo/CacheInfo.h"
#include "tessik/BaseArray.h"
#include "tessik/Export.h"

// Appends every level's scale x (d2 / d1) to `scales` and sorts the entries this call appended
// into descending order (entries that were there before stay first, as they were). A level that
// cannot be read is skipped. E_POINTER for null levels (the array untouched). d1 = 0 is not
// checked: the entries are then infinite or not a number.
TESSIK_API HRESULT ExtractConvertAndSortScalesFromLODInfos(ILODInfos* levels, BaseArray<double>& scales, double d1,
                                                           double d2);
