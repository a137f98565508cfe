// Tile cache definition objects into cache info JSON.
#include "cartojson/CartoJSONAccess.h"
#include "platform/basekit/String.h"
#include "platform/com/ClassRegistry.h"
#include "tessik/JSONSerializerCarto.h"

using cartojson::NewJSONObject;

// Describes a tile cache as JSON: its tiling scheme, its image format and its storage.
// QueryJSONCacheInfo fetches the three parts, has a method of its own fill a new object for each,
// and adds that object under its key; a part the cache does not have is left out. The fill methods
// share one convention: a null source gives S_FALSE and leaves the JSON untouched, a null target
// gives E_POINTER. StorageFormatWord gives the storage mode's word, or null for a mode it does not
// know.
const OLECHAR* StorageFormatWord(LONG format) {
  switch (format) {
    case kovoMapCacheStorageModeCompact: return u"kovoMapCacheStorageModeCompact";
    case kovoMapCacheStorageModeExploded: return u"kovoMapCacheStorageModeExploded";
    case kovoMapCacheStorageModeCompactV2: return u"kovoMapCacheStorageModeCompactV2";
    default: return nullptr;
  }
}

HRESULT JSONSerializerCarto::QueryJSONCacheInfo(ICacheInfo* info, IJSONObject* json) {
  if (!info) return S_FALSE;
  if (!json) return E_POINTER;
  ComPtr<ITileCacheInfo> tci;
  info->get_TileCacheInfo(&tci);
  if (tci) {
    if (ComPtr<IJSONObject> part = NewJSONObject()) {
      // The result is not checked, so the part is added even if it could not be filled.
      // QueryJSONTileCacheInfo writes to its target only at the end, so a failure there shows up
      // as an empty "tileCacheInfo" object.
      QueryJSONTileCacheInfo(tci, part);
      json->AddJSONObject(u"tileCacheInfo", part);
    }
  }
  ComPtr<ITileImageInfo> tii;
  info->get_TileImageInfo(&tii);
  if (tii) {
    if (ComPtr<IJSONObject> part = NewJSONObject()) {
      QueryJSONTileImageCacheInfo(tii, part, true);
      json->AddJSONObject(u"tileImageInfo", part);
    }
  }
  ComPtr<ICacheStorageInfo> storage;
  // Storage details come from the newer interface; a cache info without it gets no
  // "tileStorageInfo".
  if (ComPtr<ICacheInfo2> info2 = ComPtr<ICacheInfo2>::QueryFrom(info)) info2->get_CacheStorageInfo(&storage);
  if (storage) {
    if (ComPtr<IJSONObject> part = NewJSONObject()) {
      QueryJSONCacheStorageInfo(storage, part);
      json->AddJSONObject(u"tileStorageInfo", part);
    }
  }
  return S_OK;
}

