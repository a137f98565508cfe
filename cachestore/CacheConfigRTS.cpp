// root.json and iteminfo.json of a ready-to-serve cache.
#include <bit>
#include <cmath>
#include <string>

#include "cachestore/CacheConfigInternal.h"
#include "cachestore/CacheFileNames.h"
#include "platform/basekit/File.h"
#include "platform/model/json/JSONConverterGeometry.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/xml/Xml.h"
#include "platform/servekit/JSONFile.h"
#include "platform/servekit/MapServiceHelpers.h"
#include "platform/storekit/JSONSerializerGdb.h"
#include "platform/win/LastError.h"
#include "tessik/CacheConfig.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/JSONSerializerCarto.h"

namespace CacheUtils {
using namespace config_detail;

namespace {

// The DPI of the 0.28 mm pixel as the WMTS factor is asked for it; kept bit for bit.
const double kWmtsDpi = std::bit_cast<double>(0x4056ADB6DB6DB3B8ull);

// JSON documents are small; a bigger file is refused before it is parsed.
constexpr ULONG kMaxJsonBytes = 64u * 1024u * 1024u;

// The order is fixed: QueryRootJO uses the storage format's numeric value as the index, and
// StorageFormatOfWord names entries 2 and 0. Format 2, for example, is written as
// kovoMapCacheStorageModeCompactV2.
constexpr const OLECHAR* kStorageWords[] = {u"kovoMapCacheStorageModeCompact", u"kovoMapCacheStorageModeExploded",
                                            u"kovoMapCacheStorageModeCompactV2"};

HRESULT NewJSONObject(ComPtr<IJSONObject>& out) { return CreateObject(CLSID_JSONObject, &out); }

// VARIANT_TRUE is -1, not 1, so the flag is compared with VARIANT_FALSE.
bool Found(VARIANT_BOOL f) { return f != VARIANT_FALSE; }

// A failed lookup and a missing key both give null, so callers handle one case: either skip an
// optional member or refuse the document.
ComPtr<IJSONObject> ChildObject(IJSONObject* json, const OLECHAR* key) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(json->TryGetValueAsObject(key, &child, &found)) || !Found(found)) return nullptr;
  return child;
}

// The whole word must match, without regard to case, so Compact can't be taken for CompactV2. A
// null or unknown word falls through to exploded.
kovoMapCacheStorageFormat StorageFormatOfWord(BSTR word) {
  if (word && EqualsNoCase(std::u16string_view(word, SysStringLen(word)), kStorageWords[2]))
    return kovoMapCacheStorageModeCompactV2;
  if (word && EqualsNoCase(std::u16string_view(word, SysStringLen(word)), kStorageWords[0]))
    return kovoMapCacheStorageModeCompact;
  return kovoMapCacheStorageModeExploded;
}

// JsonToFile's steps; log receives each failure's message.
template <class Log>
HRESULT WriteJsonFile(IJSONObject* json, const OLECHAR* path, Log log) {
  MapServiceHelpers::JSONFileStep failed;
  const HRESULT hr = MapServiceHelpers::WriteJSONFile(json, path, &failed);
  const String target(path);
  // The step only picks the message; the caller gets hr whichever branch runs.
  switch (failed) {
    case MapServiceHelpers::JSONFileStep::kNone: break;
    case MapServiceHelpers::JSONFileStep::kOpen:
      log(String::Format(u"JsonToFile: unable to open read write format: %s", target.c_str()));
      break;
    case MapServiceHelpers::JSONFileStep::kText:
    case MapServiceHelpers::JSONFileStep::kWrite:
      log(String::Format(u"JsonToFile: unable write to this file: %s", target.c_str()));
      break;
    case MapServiceHelpers::JSONFileStep::kReplace:
      log(FormatMessageText(u"JsonToFile: unable to delete file: %1", {target}));
      break;
  }
  return hr;
}

// A file above the 64 MiB limit is reported as a bad argument; other results pass through
// unchanged. The limit also keeps the size within the LONG that FileToJson hands to the reader.
HRESULT ReadFileBytes(const OLECHAR* path, std::string* bytes) {
  const HRESULT hr = File::ReadWhole(path, bytes, kMaxJsonBytes);
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) ? E_INVALIDARG : hr;
}

// Gives env the reference of the document when it has none of its own, so that it projects.
void AdoptSpatialReference(IEnvelope* env, ISpatialReference* sr) {
  if (!env || !sr) return;
  ComPtr<ISpatialReference> own;
  if (SUCCEEDED(env->get_SpatialReference(&own)) && own) return;
  env->putref_SpatialReference(sr);
}

