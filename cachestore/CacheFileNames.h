#pragma once
// The names of the files and folders of a cache that the library makes or looks for (not
// exported). A name is spelt here, or built by the naming functions (tessik/CacheNaming.h: level,
// row and tile names, "R%04xC%04x.bundle" and its kin), and nowhere else. The record files'
// companions (".bundlx" index, ".freelist") are named by StoreKit's record file, which owns them
// (VFileNG::IndexPathOf, VFileNG::FreeListPathOf).
#include "platform/win/WinTypes.h"

namespace CacheUtils::names {

// Ready-to-serve caches: the two documents and the bundle folder beside them.
inline constexpr const OLECHAR* kRootJson = u"root.json";
inline constexpr const OLECHAR* kItemInfoJson = u"iteminfo.json";
inline constexpr const OLECHAR* kTileFolder = u"tile";

// Traditional caches: the description, the files beside it and the level root of all layers.
inline constexpr const OLECHAR* kConfXml = u"conf.xml";
inline constexpr const OLECHAR* kConfXmlCapitalised = u"Conf.xml";  // as some stores hold it
inline constexpr const OLECHAR* kConfCdi = u"conf.cdi";
inline constexpr const OLECHAR* kConfProperties = u"conf.properties";

inline constexpr const OLECHAR* kAllLayersFolder = u"_alllayers";

// The description a traditional cache folder may carry instead of conf.xml (read only).
inline constexpr const OLECHAR* kConfJson = u"conf.json";

// A level folder moved aside while levels are renumbered: "<level folder>Temp" (L05Temp).
inline constexpr const OLECHAR* kLevelAsideSuffix = u"Temp";
// A cache or layer folder whose name is taken: "<name>_<k in hex>" (Roads_1, Roads_a).
inline constexpr const OLECHAR* kTakenNameFormat = u"%s_%x";

// A sharing job's information, in the sharing folder the host names.
inline constexpr const OLECHAR* kSharingInfoJson = u"SharingInfo.json";

// Cloud caches: the root folder of a store's caches, and the folders of a vector tile cache
// fetched beside its root.json.
inline constexpr const OLECHAR* kCloudCacheRoot = u"gavrincache";
inline constexpr const OLECHAR* kVectorTileFolders[] = {u"info", u"resources", u"tilemap"};

// The status geodatabase in a cache's status folder.
inline constexpr const OLECHAR* kStatusGeodatabase = u"Status.gdb";

// Markers appended to the name of what they guard: "<bundle>.lock", "<bundle>.done",
// "conf.cdi.lock".
inline constexpr const OLECHAR* kLockSuffix = u".lock";
inline constexpr const OLECHAR* kDoneSuffix = u".done";

// The cooker's job lock files in a layer folder: the update lock every writer holds open, and
// the go lock of the one writer that may finish the cache.
inline constexpr const OLECHAR* kUpdateLockFile = u"lock";
inline constexpr const OLECHAR* kGoLockFile = u"lockreleased";
// Bundles, and the band folders of exploded multi-band tiles ("Band%02d").
inline constexpr const OLECHAR* kBundleExtension = u".bundle";
inline constexpr const OLECHAR* kBandFolderFormat = u"Band%02d";

// A compaction's files beside the live bundle "<B>.bundle": the new one, and the old pair aside.
inline constexpr const OLECHAR* kCompactedSuffix = u"_compressed.bundle";
inline constexpr const OLECHAR* kAsideSuffix = u"tmp.bundle";

}  // namespace CacheUtils::names
