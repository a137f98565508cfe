/*
 * Hands out the names of status fields and classes as BSTRs without allocating any. Each name is a
 * compile-time constant that keeps a byte count in front of its characters, and each accessor
 * passes the address of that count to StaticBstrText, which steps past it to the text. The
 * pointers are the same on every call and last as long as the module, so callers must neither free
 * nor modify them.
 */
#include "tessik/StatusFieldNames.h"

// Needs the characters to follow the four-byte count directly, as a BSTR points at its first
// character with the length just before it. SysStringLen halves that count, so Shape needs 10
// there to be read as 5 characters.
BSTR StaticBstrText(const uint32_t* byteCount) {
  // The constants are read-only; BSTR is merely the type they are handed out as.
  return reinterpret_cast<BSTR>(const_cast<char*>(reinterpret_cast<const char*>(byteCount) + sizeof(uint32_t)));
}

namespace {
constexpr auto kShape = MakeStaticBstr(u"Shape");
constexpr auto kStatus = MakeStaticBstr(u"Status");
constexpr auto kPercent = MakeStaticBstr(u"percent");
constexpr auto kBundleName = MakeStaticBstr(u"bundleName");
constexpr auto kWorkerJobID = MakeStaticBstr(u"WorkerJobID");
// Differs from kScale only in its capital letter. The level reports look up this one in the cache
// status class, while job rows are read through kScale.
constexpr auto kLevelScale = MakeStaticBstr(u"scale");
constexpr auto kTileCount = MakeStaticBstr(u"tileCount");
constexpr auto kObjectID = MakeStaticBstr(u"ObjectID");
constexpr auto kScale = MakeStaticBstr(u"Scale");
constexpr auto kJobID = MakeStaticBstr(u"JobID");
constexpr auto kExpectedTiles = MakeStaticBstr(u"ExpectedTiles");
constexpr auto kActualTiles = MakeStaticBstr(u"ActualTiles");
constexpr auto kStartTime = MakeStaticBstr(u"StartTime");
constexpr auto kEndTime = MakeStaticBstr(u"EndTime");
constexpr auto kCacheStatus = MakeStaticBstr(u"CacheStatus");
constexpr auto kBundleStatus = MakeStaticBstr(u"BundleStatus");
constexpr auto kTaskStatus = MakeStaticBstr(u"TaskStatus");
}  // namespace

BSTR ShapeFieldName() { return StaticBstrText(&kShape.byteCount); }
BSTR StatusFieldName() { return StaticBstrText(&kStatus.byteCount); }
BSTR PercentFieldName() { return StaticBstrText(&kPercent.byteCount); }
BSTR BundleNameFieldName() { return StaticBstrText(&kBundleName.byteCount); }
BSTR WorkerJobIDFieldName() { return StaticBstrText(&kWorkerJobID.byteCount); }
BSTR LevelScaleFieldName() { return StaticBstrText(&kLevelScale.byteCount); }
BSTR TileCountFieldName() { return StaticBstrText(&kTileCount.byteCount); }
BSTR ObjectIDFieldName() { return StaticBstrText(&kObjectID.byteCount); }
BSTR ScaleFieldName() { return StaticBstrText(&kScale.byteCount); }
BSTR JobIDFieldName() { return StaticBstrText(&kJobID.byteCount); }
BSTR ExpectedTilesFieldName() { return StaticBstrText(&kExpectedTiles.byteCount); }
BSTR ActualTilesFieldName() { return StaticBstrText(&kActualTiles.byteCount); }
BSTR StartTimeFieldName() { return StaticBstrText(&kStartTime.byteCount); }
BSTR EndTimeFieldName() { return StaticBstrText(&kEndTime.byteCount); }
BSTR CacheStatusClassName() { return StaticBstrText(&kCacheStatus.byteCount); }
BSTR BundleStatusFieldName() { return StaticBstrText(&kBundleStatus.byteCount); }
BSTR TaskStatusClassName() { return StaticBstrText(&kTaskStatus.byteCount); }
