#pragma once
// Which layout a cache has: ready-to-serve (root.json with the "tile" level root) or traditional
// (levels under "_alllayers"), locally or on a cloud store, and the range of levels that hold
// bundles. The predicates never fail: anything that cannot be asked counts as false.
#include "platform/basekit/String.h"
#include "platform/model/propertyset/PropertySet.h"
#include "tessik/CloudStorageHelper.h"
#include "tessik/Export.h"

namespace CacheUtils {
// root.json and "tile" both exist in the folder (as files or folders).
TESSIK_API bool IsTpkxStyleService(const String& cacheFolder);
// root.json, iteminfo.json and the "tile" folder of the service on the store; below
// "gavrincache" root.json alone is enough.
TESSIK_API bool IsTpkxStyleService(CloudStorageHelper& helper, const String& serviceName, bool underCacheRoot);
// The folder holds a "_alllayers" folder.
TESSIK_API bool IsTraditionalCache(const String& cacheFolder);
// "CacheFormatType" is "ReadyToServeFormatCache" (any case).
TESSIK_API bool IsReadyToServeCacheFormat(IPropertySet* properties);
// The lowest and highest level whose folder holds a ".bundle" file; 100 and -1 when none does.
// A folder text shorter than two characters leaves both untouched.
TESSIK_API void QueryMinMaxLOD(const String& cacheFolder, LONG& lowestLevel, LONG& highestLevel, bool readyToServe);
}  // namespace CacheUtils
