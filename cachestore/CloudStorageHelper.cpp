// The cloud store helper: its store, folders and existence tests, deletes with retries, the
// store's VSI paths and end point.
#include <utility>
#include <vector>

#include "cachestore/CacheFileNames.h"
#include "cachestore/CloudInternal.h"
#include "platform/basekit/File.h"
#include "platform/win/FileApi.h"
#include "platform/win/Sleep.h"
#include "tessik/CacheNaming.h"
#include "tessik/CloudStorageHelper.h"

namespace CacheUtils {

namespace cloudinternal {

// Null gives an empty BSTR. The caller owns the result and frees it with SysFreeString.
BSTR Bstr(const OLECHAR* text) { return SysAllocString(text ? text : u""); }

// An empty vector alone would not tell an empty folder from a failed listing, so the flag reports
// that separately.
std::vector<String> ListNames(ICloudStorage* store, const OLECHAR* path, bool* listed) {
  std::vector<String> names;
  *listed = false;
  SAFEARRAY* array = nullptr;
  BString p(path);
  if (FAILED(store->ListFolder(p, &array)) || !array) return names;
  *listed = true;
  // The upper bound is inclusive: 0 and 2 mean three names. Starting hi at -1 keeps the loop from
  // running if the bounds cannot be read.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(array, 1, &lo);
  SafeArrayGetUBound(array, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    BSTR name = nullptr;
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &name))) {
      // The length is taken from the BSTR, so a name with a null character inside arrives whole
      // and UsableName can refuse it. A null BSTR becomes an empty string, not a gap in the list.
      names.push_back(name ? String(name, SysStringLen(name)) : String());
      // SafeArrayGetElement hands out a copy of the string, which has to be freed here;
      // SafeArrayDestroy below frees only the array's own strings.
      SysFreeString(name);
    }
  }
  SafeArrayDestroy(array);
  return names;
}

HRESULT ChangeFolder(ICloudStorage* store, const OLECHAR* path) {
  BString p(path);
  return store->ChangeFolder(p);
}

// Failure gives an empty string, which DeleteDirectory takes as the sign to go back by ".."
// instead.
String CurrentFolder(ICloudStorage* store) {
  BString folder;
  if (FAILED(store->get_CurrentFolder(&folder))) return String();
  return folder.ToString();
}

// A failed call reads as "no such file", because the result is ignored and the flag starts out
// false.
bool HasFile(ICloudStorage* store, const OLECHAR* path) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  BString p(path);
  store->HasFile(p, &exists);
  return exists == VARIANT_TRUE;
}

bool UsableName(const String& name) {
  if (name.IsEmpty() || name == u"." || name == u"..") return false;
  // A null character inside the name would cut it short in calls that take a null-terminated
  // pointer, so it is refused along with both kinds of slash.
  for (OLECHAR c : name.str())
    if (c == u'/' || c == u'\\' || c == u'\0') return false;
  return true;
}

String FolderNameOfEntry(const String& entry) {
  String name = entry;
  while (!name.IsEmpty() && name.EndsWith(u"/")) name = name.Left(name.GetLength() - 1);
  // Trailing slashes are gone by now, so the last slash left separates the parent from the name.
  // An entry made only of slashes comes out empty, which UsableName refuses.
  LONG slash = name.ReverseFind(u'/');
  return slash < 0 ? name : name.Mid(slash + 1);
}

}  // namespace cloudinternal

using namespace cloudinternal;

CloudStorageHelper::CloudStorageHelper() = default;

// The helper keeps a raw pointer and counts its reference by hand, so each constructor, assignment
// and setter has to balance AddRef and Release. A null store is allowed and makes a helper that is
// not enabled.
CloudStorageHelper::CloudStorageHelper(ICloudStorage* store) : store_(store), enabled_(store != nullptr) {
  if (store_) store_->AddRef();
}

// Copies share one store object, and with it the store's current folder: a folder change made
// through one copy is seen by the other.
CloudStorageHelper::CloudStorageHelper(const CloudStorageHelper& o)
    : store_(o.store_),
      separator_(o.separator_),
      defaultLocation_(o.defaultLocation_),
      dataFrameName_(o.dataFrameName_),
      workingLocation_(o.workingLocation_),
      enabled_(o.enabled_) {
  if (store_) store_->AddRef();
}

