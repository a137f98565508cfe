// Connecting a cooker to its cache folder, preparing a layer folder for cooking and checking the
// cache's spatial reference against the map's.
#include <type_traits>

#include "cachestore/CacheConfigInternal.h"
#include "cachestore/CacheFileNames.h"
#include "cooker/CookerFolders.h"
#include "platform/basekit/File.h"
#include "platform/model/environment/DirectorySettings.h"
#include "platform/win/FileApi.h"
#include "tessik/BasicMapCooker.h"
#include "tessik/CacheConfig.h"
#include "tessik/CacheShapes.h"

namespace names = CacheUtils::names;
using namespace cooker_folders;

namespace {

// A null reference counts as unknown too, so ValidateSpatialReference treats a missing system and
// an explicitly unknown one alike.
bool IsUnknownSystem(ISpatialReference* sr) { return !sr || ComPtr<IUnknownCoordinateSystem>::QueryFrom(sr); }

// Equal by IClone with both XY domains set aside, then put back.
bool SameSystem(ISpatialReference* a, ISpatialReference* b) {
  ComPtr<ISpatialReferenceXYDomain> da = ComPtr<ISpatialReferenceXYDomain>::QueryFrom(a);
  ComPtr<ISpatialReferenceXYDomain> db = ComPtr<ISpatialReferenceXYDomain>::QueryFrom(b);
  WKSEnvelope savedA{}, savedB{};
  // Both domains are read before either is cleared; if a and b are the same object, savedB would
  // otherwise hold the cleared domain and the put-back would lose the real one. Only a domain read
  // with S_OK is cleared and later restored.
  const HRESULT ha = da ? da->get_XYDomain(&savedA) : E_NOINTERFACE;
  const HRESULT hb = db ? db->get_XYDomain(&savedB) : E_NOINTERFACE;
  if (ha == S_OK) da->put_XYDomain(nullptr);
  if (hb == S_OK) db->put_XYDomain(nullptr);
  ComPtr<IClone> ca = ComPtr<IClone>::QueryFrom(a);
  ComPtr<IClone> cb = ComPtr<IClone>::QueryFrom(b);
  VARIANT_BOOL equal = VARIANT_FALSE;
  const bool same = ca && cb && SUCCEEDED(ca->IsEqual(cb, &equal)) && equal;
  // The put-back runs whatever the comparison gave, because a and b are the caller's own objects
  // and not clones.
  if (hb == S_OK) db->put_XYDomain(&savedB);
  if (ha == S_OK) da->put_XYDomain(&savedA);
  return same;
}

// The result is null when the map offers no active view or the view gives no extent, so callers
// test it before use.
ComPtr<IEnvelope> MapExtent(IMap* map) {
  ComPtr<IEnvelope> extent;
  if (ComPtr<IActiveView> view = ComPtr<IActiveView>::QueryFrom(map)) view->get_Extent(&extent);
  return extent;
}

// conf.cdi for a new map cache: written whole under a hidden name and moved in without replacing,
// so of many cookers connecting at once exactly one writes it and no reader meets it empty.
// S_FALSE when another writer was first.
HRESULT WriteNewCdi(const String& cdi, IEnvelope* extent) {
  HRESULT hr = CacheUtils::config_detail::WriteObjectToFile(cdi, extent, false);
  // S_FALSE is a success code, so losing the race to another writer passes the FAILED test in
  // Connect and the connection goes on with that writer's file.
  return hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) ? S_FALSE : hr;
}

// The root of all caches from the directory settings; made when it is named.
String CacheRoot() {
  ComPtr<IDirectorySettings> settings;
  BString folder;
  if (FAILED(CreateObject(kDirectorySettingsClass, &settings)) || !settings ||
      FAILED(settings->get_Directory(kovoDirectoryCaches, &folder)))
    return String();
  String root = folder.ToString();
  // The result is ignored because the call also fails when the folder is already there, which is
  // the usual case.
  if (!root.IsEmpty()) CreateDirectoryW(root.c_str(), nullptr);
  return root;
}

}  // namespace

