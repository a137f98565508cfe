#pragma once
// The interfaces of a tile cooker. BasicMapCooker (BasicMapCooker.h) implements them all; a host
// derives its cooker from it and supplies the COM identity (MapCookerObject.h does) and the
// operations marked "host's" below, which the library never calls.
//
// Texts going in are UTF-16 (const OLECHAR*, null counts as empty); texts coming out are new
// BSTRs the caller frees.
#include "platform/com/ClassRegistry.h"
#include "platform/model/array/Array.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/cacheinfo/CacheTypes.h"
#include "platform/model/cancel/TrackCancel.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/map/Display.h"
#include "platform/model/map/Layer.h"
#include "platform/model/map/Map.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/raster/ResamplingHint.h"
#include "platform/ole/SafeArray.h"

QZ_INTERFACE(ITileReader, IUnknown, "{BE719B2F-03B8-45A4-B927-011E9960667F}")
  // The level id whose resolution the resolution snaps to (hint 0).
  virtual HRESULT Snap(double resolution, LONG* level) = 0;
  virtual HRESULT GetResolution(LONG level, double* resolution) = 0;
  virtual HRESULT HostOperation1() = 0;  // host's
  virtual HRESULT Snap2(double resolution, kovoRasterResamplingHint hint, LONG* level) = 0;
  virtual HRESULT get_Format(BSTR* format) = 0;
  virtual HRESULT HostOperation2() = 0;  // host's
  virtual HRESULT RetrieveTile(unsigned char* key, LONG level, LONG row, LONG column, SAFEARRAY** data, LONG* size,
                               double* expiry, kovoTileState* state) = 0;
};

QZ_INTERFACE(IMapCooker, IUnknown, "{BCBB4116-C2E1-4572-B784-09379C64A6EB}")
  virtual HRESULT get_Path(BSTR* path) = 0;
  virtual HRESULT put_Path(const OLECHAR* path) = 0;
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  virtual HRESULT put_Extent(IEnvelope* extent) = 0;
  virtual HRESULT get_Format(BSTR* format) = 0;
  virtual HRESULT put_Format(const OLECHAR* format) = 0;
  virtual HRESULT get_Antialiasing(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_Antialiasing(VARIANT_BOOL on) = 0;
  virtual HRESULT get_TileCacheInfo(ITileCacheInfo** info) = 0;
  virtual HRESULT putref_TileCacheInfo(ITileCacheInfo* info) = 0;
  virtual HRESULT get_NumLevels(LONG* levels) = 0;
  virtual HRESULT Connect(const OLECHAR* path, const OLECHAR* name, IMap* map) = 0;
  virtual HRESULT AddCachedLayers(IMap* map) = 0;
  virtual HRESULT AddLayer(const OLECHAR* name, ILayer* layer) = 0;
  virtual HRESULT Clear(ILayer* layer, IEnvelope* area) = 0;
  virtual HRESULT ClearAll() = 0;
  virtual HRESULT Draw(ILayer* layer, IDisplay* display, ITrackCancel* cancel) = 0;
  virtual HRESULT Snap(IDisplay* display, IEnvelope* extent) = 0;
  virtual HRESULT SetDefaultLODInfos(LONG levels) = 0;
  virtual HRESULT HostOperation3() = 0;  // host's
  virtual HRESULT HostOperation4() = 0;  // host's
  virtual HRESULT HasLayerCache(ILayer* layer, VARIANT_BOOL* has) = 0;
  virtual HRESULT HostOperation5() = 0;  // host's
  virtual HRESULT PutTile(ILayer* layer, LONG level, LONG row, LONG column, SAFEARRAY** data) = 0;
  virtual HRESULT GetCacheDirectory(ILayer* layer, BSTR* folder) = 0;
  virtual HRESULT QueryTilePosition(LONG* level, LONG* row, LONG* column) = 0;
  virtual HRESULT PutTilePosition(LONG level, LONG row, LONG column) = 0;
  virtual HRESULT get_MaxTileCount(LONG* count) = 0;
  virtual HRESULT put_MaxTileCount(LONG count) = 0;
  // Ends the process (exit code 0).
  virtual HRESULT Exit() = 0;
  virtual HRESULT HostOperation6() = 0;  // host's
  // Deletes the cache folder from disk; the cooker stays usable.
  virtual HRESULT Delete() = 0;
};

QZ_INTERFACE(IMapCooker2, IMapCooker, "{8F674FF1-C98C-46FE-BF2C-4C257B96EFD8}")
  virtual HRESULT get_TileImageInfo(ITileImageInfo** info) = 0;
  virtual HRESULT putref_TileImageInfo(ITileImageInfo* info) = 0;
  virtual HRESULT put_CacheOnDemand(VARIANT_BOOL on) = 0;
  virtual HRESULT get_CacheOnDemand(VARIANT_BOOL* on) = 0;
  // Writes a new tiling scheme; host's, called by WriteTilingSchemeEx.
  virtual HRESULT WriteTilingScheme(ITileCacheInfo* tiles, ITileImageInfo* images, const OLECHAR* text1,
                                    const OLECHAR* text2) = 0;
  virtual HRESULT UpdateMapServerCacheScales(IDoubleArray* scales) = 0;
  virtual HRESULT HostOperation7() = 0;  // host's
  virtual HRESULT HostOperation8() = 0;  // host's
  virtual HRESULT GetStatusTileCount(LONG* count) = 0;
};

