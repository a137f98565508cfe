// Cache info, tiling scheme and storage info documents into tile cache definition objects.
#include "cartojson/CartoJSONAccess.h"
#include "platform/basekit/String.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/json/JSONConverterGeometry.h"
#include "tessik/JSONDeserializerCarto.h"

using cartojson::IsFound;

namespace {

// The member object key, or the document itself when that is missing or null, so that both the
// nested and the flat form read.
ComPtr<IJSONObject> PartOrSelf(IJSONObject* json, const OLECHAR* key) {
  ComPtr<IJSONObject> part;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->TryGetValueAsObject(key, &part, &found);
  if (!part) part = json;
  return part;
}

// A non-null member object, or null.
ComPtr<IJSONObject> Part(IJSONObject* json, const OLECHAR* key) {
  ComPtr<IJSONObject> part;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->TryGetValueAsObject(key, &part, &found);
  return part;
}

// The storage format of a word: the version-2 word, then the compact word, anything else exploded.
kovoMapCacheStorageFormat StorageFormatOf(const BString& word, const OLECHAR* v2, const OLECHAR* compact) {
  // Whole words are compared without regard to case. With the words ToICacheInfo passes,
  // "compactv2" gives the version-2 format, "COMPACT" gives compact, and an empty or misspelt word
  // gives exploded.
  if (CompareNoCase(word.view(), v2) == 0) return kovoMapCacheStorageModeCompactV2;
  if (CompareNoCase(word.view(), compact) == 0) return kovoMapCacheStorageModeCompact;
  return kovoMapCacheStorageModeExploded;
}

// Packet sizes divide tile rows and columns downstream; 0 or less keeps the object's own.
void SetPacketSize(IJSONObject* json, ICacheStorageInfo* storage) {
  LONG packet = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->TryGetValueAsLong(u"packetSize", &packet, &found);
  if (IsFound(found) && packet > 0) storage->put_PacketSize(packet);
}

struct Parts {
  ComPtr<ICacheInfo> info;
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> storage;
};

// Attaches the parts to the cache info before any document member is read, so the calling readers
// only set values on them. A failed creation ends the caller's work while its result is still
// null.
HRESULT MakeParts(Parts* p) {
  HRESULT hr = S_OK;
  if (FAILED(hr = CreateObject(kCacheInfoClass, &p->info))) return hr;
  if (FAILED(hr = CreateObject(kTileCacheInfoClass, &p->tci))) return hr;
  if (FAILED(hr = CreateObject(kTileImageInfoClass, &p->tii))) return hr;
  if (FAILED(hr = CreateObject(kCacheStorageInfoClass, &p->storage))) return hr;
  ComPtr<ICacheInfo2> info2 = p->info.As<ICacheInfo2>();
  if (!info2) return E_NOINTERFACE;
  p->info->put_TileCacheInfo(p->tci);
  p->info->put_TileImageInfo(p->tii);
  info2->put_CacheStorageInfo(p->storage);
  // ReadTileCacheInfo appends levels to the list it gets from the tile cache info and creates none
  // itself, so a list has to be in place before it runs.
  ComPtr<ILODInfos> lods;
  if (FAILED(hr = CreateObject(kLODInfosClass, &lods))) return hr;
  return p->tci->put_LODInfos(lods);
}

// A member that is not found keeps the object's own value. skipEmptyFormat decides about a format
// that is present but empty: ToICacheInfo writes it as an empty string, while
// TilingSchemaToCacheInfo leaves the format alone.
void SetTileImage(IJSONObject* json, ITileImageInfo* tii, bool skipEmptyFormat) {
  VARIANT_BOOL found = VARIANT_FALSE;
  VARIANT_BOOL aa = VARIANT_FALSE;
  json->TryGetValueAsBoolean(u"antialiasing", &aa, &found);
  if (IsFound(found)) {
    if (ComPtr<ITileImageInfo3> tii3 = ComPtr<ITileImageInfo3>::QueryFrom(tii)) tii3->put_Antialiasing(aa);
  }
  BString format;
  json->TryGetValueAsString(u"format", &format, &found);
  if (IsFound(found) && !(skipEmptyFormat && format.IsEmpty())) tii->put_Format(format ? format.Get() : u"");
  LONG quality = 0;
  json->TryGetValueAsLong(u"compressionQuality", &quality, &found);
  if (IsFound(found)) tii->put_CompressionQuality(quality);
}

}  // namespace

