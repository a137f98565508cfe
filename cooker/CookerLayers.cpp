// Layer cache folders: registering a layer's folder, finding it again, naming and making it.
#include <memory>

#include "cachestore/CacheFileNames.h"
#include "cooker/CookerFolders.h"
#include "platform/basekit/File.h"
#include "platform/win/FileApi.h"
#include "platform/win/LastError.h"
#include "tessik/BasicMapCooker.h"
#include "tessik/CacheFormat.h"
#include "tessik/CacheNaming.h"

namespace names = CacheUtils::names;

namespace cooker_folders {

bool IsFolderName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // The explicit length 3 puts the NUL into the searched set. Taken as a plain literal, the text
  // would end at the NUL, and a name such as "a\0b" would pass here and be cut to "a" wherever it
  // is later used as a C string.
  return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

// Different names can give the same result: "Main Roads" and "Main_Roads" both become
// "Main_Roads". CreateLayerCacheDirectory settles such clashes with a numbered name.
String Underscored(std::u16string_view name) {
  std::u16string s(name);
  for (char16_t& c : s)
    if (c == u' ') c = u'_';
  return String(std::move(s));
}

String Join(const String& folder, const String& name) {
  FileSystemPath p(folder);
  p.Append(name);
  return p.GetPath();
}

bool IsDefaultFolder(const String& folder) {
  String own = FileSystemPath(folder).GetFileName();
  // An empty last part, as in a folder text ending with a separator, is dropped and the name
  // before it is tested instead.
  if (own.IsEmpty()) own = FileSystemPath(FileSystemPath(folder).GetPath(false)).GetFileName();
  return own.EqualsNoCase(names::kAllLayersFolder) || own.EqualsNoCase(names::kTileFolder);
}

String ExistingSpelling(const String& folder, const OLECHAR* word) {
  if (File::Exists(Join(folder, word))) return String(word);
  DirectoryCursor entries(folder, word, DirectoryCursor::kFolders);
  return entries.Next() ? entries.GetName() : String(word);
}

bool DeleteIfThere(const String& path) {
  if (DeleteFileW(path.c_str())) return true;
  // The code is read before File::Exists can overwrite it. For errors other than the two not-found
  // ones, && stops before that call, so RemoveUpdateLock can still read the delete's own error
  // through GetLastError after a false result.
  const DWORD e = GetLastError();
  return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) && !File::Exists(path.c_str());
}

}  // namespace cooker_folders

using namespace cooker_folders;

namespace {

// A cache laid out like a ready-to-serve one: by its properties, else by its files (on the cloud
// store when the cache lives there).
bool ReadyToServeStyle(IPropertySet* properties, bool cloud, ICloudStorage* store, const String& path) {
  if (CacheUtils::IsReadyToServeCacheFormat(properties)) return true;
  if (!cloud) return CacheUtils::IsTpkxStyleService(path);
  CacheUtils::CloudStorageHelper helper(store);
  return CacheUtils::IsTpkxStyleService(helper, path, true);
}

}  // namespace

const OLECHAR* BasicMapCooker::LevelRootName() {
  const bool tile = m_tilePackageVersion == kovoTilePackageVersion2 ||
                    ReadyToServeStyle(m_cacheProperties, m_isUsingCloudStorage, m_cloudStorage, m_path);
  return tile ? names::kTileFolder : names::kAllLayersFolder;
}

// With a null argument the two overloads look alike to RegisterFolder, so the last argument tells
// it which one was called.
HRESULT BasicMapCooker::AddLayer(const OLECHAR* name, ILayer* layer) { return RegisterFolder(name, layer, nullptr, false); }
HRESULT BasicMapCooker::AddLayer(const OLECHAR* name, IMapLayerInfo* info) {
  return RegisterFolder(name, nullptr, info, true);
}