QZ_INTERFACE(IMapCooker3, IUnknown, "{ED569858-2E53-4B0A-A3F1-4C22E352B7C9}")
  virtual HRESULT get_CacheStorageInfo(ICacheStorageInfo** info) = 0;
  virtual HRESULT putref_CacheStorageInfo(ICacheStorageInfo* info) = 0;
  virtual HRESULT get_CacheDatasetInfo(ICacheDatasetInfo** info) = 0;
  virtual HRESULT putref_CacheDatasetInfo(ICacheDatasetInfo* info) = 0;
  virtual HRESULT WriteTilingSchemeEx(ITileCacheInfo* tiles, ITileImageInfo* images, ICacheStorageInfo* storage,
                                      ICacheDatasetInfo* dataset, const OLECHAR* text1, const OLECHAR* text2) = 0;
  virtual HRESULT CleanUPState(IUnknown* context, IUnknown* layerContext, IGeometry* area, ILongArray* levels,
                               ITrackCancel* cancel) = 0;
};

QZ_INTERFACE(IMapCooker4, IUnknown, "{BC301285-5549-44F7-B36E-DB5EE72038F5}")
  virtual HRESULT get_CacheProperties(IPropertySet** properties) = 0;
  virtual HRESULT putref_CacheProperties(IPropertySet* properties) = 0;
};

QZ_INTERFACE(IMapCookerImpl, IUnknown, "{B6F9B99F-F036-4048-994A-82A81C0D3BD9}")
  virtual HRESULT EnableLocalCaching(VARIANT_BOOL on) = 0;
  virtual HRESULT PutLocalStagingPath(const OLECHAR* path) = 0;
  virtual HRESULT HostOperation9() = 0;  // host's
  virtual HRESULT PutTileData(ILayer* layer, LONG level, LONG row, LONG column, SAFEARRAY** data, double expiry,
                              kovoTileState state, SAFEARRAY* digest) = 0;
  virtual HRESULT GetUpdatedCacheSize(double* bytes) = 0;
  virtual HRESULT put_MapCookerProps(IPropertySet* properties) = 0;
  virtual HRESULT get_MapCookerProps(IPropertySet** properties) = 0;
  virtual HRESULT put_IsUsingCloudStorage(VARIANT_BOOL on) = 0;
  virtual HRESULT get_IsUsingCloudStorage(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_CloudStorage(IUnknown* storage) = 0;
  // The held store without a new reference: the caller does not release it.
  virtual HRESULT get_CloudStorage(IUnknown** storage) = 0;
  virtual HRESULT put_PathSeparator(const OLECHAR* separator) = 0;
  virtual HRESULT get_PathSeparator(BSTR* separator) = 0;
  virtual HRESULT InstallInServerURLAndMessageConnection(const OLECHAR* url, IUnknown* connection) = 0;
  virtual HRESULT put_LocalStagedSchemaPath(const OLECHAR* path) = 0;
  virtual HRESULT get_LocalStagedSchemaPath(BSTR* path) = 0;
  virtual HRESULT GetTileDataFromBundleFile(const OLECHAR* bundle, LONG level, LONG row, LONG column,
                                            SAFEARRAY** data, double* expiry, kovoTileState* state,
                                            SAFEARRAY** digest) = 0;
  virtual HRESULT put_TilePackageVersion(kovoTilePackageVersion version) = 0;
  virtual HRESULT get_TilePackageVersion(kovoTilePackageVersion* version) = 0;
  virtual HRESULT put_IsUsingWebTileServer(VARIANT_BOOL on) = 0;
  virtual HRESULT get_IsUsingWebTileServer(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_WebTileServerBundleURL(const OLECHAR* url) = 0;
  virtual HRESULT get_WebTileServerBundleURL(BSTR* url) = 0;
  virtual HRESULT put_WebTileServerTileURL(const OLECHAR* url) = 0;
  virtual HRESULT get_WebTileServerTileURL(BSTR* url) = 0;
};

QZ_INTERFACE(ITileAttributeInfo, IUnknown, "{18E97CA2-BE82-4107-94BC-30F6AE94CFBA}")
  virtual HRESULT ReadTileAttributes(LONG level, LONG row, LONG column, double* expiry, kovoTileState* state,
                                     SAFEARRAY** digest) = 0;
  virtual HRESULT WriteTileAttributes(LONG level, LONG row, LONG column, double expiry, kovoTileState state,
                                      SAFEARRAY* digest) = 0;
};
