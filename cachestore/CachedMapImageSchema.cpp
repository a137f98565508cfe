// The cached map image schema of a server's service, and the folder scope guards.
#include "tessik/CachedMapImageSchema.h"

#include "cachestore/CacheFileNames.h"
#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Installation.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/json/JSON.h"
#include "platform/model/map/MapDocument.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/server/ServerAdmin.h"
#include "platform/win/FileApi.h"
#include "platform/win/Registry.h"
#include "tessik/CacheConfig.h"
#include "tessik/CacheFormat.h"
#include "tessik/CacheServiceUtils.h"
#include "tessik/CloudStorageHelper.h"

namespace CacheUtils {

namespace {

// A service name or path in store is relative and never climbs: no empty-named, "." or ".."
// segment once leading separators are set aside.
bool PlainRelativePath(const String& text) {
  // Only leading slashes are forgiven: "/Folder/Map" passes as the segments Folder and Map, while
  // "Folder//Map" and "Folder/" both fail on an empty segment.
  std::u16string_view rest = text.view();
  while (!rest.empty() && rest.front() == u'/') rest.remove_prefix(1);
  // Empty text, or text made only of slashes, is refused. Callers for which an empty value is
  // valid test for that first and call this only with something to check.
  if (rest.empty()) return false;
  while (true) {
    size_t cut = rest.find(u'/');
    std::u16string_view part = rest.substr(0, cut);
    if (part.empty() || part == u"." || part == u"..") return false;
    // With no further slash this was the last segment, and the ones before it have already passed
    // the test above.
    if (cut == std::u16string_view::npos) return true;
    rest.remove_prefix(cut + 1);
  }
}

// The text is taken by value, so the caller's string keeps its slashes while the copy is
// flattened, as in "Folder/Map" to "Folder_Map".
String Replaced(String text, const OLECHAR* from, const OLECHAR* to) {
  text.Replace(from, to);
  return text;
}

String Join(const String& folder, const String& name) {
  FileSystemPath p(folder);
  p.Append(name);
  return p.GetPath();
}

// Makes every folder from `base` down to base/relative (results ignored: what is missing shows
// when the files are read).
void MakeFolders(const String& base, const String& relative) {
  // CreateDirectoryW makes one level per call and needs the parent to exist, so the path grows by
  // one segment each time round: for "a/b" it makes base/a, then base/a/b. The base folder itself
  // is not created here.
  String path = base;
  std::u16string_view rest = relative.view();
  while (!rest.empty()) {
    size_t cut = rest.find(u'/');
    std::u16string_view part = rest.substr(0, cut);
    // Doubled or trailing slashes give empty segments, which add no level.
    if (!part.empty()) {
      path = Join(path, String(part));
      // A level that already exists makes this call fail, and the loop simply goes on to the next
      // one below it.
      CreateDirectoryW(path, nullptr);
    }
    if (cut == std::u16string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
}

// Reads one string value. A null object gives E_POINTER and a key that is not there gives E_FAIL;
// in both cases *out keeps what it had, so a caller may ignore the result and test its own string
// for being empty.
HRESULT Text(IJSONObject* object, const OLECHAR* key, String* out) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  HRESULT hr = object ? object->TryGetValueAsString(key, &value, &found) : E_POINTER;
  if (FAILED(hr)) return hr;
  if (!found) return E_FAIL;
  *out = String(value.view());
  return S_OK;
}

// Sets the message and returns a code that is sure to be a failure. Several callers come here with
// a successful hr because an object was null; S_OK or S_FALSE then turns into E_FAIL, while a real
// failure code is passed on.
HRESULT Fail(String& error, const String& message, HRESULT hr) {
  error = message;
  return FAILED(hr) ? hr : E_FAIL;
}

// The data frame of a map service: the first map of its definition file.
HRESULT FirstMapOfDefinition(const String& msdPath, String& frame, String& error) {
  ComPtr<IMapDocumentReader> document;
  HRESULT hr = CreateObject(kMapDocumentClass, &document);
  if (SUCCEEDED(hr)) hr = document->Open(msdPath, 0);
  if (FAILED(hr)) return Fail(error, u"Failed to open msd at this location " + msdPath + u".", hr);
  ComPtr<IUnknown> definition;
  hr = document->GetDefinition(kMapDocumentDefinitionItems, &definition);
  ComPtr<IDefinitionItems> items = ComPtr<IDefinitionItems>::QueryFrom(definition.Get());
  // Anything but S_OK counts as failure, S_FALSE included, and Fail turns such a success code into
  // E_FAIL.
  if (hr != S_OK || !items) return Fail(error, u"Failed to get cim definition from the msd.", hr);
  // Starting from 0 means that a count which was never filled in skips the loop and ends in the
  // "good map" error.
  LONG count = 0;
  items->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> item;
    items->get_Item(i, &item);
    ComPtr<IDefinitionMap> map = ComPtr<IDefinitionMap>::QueryFrom(item.Get());
    // The definition can hold items that are not maps; they are passed over and the first real map
    // decides.
    if (!map) continue;
    BString name;
    map->get_Name(&name);
    // The name is handed on even when it is empty. ConstructCacheInfo then sees an empty frame and
    // tries the map file next.
    frame = String(name.view());
    return S_OK;
  }
  return Fail(error, u"Not finding a good map.", E_FAIL);
}

// The data frame from the service's map file (its "filePath" with the extension ".mapx");
// S_OK with nothing set when there is no such file.
HRESULT MapOfMapFile(IJSONObject* properties, String& frame, String& error) {
  String filePath;
  HRESULT hr = Text(properties, u"filePath", &filePath);
  if (FAILED(hr)) return Fail(error, u"Failed to fine filePath property in service properties json.", hr);
  FileSystemPath mapx(filePath);
  mapx.SetExtension(u".mapx");
  // An empty frame is a valid outcome for the caller: the path check is skipped for it, and
  // SetupDefaultCloudStorePath takes no step into a data frame folder.
  if (!mapx.FileExists()) return S_OK;
  ComPtr<IJSONObject> content;
  if (FAILED(FileToJson(mapx, &content)) || !content) return Fail(error, u"Failed to get mapx content", E_FAIL);
  ComPtr<IJSONObject> definition;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The call's own result is not looked at; the found flag and the pointer below decide.
  content->TryGetValueAsObject(u"mapDefinition", &definition, &found);
  if (!found || !definition) return Fail(error, u"Failed to get `mapDefinition`", E_FAIL);
  String name;
  // Text leaves name empty when the key is missing, so a missing name and an empty one end in the
  // same error.
  Text(definition.Get(), u"name", &name);
  if (name.IsEmpty()) return Fail(error, u"no valid `mapName` found.", E_FAIL);
  frame = name;
  return S_OK;
}

}  // namespace

// ---- the schema ---------------------------------------------------------------------------------

CachedMapImageSchema::CachedMapImageSchema() = default;
// A constructor cannot return the HRESULT of Init, so the error text is the only sign of failure
// here. Pass it in empty and test it afterwards.
CachedMapImageSchema::CachedMapImageSchema(IQTVServerConnectionName* connectionName, const OLECHAR* serviceName,
                                           const OLECHAR* serviceType, const OLECHAR* msdPath, String& error) {
  Init(connectionName, serviceName, serviceType, msdPath, error);
}
CachedMapImageSchema::CachedMapImageSchema(const CachedMapImageSchema& other) = default;
CachedMapImageSchema& CachedMapImageSchema::operator=(const CachedMapImageSchema& other) = default;
CachedMapImageSchema::~CachedMapImageSchema() = default;

// Checks the input, stores it and builds the cache info at once, so GetCacheSchema has something
// to hand out as soon as this succeeds. It can be called again on the same object with another
// service.
HRESULT CachedMapImageSchema::Init(IQTVServerConnectionName* connectionName, const OLECHAR* serviceName,
                                   const OLECHAR* serviceType, const OLECHAR* msdPath, String& error) {
  // Null and empty are treated alike for the service name and type. An empty msdPath is allowed,
  // because the map's name can also come from the service's map file.
  if (!connectionName || !serviceName || !*serviceName || !serviceType || !*serviceType) {
    error = u"Invalid input.";
    return E_POINTER;
  }
  // An image service keeps the slash of its name as a folder level below the cache, so the name
  // must be a plain relative path. The check comes before the members are set, so a refused call
  // leaves the object as it was.
  if (!PlainRelativePath(serviceName)) {
    error = u"Invalid input.";
    return E_INVALIDARG;
  }
  connectionName_ = connectionName;
  serviceName_ = serviceName;
  serviceType_ = serviceType;
  msdPath_ = msdPath;
  HRESULT hr = ConstructCacheInfo(error);
  // A failure that brought no text gets a general one, since callers of the constructor see
  // nothing but the text. This is also the one path that returns the original failure code.
  if (FAILED(hr) && error.IsEmpty()) {
    error = u"Failed to construct cache info";
    return hr;
  }
  // The text decides the result: when there is a message the caller gets E_FAIL and reads the
  // detail from the text. Text already in error on entry therefore counts as a failure too.
  return error.IsEmpty() ? S_OK : E_FAIL;
}

// Hands the built cache info over together with its reference, so the caller releases it. The
// member is null afterwards: a second call returns S_OK with a null pointer until Init has built a
// new one.
HRESULT CachedMapImageSchema::GetCacheSchema(String& error, ICacheInfo** cacheInfo) {
  if (!cacheInfo) {
    error = u"No CacheInfo object passed in.";
    return E_POINTER;
  }
  *cacheInfo = cacheInfo_.Detach();
  return S_OK;
}

// Works from the server to a folder and from the folder to the description files: the service's
// properties name the cache folder, the service and map names give the path below it, and the
// layout found there picks the reader. cacheInfo_ is not touched before step 16, so a failure in
// an earlier step leaves a previously built one in place.
HRESULT CachedMapImageSchema::ConstructCacheInfo(String& error) {
  // 1-2: the server connection and its administration.
  ComPtr<IConnectionNameOpen> opener = ComPtr<IConnectionNameOpen>::QueryFrom(connectionName_.Get());
  ComPtr<IUnknown> opened;
  if (opener) opener->Open(&opened);
  ComPtr<IQTVServerConnection> server = ComPtr<IQTVServerConnection>::QueryFrom(opened.Get());
  if (!server)
    return Fail(error, u"Failed to get server connection from the server connection name object.", E_FAIL);
  ComPtr<IQTVServerAdminConnection> admin = ComPtr<IQTVServerAdminConnection>::QueryFrom(server.Get());
  if (!admin) return Fail(error, u"Failed to QI to server admin connection impl.", E_UNEXPECTED);

  // 3-4: the service's properties from its administration URL.
  VARIANT_BOOL storeStyle = VARIANT_FALSE;
  // This flag decides later where the folder is read from: GetOrvantideStyleProperties when it is
  // set, the "cacheDir" property when it is not.
  admin->get_OrvantideStyle(&storeStyle);
  BString adminUrl;
  admin->GetAdminURL(2, serviceName_, serviceType_, 0, &adminUrl);
  ComPtr<IServiceRequest> request;
  HRESULT hr = CreateObject(kServiceRequestClass, &request);
  ComPtr<IJSONObject> response;
  if (SUCCEEDED(hr)) {
    ComPtr<IPropertySet> connectionProperties;
    // The request is set up with the properties of the same connection that was opened above, and
    // the parameter f=json asks for the answer as JSON.
    connectionName_->get_ConnectionProperties(&connectionProperties);
    request->Init(connectionProperties.Get());
    ComPtr<IRequestParameters> parameters;
    hr = CreateObject(kRequestParametersClass, &parameters);
    if (SUCCEEDED(hr)) {
      parameters->SetParameter(u"f", u"json");
      // A missing URL is sent as an empty string instead of a null pointer.
      hr = ComPtr<IJSONRequest>::QueryFrom(request.Get())
               ->SendRequest(adminUrl.Get() ? adminUrl.Get() : u"", kovoRequestJSON, parameters.Get(), &response);
    }
  }
  // The request can succeed and still bring no response; Fail then makes E_FAIL of the successful
  // hr.
  if (FAILED(hr) || !response)
    return Fail(error, u"Failed to obtain service properties from this URL: " + String(adminUrl.view()), hr);

  // 5: the discovery administration.
  ComPtr<IQTVServerObjectAdminSource> source = ComPtr<IQTVServerObjectAdminSource>::QueryFrom(server.Get());
  ComPtr<IUnknown> adminObject;
  if (source) source->GetServerObjectAdmin(&adminObject);
  // Only the store style branch below uses this interface, but it is required for both styles, so
  // a server that lacks it stops here.
  ComPtr<IDiscoveryServerObjectAdmin> discovery = ComPtr<IDiscoveryServerObjectAdmin>::QueryFrom(adminObject.Get());
  if (!discovery) return Fail(error, u"Failed to QI to IDiscoveryServerObjectAdmin.", E_UNEXPECTED);

  // 6-7: the cache folder.
  ComPtr<IJSONObject> properties;
  VARIANT_BOOL found = VARIANT_FALSE;
  hr = response->TryGetValueAsObject(u"properties", &properties, &found);
  if (FAILED(hr) || !found || !properties)
    return Fail(error, u"Failed to retrieve `properties` from service configuration end.", hr);
  // pathInStore is filled only in the store style branch, where it later replaces the name
  // computed from the service.
  String cacheFolder, pathInStore;
  if (storeStyle) {
    ComPtr<IDiscoveryDataSpaceItem> item;
    hr = GetOrvantideStyleProperties(discovery, properties, cacheFolder, pathInStore, error, &item);
    if (FAILED(hr)) return hr;
    // An empty path in store is let through explicitly, because PlainRelativePath would refuse it.
    if (!pathInStore.IsEmpty() && !PlainRelativePath(pathInStore)) return Fail(error, u"Invalid input.", E_INVALIDARG);
  } else if (FAILED(Text(properties, u"cacheDir", &cacheFolder))) {
    return Fail(error, u"Failed to find `cacheDir` from administration service properties.", E_FAIL);
  }

  // 8: a cloud cache works in a scratch folder.
  const bool cloud = cacheFolder.Find(u"cloudStore") >= 0;
  // The helper has no store until a cloud cache is recognised below. From here on, base is the
  // folder the description files are read from: the cache folder itself, or the scratch folder for
  // a cloud cache.
  CloudStorageHelper helper;
  String base = cacheFolder, scratch;
  if (cloud) {
    BString separator;
    ComPtr<ICloudStorage> store;
    // For a cloud cache cacheFolder is not a folder to read but the connection file that leads to
    // the store.
    hr = GetCloudStore(cacheFolder, &separator, &store, true);
    if (FAILED(hr) || !store) return Fail(error, u"Failed to connect to cloud store at " + cacheFolder, hr);
    // The helper takes its own reference to the store, so it stays usable after the local pointer
    // goes at the end of this block.
    helper = CloudStorageHelper(store.Get());
    // The separator is null only if its allocation failed, and the plain slash then stands in for
    // it.
    helper.PutSeparator(separator.Get() ? separator.Get() : u"/");
    hr = helper.CreateTempLocation(scratch);
    if (FAILED(hr) || scratch.IsEmpty()) return Fail(error, u"Failed to create a scratch folder.", hr);
    helper.SetDefaultLocation(scratch);
    base = scratch;
  }

  // 9-10: the service's folder below it.
  const bool image = serviceType_.EqualsNoCase(u"ImageServer");
  String name, serverFolder, servicePart;
  if (!image) {
    // A map service is one flat folder: "Folder/Map" becomes "Folder_Map".
    name = Replaced(serviceName_, u"/", u"_");
  } else {
    // An image service keeps its folder level. "Folder/Pic" gives the name
    // "Folder/Pic_ImageServer", the slash is at 6, serverFolder is "Folder" and servicePart is
    // "Pic_ImageServer".
    name = serviceName_ + u"_ImageServer";
    const LONG slash = name.Find(u'/');
    if (slash > 0) {
      serverFolder = name.Left(slash);
      servicePart = name.Mid(slash + 1);
      // Only a local cache needs the parent folder made here; for a cloud cache step 13 makes the
      // levels below the scratch folder.
      if (!cloud) CreateDirectoryW(Join(cacheFolder, serverFolder), nullptr);
    }
    // Without a slash past the first character there is no server folder, and the whole name is
    // the service part.
    if (servicePart.IsEmpty()) servicePart = name;
  }
  // For a store style server the path reported by the store wins over the name built above, for
  // both kinds of service.
  if (storeStyle) name = pathInStore;

  // 11: its layout.
  const String cachePath = Join(base, name);
  // The layout decides which file step 15 reads and whether a data frame folder lies in between. A
  // cloud cache is asked about through the helper, because nothing has been downloaded to the
  // scratch folder yet.
  const bool readyToServe = cloud ? IsTpkxStyleService(helper, name, true) : IsTpkxStyleService(cachePath);

  // 12: the data frame.
  String frame;
  if (image) {
    // An image service has no map to take a name from, so its flattened service name is used:
    // "Folder/Pic" gives "Folder_Pic".
    frame = Replaced(serviceName_, u"/", u"_");
  } else {
    // The definition file comes first when there is one. If it exists but cannot be read, that is
    // an error and the map file is not tried.
    if (!msdPath_.IsEmpty() && FileSystemPath(msdPath_).FileExists()) {
      hr = FirstMapOfDefinition(msdPath_, frame, error);
      if (FAILED(hr)) return hr;
    }
    // Reached without a definition file, or with one whose first map has no name.
    if (frame.IsEmpty()) {
      hr = MapOfMapFile(properties, frame, error);
      if (FAILED(hr)) return hr;
    }
  }
  // The map's name comes from files the server names: it becomes folders below the cache and
  // the scratch folder, so it must not climb out of them.
  if (!frame.IsEmpty() && !PlainRelativePath(frame)) return Fail(error, u"Invalid input.", E_INVALIDARG);

  // 13: a cloud cache's description files come into the scratch folder.
  if (cloud) {
    String working;
    if (!image) {
      // The store's current folder and the local working folder have to describe the same place:
      // service and data frame for the older layout, the service alone when it is ready to serve.
      helper.SetupDefaultCloudStorePath(name, readyToServe ? u"" : frame.c_str(), false, nullptr);
      working = readyToServe ? Join(scratch, name) : Join(Join(scratch, name), frame);
      MakeFolders(scratch, readyToServe ? name : Join(name, frame));
    } else {
      helper.SetupDefaultCloudStorePath(serverFolder, servicePart, false, nullptr);
      // The same two parts that were given to the store are joined for the local side, so "Folder"
      // and "Pic_ImageServer" end up as two levels below the scratch folder.
      const String relative = serverFolder.IsEmpty() ? servicePart : Join(serverFolder, servicePart);
      working = Join(scratch, relative);
      MakeFolders(scratch, relative);
      if (!readyToServe) {
        // where step 15 reads it: the data frame folder below the service's folder
        working = Join(working, frame);
        MakeFolders(scratch, Join(relative, frame));
      }
    }
    helper.SetWorkingLocation(working);
    // The store's folder and the working location must both be set before this call, which is why
    // it comes after the two branches.
    hr = helper.DownloadFiles(false, readyToServe, 1, u"", false, true);
    if (FAILED(hr)) return Fail(error, u"Failed to download schema files from cloud", hr);
  }
  // 14: from here on the scratch folder goes with the function.
  AutoDeleteFolder scratchGuard(scratch, cloud);

  // 15: reading.
  ComPtr<ITileCacheInfo> tileCacheInfo;
  ComPtr<ITileImageInfo> tileImageInfo;
  ComPtr<ICacheStorageInfo> storageInfo;
  // For a cloud cache cachePath lies inside the scratch folder, so both readers must finish before
  // scratchGuard removes it on return.
  if (readyToServe) {
    ComPtr<ICacheDatasetInfo> datasetInfo;
    hr = ReadCacheConfigurationFromJSON(Join(cachePath, names::kRootJson), &tileCacheInfo, &tileImageInfo, &storageInfo,
                                        &datasetInfo, nullptr, false);
    if (FAILED(hr)) return Fail(error, u"Failed to parse TileCacheInfo, TileImageInfo, or CacheStorageInfo", hr);
  } else {
    // In this layout the configuration sits in the data frame folder below the service, not in the
    // service's folder itself.
    FileSystemPath conf(Join(Join(cachePath, frame), names::kConfXml));
    hr = ReadCacheConfiguration(conf, &tileCacheInfo, &tileImageInfo, &storageInfo);
    if (FAILED(hr))
      return Fail(error, u"Failed to parse TileCacheInfo, TileImageInfo, CacheStorageInfo or FullExtent.", hr);
  }

  // 16: the cache info.
  cacheInfo_ = nullptr;
  // The new object is filled through a local pointer and stored last, so a failed creation leaves
  // the member null and never an object without its parts.
  ComPtr<ICacheInfo> info;
  hr = CreateObject(kCacheInfoClass, &info);
  if (FAILED(hr) || !info) return Fail(error, u"Failed to construct cache info", hr);
  info->put_TileCacheInfo(tileCacheInfo.Get());
  info->put_TileImageInfo(tileImageInfo.Get());
  // Storage info is set through the second interface; an object that does not offer it goes
  // without.
  if (ComPtr<ICacheInfo2> info2 = ComPtr<ICacheInfo2>::QueryFrom(info.Get())) info2->put_CacheStorageInfo(storageInfo.Get());
  cacheInfo_ = info;
  return S_OK;
}

// ---- folder guards ------------------------------------------------------------------------------

AutoDeleteFolder::AutoDeleteFolder(const String& folder, bool enable) : folder_(enable ? folder : String()), enabled_(enable) {}
// A copy holds the folder name as well, so whichever guard is destroyed first deletes the folder,
// and DisableDeleteOnFailedUpload on one does not hold back the other.
AutoDeleteFolder::AutoDeleteFolder(const AutoDeleteFolder& other) = default;
AutoDeleteFolder& AutoDeleteFolder::operator=(const AutoDeleteFolder& other) = default;
AutoDeleteFolder::~AutoDeleteFolder() {
  // A guard that was not enabled has an empty folder name and stops here. The registry setting is
  // read now, not at construction, so a change made in between still counts.
  if (folder_.IsEmpty() || queryDisabledDeleteFolder()) return;
  try {
    File::DeleteDirectory(folder_);
  } catch (...) {
    // a folder that could not go stays; a destructor must not throw
  }
}
// Clearing the name is enough to disarm the guard, because the destructor looks at folder_ and not
// at enabled_.
void AutoDeleteFolder::DisableDeleteOnFailedUpload() { folder_.Empty(); }

AutoDeleteEmptyPackageFolder::AutoDeleteEmptyPackageFolder(const String& folder, bool enable)
    : folder_(enable ? folder : String()), enabled_(enable) {}
AutoDeleteEmptyPackageFolder::AutoDeleteEmptyPackageFolder(const AutoDeleteEmptyPackageFolder& other) = default;
AutoDeleteEmptyPackageFolder& AutoDeleteEmptyPackageFolder::operator=(const AutoDeleteEmptyPackageFolder& other) =
    default;
// Milder than AutoDeleteFolder: a folder that still holds something stays, and the registry
// setting is not consulted.
AutoDeleteEmptyPackageFolder::~AutoDeleteEmptyPackageFolder() {
  if (enabled_ && !folder_.IsEmpty()) DeleteFolderIfEmpty(folder_);
}

// Returns S_OK only when the folder was removed, S_FALSE when it stays for whatever reason, and
// E_INVALIDARG for a null or empty name.
HRESULT AutoDeleteEmptyPackageFolder::DeleteFolderIfEmpty(const OLECHAR* folder) {
  if (!folder || !*folder) return E_INVALIDARG;
  DirectoryCursor listing(folder);
  // An empty folder lists exactly "." and "..", which makes 2. The names are checked as well,
  // because a listing without those two entries could reach 2 with real files.
  bool empty = listing.IsValid() && listing.GetCount() == 2;
  for (const auto& entry : listing.Entries()) empty = empty && (entry.name == u"." || entry.name == u"..");
  if (!empty) return S_FALSE;
  // The listing is closed first, since an open search handle on a folder can keep Windows from
  // removing it.
  listing.Close();
  // RemoveDirectoryW takes only empty folders, so a file that arrived after the listing is not
  // lost; the call fails and S_FALSE comes back.
  return RemoveDirectoryW(folder) ? S_OK : S_FALSE;
}

bool queryDisabledDeleteFolder() {
  String installation, version;
  KOVOSxS::GetCurrentInstallation(installation, version);
  // With installation "Desk" and version "11" the key part is "Desk" when the installation name is
  // used alone, and "Desk11" otherwise. If the part is empty, the general Settings key is read.
  const String part = KOVOSxS::InstallUsesVersionedRegKeys() ? installation : installation + version;
  const String key = part.IsEmpty() ? String(u"Software\\KOVO\\Settings") : u"Software\\KOVO\\" + part + u"\\Settings";
  HKEY settings = nullptr;
  // No key means nobody has switched the deletion off.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &settings) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE, value = 0, size = sizeof(value);
  const LSTATUS read =
      RegQueryValueExW(settings, u"DisableAutoDeleteFolder", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(settings);
  // Only a DWORD of exactly 1 disables deletion. A missing value, another type, 0 or 2 all leave
  // it on.
  return read == ERROR_SUCCESS && type == REG_DWORD && value == 1;
}

}  // namespace CacheUtils
