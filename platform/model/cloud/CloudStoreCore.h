#pragma once
// What the store objects stand on: one backend per store kind, seen through store paths ("/a/b",
// already resolved), and the process-wide registry that finds a store again from its VSI path.
// Backends are shared by every COM object and transfer that uses the store and may be called by
// many threads at once. A failing call leaves its reason in the thread's error information;
// reasons name operations, hosts and paths, never a key, token or query.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Export.h"
#include "platform/model/cloud/CloudStorage.h"
#include "platform/net/HttpClient.h"

namespace cloud {

struct Entry {
  std::string name;  // relative to the listed folder, UTF-8
  bool folder = false;
  uint64_t size = 0;
};

// What a connection file describes (or a caller builds).
struct Connection {
  std::string provider;        // "azure", "amazon" or "folder"
  std::string credentialType;  // azure: "accesskey", "sastoken", "anonymous"; amazon: "accesskey"
  std::string host;
  int port = 0;
  bool https = true;
  bool pathStyle = false;  // azure: the account is the first path element (emulators)
  net::HttpOptions http;
  std::string account;
  std::string container;  // container or bucket
  std::string region = "us-east-1";
  std::string rootPrefix;  // keys of the store start with it ("" or "a/b")
  std::string accessKeyId;
  std::string secret;  // account key, SAS token or secret access key
  std::string folder;  // the local-folder store's root
};

class PLATFORM_API StoreCore {
 public:
  virtual ~StoreCore();
  // "Azure Blob store", "S3 store", "local-folder store": the source of error information.
  virtual const char16_t* Kind() const = 0;
  virtual HRESULT FileSize(const std::string& path, bool* exists, uint64_t* size) = 0;
  // Direct children (files and folders) of the folder; with recursive, every file below it.
  // limit > 0 stops after that many entries.
  virtual HRESULT List(const std::string& folder, bool recursive, size_t limit, std::vector<Entry>* out) = 0;
  virtual HRESULT Put(const std::string& path, const std::string& localFile) = 0;
  // durable false leaves the syncing to the caller (a transfer syncs all its files at once).
  virtual HRESULT Get(const std::string& path, const std::string& localFile, bool durable) = 0;
  virtual HRESULT Remove(const std::string& path) = 0;
  // Every file below the folder.
  virtual HRESULT RemoveTree(const std::string& folder);
  // The local path of a store path for a store over a local folder ("" for any other store, and
  // for a path through a link).
  virtual std::string LocalPath(const std::string&) const { return std::string(); }
  // False for a store path the service would store under another name.
  virtual bool Accepts(const std::string&) const { return true; }
  virtual std::string EndPoint() const { return std::string(); }
  virtual HRESULT SetEndPoint(const std::string&) { return E_NOTIMPL; }

  // The number of the store in the VSI registry.
  uint64_t Id() const { return id_; }

 protected:
  StoreCore();
  // Leaves the reason in the thread's error information; returns hr.
  HRESULT Fail(HRESULT hr, const std::string& reason) const;

 private:
  uint64_t id_;
};

PLATFORM_API std::shared_ptr<StoreCore> MakeLocalFolderStore(const Connection& c);
PLATFORM_API std::shared_ptr<StoreCore> MakeAzureBlobStore(const Connection& c);
PLATFORM_API std::shared_ptr<StoreCore> MakeS3Store(const Connection& c);
// The store a connection describes (null with error information for a bad one).
PLATFORM_API std::shared_ptr<StoreCore> MakeStore(const Connection& c, HRESULT* hr);

// A COM store object over a backend: ICloudStorage2 and IRasterCloudStorage, current folder "/".
// The backend is registered for its VSI root while any object or transfer holds it.
PLATFORM_API HRESULT CreateStoreObject(std::shared_ptr<StoreCore> core, ICloudStorage2** out);

// "/vsitessik/".
PLATFORM_API const char16_t* VsiPrefix();
PLATFORM_API std::u16string VsiRoot(const StoreCore& core);
// The open store a path below a VSI root names, and the store path inside it ("/" for the
// root itself); null when the path names no open store.
PLATFORM_API std::shared_ptr<StoreCore> FindStoreByVsiPath(const std::u16string& path, std::string* storePath);
PLATFORM_API bool IsVsiPath(const std::u16string& path);
// The backend of a store object of this platform (null for any other object).
PLATFORM_API std::shared_ptr<StoreCore> CoreOf(IUnknown* store);

}  // namespace cloud