// Fills an existing object, and a missing member leaves the matching property alone. Single
// failures are not reported: the result is S_OK whatever was read, and both callers ignore it.
HRESULT JSONDeserializerCarto::ReadTileCacheInfo(IJSONObject* json, ITileCacheInfo* tci, bool preciseDpi) {
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG v = 0;
  json->TryGetValueAsLong(u"rows", &v, &found);
  if (IsFound(found)) tci->put_TileRows(v);
  json->TryGetValueAsLong(u"cols", &v, &found);
  if (IsFound(found)) tci->put_TileCols(v);
  json->TryGetValueAsLong(u"dpi", &v, &found);
  if (IsFound(found)) tci->put_Dpi(v);
  if (preciseDpi) {
    json->TryGetValueAsLong(u"preciseDpi", &v, &found);
    ComPtr<ITileCacheInfo2> tci2 = ComPtr<ITileCacheInfo2>::QueryFrom(tci);
    if (IsFound(found) && tci2) tci2->put_Dpi(static_cast<double>(v));
  }

  // A missing x or y counts as 0, so an origin with only x = 5 gives the point (5, 0). Without an
  // origin object no point is set.
  if (ComPtr<IJSONObject> origin = Part(json, u"origin")) {
    double x = 0, y = 0;
    origin->TryGetValueAsDouble(u"x", &x, &found);
    origin->TryGetValueAsDouble(u"y", &y, &found);
    ComPtr<IPoint> pt;
    if (SUCCEEDED(CreateObject(kPointClass, &pt)) && pt) {
      pt->PutCoords(x, y);
      tci->put_Origin(pt);
    }
  }
  if (ComPtr<IJSONObject> srJson = Part(json, u"spatialReference")) {
    ComPtr<ISpatialReference> sr;
    // The converter can be null, because the constructor does not check its creation. The spatial
    // reference is then left as it is.
    if (m_geometryConverter) {
      m_geometryConverter->ToSpatialReference(srJson, &sr);
      tci->put_SpatialReference(sr);
    }
  }

  ComPtr<IJSONArray> lods;
  json->TryGetValueAsArray(u"lods", &lods, &found);
  if (lods) {
    ComPtr<ILODInfos> list;
    tci->get_LODInfos(&list);
    LONG count = 0;
    lods->get_Count(&count);
    // Levels are appended in document order after those already in the list. A null list ends the
    // loop at once, and a skipped entry leaves no gap: of three entries with the second null, two
    // are added.
    for (LONG i = 0; list && i < count; ++i) {
      ComPtr<IJSONObject> item;
      lods->TryGetValueAsObject(i, &item, &found);
      if (!item) continue;  // not an object (or null): skipped
      // Declared inside the loop so that a missing member becomes 0 and not the value of the level
      // before.
      LONG level = 0;
      double resolution = 0, scale = 0;
      item->TryGetValueAsLong(u"level", &level, &found);
      item->TryGetValueAsDouble(u"resolution", &resolution, &found);
      item->TryGetValueAsDouble(u"scale", &scale, &found);
      ComPtr<ILODInfo> lod;
      if (FAILED(CreateObject(kLODInfoClass, &lod)) || !lod) continue;
      lod->put_LevelID(level);
      lod->put_Resolution(resolution);
      lod->put_Scale(scale);
      list->Add(lod);
    }
  }
  return S_OK;
}

