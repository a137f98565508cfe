#pragma once
// The tile cache definition (ICacheInfo) of a cached map or image service of a server: the
// server's administration gives the service's properties, which name the cache folder (a local
// or shared folder, a folder registered in the server's data store, or a cloud store); the
// service's data frame comes from its map service definition or its map file; a cloud cache's
// description files are downloaded into a scratch folder, which goes again afterwards unless the
// settings keep it ("DisableAutoDeleteFolder" = dword:1 under HKEY_CURRENT_USER
// Software\KOVO\Settings, mapped to the current installation).
//
// Where a cache lies below the cache folder (local paths use "/" throughout):
//   map service "Folder/Svc"     <cache folder>/Folder_Svc/<data frame>/conf.xml, or
//                                <cache folder>/Folder_Svc/root.json (ready to serve)
//   image service "Folder/Svc"   <cache folder>/Folder/Svc_ImageServer/Folder_Svc/conf.xml, or
//                                <cache folder>/Folder/Svc_ImageServer/root.json
//   in a data store              <registration folder>/<path in store>/...
// A cloud cache's traditional image service keeps its description files in the store's service
// folder and here in the data frame folder below the scratch copy of it, where they are read.
// Service names, paths in the store and data frame names with "." or ".." segments are refused
// as invalid input.
//
// One object is used by one thread at a time.
#include "platform/basekit/String.h"
#include "platform/com/ComPtr.h"
#include "tessik/Export.h"

struct IQTVServerConnectionName;
struct ICacheInfo;

namespace CacheUtils {

class TESSIK_API CachedMapImageSchema {
 public:
  CachedMapImageSchema();
  // Does what Init does; reports only through error.
  CachedMapImageSchema(IQTVServerConnectionName* connectionName, const OLECHAR* serviceName,
                       const OLECHAR* serviceType, const OLECHAR* msdPath, String& error);
  CachedMapImageSchema(const CachedMapImageSchema& other);
  CachedMapImageSchema& operator=(const CachedMapImageSchema& other);
  ~CachedMapImageSchema();

  // Builds the cache info. E_POINTER ("Invalid input.") for a null connection name or an empty
  // service name or type, E_INVALIDARG ("Invalid input.") for a service name with "." or ".."
  // segments; S_OK only with an empty error text, E_FAIL for any message.
  HRESULT Init(IQTVServerConnectionName* connectionName, const OLECHAR* serviceName, const OLECHAR* serviceType,
               const OLECHAR* msdPath, String& error);
  // Hands the cache info over (a second call hands out null); E_POINTER for a null output.
  HRESULT GetCacheSchema(String& error, ICacheInfo** cacheInfo);

 private:
  HRESULT ConstructCacheInfo(String& error);

  ComPtr<IQTVServerConnectionName> connectionName_;
  String serviceName_;
  String serviceType_;
  String msdPath_;
  ComPtr<ICacheInfo> cacheInfo_;
};

// Deletes a folder at the end of a scope (unless the settings switch that off).
class TESSIK_API AutoDeleteFolder {
 public:
  AutoDeleteFolder(const String& folder, bool enable);
  AutoDeleteFolder(const AutoDeleteFolder& other);
  AutoDeleteFolder& operator=(const AutoDeleteFolder& other);
  ~AutoDeleteFolder();
  // Keeps the folder: nothing is deleted.
  void DisableDeleteOnFailedUpload();

 private:
  String folder_;
  bool enabled_ = false;
};

// Removes a folder at the end of a scope when it is empty then.
class TESSIK_API AutoDeleteEmptyPackageFolder {
 public:
  AutoDeleteEmptyPackageFolder(const String& folder, bool enable);
  AutoDeleteEmptyPackageFolder(const AutoDeleteEmptyPackageFolder& other);
  AutoDeleteEmptyPackageFolder& operator=(const AutoDeleteEmptyPackageFolder& other);
  ~AutoDeleteEmptyPackageFolder();
  // S_OK when the empty folder was removed, S_FALSE when it holds anything or could not be
  // removed, E_INVALIDARG for a null or empty path.
  HRESULT DeleteFolderIfEmpty(const OLECHAR* folder);

 private:
  String folder_;
  bool enabled_ = false;
};

// True when the settings value "DisableAutoDeleteFolder" is the DWORD 1 (read anew each call).
TESSIK_API bool queryDisabledDeleteFolder();

}  // namespace CacheUtils