// Settles the folder name, drops the state of the former connection, reads whichever cache
// description the folder holds, registers its layer folders, then takes extent and spatial
// reference from the map. The name checks come before the first member changes; a later failure,
// such as a mismatch of spatial references at the end, leaves the members already set.
HRESULT BasicMapCooker::Connect(const OLECHAR* path, const OLECHAR* name, IMap* map) {
  String parent(path);
  String own(name);
  // Every name is checked before anything changes.
  if (!own.IsEmpty() && !IsFolderName(own.view())) return E_INVALIDARG;
  // With neither, the root of all caches would become the cache.
  if (parent.IsEmpty() && own.IsEmpty()) return E_INVALIDARG;
  // Filled here only when both path and name are given: "D:\caches" and "Roads" are simply joined.
  // It stays empty for a path alone or a name alone, and CreateMapCacheDirectory then supplies the
  // folder, under CacheRoot when there is no path.
  String folder;
  if (!parent.IsEmpty() && !own.IsEmpty()) {
    folder = Join(parent, own.view());  // made later, by Prepare
  } else if (!parent.IsEmpty() && map) {
    BString mapName;
    HRESULT hr = map->get_Name(&mapName);
    if (FAILED(hr)) return hr;
    if (!IsFolderName(View(mapName))) return E_INVALIDARG;
    own = mapName.ToString();
  }

  InitializeLoggingForSharing(m_mapCookerProps);
  m_cacheObject = nullptr;
  m_extent = nullptr;
  m_path.Empty();
  if (folder.IsEmpty()) {
    if (parent.IsEmpty()) parent = CacheRoot();
    folder = CreateMapCacheDirectory(parent, own);
  }
  m_path = folder;
  // The names belong to the former folder, and m_currentLayerFolder points into one of them, so
  // both go together.
  ClearLayerCacheNames();
  if (m_path.IsEmpty()) return S_OK;  // tile output is disabled: no folder to read or write

  // A tile package v2 cache keeps its extent in root.json.
  if (m_tilePackageVersion != kovoTilePackageVersion2 && map) {
    const String cdi = Join(m_path, names::kConfCdi);
    // A folder that was only joined from path and name may not exist yet; conf.cdi is then not
    // written by this call.
    if (!File::Exists(cdi) && File::IsDirectory(m_path)) {
      if (ComPtr<IEnvelope> extent = MapExtent(map)) {
        HRESULT hr = WriteNewCdi(cdi, extent);
        if (FAILED(hr)) return hr;
      }
    }
  }

  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> storage;
  ComPtr<ICacheDatasetInfo> dataset;
  // S_FALSE stands for "no description found": it is neither a failure nor S_OK, so both tests
  // below pass it by and the cooker keeps the infos it already has.
  HRESULT read = S_FALSE;
  const String confXml = Join(m_path, names::kConfXml);
  const String confJson = Join(m_path, names::kConfJson);
  const String rootJson = Join(m_path, names::kRootJson);
  // The first file found decides: conf.xml, then conf.json, then root.json. An unreadable conf.xml
  // does not fall through to the next one.
  if (File::Exists(confXml)) {
    read = ReadInfo(confXml, &tci, &tii, &storage, &dataset);
  } else if (File::Exists(confJson)) {
    read = ReadConfJSON(confJson, &tci, &tii);
  } else if (File::Exists(rootJson)) {
    ComPtr<IPropertySet> properties;
    read = CacheUtils::ReadCacheConfigurationFromJSON(rootJson, &tci, &tii, &storage, &dataset, &properties, true);
    if (read == S_OK) m_tilePackageVersion = kovoTilePackageVersion2;
  }
  // A description that is there but cannot be read is the connection's failure.
  if (FAILED(read)) return read;
  if (read == S_OK) {
    if (tci) {
      ComPtr<ILODInfos> lods;
      LONG count = 0;
      // Checked before m_tileCacheInfo is replaced, because per-level arrays, such as the one in
      // CleanUPState, have kMaxLevels entries.
      if (SUCCEEDED(tci->get_LODInfos(&lods)) && lods && SUCCEEDED(lods->get_Count(&count)) && count > kMaxLevels)
        return E_INVALIDARG;
      m_tileCacheInfo = tci;
    }
    // Each info is replaced only if the file supplied it; conf.json yields just the first two, so
    // the storage and dataset infos stay as they were.
    if (tii) m_tileImageInfo = tii;
    if (storage) m_cacheStorageInfo = storage;
    if (dataset) m_cacheDatasetInfo = dataset;
    HRESULT hr = UpdateInfo();
    if (FAILED(hr)) return hr;
    DirectoryCursor folders(m_path, nullptr, DirectoryCursor::kFolders);
    for (const DirectoryCursor::Entry& e : folders.Entries()) {
      // These folders hold the whole map and not one layer, so they are registered with a null
      // layer. The cast picks the ILayer overload of AddLayer. Other folders need a map to be
      // matched against and are skipped without one.
      if (e.name.EqualsNoCase(names::kAllLayersFolder) || e.name.EqualsNoCase(names::kTileFolder)) {
        AddLayer(u"", static_cast<ILayer*>(nullptr));
      } else if (map) {
        ComPtr<ILayer> layer;
        if (FindLayer(e.name, map, &layer) == S_OK) AddLayer(e.name, layer.Get());
      }
    }
  }

  if (map) {
    if (ComPtr<IEnvelope> extent = MapExtent(map)) {
      ComPtr<IEnvelope> copy;
      if (SUCCEEDED(CloneEnvelope(extent, &copy))) m_extent = copy;
    }
    // Cleared first, so if the map yields no reference the member is null and
    // ValidateSpatialReference falls back to the cache's own.
    m_spatialReference = nullptr;
    map->get_SpatialReference(&m_spatialReference);
    AdjustExtent();
    m_map = map;
  }
  HRESULT hr = ValidateSpatialReference();
  return FAILED(hr) ? hr : S_OK;
}

