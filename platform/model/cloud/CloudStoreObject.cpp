// The COM store object over a backend, and the registry of open stores by VSI root.
#include <algorithm>
#include <atomic>
#include <map>

#include "platform/basekit/Utf.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/cloud/CloudPaths.h"
#include "platform/model/cloud/CloudStoreCore.h"
#include "platform/ole/ErrorInfo.h"

namespace cloud {
namespace {

std::mutex g_registryMutex;
std::map<uint64_t, std::weak_ptr<StoreCore>>& Registry() {
  static auto* registry = new std::map<uint64_t, std::weak_ptr<StoreCore>>();  // outlives every store
  return *registry;
}
std::atomic<uint64_t> g_nextId{1};

// Hands a store object's backend to the transfer objects of this platform.
QZ_INTERFACE(ICloudStoreCore, IUnknown, "{9D1B7E2A-4C35-4F86-8A0B-3E6F1D2C5B94}")
  virtual std::shared_ptr<StoreCore> Core() = 0;
};

std::string ToUtf8(BSTR text) { return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : ""; }

HRESULT InvalidPath(const StoreCore& core, BSTR path) {
  std::u16string shown = path ? std::u16string(path, SysStringLen(path)) : u"(none)";
  std::replace(shown.begin(), shown.end(), u'\0', u'?');
  platform::SetThreadErrorInfo(core.Kind(), (u"invalid store path \"" + shown +
                                             u"\": empty, holding a NUL, leaving the store's root, or a name the service would change")
                                                .c_str());
  return E_INVALIDARG;
}

HRESULT MakeBstrArray(std::vector<std::u16string> names, SAFEARRAY** out) {
  *out = nullptr;
  if (names.empty()) return S_OK;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
  if (!array) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i) {
    BSTR b = SysAllocStringLen(names[i].data(), static_cast<UINT>(names[i].size()));
    HRESULT hr = b ? SafeArrayPutElement(array, &i, b) : E_OUTOFMEMORY;
    SysFreeString(b);
    if (FAILED(hr)) {
      SafeArrayDestroy(array);
      return hr;
    }
  }
  *out = array;
  return S_OK;
}

class CloudStoreObject final : public ComObject<ICloudStorage2, IRasterCloudStorage, ICloudStoreCore> {
 public:
  explicit CloudStoreObject(std::shared_ptr<StoreCore> core) : core_(std::move(core)) {}

  std::shared_ptr<StoreCore> Core() override { return core_; }

  HRESULT get_CurrentFolder(BSTR* folder) override { return OutText(Utf8ToUtf16(Current()), folder); }

  HRESULT HasFile(BSTR path, VARIANT_BOOL* exists) override {
    if (!exists) return E_POINTER;
    *exists = VARIANT_FALSE;
    std::string p;
    if (!Resolve(path, &p)) return InvalidPath(*core_, path);
    if (p == "/") return S_OK;
    bool found = false;
    uint64_t size = 0;
    HRESULT hr = core_->FileSize(p, &found, &size);
    if (FAILED(hr)) return hr;
    *exists = found ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  HRESULT HasFolder(BSTR path, VARIANT_BOOL* exists) override {
    if (!exists) return E_POINTER;
    *exists = VARIANT_FALSE;
    std::string p;
    if (!Resolve(path, &p)) return InvalidPath(*core_, path);
    std::vector<Entry> entries;
    HRESULT hr = core_->List(p, true, 1, &entries);
    if (FAILED(hr)) return hr;
    *exists = entries.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }

  HRESULT RemoveFile(BSTR path) override {
    std::string p;
    if (!Resolve(path, &p) || p == "/") return InvalidPath(*core_, path);
    return core_->Remove(p);
  }

  HRESULT ChangeFolder(BSTR path) override {
    std::string p;
    if (!Resolve(path, &p)) return InvalidPath(*core_, path);
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = p;
    return S_OK;
  }

  HRESULT Upload(BSTR localPath, BSTR cloudPath, BSTR) override {
    std::string p;
    if (!Resolve(cloudPath, &p) || p == "/") return InvalidPath(*core_, cloudPath);
    if (!localPath || SysStringLen(localPath) == 0) return E_INVALIDARG;
    return core_->Put(p, ToUtf8(localPath));
  }

  HRESULT Download(BSTR cloudPath, BSTR localPath, BSTR) override {
    std::string p;
    if (!Resolve(cloudPath, &p) || p == "/") return InvalidPath(*core_, cloudPath);
    if (!localPath || SysStringLen(localPath) == 0) return E_INVALIDARG;
    return core_->Get(p, ToUtf8(localPath), true);
  }

  HRESULT ListFolder(BSTR path, SAFEARRAY** names) override {
    if (!names) return E_POINTER;
    *names = nullptr;
    std::string p;
    if (!Resolve(path, &p)) return InvalidPath(*core_, path);
    std::vector<Entry> entries;
    HRESULT hr = core_->List(p, false, 0, &entries);
    if (FAILED(hr)) return hr;
    std::vector<std::u16string> list;
    list.reserve(entries.size());
    for (const Entry& e : entries) list.push_back(Utf8ToUtf16(e.folder ? e.name + "/" : e.name));
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return MakeBstrArray(std::move(list), names);
  }

  HRESULT DeleteFolder(BSTR path) override {
    std::string p;
    if (!Resolve(path, &p)) return InvalidPath(*core_, path);
    return core_->RemoveTree(p);
  }

  HRESULT get_VSIRoot(BSTR* root) override { return OutText(VsiRoot(*core_), root); }

  HRESULT get_EndPoint(BSTR* endPoint) override { return OutText(Utf8ToUtf16(core_->EndPoint()), endPoint); }

  HRESULT put_EndPoint(BSTR endPoint) override { return core_->SetEndPoint(ToUtf8(endPoint)); }

  HRESULT ListFiles(BSTR folder, LONG maxDepth, SAFEARRAY** paths, SAFEARRAY** sizes) override {
    if (!paths || !sizes) return E_POINTER;
    *paths = nullptr;
    *sizes = nullptr;
    std::string p;
    if (!Resolve(folder, &p)) return InvalidPath(*core_, folder);
    std::vector<Entry> entries;
    HRESULT hr = core_->List(p, true, 0, &entries);
    if (FAILED(hr)) return hr;
    std::vector<std::pair<std::u16string, uint64_t>> files;
    for (const Entry& e : entries) {
      if (maxDepth >= 0 && std::count(e.name.begin(), e.name.end(), '/') > maxDepth) continue;
      files.emplace_back(Utf8ToUtf16(e.name), e.size);
    }
    if (files.empty()) return S_OK;
    std::sort(files.begin(), files.end());
    std::vector<std::u16string> names;
    for (auto& f : files) names.push_back(f.first);
    hr = MakeBstrArray(std::move(names), paths);
    if (FAILED(hr)) return hr;
    SAFEARRAY* s = SafeArrayCreateVector(VT_I8, 0, static_cast<ULONG>(files.size()));
    if (!s) {
      SafeArrayDestroy(*paths);
      *paths = nullptr;
      return E_OUTOFMEMORY;
    }
    for (LONG i = 0; i < static_cast<LONG>(files.size()); ++i) {
      LONGLONG v = static_cast<LONGLONG>(files[static_cast<size_t>(i)].second);
      SafeArrayPutElement(s, &i, &v);
    }
    *sizes = s;
    return S_OK;
  }

  HRESULT GetFileSize(BSTR path, LONGLONG* size) override {
    if (!size) return E_POINTER;
    std::string p;
    if (!Resolve(path, &p) || p == "/") return InvalidPath(*core_, path);
    bool exists = false;
    uint64_t s = 0;
    HRESULT hr = core_->FileSize(p, &exists, &s);
    if (FAILED(hr)) return hr;
    if (!exists) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *size = static_cast<LONGLONG>(s);
    return S_OK;
  }

 private:
  std::string Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }
  bool Resolve(BSTR path, std::string* out) {
    if (!path) return false;
    return SUCCEEDED(ResolvePath8(Current(), ToUtf8(path), out)) &&
           SysStringLen(path) == std::char_traits<char16_t>::length(path) && core_->Accepts(*out);
  }

