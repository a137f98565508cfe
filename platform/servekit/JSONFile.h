#pragma once
// ServeKit's JSON file writing.
#include "platform/Export.h"
#include "platform/model/json/JSON.h"

namespace MapServiceHelpers {

// Writes the object's JSON text (UTF-8) to path. The text goes to a new file beside the target
// first and is renamed over it, so a reader sees the old file or the whole new one, and a failed
// write leaves the old file as it was. E_POINTER for a null object or an empty path; the file
// error as an HRESULT otherwise.
PLATFORM_API HRESULT WriteJSONFile(IJSONObject* json, const OLECHAR* path);

}  // namespace MapServiceHelpers