// A projected copy of extent written into the new child key; false when it can't be cloned.
bool AddGeoExtent(IJSONObject* root, const OLECHAR* key, IEnvelope* extent, ISpatialReference* wgs84,
                  IJSONConverterGeometry* converter) {
  ComPtr<IClone> clone, copy;
  // Project changes an envelope in place, so it works on a clone and the extent passed in keeps
  // its own coordinates.
  clone = ComPtr<IClone>::QueryFrom(extent);
  if (!clone || FAILED(clone->Clone(&copy)) || !copy) return false;
  ComPtr<IEnvelope> env = ComPtr<IEnvelope>::QueryFrom(copy.Get());
  if (!env) return false;
  env->Project(wgs84);
  ComPtr<IJSONObject> child;
  // Only a failed clone gives false; a child that can't be created is left out and the result is
  // still true.
  if (SUCCEEDED(root->CreateMemberObject(key, &child)) && child)
    converter->QueryJSONGeometry(env.Get(), VARIANT_TRUE, child.Get());
  return true;
}

}  // namespace

// Fills root in place with everything but the extents, which WriteCacheInfoRTS adds afterwards.
// Only a null tileCacheInfo or root makes it fail; a part that can't be built is left out or stays
// empty and the result is still S_OK.
HRESULT QueryRootJO(ITileCacheInfo* tileCacheInfo, ICacheStorageInfo* storageInfo, ITileImageInfo* tileImageInfo,
                    IJSONObject* root) {
  if (!tileCacheInfo || !root) return E_POINTER;
  // ReadCacheConfigurationFromJSON refuses a version whose whole part is above 1, so raising this
  // to 2 would make new caches unreadable to it.
  root->AddDoubleEx(u"version", 1.0, 1);
  root->AddString(u"tileBundlesPath", (String(u"./") + names::kTileFolder).c_str());

  ComPtr<ISpatialReference> sr;
  tileCacheInfo->get_SpatialReference(&sr);
  ComPtr<IJSONObject> srJson;
  ComPtr<IJSONConverterGeometry> converter;
  if (SUCCEEDED(root->CreateMemberObject(u"spatialReference", &srJson)) && srJson &&
      SUCCEEDED(CreateObject(CLSID_JSONConverterGeometry, &converter)))
    converter->QueryJSONSpatialReference(sr.Get(), srJson.Get());

  ComPtr<IJSONObject> tileInfo;
  root->CreateMemberObject(u"tileInfo", &tileInfo);
  // The second interface supplies the DPI as a double. Without it the block is skipped and
  // tileInfo stays an empty object.
  ComPtr<ITileCacheInfo2> tci2 = ComPtr<ITileCacheInfo2>::QueryFrom(tileCacheInfo);
  if (tileInfo && tci2) {
    ComPtr<IPoint> origin;
    ComPtr<ILODInfos> lods;
    LONG cols = 0, rows = 0, dpi = 0;
    double precise = 0;
    tileCacheInfo->get_Origin(&origin);
    tileCacheInfo->get_TileCols(&cols);
    tileCacheInfo->get_TileRows(&rows);
    tileCacheInfo->get_Dpi(&dpi);
    tci2->get_Dpi(&precise);
    tileCacheInfo->get_LODInfos(&lods);

    ComPtr<IJSONArray> lodArray;
    CreateObject(CLSID_JSONArray, &lodArray);
    LONG count = 0;
    if (lods) lods->get_Count(&count);
    // Without an array the loop doesn't run. A level that can't be fetched is skipped, so the
    // array may hold fewer entries than count.
    for (LONG i = 0; lodArray && i < count; ++i) {
      ComPtr<ILODInfo> lod;
      ComPtr<IJSONObject> item;
      if (FAILED(lods->get_Element(i, &lod)) || !lod || FAILED(NewJSONObject(item))) continue;
      LONG level = 0;
      double res = 0, scale = 0;
      lod->get_LevelID(&level);
      lod->get_Resolution(&res);
      lod->get_Scale(&scale);
      item->AddLong(u"level", level);
      item->AddDouble(u"resolution", res);
      item->AddDouble(u"scale", scale);
      lodArray->AddJSONObject(item.Get());
    }

    ComPtr<IJSONObject> tileSr;
    if (SUCCEEDED(NewJSONObject(tileSr))) {
      // The reference is written twice by different writers: the geometry converter fills the one
      // at the root, this serializer the one inside tileInfo. TileInfoFromJSON reads the inner
      // one, AddGeoExtents the outer.
      JSONSerializerGdbImpl::QueryJSONSpatialReference(sr.Get(), tileSr.Get());
      tileInfo->AddJSONObject(u"spatialReference", tileSr.Get());
    }
    ComPtr<IJSONObject> originJson;
    if (origin && SUCCEEDED(NewJSONObject(originJson))) {
      double x = 0, y = 0;
      origin->QueryCoords(&x, &y);
      originJson->AddDouble(u"x", x);
      originJson->AddDouble(u"y", y);
      tileInfo->AddJSONObject(u"origin", originJson.Get());
    }
    tileInfo->AddLong(u"rows", rows);
    tileInfo->AddLong(u"cols", cols);
    // The whole-number DPI goes out as a double; readPositive in TileInfoFromJSON therefore
    // accepts both kinds of number.
    tileInfo->AddDouble(u"dpi", static_cast<double>(dpi));
    tileInfo->AddDouble(u"preciseDpi", precise);
    if (lodArray) tileInfo->AddJSONArray(u"lods", lodArray.Get());
  }
  if (tileInfo) {
    // The finished tileInfo carries none of these three. TileInfoFromJSON takes the DPI from dpi,
    // and the format and compressionQuality from tileImageInfo.
    tileInfo->RemoveMember(u"preciseDpi");
    tileInfo->RemoveMember(u"format");
    tileInfo->RemoveMember(u"compressionQuality");
  }

  ComPtr<IJSONObject> storage, image;
  // Both members are created before their sources are looked at, so without a storageInfo the
  // document still has an empty storageInfo object.
  root->CreateMemberObject(u"storageInfo", &storage);
  root->CreateMemberObject(u"tileImageInfo", &image);
  if (storage && storageInfo) {
    LONG packet = 0;
    kovoMapCacheStorageFormat format = kovoMapCacheStorageModeExploded;
    storageInfo->get_PacketSize(&packet);
    storage->AddLong(u"packetSize", packet);
    // The range check keeps the index inside kStorageWords; for a format outside 0 to 2 the word
    // is left out while packetSize stays.
    if (SUCCEEDED(storageInfo->get_StorageFormat(&format)) && format >= 0 && format <= 2)
      storage->AddString(u"storageFormat", kStorageWords[format]);
  }
  if (image) {
    JSONSerializerCarto writer;
    writer.QueryJSONTileImageCacheInfo(tileImageInfo, image.Get(), false);
  }
  return S_OK;
}