CloudStorageHelper& CloudStorageHelper::operator=(const CloudStorageHelper& o) {
  if (this == &o) return *this;
  // The new store is referenced before the old one is released; if both helpers hold the same
  // store, the other order could destroy it in between.
  if (o.store_) o.store_->AddRef();
  if (store_) store_->Release();
  store_ = o.store_;
  separator_ = o.separator_;
  defaultLocation_ = o.defaultLocation_;
  dataFrameName_ = o.dataFrameName_;
  workingLocation_ = o.workingLocation_;
  enabled_ = o.enabled_;
  return *this;
}

CloudStorageHelper::~CloudStorageHelper() {
  if (store_) store_->Release();
}

HRESULT CloudStorageHelper::PutCloudStore(ICloudStorage* store) {
  if (store) store->AddRef();
  if (store_) store_->Release();
  store_ = store;
  // A null store drops the current one but leaves enabled_ as it was, so the methods below test
  // store_ itself.
  if (store) enabled_ = true;
  return S_OK;
}

// The caller gets its own reference and must release it. Without a store the result is S_OK and a
// null pointer.
HRESULT CloudStorageHelper::GetCloudStore(ICloudStorage** store) {
  if (!store) return E_POINTER;
  *store = store_;
  if (store_) store_->AddRef();
  return S_OK;
}

// The separator also serves as the path of the store's root, so it has to be set before any method
// that starts from there.
HRESULT CloudStorageHelper::PutSeparator(const OLECHAR* separator) {
  separator_ = separator;
  return S_OK;
}
HRESULT CloudStorageHelper::SetDefaultLocation(const OLECHAR* location) {
  defaultLocation_ = location;
  return S_OK;
}
HRESULT CloudStorageHelper::SetDataFrameName(const OLECHAR* name) {
  dataFrameName_ = name;
  return S_OK;
}
HRESULT CloudStorageHelper::SetWorkingLocation(const String& location) {
  workingLocation_ = location;
  return S_OK;
}

// Walks down from the root, so the result does not depend on where the store was before. Service
// "Map", data frame "Layers" and allLayers end in cache root, Map, Layers and the all-layers
// folder, one step each. If a step fails, the store stays in the last folder it reached.
HRESULT CloudStorageHelper::SetupDefaultCloudStorePath(const OLECHAR* servicePath, const OLECHAR* dataFrame,
                                                       bool allLayers, const OLECHAR* rootFolder) {
  if (!store_) return E_INVALIDARG;
  HRESULT hr = ChangeFolder(store_, separator_);
  if (FAILED(hr)) return hr;
  bool ownRoot = rootFolder && *rootFolder;
  hr = ChangeFolder(store_, ownRoot ? rootFolder : names::kCloudCacheRoot);
  if (FAILED(hr)) return hr;
  // A root folder given by the caller replaces both the cache root and the service path; the data
  // frame and all-layers steps still apply below it.
  if (servicePath && *servicePath && !ownRoot) {
    hr = ChangeFolder(store_, AccountForFolder(servicePath, separator_));
    if (FAILED(hr)) return hr;
  }
  if (dataFrame && *dataFrame) {
    hr = ChangeFolder(store_, dataFrame);
    if (FAILED(hr)) return hr;
  }
  if (allLayers) hr = ChangeFolder(store_, names::kAllLayersFolder);
  return hr;
}

HRESULT CloudStorageHelper::SetupCloudStorePath(const OLECHAR* path) {
  if (!store_) return E_INVALIDARG;
  return ChangeFolder(store_, path);
}

HRESULT CloudStorageHelper::CloudFileExists(const String& path, VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  *exists = VARIANT_FALSE;
  if (path.IsEmpty() || !store_) return S_OK;
  BString p(path);
  store_->HasFile(p, exists);
  // Any other answer is brought down to VARIANT_FALSE, so callers can compare with VARIANT_TRUE.
  if (*exists != VARIANT_TRUE) *exists = VARIANT_FALSE;
  return S_OK;
}