// Entry i of m_layers, m_layerInfos and m_layerCacheNames describes one registration, with null
// for whichever of layer and info was not given. The lookups walk these lists by a shared index,
// so the three must grow and shrink together.
HRESULT BasicMapCooker::RegisterFolder(const OLECHAR* name, ILayer* layer, IMapLayerInfo* info, bool viaInfo) {
  // Without a cache folder every layer folder would land in the process's current folder.
  if (m_path.IsEmpty()) return E_PENDING;
  try {
    // For a null layer or info this finds a folder just when a single one is registered and it is
    // a default folder; a repeated nameless registration then ends in S_FALSE.
    if (viaInfo ? FindLayerCacheName(info) != nullptr : FindLayerCacheName(layer) != nullptr) return S_FALSE;
    const std::u16string_view given = name ? std::u16string_view(name) : std::u16string_view();
    if (!given.empty() && !IsFolderName(given)) return E_INVALIDARG;
    String folder;
    if (layer || info) {
      if (given.empty()) {
        BString own;
        HRESULT hr = layer ? layer->get_Name(&own) : info->get_Name(&own);
        if (FAILED(hr)) return hr;
        // The check covers the whole BSTR, since CreateLayerCacheDirectory takes the name as a C
        // string and would stop at an inner NUL.
        if (!IsFolderName(View(own))) return E_INVALIDARG;
        folder = CreateLayerCacheDirectory(m_path, own);
      } else {
        // A given name is used as it stands: no underscores, no numbered suffix and no folder made
        // at this point.
        folder = Join(m_path, given);
      }
    } else {
      String word = given;
      if (given.empty()) {
        word = ExistingSpelling(m_path, LevelRootName());
      }
      folder = Join(m_path, word);
      if (viaInfo ? !File::IsDirectory(folder) : !m_tileIODisabled) CreateDirectoryW(folder.c_str(), nullptr);
    }
    // Allocated before any list changes, so running out of memory here leaves the lists as they
    // were.
    auto text = std::make_unique<String>(std::move(folder));
    if (!m_layers.AddHeld(layer)) return E_OUTOFMEMORY;
    if (!m_layerInfos.AddHeld(info)) {
      m_layers.DropLast();
      return E_OUTOFMEMORY;
    }
    if (!m_layerCacheNames.Add(text.get())) {
      m_layers.DropLast();
      m_layerInfos.DropLast();
      return E_OUTOFMEMORY;
    }
    // From here the list holds the pointer. Releasing it earlier would leak the text on a failed
    // Add; not releasing it would free a text the list still refers to.
    text.release();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Only the map's layer names are underscored, so name must already be in that form: "main_roads"
// finds the layer "Main Roads". The first match wins, an unreadable layer is passed over, and the
// caller must release the returned layer.
HRESULT BasicMapCooker::FindLayer(const OLECHAR* name, IMap* map, ILayer** layer) {
  if (!layer) return E_POINTER;
  *layer = nullptr;
  LONG count = 0;
  if (!map || FAILED(map->get_LayerCount(&count))) return S_FALSE;
  const String wanted(name);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayer> candidate;
    BString own;
    if (FAILED(map->get_Layer(i, &candidate)) || !candidate || FAILED(candidate->get_Name(&own))) continue;
    if (Underscored(View(own)).EqualsNoCase(wanted)) {
      *layer = candidate.Detach();
      return S_OK;
    }
  }
  return S_FALSE;
}

namespace {
// The default folder: the one registered folder, when its own name says it is one.
const OLECHAR* DefaultFolder(const cooker_parts::FolderNames& folders) {
  // A second registered folder makes the default ambiguous, so null lookups then find nothing.
  return folders.count == 1 && folders.elements[0] && IsDefaultFolder(*folders.elements[0])
             ? folders.elements[0]->c_str()
             : nullptr;
}
}  // namespace

const OLECHAR* BasicMapCooker::FindLayerCacheName(ILayer* layer) {
  if (!layer) return DefaultFolder(m_layerCacheNames);
  // COM promises one IUnknown pointer per object, while other interface pointers to the same
  // object may differ; comparing the raw ILayer pointers could miss a registered layer.
  ComPtr<IUnknown> identity = ComPtr<IUnknown>::QueryFrom(layer);
  for (int32_t i = 0; i < m_layerCacheNames.count && i < m_layers.count; ++i) {
    if (!m_layers.elements[i] || !m_layerCacheNames.elements[i]) continue;
    if (ComPtr<IUnknown>::QueryFrom(m_layers.elements[i]) == identity) return m_layerCacheNames.elements[i]->c_str();
  }
  return nullptr;
}

// Infos are matched by name without regard to case, not by object, so two infos named "Roads" and
// "roads" share one folder. An info whose name can't be read counts as not registered.
const OLECHAR* BasicMapCooker::FindLayerCacheName(IMapLayerInfo* info) {
  if (!info) return DefaultFolder(m_layerCacheNames);
  BString wanted;
  if (FAILED(info->get_Name(&wanted))) return nullptr;
  for (int32_t i = 0; i < m_layerCacheNames.count && i < m_layerInfos.count; ++i) {
    BString own;
    if (!m_layerInfos.elements[i] || !m_layerCacheNames.elements[i] || FAILED(m_layerInfos.elements[i]->get_Name(&own)))
      continue;
    if (CompareNoCase(View(own), View(wanted)) == 0) return m_layerCacheNames.elements[i]->c_str();
  }
  return nullptr;
}

// S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED would be true for both
// answers.
HRESULT BasicMapCooker::FindLayerCacheName(const String& folder) {
  for (int32_t i = 0; i < m_layerCacheNames.count; ++i)
    if (m_layerCacheNames.elements[i] && *m_layerCacheNames.elements[i] == folder) return S_OK;
  return S_FALSE;
}

HRESULT BasicMapCooker::HasLayerCache(ILayer* layer, VARIANT_BOOL* has) {
  if (!has) return E_POINTER;
  *has = FindLayerCacheName(layer) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// The caller gets its own copy and frees it with SysFreeString. A null layer asks for the default
// folder.
HRESULT BasicMapCooker::GetCacheDirectory(ILayer* layer, BSTR* folder) {
  if (!folder) return E_POINTER;
  *folder = nullptr;
  const OLECHAR* found = FindLayerCacheName(layer);
  if (!found) return E_FAIL;
  *folder = SysAllocString(found);
  return *folder ? S_OK : E_OUTOFMEMORY;
}

String BasicMapCooker::CreateMapCacheDirectory(String& parent, const OLECHAR* name) {
  if (m_tileIODisabled) return String();
  const String own(name);
  String folder = Join(parent, own);
  if (File::Exists(folder)) return folder;
  // Made atomically: a folder that came into being since the test above belongs to another
  // cache, which takes the next free suffixed name.
  for (LONG k = 1; !CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS && !own.IsEmpty();
       ++k)
    folder = Join(parent, String::Format(names::kTakenNameFormat, own.c_str(), k));
  // Errors other than an existing folder also end the loop, so a returned path does not prove that
  // the folder was made.
  return folder;
}

String BasicMapCooker::CreateLayerCacheDirectory(String& parent, const OLECHAR* layerName) {
  if (m_tileIODisabled) return String();
  const String own = Underscored(layerName ? std::u16string_view(layerName) : std::u16string_view());
  String folder = Join(parent, own);
  // Names are tested against the registered folders, not the disk: a folder left on disk but not
  // registered is reused, while a second layer giving "Main_Roads" moves on to the suffixed name
  // with k = 1.
  for (LONG k = 1; FindLayerCacheName(folder) == S_OK; ++k)
    folder = Join(parent, String::Format(names::kTakenNameFormat, own.c_str(), k));
  if (!File::Exists(folder)) CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// MoveBundleFromLocalStagingToActiveCachePath calls the CacheUtils function directly, so a naming
// change made just here would not reach moved bundles.
void BasicMapCooker::GenerateLevelSubDirName(LONG level, String& name) { CacheUtils::GenerateLevelSubDirName(level, name); }
