#pragma once
// The description files of a tile cache.
//
// Traditional layout (levels under "_alllayers"): "conf.xml" (the cache info: tiling scheme,
// tile image and storage description), "conf.cdi" (the extent of the cached data) and, when a
// property set is given, "conf.properties", side by side, as XML of the object model's
// serializer. The functions are given the path of conf.xml; the other two sit in its folder.
//
// Ready-to-serve layout (levels under "tile"): "root.json" (tiling scheme, storage, tile image
// and extents) and "iteminfo.json" (name and extent of the item) in the cache folder.
//
// Every file is written to a temporary file in the same folder and renamed into place, so a
// reader sees the old file or the whole new one and a failed write leaves the old one. Out
// parameters receive new references the caller releases.
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/json/JSON.h"
#include "tessik/Export.h"

struct IPropertySet;
struct IServerContext;

namespace CacheUtils {

// ---- traditional layout ------------------------------------------------------------------

// Writes conf.xml: a cache info holding the tile cache info, the tile image info and, when not
// null, the storage info.
TESSIK_API HRESULT WriteCacheInfo(const OLECHAR* confXmlPath, ITileCacheInfo* tileCacheInfo,
                                  ITileImageInfo* tileImageInfo, ICacheStorageInfo* storageInfo);
// conf.xml as above, then conf.properties when the property set is not null (an existing
// conf.properties stays as it is when it is null).
TESSIK_API HRESULT WriteCacheInfo(const OLECHAR* confXmlPath, ITileCacheInfo* tileCacheInfo,
                                  ITileImageInfo* tileImageInfo, ICacheStorageInfo* storageInfo,
                                  IPropertySet* properties);
// conf.xml and, when a dataset info is given, conf.cdi with its extent; every object is made
// through the server context by ProgID.
TESSIK_API HRESULT WriteCacheInfoInSOC(IServerContext* context, const OLECHAR* confXmlPath,
                                       ITileCacheInfo* tileCacheInfo, ITileImageInfo* tileImageInfo,
                                       ICacheStorageInfo* storageInfo, ICacheDatasetInfo* datasetInfo);
// Grows the extent stored in conf.cdi by another one (writes it when there is no conf.cdi).
// Appenders in any number of threads and processes are serialised through the lock file
// "<conf.cdi>.lock" (held, never deleted), so no extent is lost; a lock another appender holds
// for longer than kCdiLockWaitMs gives HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) and changes
// nothing.
TESSIK_API HRESULT AppendExtentToCDI(const OLECHAR* confCdiPath, IEnvelope* extent);
constexpr DWORD kCdiLockWaitMs = 30000;

// Reads conf.xml. A file holding a whole cache info gives its three parts (a default storage
// info when it has none, a default tile image info when its own is null); a file holding a bare
// tile cache info gives it, a default tile image info and no storage info. A cache info whose
// tile cache info is null is refused (XML_E_BADOBJECT, nothing handed out).
TESSIK_API HRESULT ReadCacheConfiguration(FileSystemPath& confXmlPath, ITileCacheInfo** tileCacheInfo,
                                          ITileImageInfo** tileImageInfo, ICacheStorageInfo** storageInfo);
// conf.xml as above, then conf.properties when it is there (else the property set is not set).
TESSIK_API HRESULT ReadCacheConfiguration(FileSystemPath& confXmlPath, ITileCacheInfo** tileCacheInfo,
                                          ITileImageInfo** tileImageInfo, ICacheStorageInfo** storageInfo,
                                          IPropertySet** properties);
// conf.xml and conf.cdi through a server context. localCopies hands out new local objects with
// the values read instead of the objects read. What was handed out before a later step failed
// stays handed out.
TESSIK_API HRESULT ReadCacheConfigurationInSOC(IServerContext* context, FileSystemPath& confXmlPath,
                                               ITileCacheInfo** tileCacheInfo, ITileImageInfo** tileImageInfo,
                                               ICacheStorageInfo** storageInfo, ICacheDatasetInfo** datasetInfo,
                                               bool localCopies);

// ---- ready-to-serve layout ---------------------------------------------------------------

// Fills root with "version", "tileBundlesPath", "spatialReference", "tileInfo", "storageInfo"
// and "tileImageInfo", in that order.
TESSIK_API HRESULT QueryRootJO(ITileCacheInfo* tileCacheInfo, ICacheStorageInfo* storageInfo,
                               ITileImageInfo* tileImageInfo, IJSONObject* root);
// Adds "name" and "extent"; E_POINTER for an empty name or a null pointer.
TESSIK_API HRESULT QueryItemInfoJO(const OLECHAR* name, IJSONObject* extent, IJSONObject* out);
// Writes root.json and iteminfo.json into the cache folder and makes its "tile" folder. The
// extents come from the dataset info when one is given, else from the two JSON extents. A
// "tile" folder that can't be made is a failure (error "Failed to create tile folder"; both
// documents are written by then).
TESSIK_API HRESULT WriteCacheInfoRTS(const OLECHAR* cacheFolder, ITileCacheInfo* tileCacheInfo,
                                     ITileImageInfo* tileImageInfo, ICacheStorageInfo* storageInfo,
                                     const OLECHAR* itemName, String& error, ICacheDatasetInfo* datasetInfo,
                                     IJSONObject* fullExtent, IJSONObject* initialExtent);
TESSIK_API HRESULT WriteCacheInfoRTS(const OLECHAR* cacheFolder, ITileCacheInfo* tileCacheInfo,
                                     ITileImageInfo* tileImageInfo, ICacheStorageInfo* storageInfo,
                                     const OLECHAR* itemName, String& error, ICacheDatasetInfo* datasetInfo,
                                     IEnvelope* fullExtent, IEnvelope* initialExtent);
// Adds "geoFullExtent", "spatialReferenceDomain", "geoInitialExtent" and "wmtsScaleFactor";
// reports only through error.
TESSIK_API void AddGeoExtents(IJSONObject* root, String& error);
// Reads a root.json document. Refused: a "version" whose integer part is above 1
// (TESSIK_E_ROOT_VERSION), a document without "tileInfo" or "tileImageInfo" (E_FAIL), and one
// whose tile sizes or DPI are missing or below 1, or whose level list is missing or empty
// (E_INVALIDARG). properties may be null.
TESSIK_API HRESULT ReadCacheConfigurationFromJSON(IJSONObject* root, ITileCacheInfo** tileCacheInfo,
                                                  ITileImageInfo** tileImageInfo, ICacheStorageInfo** storageInfo,
                                                  ICacheDatasetInfo** datasetInfo, IPropertySet** properties,
                                                  bool ignoreLevelRange);
TESSIK_API HRESULT ReadCacheConfigurationFromJSON(const OLECHAR* rootJsonPath, ITileCacheInfo** tileCacheInfo,
                                                  ITileImageInfo** tileImageInfo, ICacheStorageInfo** storageInfo,
                                                  ICacheDatasetInfo** datasetInfo, IPropertySet** properties,
                                                  bool ignoreLevelRange);
// The tiling scheme and tile image parts of a root.json document ("minLOD" and "maxLOD", both
// present, keep only the levels in that range unless ignoreLevelRange).
TESSIK_API HRESULT TileInfoFromJSON(IJSONObject* root, ITileCacheInfo** tileCacheInfo, ITileImageInfo** tileImageInfo,
                                    bool ignoreLevelRange);
// A storage info from root.json's "storageInfo": exploded without a "storageFormat"; a missing or
// non-positive "packetSize" keeps 128.
TESSIK_API HRESULT CacheStorageInfoFromJSON(IJSONObject* storage, ICacheStorageInfo** storageInfo);
// Writes the JSON object to the file (replacing it as a whole).
TESSIK_API HRESULT JsonToFile(IJSONObject* json, const OLECHAR* path);
// The same, logging each failure at level 1 with the given source and message code.
TESSIK_API HRESULT JsonToFile(IJSONObject* json, const OLECHAR* path, ServerLogger& logger, const OLECHAR* source,
                              LONG messageCode);
TESSIK_API HRESULT FileToJson(const OLECHAR* path, IJSONObject** out);

// ---- description copies and level size ---------------------------------------------------

// Gives the target folder the source's conf.xml (and conf.cdi) when it has none, then the given
// storage format (a compact V2 one stays) and packet size; makes "_alllayers" there, copies no
// tile. Nothing happens when both name one folder on disk. E_FAIL when the source lacks conf.xml
// or "_alllayers", or the target folder is missing.
TESSIK_API HRESULT CopyCacheInfo(const OLECHAR* sourceFolder, const OLECHAR* targetFolder,
                                 kovoMapCacheStorageFormat format, LONG packetSize);
// The source's conf.xml and conf.cdi, with the given format and packet size, written to the
// target through a server context.
TESSIK_API HRESULT CopyCacheInfoInSOC(IServerContext* context, const OLECHAR* sourceFolder,
                                      const OLECHAR* targetFolder, kovoMapCacheStorageFormat format, LONG packetSize);
// root.json (when the target has none) and the "tile" folder of a ready-to-serve cache.
TESSIK_API HRESULT CopyCacheInfoForTPK2(const OLECHAR* sourceFolder, const OLECHAR* targetFolder);
// The bytes of every file below <cache>[/<layer>]/_alllayers/L<id> of the level whose scale is
// the given one (relative tolerance 1e-14); E_FAIL without levels or without a match.
TESSIK_API HRESULT GetLevelSize(const OLECHAR* cacheFolder, const OLECHAR* layerFolderName, bool useLayerName,
                                double scale, ITileCacheInfo* tileCacheInfo, double* size);

}  // namespace CacheUtils
