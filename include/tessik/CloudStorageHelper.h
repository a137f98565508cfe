#pragma once
// Caches in cloud stores: the helper that holds one store connection with its current folder,
// the standard cloud cache folders ("gavrincache" / service / data frame / "_alllayers" or
// "tile" / level folders), uploads and downloads with fixed retries, bulk transfers through the
// object model's transfer object, folder sizes, and unique scratch folders.
//
// Paths on the store are "/" separated and resolved against its current folder; the current
// folder belongs to the store object and is shared by every helper holding it, so one thread at
// a time moves it. Retry pauses go through Sleep (platform/win/Sleep.h).
#include <string>

#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/String.h"
#include "platform/model/cloud/CloudStorage.h"
#include "tessik/Export.h"

struct IStringArray;
struct ITrackCancel;

namespace CacheUtils {

class TESSIK_API CloudStorageHelper {
 public:
  CloudStorageHelper();
  // Takes a reference; enabled when the store is not null.
  explicit CloudStorageHelper(ICloudStorage* store);
  CloudStorageHelper(const CloudStorageHelper& other);
  CloudStorageHelper& operator=(const CloudStorageHelper& other);
  ~CloudStorageHelper();

  // Replaces the store; a null store leaves the enabled flag as it was.
  HRESULT PutCloudStore(ICloudStorage* store);
  // The store with a new reference (null when there is none).
  HRESULT GetCloudStore(ICloudStorage** store);
  bool EnableCloudStorageHelper() const { return enabled_; }

  HRESULT PutSeparator(const OLECHAR* separator);
  String GetSeparator() const { return separator_; }
  HRESULT SetDefaultLocation(const OLECHAR* location);
  String GetDefaultLocation() const { return defaultLocation_; }
  HRESULT SetDataFrameName(const OLECHAR* name);
  HRESULT SetWorkingLocation(const String& location);
  String GetTempLocation() const { return workingLocation_; }

  // Root, then rootFolder (or "gavrincache"), then (without a root folder) the service folder,
  // the data frame and "_alllayers"; the first failing step ends it with its HRESULT.
  HRESULT SetupDefaultCloudStorePath(const OLECHAR* servicePath, const OLECHAR* dataFrame, bool allLayers,
                                     const OLECHAR* rootFolder);
  HRESULT SetupCloudStorePath(const OLECHAR* path);
  // A new, empty local scratch folder that no one else has (the server's scratch folder when the
  // host runs one, else the temporary folder); out stays empty on failure.
  HRESULT CreateTempLocation(String& folder);

  HRESULT CloudFileExists(const String& path, VARIANT_BOOL* exists);
  // HasFolder, or else a listing with at least one entry.
  HRESULT CloudDirectoryExists(const String& path, VARIANT_BOOL* exists);
  HRESULT CacheExistsForService(const String& service, bool& exists, String& cachePath);
  String DeduceCloudPathName(const String& path, const String& dataFrameName);
  HRESULT DeduceDataFrameName(const OLECHAR* servicePath, BSTR* name);
  // Levels of the folder's "L.." sub-folders; leaves the store at its root.
  void QueryMinMaxLOD(const String& folder, LONG& lowestLevel, LONG& highestLevel);
  // S_FALSE when there is no such file; up to 20 tries 2 s apart.
  HRESULT DeleteIndividualFile(const OLECHAR* path);
  HRESULT DeleteDirectory(const OLECHAR* path);

  // Transfers relative to the store's current folder.
  HRESULT UploadFile(const OLECHAR* cloudName, const OLECHAR* localPath);
  HRESULT UploadFileWithLogging(const OLECHAR* cloudName, const OLECHAR* localPath, const OLECHAR* source,
                                ServerLogger& logger, String& message);
  HRESULT UploadFolder(const OLECHAR* localFolder, const OLECHAR* source, ServerLogger& logger, String& message,
                       bool leaveDescriptionFilesOut, LONG logCode);
  HRESULT UploadFolderEx(const OLECHAR* localFolder, const OLECHAR* source, ServerLogger& logger, String& message,
                         bool leaveDescriptionFilesOut);
  HRESULT UploadFilesAndDeleteLocalFiles(const OLECHAR* source, ServerLogger& logger, String& message,
                                         bool leaveDescriptionFilesOut, BSTR* currentFolder, LONG logCode);
  // Into a new local folder (E_FAIL when it exists); localFolder is as it was on return.
  HRESULT DownloadFolder(const OLECHAR* cloudFolder, String& localFolder);
  HRESULT DownloadFiles(bool withStatus, bool readyToServe, int threads, const OLECHAR* cloudFolder,
                        bool vectorTileFolders, bool skipItemInfo);