// Each part is looked up on its own, so a document may nest some parts and keep others flat: rows
// = 256 sets 256 tile rows both at the top level and inside tileCacheInfo.
HRESULT JSONDeserializerCarto::ToICacheInfo(IJSONObject* json, ICacheInfo** out) {
  if (!out) return E_POINTER;
  if (!json) return E_INVALIDARG;
  *out = nullptr;
  Parts p;
  HRESULT hr = MakeParts(&p);
  if (FAILED(hr)) return hr;

  ReadTileCacheInfo(PartOrSelf(json, u"tileCacheInfo"), p.tci, false);
  SetTileImage(PartOrSelf(json, u"tileImageInfo"), p.tii, false);

  ComPtr<IJSONObject> storage = PartOrSelf(json, u"tileStorageInfo");
  SetPacketSize(storage, p.storage);
  BString word;
  VARIANT_BOOL found = VARIANT_FALSE;
  storage->TryGetValueAsString(u"storageFormat", &word, &found);
  // An empty storageFormat that counts as found still selects exploded; only one that is not found
  // keeps the object's own format.
  if (IsFound(found)) p.storage->put_StorageFormat(StorageFormatOf(word, u"CompactV2", u"Compact"));

  *out = p.info.Detach();
  return S_OK;
}

// Stricter than ToICacheInfo: tileImageInfo, cacheStorageInfo and tileCacheInfo must all be nested
// objects, and the first one missing gives E_INVALIDARG with a null result. The parts filled until
// then are released by their smart pointers.
HRESULT JSONDeserializerCarto::TilingSchemaToCacheInfo(IJSONObject* json, ICacheInfo** out) {
  if (!out) return E_POINTER;
  if (!json) return E_INVALIDARG;
  *out = nullptr;
  Parts p;
  HRESULT hr = MakeParts(&p);
  if (FAILED(hr)) return hr;

  ComPtr<IJSONObject> image = Part(json, u"tileImageInfo");
  if (!image) return E_INVALIDARG;
  SetTileImage(image, p.tii, true);

  ComPtr<IJSONObject> storage = Part(json, u"cacheStorageInfo");
  if (!storage) return E_INVALIDARG;
  BString word;
  VARIANT_BOOL found = VARIANT_FALSE;
  storage->TryGetValueAsString(u"storageFormat", &word, &found);
  if (IsFound(found) && !word.IsEmpty()) {
    // Only the compact and exploded words; any other word leaves the format as it is.
    if (CompareNoCase(word.view(), u"kovoMapCacheStorageModeCompact") == 0) {
      p.storage->put_StorageFormat(kovoMapCacheStorageModeCompact);
    } else if (CompareNoCase(word.view(), u"kovoMapCacheStorageModeExploded") == 0) {
      p.storage->put_StorageFormat(kovoMapCacheStorageModeExploded);
    }
  }
  SetPacketSize(storage, p.storage);

  ComPtr<IJSONObject> tiles = Part(json, u"tileCacheInfo");
  if (!tiles) return E_INVALIDARG;
  ReadTileCacheInfo(tiles, p.tci, true);

  *out = p.info.Detach();
  return S_OK;
}

// Reads the storage members from the top level only and makes no cache info around them. A null
// json gives E_POINTER here, where the two readers above give E_INVALIDARG.
HRESULT JSONDeserializerCarto::ToICacheStorageInfo(IJSONObject* json, ICacheStorageInfo** out) {
  if (!out || !json) return E_POINTER;
  *out = nullptr;
  ComPtr<ICacheStorageInfo> storage;
  if (FAILED(CreateObject(kCacheStorageInfoClass, &storage)) || !storage) return E_FAIL;
  SetPacketSize(json, storage);
  BString word;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->TryGetValueAsString(u"storageFormat", &word, &found);
  if (IsFound(found))
    storage->put_StorageFormat(
        StorageFormatOf(word, u"kovoMapCacheStorageModeCompactV2", u"kovoMapCacheStorageModeCompact"));
  *out = storage.Detach();
  return S_OK;
}