// Registers the per-layer folders found on disk. Unlike in Connect, a folder with no matching
// layer in the map is still added, with a null layer.
HRESULT BasicMapCooker::AddCachedLayers(IMap* map) {
  if (m_path.IsEmpty()) return E_PENDING;
  DirectoryCursor folders(m_path, nullptr, DirectoryCursor::kFolders);
  for (const DirectoryCursor::Entry& e : folders.Entries()) {
    if (e.name == names::kAllLayersFolder) continue;
    ComPtr<ILayer> layer;
    FindLayer(e.name, map, &layer);
    AddLayer(e.name, layer.Get());
  }
  return S_OK;
}

// CreateDirectoryW makes one level at a time, so the parent is made before the cache folder. S_OK
// does not tell whether the folders could be made.
HRESULT BasicMapCooker::VerifyConnected() {
  if (m_path.IsEmpty()) return S_OK;
  FileSystemPath parent(m_path);
  parent.RemoveFileName();
  if (!parent.IsEmpty() && !File::Exists(parent)) CreateDirectoryW(parent.c_str(), nullptr);
  if (!File::Exists(m_path)) CreateDirectoryW(m_path.c_str(), nullptr);
  return S_OK;
}

// Selects the folder used when no single layer is asked for. viaInfo only chooses the AddLayer
// overload. On failure m_currentLayerFolder stays null.
HRESULT BasicMapCooker::MakeDefaultFolderCurrent(bool viaInfo) {
  m_currentLayerFolder = nullptr;
  if (m_layerCacheNames.count == 0) {
    if (viaInfo) {
      AddLayer(u"", static_cast<IMapLayerInfo*>(nullptr));
    } else {
      AddLayer(u"", static_cast<ILayer*>(nullptr));
    }
  }
  // With several registered folders there is no single default to choose, so a cache split by
  // layer fails here.
  if (m_layerCacheNames.count != 1 || !m_layerCacheNames.elements[0]) return E_FAIL;
  const String& only = *m_layerCacheNames.elements[0];
  if (!IsDefaultFolder(only) && m_tilePackageVersion != kovoTilePackageVersion2) return E_FAIL;
  // Borrowed from the String in m_layerCacheNames, not copied: it is valid only while that entry
  // lives, which is why ClearLayerCacheNames nulls it first.
  m_currentLayerFolder = only.c_str();
  return S_OK;
}