HRESULT QueryItemInfoJO(const OLECHAR* name, IJSONObject* extent, IJSONObject* out) {
  // An empty name is refused with E_POINTER, the same as a null one.
  if (!name || !*name || !extent || !out) return E_POINTER;
  out->AddString(u"name", name);
  out->AddJSONObject(u"extent", extent);
  return S_OK;
}

// Derives further members from the extents and reference already in root, so those must be added
// first. Failure is told only through error, which is not cleared on success; the caller should
// pass it in empty. The members are added one after another, so an error in a later step leaves
// the earlier ones in root.
void AddGeoExtents(IJSONObject* root, String& error) {
  if (!root) {
    error = u"No resource object provided.";
    return;
  }
  ComPtr<ISpatialReferenceFactory> factory;
  if (FAILED(CreateObject(kSpatialReferenceEnvironmentClass, &factory)) || !factory) {
    error = u"Failed to cocreate SpatialReference Environment.";
    return;
  }
  ComPtr<IGeographicCoordinateSystem> wgs84;
  // 4326 is the EPSG code of WGS84, the longitude and latitude system that both geo extents are
  // projected to.
  if (FAILED(factory->CreateGeographicCoordinateSystem(4326, &wgs84)) || !wgs84) {
    error = u"Failed to create WGS84 system.";
    return;
  }
  ComPtr<IJSONConverterGeometry> converter;
  if (FAILED(CreateObject(CLSID_JSONConverterGeometry, &converter)) || !converter) {
    error = u"Failed to cocreate JSON Converter Geometry.";
    return;
  }
  // Each of the three may be missing; a null one just skips the members that depend on it.
  ComPtr<IJSONObject> fullJson = ChildObject(root, u"fullExtent");
  ComPtr<IJSONObject> initialJson = ChildObject(root, u"initialExtent");
  ComPtr<IJSONObject> srJson = ChildObject(root, u"spatialReference");
  ComPtr<IEnvelope> full, initial;
  ComPtr<ISpatialReference> sr;
  if (fullJson) converter->ToEnvelope(fullJson.Get(), &full);
  if (initialJson) converter->ToEnvelope(initialJson.Get(), &initial);
  if (srJson) converter->ToSpatialReference(srJson.Get(), &sr);
  // This has to come before the projections below: an envelope without a spatial reference has
  // nothing to project from. One that brings its own reference keeps it.
  AdoptSpatialReference(full.Get(), sr.Get());
  AdoptSpatialReference(initial.Get(), sr.Get());

  if (full && !AddGeoExtent(root, u"geoFullExtent", full.Get(), wgs84.Get(), converter.Get())) {
    error = u"Failed to get full extent.";
    return;
  }
  if (sr) {
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    ComPtr<IEnvelope> domain;
    ComPtr<IJSONObject> child;
    // The two calls order their values differently: GetDomain gives xmin, xmax, ymin, ymax, while
    // PutCoords takes xmin, ymin, xmax, ymax. Passing them straight through would swap xmax and
    // ymin. If any of these calls fails, the domain is left out without an error.
    if (SUCCEEDED(sr->GetDomain(&xmin, &xmax, &ymin, &ymax)) && SUCCEEDED(CreateObject(kEnvelopeClass, &domain)) &&
        SUCCEEDED(domain->PutCoords(xmin, ymin, xmax, ymax))) {
      domain->putref_SpatialReference(sr.Get());
      if (SUCCEEDED(root->CreateMemberObject(u"spatialReferenceDomain", &child)) && child)
        converter->QueryJSONGeometry(domain.Get(), VARIANT_TRUE, child.Get());
    }
  }
  if (initial && !AddGeoExtent(root, u"geoInitialExtent", initial.Get(), wgs84.Get(), converter.Get())) {
    error = u"Failed to get initial extent.";
    return;
  }
  root->AddDouble(u"wmtsScaleFactor", MapServiceHelpers::ResolutionToScaleFactorForWMTS(sr.Get(), kWmtsDpi, false));
}

