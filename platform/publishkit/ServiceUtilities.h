#pragma once
// PublishKit's process-wide sharing flags: switches the host sets for the whole process while it
// runs a sharing job (flag 0: tile files are written even where the directory settings switch
// cache output off). Flags 0 to 63; others are never set.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

namespace ServiceUtilities {

PLATFORM_API bool GetSharingFlag(LONG flag);
// Ignored for a flag outside 0 .. 63.
PLATFORM_API void SetSharingFlag(LONG flag, bool on);

}  // namespace ServiceUtilities
