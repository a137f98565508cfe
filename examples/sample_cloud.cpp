// The sample host's cloud part: the cache it wrote goes up to a local-folder store (the same code
// speaks to Azure Blob and S3 stores; only the connection file differs), is listed there and
// comes down again into a new folder.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/basekit/File.h"
#include "tessik/CloudStorageHelper.h"

namespace {
// The upload traces every file at level 100; the sample shows only failures and warnings.
class QuietLog : public ServerLogSink {
 public:
  void Write(const ServerLogRecord& r) override {
    if (r.level < 100) std::fprintf(stderr, "%s: %s\n", r.source.ToUtf8().c_str(), r.text.ToUtf8().c_str());
  }
};

void PrintListing(ICloudStorage* store, const OLECHAR* folder) {
  SAFEARRAY* names = nullptr;
  BString path(folder);
  if (FAILED(store->ListFolder(path, &names)) || !names) return;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(names, 1, &lo);
  SafeArrayGetUBound(names, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    BSTR name = nullptr;
    SafeArrayGetElement(names, &i, &name);
    std::printf("  %s\n", String(name).ToUtf8().c_str());
    SysFreeString(name);
  }
  SafeArrayDestroy(names);
}
}  // namespace

int CopySampleThroughStore(const std::string& cacheDir) {
  std::string storeDir = cacheDir + "-store", copyDir = cacheDir + "-copy";
  File::CreateDirectories(String::FromUtf8(storeDir));
  // A connection file of our own; a cloud one would name an endpoint, a container and a secret
  // (inline only while the file is readable by its owner alone).
  std::string connection = cacheDir + "-store.json";
  std::ofstream(connection) << "{\"provider\": \"folder\", \"path\": \"" << storeDir << "\"}\n";
  chmod(connection.c_str(), 0600);

  auto previous = platform::SetServerLogSink(std::make_shared<QuietLog>());
  struct Restore {
    std::shared_ptr<ServerLogSink> sink;
    ~Restore() { platform::SetServerLogSink(sink); }
  } restore{previous};

  BString separator;
  ComPtr<ICloudStorage> store;
  HRESULT hr = CacheUtils::GetCloudStore(String::FromUtf8(connection), &separator, &store, false);
  if (FAILED(hr)) {
    std::fprintf(stderr, "cannot open the store of %s: 0x%08x\n", connection.c_str(), static_cast<unsigned>(hr));
    return 1;
  }
  CacheUtils::CloudStorageHelper helper(store.Get());
  helper.PutSeparator(separator);
  hr = helper.SetupDefaultCloudStorePath(u"SampleService", u"Layers", false, u"");
  ServerLogger logger;
  String message;
  if (SUCCEEDED(hr)) hr = helper.UploadFolder(String::FromUtf8(cacheDir), u"SampleHost", logger, message, false, 0);
  if (FAILED(hr)) {
    std::fprintf(stderr, "upload failed: %s\n", message.ToUtf8().c_str());
    return 1;
  }
  std::printf("\nuploaded to the store at %s; its cache folder holds:\n", storeDir.c_str());
  PrintListing(store.Get(), u"/gavrincache/SampleService/Layers");
  std::printf("and its level L03:\n");
  PrintListing(store.Get(), u"/gavrincache/SampleService/Layers/_alllayers/L03");

  String local = String::FromUtf8(copyDir);
  File::DeleteDirectory(local);
  hr = helper.DownloadFolder(u"/gavrincache/SampleService/Layers", local);
  if (hr != S_OK) {
    std::fprintf(stderr, "download failed: 0x%08x\n", static_cast<unsigned>(hr));
    return 1;
  }
  LONGLONG original = 0, copied = 0;
  CacheUtils::GetDirectorySize(String::FromUtf8(cacheDir), &original);
  CacheUtils::GetDirectorySize(local, &copied);
  std::printf("downloaded again into %s: %lld of %lld bytes\n", copyDir.c_str(), static_cast<long long>(copied),
              static_cast<long long>(original));
  return copied == original ? 0 : 1;
}
