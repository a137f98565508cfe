#pragma once
// PublishKit's process-wide sharing flags: switches the host sets for the whole process while it
// runs a sharing job (flag 0: tile files are written even where the directory settings switch
// cache output off). Flags 0 to 63; others are never set.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

class CSharingLogger;
struct SharingInfo;

namespace ServiceUtilities {

PLATFORM_API bool GetSharingFlag(LONG flag);
// Ignored for a flag outside 0 .. 63.
PLATFORM_API void SetSharingFlag(LONG flag, bool on);

// Prepares a sharing job's logger from the job's sharing information file (docs/PLATFORM.md,
// "SharingInfo.json"): the logger gets the job and is marked initialised, the record the values
// read. A file that is missing or unreadable gives its read error, one that is not such a file
// (malformed JSON, a key missing or of another type) E_INVALIDARG, one above 1 MiB
// HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE); on failure logger and record stay as they were.
PLATFORM_API HRESULT InitializeSharingLogger(const OLECHAR* sharingInfoFile, CSharingLogger& logger, SharingInfo& info);

}  // namespace ServiceUtilities