// Writes root.json, then iteminfo.json, then makes the tile folder. There is no rollback: a
// failure in a later step leaves the files already written. The extents come from datasetInfo when
// it is given, and the two JSON extents are then ignored; with no source of extents at all the
// call is refused before anything is written.
HRESULT WriteCacheInfoRTS(const OLECHAR* cacheFolder, ITileCacheInfo* tileCacheInfo, ITileImageInfo* tileImageInfo,
                          ICacheStorageInfo* storageInfo, const OLECHAR* itemName, String& error,
                          ICacheDatasetInfo* datasetInfo, IJSONObject* fullExtent, IJSONObject* initialExtent) {
  if (!cacheFolder || !*cacheFolder || !tileCacheInfo || !tileImageInfo || !itemName || !*itemName ||
      (!datasetInfo && !fullExtent && !initialExtent))
    return E_POINTER;
  ComPtr<IJSONObject> root;
  HRESULT hr = NewJSONObject(root);
  if (SUCCEEDED(hr)) hr = QueryRootJO(tileCacheInfo, storageInfo, tileImageInfo, root.Get());
  if (FAILED(hr)) {
    error = u"Failed to get root.json from input tile cache info, cache storage info and or tile image info.";
    return hr;
  }

  ComPtr<IJSONObject> itemExtent;
  if (datasetInfo) {
    ComPtr<IEnvelope> extent;
    datasetInfo->get_Extent(&extent);
    // A dataset without an extent adds none to root. The root document is still written, and the
    // call then ends in E_POINTER because the item has no extent.
    if (extent) {
      ComPtr<IJSONObject> full, initial;
      root->CreateMemberObject(u"fullExtent", &full);
      root->CreateMemberObject(u"initialExtent", &initial);
      // The dataset has one extent, so it is written into two separate objects and the full and
      // initial extents start out equal.
      if (full) JSONSerializerGdbImpl::QueryJSONEnvelope(extent.Get(), 0, full.Get());
      if (initial) JSONSerializerGdbImpl::QueryJSONEnvelope(extent.Get(), 0, initial.Get());
      // The item shares this object with root rather than building another, so both documents show
      // the same full extent.
      itemExtent = full;
    }
  } else {
    if (fullExtent) root->AddJSONObject(u"fullExtent", fullExtent);
    if (initialExtent) root->AddJSONObject(u"initialExtent", initialExtent);
    // The item describes the full extent; the initial one does not stand in for it.
    itemExtent = fullExtent;
  }

  // Runs after the extents are in root, because it reads them back, and before the write, so that
  // the derived members reach the file.
  AddGeoExtents(root.Get(), error);
  // AddGeoExtents returns nothing, so the text is the only sign of failure. Text of two or more
  // characters counts, including any that the caller left in error before the call.
  if (error.GetLength() >= 2) return E_FAIL;

  String rootPath = JoinPath(cacheFolder, names::kRootJson);
  if (FAILED(hr = JsonToFile(root.Get(), rootPath.c_str()))) {
    error = String::Format(u"Failed to write root.json to this location: %s", rootPath.c_str());
    return hr;
  }

  ComPtr<IJSONObject> item;
  NewJSONObject(item);
  // This check comes after root.json is written, so a missing full extent shows up only here.
  if (!item || !itemExtent) {
    error = u"Failed to create iteminfo.json.";
    return E_POINTER;
  }
  item->AddString(u"name", itemName);
  item->AddJSONObject(u"extent", itemExtent.Get());
  String itemPath = JoinPath(cacheFolder, names::kItemInfoJson);
  if (FAILED(hr = JsonToFile(item.Get(), itemPath.c_str()))) {
    error = String::Format(u"Failed to write iteminfo.json to this location: %s", itemPath.c_str());
    return hr;
  }

  String tileFolder = JoinPath(cacheFolder, names::kTileFolder);
  // A folder that is already there is kept with its tiles; creation is tried only when no
  // directory is found.
  if (!File::IsDirectory(tileFolder.c_str()) && !File::CreateDirectoryW(tileFolder.c_str())) {
    // A cache without its tile folder can't take tiles: that is a failure, not a success.
    hr = LastErrorResult();
    error = u"Failed to create tile folder";
    return hr;
  }
  return S_OK;
}

