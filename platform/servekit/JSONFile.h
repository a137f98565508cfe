#pragma once
// ServeKit's JSON file writing: the one writer of JSON files.
#include "platform/Export.h"
#include "platform/model/json/JSON.h"

namespace MapServiceHelpers {

// The step of WriteJSONFile that failed, for callers that report each one in its own words.
enum class JSONFileStep {
  kNone,
  kText,     // the object could not be printed (a tree too deep, ...)
  kOpen,     // the new file could not be made beside the target
  kWrite,    // writing or syncing it failed
  kReplace,  // moving it over the target failed
};

// Writes the object's JSON text (UTF-8) to path through a FileReplacement (platform/basekit/File.h):
// a reader sees the old file or the whole new one, and a failed write leaves the old file as it
// was. E_POINTER for a null object or an empty path; the failing step's HRESULT otherwise (file
// errors as HRESULT_FROM_WIN32: 123 for a path with an unpaired surrogate), and that step in
// `failed` when given.
PLATFORM_API HRESULT WriteJSONFile(IJSONObject* json, const OLECHAR* path, JSONFileStep* failed = nullptr);

}  // namespace MapServiceHelpers