HRESULT BasicMapCooker::FinishPrepare() {
  UpdateInfo();
  AdjustExtent();
  return S_OK;
}

template <class Item>
HRESULT BasicMapCooker::MakeFolderCurrent(Item* item) {
  if (m_path.IsEmpty()) return E_PENDING;
  VerifyConnected();
  if (!item) return MakeDefaultFolderCurrent(std::is_same_v<Item, IMapLayerInfo>);
  // Looked up before adding, so preparing the same layer again reuses its entry. After AddLayer a
  // second lookup fetches the pointer to the stored name.
  m_currentLayerFolder = FindLayerCacheName(item);
  if (!m_currentLayerFolder) {
    AddLayer(u"", item);
    m_currentLayerFolder = FindLayerCacheName(item);
  }
  return m_currentLayerFolder ? S_OK : E_FAIL;
}

HRESULT BasicMapCooker::Prepare(IMap* map, ILayer* layer) {
  HRESULT hr = MakeFolderCurrent(layer);
  if (FAILED(hr)) return hr;
  if (map) {
    // Every link of the chain may be missing; the colour then stays.
    ComPtr<IUnknown> held;
    ComPtr<IBackground> background;
    ComPtr<IColor> color;
    LONG rgb = 0;
    ComPtr<IMapBackdropSource> source = ComPtr<IMapBackdropSource>::QueryFrom(map);
    ComPtr<IBackdrop> backdrop;
    if (source && SUCCEEDED(source->get_Backdrop(&held))) backdrop = ComPtr<IBackdrop>::QueryFrom(held.Get());
    if (backdrop && SUCCEEDED(backdrop->get_Background(&background)) && background &&
        SUCCEEDED(background->get_Color(&color)) && color && SUCCEEDED(color->get_RGB(&rgb))) {
      m_backgroundColor = static_cast<DWORD>(rgb);
      // Every writer that exists: a MIXED format once chosen keeps its flag after the format changes.
      for (auto* w : {&m_writer, &m_pngWriter, &m_jpegWriter})
        if (*w) (*w)->SetColorKeyTransparency(m_backgroundColor);
    }
  }
  return FinishPrepare();
}

HRESULT BasicMapCooker::Prepare(IMapServerInfo*, IMapLayerInfo* layerInfo) {
  HRESULT hr = MakeFolderCurrent(layerInfo);
  return FAILED(hr) ? hr : FinishPrepare();
}

HRESULT BasicMapCooker::Prepare(IImageServiceInfo*) {
  // The typed null makes Item an ILayer, which leads to the default folder; an image service has
  // no layers to choose from here.
  HRESULT hr = MakeFolderCurrent(static_cast<ILayer*>(nullptr));
  return FAILED(hr) ? hr : FinishPrepare();
}

// If only one side knows its system, the other takes it over; two known systems must match.
// SameSystem leaves out the XY domains, so references differing only in domain are accepted.
HRESULT BasicMapCooker::ValidateSpatialReference() {
  ComPtr<ISpatialReference> cached;
  if (m_tileCacheInfo) m_tileCacheInfo->get_SpatialReference(&cached);
  if (IsUnknownSystem(cached)) {
    if (m_tileCacheInfo) m_tileCacheInfo->put_SpatialReference(m_spatialReference);
    return S_OK;
  }
  if (IsUnknownSystem(m_spatialReference)) {
    m_spatialReference = cached;
    return S_OK;
  }
  return SameSystem(cached, m_spatialReference) ? S_OK : E_FAIL;
}