// Turns the envelopes into JSON and hands over to the overload above; the types of full and
// initial select it, so this does not call itself. With a datasetInfo the conversion is skipped,
// since that overload would ignore the result.
HRESULT WriteCacheInfoRTS(const OLECHAR* cacheFolder, ITileCacheInfo* tileCacheInfo, ITileImageInfo* tileImageInfo,
                          ICacheStorageInfo* storageInfo, const OLECHAR* itemName, String& error,
                          ICacheDatasetInfo* datasetInfo, IEnvelope* fullExtent, IEnvelope* initialExtent) {
  if (!cacheFolder || !*cacheFolder || !tileCacheInfo || !tileImageInfo || !itemName || !*itemName ||
      (!datasetInfo && !fullExtent && !initialExtent))
    return E_POINTER;
  ComPtr<IJSONObject> full, initial;
  if (!datasetInfo) {
    if (fullExtent && SUCCEEDED(NewJSONObject(full))) JSONSerializerGdbImpl::QueryJSONEnvelope(fullExtent, 0, full.Get());
    if (initialExtent && SUCCEEDED(NewJSONObject(initial)))
      JSONSerializerGdbImpl::QueryJSONEnvelope(initialExtent, 0, initial.Get());
  }
  HRESULT hr = WriteCacheInfoRTS(cacheFolder, tileCacheInfo, tileImageInfo, storageInfo, itemName, error, datasetInfo,
                                 full.Get(), initial.Get());
  if (FAILED(hr)) {
    // Some failures come back without text, such as refused arguments; this gives the caller a
    // message in those cases too.
    if (error.GetLength() < 2) error = u"WriteCacheInfoRTS failed.";
    return hr;
  }
  return S_OK;
}