 private:
  ICloudStorage* store_ = nullptr;
  String separator_;
  String defaultLocation_;
  String dataFrameName_;
  String workingLocation_;
  bool enabled_ = false;
};

// Puts the store's current folder back at the end of a scope.
class TESSIK_API AutoRestoreCloudStoragePath {
 public:
  explicit AutoRestoreCloudStoragePath(CloudStorageHelper& helper);
  AutoRestoreCloudStoragePath(const AutoRestoreCloudStoragePath& other);
  AutoRestoreCloudStoragePath& operator=(const AutoRestoreCloudStoragePath& other);
  ~AutoRestoreCloudStoragePath();

 private:
  ICloudStorage* store_ = nullptr;
  BString folder_;
};

// Opens the store of a connection file ("\" read as "/"); separator "/".
TESSIK_API HRESULT GetCloudStore(const OLECHAR* connectionFile, BSTR* separator, ICloudStorage** store, bool prepare);
// The first "\" of the service path becomes the separator ('Folder\Svc' -> 'Folder/Svc').
TESSIK_API String AccountForFolder(const OLECHAR* servicePath, const String& separator);
// The store's end point with this machine's host name and the old port.
TESSIK_API HRESULT ModifyEndPointUsingCurrentHost(ICloudStorage* store);
// VSI root + current folder + "/tile" or "/_alllayers"; empty without ICloudStorage2.
TESSIK_API String ComputeVSIPath(ICloudStorage* store, bool readyToServe);
TESSIK_API String ComputeRootVSIPath(ICloudStorage* store, const OLECHAR* subPath);

// Free transfer functions: full store paths (below a VSI root) and local paths.
TESSIK_API HRESULT DownloadFile(ICloudStorage* store, const OLECHAR* cloudName, const OLECHAR* localPath);
TESSIK_API HRESULT DownloadVTFolder(BSTR cloudParent, BSTR folderName, BSTR localParent, int threads);
TESSIK_API HRESULT DownloadTileLOD(const OLECHAR* cloudCacheFolder, const OLECHAR* localCacheFolder, LONG firstLevel,
                                   LONG lastLevel, int threads);
TESSIK_API HRESULT DownloadUsingTransferFile(IStringArray* list, const OLECHAR* destination, int threads);
TESSIK_API HRESULT TransferFilesBetweenLocalAndBlob(const OLECHAR* source, const OLECHAR* destination, LONG threads,
                                                    ITrackCancel* cancel);
// The transfer, then (only when every file arrived) the sources are deleted.
TESSIK_API HRESULT RelocateFilesBetweenLocalAndBlob(const OLECHAR* source, const OLECHAR* destination, LONG threads,
                                                    ITrackCancel* cancel);
TESSIK_API HRESULT GetDirectorySize(IRasterCloudStorage* store, const OLECHAR* folder, LONGLONG* size);
TESSIK_API HRESULT GetDirectorySize(const String& localFolder, LONGLONG* size);
// parent (or the temporary folder) / prefix + 32 hex digits, created unless doNotCreate; a folder
// that cannot be created anew is not handed out (failure, *folder null).
TESSIK_API HRESULT GenerateUniqueTempFolder(const String& parent, const String& prefix, BSTR* folder,
                                            bool doNotCreate);
TESSIK_API bool EnsureCopying(const FileSystemPath& source, const FileSystemPath& target, bool overwrite);
TESSIK_API bool EnsureCreatingDirectory(const FileSystemPath& folder);

// A cloud path as a value.
class TESSIK_API BlobPath {
 public:
  BlobPath() = default;
  explicit BlobPath(std::u16string path) : path_(std::move(path)) {}
  BlobPath(const BlobPath&) = default;
  BlobPath(BlobPath&&) noexcept = default;
  BlobPath& operator=(const BlobPath&) = default;
  BlobPath& operator=(BlobPath&&) noexcept = default;
  ~BlobPath() = default;
  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
};

}  // namespace CacheUtils