HRESULT JSONSerializerCarto::QueryJSONTileCacheInfo(ITileCacheInfo* info, IJSONObject* json) {
  if (!info) return S_FALSE;
  if (!json) return E_POINTER;
  // This interface is required, as it supplies the resolution as a double next to the whole number
  // from the older one. Both are written, as "preciseDpi" and "dpi".
  ComPtr<ITileCacheInfo2> info2 = ComPtr<ITileCacheInfo2>::QueryFrom(info);
  if (!info2) return E_FAIL;
  ComPtr<ISpatialReference> sr;
  ComPtr<IPoint> origin;
  LONG cols = 0, rows = 0, dpi = 0;
  double preciseDpi = 0;
  ComPtr<ILODInfos> lods;
  info->get_SpatialReference(&sr);
  info->get_Origin(&origin);
  info->get_TileCols(&cols);
  info->get_TileRows(&rows);
  info->get_Dpi(&dpi);
  info2->get_Dpi(&preciseDpi);
  info->get_LODInfos(&lods);

  ComPtr<IJSONArray> lodArray;
  CreateObject(CLSID_JSONArray, &lodArray);
  if (!lodArray) return E_OUTOFMEMORY;
  LONG count = 0;
  if (lods) lods->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILODInfo> lod;
    lods->get_Element(i, &lod);
    ComPtr<IJSONObject> item = NewJSONObject();
    // A level that can't be fetched is left out of the list rather than ending the whole
    // description, so "lods" may be shorter than the source's count.
    if (!lod || !item) continue;
    LONG level = 0;
    double resolution = 0, scale = 0;
    lod->get_LevelID(&level);
    lod->get_Resolution(&resolution);
    lod->get_Scale(&scale);
    item->AddLong(u"level", level);
    item->AddDouble(u"resolution", resolution);
    item->AddDouble(u"scale", scale);
    lodArray->AddJSONObject(item);
  }
  ComPtr<IJSONObject> srJson = NewJSONObject();
  if (!srJson) return E_OUTOFMEMORY;
  // Called even when the cache has no spatial reference, so "spatialReference" is present in the
  // output in either case.
  JSONSerializerGdbImpl::QueryJSONSpatialReference(sr, srJson);
  ComPtr<IJSONObject> originJson;
  if (origin) {
    // A tile cache info without an origin writes none.
    originJson = NewJSONObject();
    if (!originJson) return E_OUTOFMEMORY;
    double x = 0, y = 0;
    origin->QueryCoords(&x, &y);
    originJson->AddDouble(u"x", x);
    originJson->AddDouble(u"y", y);
  }

  // The target is touched only from here on, after every step that can fail, so an error return
  // leaves it as the caller passed it.
  json->AddJSONObject(u"spatialReference", srJson);
  if (originJson) json->AddJSONObject(u"origin", originJson);
  json->AddLong(u"rows", rows);
  json->AddLong(u"cols", cols);
  json->AddDouble(u"dpi", dpi);
  json->AddDouble(u"preciseDpi", preciseDpi);
  json->AddJSONArray(u"lods", lodArray);
  return S_OK;
}

// withAntialiasing lets a caller leave that key out. The other keys are written in any case, with
// the starting values below where an interface is not offered: no antialiasing, 0 bands, an error
// of 0.
HRESULT JSONSerializerCarto::QueryJSONTileImageCacheInfo(ITileImageInfo* info, IJSONObject* json, bool withAntialiasing) {
  if (!info) return S_FALSE;
  if (!json) return E_POINTER;
  BString format;
  LONG quality = 0, bands = 0;
  VARIANT_BOOL antialiasing = VARIANT_FALSE;
  double lercError = 0.0;
  info->get_Format(&format);
  info->get_CompressionQuality(&quality);
  if (ComPtr<ITileImageInfo3> info3 = ComPtr<ITileImageInfo3>::QueryFrom(info)) info3->get_Antialiasing(&antialiasing);
  if (ComPtr<ITileImageInfo2> info2 = ComPtr<ITileImageInfo2>::QueryFrom(info)) {
    info2->get_BandCount(&bands);
    info2->get_LERCError(&lercError);
  }
  json->AddString(u"format", format);
  json->AddLong(u"compressionQuality", quality);
  if (withAntialiasing) json->AddBoolean(u"antialiasing", antialiasing);
  json->AddLong(u"bandCount", bands);
  json->AddDouble(u"lercError", lercError);
  return S_OK;
}

HRESULT JSONSerializerCarto::QueryJSONCacheStorageInfo(ICacheStorageInfo* info, IJSONObject* json) {
  if (!info) return S_FALSE;
  if (!json) return E_POINTER;
  // If the getter does not set the format, it is reported as exploded.
  kovoMapCacheStorageFormat format = kovoMapCacheStorageModeExploded;
  LONG packet = 0;
  info->get_StorageFormat(&format);
  info->get_PacketSize(&packet);
  json->AddString(u"storageFormat", StorageFormatWord(format));
  json->AddLong(u"packetSize", packet);
  return S_OK;
}