// Builds both objects from one root document and hands them out only at the very end, so after a
// failure past the argument checks both outputs are null. On success the caller owns the two
// references. The tileInfo and tileImageInfo members are required, while origin and
// spatialReference are optional.
HRESULT TileInfoFromJSON(IJSONObject* root, ITileCacheInfo** tileCacheInfo, ITileImageInfo** tileImageInfo,
                         bool ignoreLevelRange) {
  if (!root) return E_INVALIDARG;
  if (!tileCacheInfo || !tileImageInfo) return E_POINTER;
  *tileCacheInfo = nullptr;
  *tileImageInfo = nullptr;

  LONG minLOD = -1, maxLOD = 100;
  bool filter = false;
  if (!ignoreLevelRange) {
    VARIANT_BOOL foundMin = VARIANT_FALSE, foundMax = VARIANT_FALSE;
    root->TryGetValueAsLong(u"minLOD", &minLOD, &foundMin);
    // The range filters only when both ends are present, so maxLOD is not even asked for without
    // minLOD. With minLOD 3 and maxLOD 10, levels 3 and 10 are kept and 2 and 11 dropped; with
    // minLOD alone every level passes.
    if (Found(foundMin)) root->TryGetValueAsLong(u"maxLOD", &maxLOD, &foundMax);
    filter = Found(foundMin) && Found(foundMax);
  }

  ComPtr<IJSONObject> tileInfo = ChildObject(root, u"tileInfo");
  if (!tileInfo) return E_FAIL;
  // Tile sizes and DPI below 1 would reach code that divides by them: such a document is refused.
  auto readPositive = [&](const OLECHAR* key, LONG* out) {
    VARIANT_BOOL found = VARIANT_FALSE;
    *out = 0;
    // A whole number is tried first, and the double only when none is found.
    tileInfo->TryGetValueAsLong(key, out, &found);
    if (!Found(found)) {
      double d = 0;
      tileInfo->TryGetValueAsDouble(key, &d, &found);
      // A DPI of 95.6 becomes 96, while 0.9 is refused rather than rounded up to 1. The upper
      // bound keeps the rounded value within a LONG, and the finite check comes before any
      // conversion.
      if (Found(found) && std::isfinite(d) && d >= 1 && d < 2147483647.0) *out = static_cast<LONG>(std::lround(d));
    }
    return *out >= 1;
  };
  LONG dpi = 0, cols = 0, rows = 0;
  // The first key that is missing or below 1 ends the call, before any object is created.
  if (!readPositive(u"dpi", &dpi) || !readPositive(u"cols", &cols) || !readPositive(u"rows", &rows))
    return E_INVALIDARG;

  ComPtr<ITileCacheInfo> tci;
  HRESULT hr = CreateObject(kTileCacheInfoClass, &tci);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = tci->put_Dpi(dpi)) || FAILED(hr = tci->put_TileCols(cols)) || FAILED(hr = tci->put_TileRows(rows)))
    return hr;

  ComPtr<ILODInfos> lods;
  if (FAILED(hr = CreateObject(kLODInfosClass, &lods))) return hr;
  ComPtr<IJSONArray> lodArray;
  VARIANT_BOOL foundLods = VARIANT_FALSE;
  tileInfo->TryGetValueAsArray(u"lods", &lodArray, &foundLods);
  LONG count = 0;
  if (lodArray) lodArray->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> item;
    VARIANT_BOOL found = VARIANT_FALSE;
    // An entry that is not an object is skipped, whereas an object with a bad resolution refuses
    // the whole document.
    if (FAILED(lodArray->TryGetValueAsObject(i, &item, &found)) || !item) continue;
    LONG level = -1;
    double scale = 0, res = 0;
    item->TryGetValueAsLong(u"level", &level, &found);
    // The range is checked before the resolution, so a bad resolution in a level outside the range
    // doesn't refuse the document.
    if (filter && (level < minLOD || level > maxLOD)) continue;
    item->TryGetValueAsDouble(u"scale", &scale, &found);
    item->TryGetValueAsDouble(u"resolution", &res, &found);
    // A level without a positive resolution can't place a single tile.
    if (!std::isfinite(res) || res <= 0) return E_INVALIDARG;
    ComPtr<ILODInfo> lod;
    if (FAILED(hr = CreateObject(kLODInfoClass, &lod))) return hr;
    lod->put_LevelID(level);
    lod->put_Scale(scale);
    lod->put_Resolution(res);
    if (FAILED(hr = lods->Add(lod.Get()))) return hr;
  }
  LONG kept = 0;
  // Counts what was added, not what the array held. A missing or empty lods array is refused here,
  // and so is a range that drops every level, such as minLOD 20 over levels 0 to 19.
  lods->get_Count(&kept);
  if (kept == 0) return E_INVALIDARG;
  if (FAILED(hr = tci->put_LODInfos(lods.Get()))) return hr;

  if (ComPtr<IJSONObject> origin = ChildObject(tileInfo.Get(), u"origin")) {
    double x = 0, y = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    origin->TryGetValueAsDouble(u"x", &x, &found);
    origin->TryGetValueAsDouble(u"y", &y, &found);
    ComPtr<IPoint> point;
    if (FAILED(hr = CreateObject(kPointClass, &point))) return hr;
    point->PutCoords(x, y);
    if (FAILED(hr = tci->put_Origin(point.Get()))) return hr;
  }
  // A reference that can't be converted is passed over without failing, so the result may have
  // none and a caller that needs one must check.
  if (ComPtr<IJSONObject> srJson = ChildObject(tileInfo.Get(), u"spatialReference")) {
    ComPtr<IJSONConverterGeometry> converter;
    ComPtr<ISpatialReference> sr;
    if (SUCCEEDED(CreateObject(CLSID_JSONConverterGeometry, &converter)) &&
        SUCCEEDED(converter->ToSpatialReference(srJson.Get(), &sr)) && sr)
      tci->put_SpatialReference(sr.Get());
  }

  ComPtr<IJSONObject> imageJson = ChildObject(root, u"tileImageInfo");
  // By now the tile cache info is complete, but it is released with its ComPtr here: the caller
  // gets both objects or neither.
  if (!imageJson) return E_FAIL;
  ComPtr<ITileImageInfo> tii;
  if (FAILED(hr = CreateObject(kTileImageInfoClass, &tii))) return hr;
  BString format;
  LONG quality = 0, bands = 0;
  double lerc = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  // These four lookups share one found flag that is not examined, so an absent key does not refuse
  // the document.
  imageJson->TryGetValueAsString(u"format", &format, &found);
  imageJson->TryGetValueAsLong(u"compressionQuality", &quality, &found);
  imageJson->TryGetValueAsDouble(u"lercError", &lerc, &found);
  imageJson->TryGetValueAsLong(u"bandCount", &bands, &found);
  tii->put_Format(format.Get());
  tii->put_CompressionQuality(quality);
  // The LERC error and band count exist only on the second interface; an object without it drops
  // them.
  if (ComPtr<ITileImageInfo2> tii2 = tii.As<ITileImageInfo2>()) {
    tii2->put_LERCError(lerc);
    tii2->put_BandCount(bands);
  }
  *tileCacheInfo = tci.Detach();
  *tileImageInfo = tii.Detach();
  return S_OK;
}