HRESULT CloudStorageHelper::CloudDirectoryExists(const String& path, VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  *exists = VARIANT_FALSE;
  if (path.IsEmpty() || !store_) return S_OK;
  BString p(path);
  VARIANT_BOOL has = VARIANT_FALSE;
  store_->HasFolder(p, &has);
  if (has == VARIANT_TRUE) {
    *exists = VARIANT_TRUE;
    return S_OK;
  }
  // A store may keep only files whose names contain slashes and know no folder as such, so a path
  // that lists at least one entry counts as a folder too. An empty or failed listing does not.
  bool listed = false;
  std::vector<String> names = ListNames(store_, path, &listed);
  *exists = names.empty() ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

HRESULT CloudStorageHelper::CacheExistsForService(const String& service, bool& exists, String& cachePath) {
  exists = false;
  // The path is built from the root, so the store's current folder plays no part in it.
  String path = separator_ + names::kCloudCacheRoot + separator_ + service;
  ServerLogger logger;
  logger.LogMessage(100, u"CacheUtils::CloudStorageHelper::CacheExistsForService", 23830,
                    FormatMessageText(u"Computed cache path: %1", {path}).c_str());
  VARIANT_BOOL answer = VARIANT_FALSE;
  CloudDirectoryExists(path, &answer);
  exists = answer == VARIANT_TRUE;
  // The path is returned even when nothing was found there, and the result is S_OK either way; the
  // answer is in exists.
  cachePath = path;
  return S_OK;
}

String CloudStorageHelper::DeduceCloudPathName(const String& path, const String& dataFrameName) {
  if (path.IsEmpty()) return String();
  // Without a data frame the all-layers folder marks the place to cut. For "root/Map/Layers/x" and
  // data frame "Layers" the result is "Layers/x"; a path without the marker comes back whole.
  String key = dataFrameName.IsEmpty() ? String(names::kAllLayersFolder) : dataFrameName;
  LONG at = path.Find(key.c_str());
  return at < 0 ? path : path.Mid(at);
}

HRESULT CloudStorageHelper::DeduceDataFrameName(const OLECHAR* servicePath, BSTR* name) {
  if (!servicePath || !name || !store_) return E_INVALIDARG;
  HRESULT hr = ChangeFolder(store_, separator_);
  if (SUCCEEDED(hr)) hr = ChangeFolder(store_, names::kCloudCacheRoot);
  if (FAILED(hr)) return hr;
  bool listed = false;
  // Listed while the store is still in the cache root, because servicePath is relative to it; the
  // step into the service's folder comes after.
  std::vector<String> entries = ListNames(store_, servicePath, &listed);
  if (!listed) return E_FAIL;
  ChangeFolder(store_, servicePath);
  for (const String& e : entries) {
    // Folders carry a trailing slash in the listing. With "conf.xml" and "Layers/" the first is
    // skipped and "Layers" is returned, in a string the caller frees. The store is left in the
    // service's folder.
    if (!e.EndsWith(u"/")) continue;
    *name = FolderNameOfEntry(e).AllocSysString();
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  return E_FAIL;
}

void CloudStorageHelper::QueryMinMaxLOD(const String& folder, LONG& lowestLevel, LONG& highestLevel) {
  if (!store_) return;
  ComPtr<ICloudSessionSetup> setup;
  if (SUCCEEDED(CreateObject(CLSID_CloudSessionSetup, &setup)) && setup) setup->Prepare();
  bool listed = false;
  std::vector<String> entries = ListNames(store_, folder, &listed);
  // Without a listing both outputs keep the values the caller gave them.
  if (!listed) return;
  ChangeFolder(store_, folder);
  // The start values lie outside the expected range so that the first folder replaces both. If
  // there are no folders they are returned as they are, 100 and -1, and a lowest above the highest
  // means that no level was found.
  LONG lowest = 100, highest = -1;
  for (const String& e : entries) {
    if (e.Find(u'/') < 0) continue;
    LONG level = 0;
    GenerateLevel(FolderNameOfEntry(e), level);
    if (level < lowest) lowest = level;
    if (level > highest) highest = level;
  }
  // The store ends at its root, not where it was before the call. A caller that needs its old
  // place can hold an AutoRestoreCloudStoragePath.
  ChangeFolder(store_, separator_);
  lowestLevel = lowest;
  highestLevel = highest;
}

HRESULT CloudStorageHelper::DeleteIndividualFile(const OLECHAR* path) {
  if (!store_) return E_FAIL;
  // A file that is not there is no error: S_FALSE comes back at once, without the retries.
  if (!HasFile(store_, path)) return S_FALSE;
  BString p(path);
  HRESULT hr = E_FAIL;
  // A refused removal is tried up to 20 times with 2 seconds after each failure, so a file that
  // will not go blocks the caller for about 40 seconds before the last error is returned.
  for (int attempt = 0; attempt < 20; ++attempt) {
    hr = store_->RemoveFile(p);
    if (SUCCEEDED(hr)) return hr;
    Sleep(2000);
  }
  return hr;
}

HRESULT CloudStorageHelper::DeleteDirectory(const OLECHAR* path) {
  if (!store_) return E_FAIL;
  // A store with the second interface deletes the folder in one call; the passes below serve the
  // others.
  if (ComPtr<ICloudStorage2> store2 = ComPtr<ICloudStorage2>::QueryFrom(store_)) {
    BString p(path);
    return store2->DeleteFolder(p);
  }
  bool listed = false;
  // The listing is taken before the folder changes, since path may be relative to the current one.
  std::vector<String> entries = ListNames(store_, path, &listed);
  if (!listed) return S_FALSE;
  // Back to where it began, however deep the path goes ("a/b" is two levels).
  String start = CurrentFolder(store_);
  // The entries are deleted by bare name, so the store has to stand in this folder while the
  // passes run.
  HRESULT hr = ChangeFolder(store_, path);
  if (FAILED(hr)) return hr;  // the passes below would hit same-named entries of this folder
  // The listing is the store's word: an entry that would reach beyond this folder is passed over.
  for (const String& e : entries)
    if (!e.EndsWith(u"/") && UsableName(e)) DeleteIndividualFile(e);
  for (const String& e : entries)
    if (e.Find(u'/') >= 0 && UsableName(FolderNameOfEntry(e))) DeleteDirectory(FolderNameOfEntry(e));
  // Each nested call returns to the folder it started in, so the next entry of the outer loop is
  // again looked up in the right place. S_OK says that the passes ran, not that every entry is
  // gone.
  ChangeFolder(store_, start.IsEmpty() ? String(u"..") : start);
  return S_OK;
}

AutoRestoreCloudStoragePath::AutoRestoreCloudStoragePath(CloudStorageHelper& helper) {
  // With a helper that is not enabled the guard holds no store, and its destructor does nothing.
  if (!helper.EnableCloudStorageHelper()) return;
  helper.GetCloudStore(&store_);
  if (store_) store_->get_CurrentFolder(&folder_);
}

AutoRestoreCloudStoragePath::AutoRestoreCloudStoragePath(const AutoRestoreCloudStoragePath& o)
    : store_(o.store_), folder_(o.folder_) {
  // Each copy restores the folder when it ends, so the last one destroyed has the final say.
  if (store_) store_->AddRef();
}

AutoRestoreCloudStoragePath& AutoRestoreCloudStoragePath::operator=(const AutoRestoreCloudStoragePath& o) {
  if (this == &o) return *this;
  // The guard takes over the other's store and folder without first restoring its own.
  if (o.store_) o.store_->AddRef();
  if (store_) store_->Release();
  store_ = o.store_;
  folder_ = o.folder_;
  return *this;
}

AutoRestoreCloudStoragePath::~AutoRestoreCloudStoragePath() {
  if (!store_) return;
  // The folder is put back before the reference is released, because that reference may be the
  // last one keeping the store alive.
  store_->ChangeFolder(folder_);
  folder_.Free();
  store_->Release();
}

HRESULT GetCloudStore(const OLECHAR* connectionFile, BSTR* separator, ICloudStorage** store, bool prepare) {
  if (!separator || !store) return E_INVALIDARG;
  // Both preparations are best effort: if a setup object cannot be created the work goes on, and a
  // real problem shows when the connection file is opened.
  if (prepare) {
    ComPtr<ICloudProcessSetup> setup;
    if (SUCCEEDED(CreateObject(CLSID_CloudProcessSetup, &setup)) && setup) setup->Prepare(0);
  }
  ComPtr<ICloudSessionSetup> session;
  if (SUCCEEDED(CreateObject(CLSID_CloudSessionSetup, &session)) && session) session->Prepare();
  String path(connectionFile);
  // Only the local copy of the path is changed: "C:\a\b" is opened as "C:/a/b".
  path.Replace(u"\\", u"/");
  ComPtr<ICloudConnectionFile> reader;
  HRESULT hr = CreateObject(CLSID_CloudConnectionFile, &reader);
  if (FAILED(hr) || !reader) return FAILED(hr) ? hr : E_FAIL;
  BString p(path);
  hr = reader->Open(p, 0);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> connection;
  reader->get_Connection(&connection);
  ComPtr<ICloudStorage2> store2 = ComPtr<ICloudStorage2>::QueryFrom(connection.Get());
  // Both outputs are written only after this test, so on failure they keep what the caller had. On
  // success the caller owns the separator string and the store reference.
  if (!store2) return E_FAIL;
  *separator = SysAllocString(u"/");
  *store = store2.Detach();
  return S_OK;
}

String AccountForFolder(const OLECHAR* servicePath, const String& separator) {
  String path(servicePath);
  // Splits at the first backslash: "Folder\Map" with separator "/" becomes "Folder/Map", and a
  // path without one is returned unchanged.
  LONG at = path.Find(u'\\');
  if (at < 0) return path;
  return path.Left(at) + separator + path.Mid(at + 1);
}

HRESULT ModifyEndPointUsingCurrentHost(ICloudStorage* store) {
  ComPtr<ICloudStorage2> store2 = ComPtr<ICloudStorage2>::QueryFrom(store);
  if (!store2) return E_POINTER;
  ComPtr<IHostName> hostName;
  HRESULT hr = CreateObject(CLSID_HostName, &hostName);
  if (FAILED(hr) || !hostName) return FAILED(hr) ? hr : E_FAIL;
  BString host;
  hr = hostName->get_HostName(&host);
  if (FAILED(hr)) return hr;
  BString endPoint;
  store2->get_EndPoint(&endPoint);
  String old = endPoint.ToString();
  LONG colon = old.ReverseFind(u':');
  String port = colon < 0 ? old : old.Mid(colon + 1);
  BString updated(host.ToString() + u":" + port);
  store2->put_EndPoint(updated);
  return S_OK;
}

String ComputeVSIPath(ICloudStorage* store, bool readyToServe) {
  ComPtr<ICloudStorage2> store2 = ComPtr<ICloudStorage2>::QueryFrom(store);
  if (!store2) return String();
  BString root, current;
  store2->get_VSIRoot(&root);
  store2->get_CurrentFolder(&current);
  // The store's current folder is part of the result, so it must be set before the call, for
  // instance with SetupDefaultCloudStorePath. Root "/vsix/b" and current folder "/Map" give
  // "/vsix/b/Map/" and the tile or all-layers folder.
  return root.ToString() + current.ToString() + u"/" + (readyToServe ? names::kTileFolder : names::kAllLayersFolder);
}

String ComputeRootVSIPath(ICloudStorage* store, const OLECHAR* subPath) {
  ComPtr<ICloudStorage2> store2 = ComPtr<ICloudStorage2>::QueryFrom(store);
  if (!store2) return String();
  BString root;
  store2->get_VSIRoot(&root);
  String sub(subPath);
  // A slash is added only when the sub path lacks one, so "a/b" and "/a/b" give the same path.
  // Unlike ComputeVSIPath, this ignores the current folder.
  return root.ToString() + (sub.StartsWith(u"/") ? u"" : u"/") + sub;
}

}  // namespace CacheUtils