  std::shared_ptr<StoreCore> core_;
  std::mutex mutex_;
  std::string current_ = "/";
};

}  // namespace

StoreCore::StoreCore() : id_(g_nextId.fetch_add(1)) {}

StoreCore::~StoreCore() {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Registry().erase(id_);
}

HRESULT StoreCore::Fail(HRESULT hr, const std::string& reason) const {
  platform::SetThreadErrorInfo(Kind(), Utf8ToUtf16(reason).c_str());
  return hr;
}

HRESULT StoreCore::RemoveTree(const std::string& folder) {
  std::vector<Entry> files;
  HRESULT hr = List(folder, true, 0, &files);
  if (FAILED(hr)) return hr;
  HRESULT first = S_OK;
  for (const Entry& e : files) {
    hr = Remove(JoinPath(folder, e.name));
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

std::shared_ptr<StoreCore> MakeStore(const Connection& c, HRESULT* hr) {
  std::shared_ptr<StoreCore> core;
  if (c.provider == "folder") {
    core = MakeLocalFolderStore(c);
  } else if (c.provider == "azure") {
    core = MakeAzureBlobStore(c);
  } else if (c.provider == "amazon") {
    core = MakeS3Store(c);
  }
  if (hr) *hr = core ? S_OK : E_INVALIDARG;
  if (!core) return nullptr;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Registry()[core->Id()] = core;
  return core;
}

HRESULT CreateStoreObject(std::shared_ptr<StoreCore> core, ICloudStorage2** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!core) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    Registry()[core->Id()] = core;
  }
  return OutNew(MakeComObject<CloudStoreObject, ICloudStorage2>(std::move(core)), out);
}

const char16_t* VsiPrefix() { return u"/vsitessik/"; }

std::u16string VsiRoot(const StoreCore& core) { return VsiPrefix() + Utf8ToUtf16(std::to_string(core.Id())); }

bool IsVsiPath(const std::u16string& path) { return path.rfind(VsiPrefix(), 0) == 0; }

std::shared_ptr<StoreCore> FindStoreByVsiPath(const std::u16string& path, std::string* storePath) {
  if (!IsVsiPath(path)) return nullptr;
  std::u16string rest = path.substr(std::char_traits<char16_t>::length(VsiPrefix()));
  size_t slash = rest.find(u'/');
  std::u16string number = rest.substr(0, slash);
  if (number.empty() || number.size() > 19) return nullptr;
  uint64_t id = 0;
  for (char16_t c : number) {
    if (c < u'0' || c > u'9') return nullptr;
    id = id * 10 + static_cast<uint64_t>(c - u'0');
  }
  std::string inside;
  if (FAILED(ResolvePath8("/", slash == std::u16string::npos ? "/" : Utf16ToUtf8(rest.substr(slash)), &inside)))
    return nullptr;
  std::shared_ptr<StoreCore> core;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = Registry().find(id);
    if (it != Registry().end()) core = it->second.lock();
  }
  if (core && storePath) *storePath = inside;
  return core;
}

std::shared_ptr<StoreCore> CoreOf(IUnknown* store) {
  if (!store) return nullptr;
  ComPtr<ICloudStoreCore> access = ComPtr<ICloudStoreCore>::QueryFrom(store);
  return access ? access->Core() : nullptr;
}

}  // namespace cloud