// Reads the storage settings leniently: a missing size or word falls back to a default, and only
// null arguments or a failed object creation give an error. The caller owns the object returned.
HRESULT CacheStorageInfoFromJSON(IJSONObject* storage, ICacheStorageInfo** storageInfo) {
  if (!storage) return E_INVALIDARG;
  if (!storageInfo) return E_POINTER;
  *storageInfo = nullptr;
  ComPtr<ICacheStorageInfo> csi;
  if (FAILED(CreateObject(kCacheStorageInfoClass, &csi)) || !csi) return E_FAIL;
  LONG packet = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  storage->TryGetValueAsLong(u"packetSize", &packet, &found);
  // As the cache info reader: a missing or non-positive size keeps the object's 128, since the
  // cooker divides by it.
  if (Found(found) && packet > 0) csi->put_PacketSize(packet);
  BString word;
  found = VARIANT_FALSE;
  storage->TryGetValueAsString(u"storageFormat", &word, &found);
  // The format is put in either case, so a document without the word gives exploded, the same as
  // an unknown word does.
  csi->put_StorageFormat(Found(found) ? StorageFormatOfWord(word.Get()) : kovoMapCacheStorageModeExploded);
  *storageInfo = csi.Detach();
  return S_OK;
}

// Gathers the objects in local pointers and assigns the outputs only after the last step that can
// fail, so an error leaves the caller's pointers as they were. Success does not promise a
// storageInfo: it is null when the document has no such member. properties may be null.
HRESULT ReadCacheConfigurationFromJSON(IJSONObject* root, ITileCacheInfo** tileCacheInfo,
                                       ITileImageInfo** tileImageInfo, ICacheStorageInfo** storageInfo,
                                       ICacheDatasetInfo** datasetInfo, IPropertySet** properties,
                                       bool ignoreLevelRange) {
  if (!root || !tileCacheInfo || !tileImageInfo || !storageInfo || !datasetInfo) return E_POINTER;
  double version = -1.0;
  VARIANT_BOOL found = VARIANT_FALSE;
  root->TryGetValueAsDouble(u"version", &version, &found);
  // Only the whole part counts: 1.9 floors to 1 and is read, 2.0 is refused. The starting value of
  // -1 lies below the limit, so a missing version is not by itself an error.
  if (std::floor(version) > 1.0) return TESSIK_E_ROOT_VERSION;

  ComPtr<IPropertySet> props;
  HRESULT hr = CreateObject(CLSID_PropertySet, &props);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL resample = VARIANT_FALSE;
  found = VARIANT_FALSE;
  root->TryGetValueAsBoolean(u"resampling", &resample, &found);
  // The property is set only when the document has the key, so a reader of the set can tell an
  // absent value from false. The VARIANT holds a plain boolean and owns nothing, so it needs no
  // VariantClear.
  if (Found(found)) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = resample != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    props->SetProperty(BString(u"TilePackageResample"), v);
  }

  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  if (FAILED(hr = TileInfoFromJSON(root, &tci, &tii, ignoreLevelRange))) return hr;

  ComPtr<IJSONObject> storageJson = ChildObject(root, u"storageInfo");
  // The storage settings may lie at the root or one level down inside cacheInfo; the root wins
  // when both are there.
  if (!storageJson) {
    if (ComPtr<IJSONObject> cacheInfo = ChildObject(root, u"cacheInfo")) storageJson = ChildObject(cacheInfo.Get(), u"storageInfo");
  }
  ComPtr<ICacheStorageInfo> csi;
  if (storageJson) {
    JSONDeserializerCarto reader;
    if (FAILED(hr = reader.ToICacheStorageInfo(storageJson.Get(), &csi))) return hr;
  }

  ComPtr<IEnvelope> extent;
  // The extent is optional: if it is missing or can't be read, the dataset info is still returned,
  // without one.
  if (ComPtr<IJSONObject> fullJson = ChildObject(root, u"fullExtent")) {
    ComPtr<IJSONConverterGeometry> converter;
    if (SUCCEEDED(CreateObject(CLSID_JSONConverterGeometry, &converter))) converter->ToEnvelope(fullJson.Get(), &extent);
  }
  ComPtr<ICacheDatasetInfo> dataset;
  if (FAILED(hr = CreateObject(kCacheDatasetInfoClass, &dataset))) return hr;
  if (extent && FAILED(hr = dataset->put_Extent(extent.Get()))) return hr;

  *tileCacheInfo = tci.Detach();
  *tileImageInfo = tii.Detach();
  *storageInfo = csi.Detach();
  *datasetInfo = dataset.Detach();
  // A caller that passes no properties loses nothing else; the set is then released with its
  // ComPtr.
  if (properties) *properties = props.Detach();
  return hr;
}

