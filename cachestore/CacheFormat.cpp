/*
 * Recognises which kind of cache a folder or cloud store path holds, and finds the range of levels
 * that have bundles. The folder checks look for marker names on disk, while the cloud check asks
 * the store for the same names under a service path. The answers rest on what exists, not on the
 * contents of the documents.
 */
#include "tessik/CacheFormat.h"

#include "cachestore/CacheFileNames.h"
#include "cachestore/CloudInternal.h"
#include "platform/basekit/File.h"
#include "platform/basekit/Variant.h"
#include "tessik/CacheNaming.h"

namespace CacheUtils {
namespace {
String Join(const String& folder, const OLECHAR* name) {
  FileSystemPath p(folder);
  p.Append(name);
  return p.GetPath();
}
}  // namespace

bool IsTpkxStyleService(const String& cacheFolder) {
  if (cacheFolder.GetLength() < 2) return false;
  return File::Exists(Join(cacheFolder, names::kRootJson)) && File::Exists(Join(cacheFolder, names::kTileFolder));
}

bool IsTpkxStyleService(CloudStorageHelper& helper, const String& serviceName, bool underCacheRoot) {
  String base = underCacheRoot ? String(names::kCloudCacheRoot) + u"/" + serviceName : serviceName;
  // All three flags start as false, so when no store is obtained both documents count as absent.
  // Below the cache root root.json alone decides; elsewhere all three must be present.
  VARIANT_BOOL root = VARIANT_FALSE, item = VARIANT_FALSE, tile = VARIANT_FALSE;
  ComPtr<ICloudStorage> store;
  helper.GetCloudStore(&store);
  if (store) {
    BString rootPath(base + u"/root.json"), itemPath(base + u"/iteminfo.json");
    store->HasFile(rootPath, &root);
    store->HasFile(itemPath, &item);
  }
  helper.CloudDirectoryExists(base + u"/tile", &tile);
  bool hasRoot = root == VARIANT_TRUE;
  if (underCacheRoot && hasRoot) return true;
  return hasRoot && item == VARIANT_TRUE && tile == VARIANT_TRUE;
}

bool IsTraditionalCache(const String& cacheFolder) {
  if (cacheFolder.GetLength() < 2) return false;
  return File::IsDirectory(Join(cacheFolder, names::kAllLayersFolder));
}

bool IsReadyToServeCacheFormat(IPropertySet* properties) {
  if (!properties) return false;
  Variant value;
  BString name(u"CacheFormatType");
  if (FAILED(properties->GetProperty(name, &value)) || value.vt != VT_BSTR || !value.bstrVal) return false;
  return String(value.bstrVal, SysStringLen(value.bstrVal)).EqualsNoCase(u"ReadyToServeFormatCache");
}

void QueryMinMaxLOD(const String& cacheFolder, LONG& lowestLevel, LONG& highestLevel, bool readyToServe) {
  // Too short a folder leaves both outputs as the caller set them.
  if (cacheFolder.GetLength() < 2) return;
  String root = Join(cacheFolder, readyToServe ? names::kTileFolder : names::kAllLayersFolder);
  // These starting values survive when no bundle is found, so a lowest level above the highest
  // (100 and -1) means an empty cache.
  LONG lowest = 100, highest = -1;
  DirectoryCursor levels(root, nullptr, DirectoryCursor::kFolders);
  while (levels.Next()) {
    LONG level = 0;
    GenerateLevel(levels.GetName(), level);
    DirectoryCursor files(levels.GetPath(), nullptr, DirectoryCursor::kFiles | DirectoryCursor::kFolders);
    while (files.Next()) {
      if (FileSystemPath(files.GetName()).GetExtension().EqualsNoCase(u".bundle")) {
        if (level < lowest) lowest = level;
        if (level > highest) highest = level;
        // One bundle is enough to count the level.
        break;
      }
    }
  }
  lowestLevel = lowest;
  highestLevel = highest;
}
}  // namespace CacheUtils