HRESULT ReadCacheConfigurationFromJSON(const OLECHAR* rootJsonPath, ITileCacheInfo** tileCacheInfo,
                                       ITileImageInfo** tileImageInfo, ICacheStorageInfo** storageInfo,
                                       ICacheDatasetInfo** datasetInfo, IPropertySet** properties,
                                       bool ignoreLevelRange) {
  if (!tileCacheInfo || !tileImageInfo || !storageInfo || !datasetInfo) return E_POINTER;
  ComPtr<IJSONObject> root;
  // FileToJson checks the path, so a null or empty one comes back as E_INVALIDARG.
  HRESULT hr = FileToJson(rootJsonPath, &root);
  if (FAILED(hr)) return hr;
  return ReadCacheConfigurationFromJSON(root.Get(), tileCacheInfo, tileImageInfo, storageInfo, datasetInfo, properties,
                                        ignoreLevelRange);
}

HRESULT JsonToFile(IJSONObject* json, const OLECHAR* path) {
  // The empty callback drops the messages, so this caller learns of a failure only from the
  // result.
  return WriteJsonFile(json, path, [](const String&) {});
}

HRESULT JsonToFile(IJSONObject* json, const OLECHAR* path, ServerLogger& logger, const OLECHAR* source,
                   LONG messageCode) {
  // The lambda captures by reference, which holds because WriteJsonFile calls it only before
  // returning.
  return WriteJsonFile(json, path,
                       [&](const String& message) { logger.LogMessage(1, source, messageCode, message.c_str()); });
}

// Reads the whole file into memory, then parses it. The output is cleared first and set only after
// the parse succeeds, so a failure leaves it null; on success the caller owns the reference.
HRESULT FileToJson(const OLECHAR* path, IJSONObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path || !*path) return E_INVALIDARG;
  std::string bytes;
  HRESULT hr = ReadFileBytes(path, &bytes);
  if (FAILED(hr)) return hr;
  ComPtr<IJSONReader> reader;
  ComPtr<IJSONObject> json;
  if (FAILED(hr = CreateObject(CLSID_JSONReader, &reader))) return hr;
  // The cast can't lose bits, because ReadFileBytes refuses more than 67,108,864 bytes. bytes
  // outlives the reader's use of it in ParseJSON, so it must stay in this scope.
  if (FAILED(hr = reader->ReadFromBytes(bytes.data(), static_cast<LONG>(bytes.size())))) return hr;
  if (FAILED(hr = NewJSONObject(json))) return hr;
  if (FAILED(hr = json->ParseJSON(reader.Get()))) return hr;
  *out = json.Detach();
  return S_OK;
}

}  // namespace CacheUtils
