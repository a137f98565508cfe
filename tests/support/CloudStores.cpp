/*
 * Gives storage tests one way to reach three kinds of store: a local folder, an Azure emulator and
 * an S3 emulator. A test asks EmulatorPort whether the emulator is there, takes a connection from
 * FreshConnection and passes it to Open. Each connection has a randomly named area, so tests can
 * share a container without seeing each other's objects. The remaining helpers turn listings,
 * files, error descriptions and command output into plain strings, with marker texts such as
 * "<error>" in place of some failures.
 */
#include "support/CloudStores.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "platform/basekit/Digest.h"
#include "platform/basekit/Utf.h"
#include "platform/model/cloud/CloudSigning.h"
#include "platform/ole/ErrorInfo.h"

namespace fs = std::filesystem;

namespace cloudtest {

// The emulator's fixed development account. It signs the container request and the SAS and goes
// into the Azure connections, so it has to match the account the emulator runs with.
const char* const kAzuriteAccount = "devstoreaccount1";
const char* const kAzuriteKey = "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

namespace {
// Gives "t" and 16 hex digits, 17 characters in all, padded with zeros so the length is constant.
// The generator is shared by all threads and isn't thread-safe, hence the lock.
std::string RandomTag() {
  static std::mt19937_64 rng{std::random_device{}()};
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  char text[32];
  std::snprintf(text, sizeof text, "t%016llx", static_cast<unsigned long long>(rng()));
  return text;
}

std::string EmulatorDir() {
  const char* dir = std::getenv("TESSIK_EMULATOR_DIR");
  return dir ? dir : TESSIK_TEST_BIN_DIR "/emulators";
}

// Asks for the shared container once per process, with the port of the first call. The reply isn't
// examined, so a container left by an earlier run is no obstacle.
void EnsureContainer(int port) {
  static std::once_flag once;
  std::call_once(once, [port] {
    net::HttpOptions options;
    options.allowPlainHttp = true;
    net::HttpClient http(options);
    cloud::SharedKeyRequest s;
    s.method = "PUT";
    s.account = kAzuriteAccount;
    // The emulator is reached by IP address, so the account can't be part of the host name and
    // comes first in the path.
    s.encodedPath = std::string("/") + kAzuriteAccount + "/" + kTestContainer;
    s.query = {{"restype", "container"}};
    // One date string goes into both the signature and the sent headers. Formatting the time twice
    // could give two different seconds, and the signature would no longer match.
    std::string date = cloud::Rfc1123Date(std::time(nullptr));
    s.headers = {{"x-ms-date", date}, {"x-ms-version", "2021-08-06"}};
    s.contentLength = "0";
    std::string auth;
    cloud::SignSharedKey(s, kAzuriteKey, &auth);
    net::HttpRequest r;
    r.method = "PUT";
    r.url = "http://127.0.0.1:" + std::to_string(port) + s.encodedPath + "?restype=container";
    r.headers = {{"x-ms-date", date}, {"x-ms-version", "2021-08-06"}, {"Authorization", auth}};
    net::HttpResponse response;
    http.Send(r, &response, nullptr);
  });
}
}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kLocal:
      return "local";
    case Kind::kAzure:
      return "azure";
    case Kind::kS3:
      return "s3";
  }
  // Reached only for a value outside the enumerators. With no default case, a compiler that checks
  // enum switches can point out a kind added later.
  return "?";
}

std::vector<Kind> AllKinds() { return {Kind::kLocal, Kind::kAzure, Kind::kS3}; }

// Returns -1 for the local kind, which needs no emulator, 0 when the emulator isn't available, and
// otherwise its port. The state file holds a name and a port, so "azurite 10000" gives 10000,
// while an absent file, unreadable content or the name "missing" gives 0.
int EmulatorPort(Kind kind) {
  if (kind == Kind::kLocal) return -1;
  std::ifstream in(EmulatorDir() + "/" + (kind == Kind::kAzure ? "azurite" : "s3rver") + "/state");
  std::string name;
  int port = 0;
  if (!(in >> name >> port) || name == "missing") return 0;
  return port;
}

cloud::Connection FreshConnection(Kind kind) {
  cloud::Connection c;
  std::string tag = RandomTag();
  if (kind == Kind::kLocal) {
    // The base folder is made once per process and each connection gets a subfolder. mkdtemp
    // writes the final name into pattern itself, so the result is copied into a string before
    // pattern goes away.
    static std::string base = [] {
      std::string pattern = (fs::temp_directory_path() / "tessik-stores-XXXXXX").string();
      std::string made = mkdtemp(pattern.data());
      std::atexit([] {});
      return made;
    }();
    c.provider = "folder";
    c.folder = base + "/" + tag;
    fs::create_directories(c.folder);
    return c;
  }
  // The port is taken as it is, also when it is 0, so a test should ask EmulatorPort first and
  // skip the kind if there is none.
  int port = EmulatorPort(kind);
  c.host = "127.0.0.1";
  c.port = port;
  c.https = false;
  c.http.allowPlainHttp = true;
  c.http.connectTimeoutMs = 5000;
  c.http.lowSpeedSeconds = 20;
  c.container = kTestContainer;
  // All connections of a kind use the same container, and this random prefix is what keeps their
  // objects apart.
  c.rootPrefix = "area/" + tag;
  if (kind == Kind::kAzure) {
    EnsureContainer(port);
    c.provider = "azure";
    c.credentialType = "accesskey";
    c.pathStyle = true;
    c.account = kAzuriteAccount;
    c.secret = kAzuriteKey;
  } else {
    c.provider = "amazon";
    c.credentialType = "accesskey";
    c.accessKeyId = "S3RVER";
    c.secret = "S3RVER";
  }
  return c;
}

// The result is null when no store could be made from the connection. The error code stays here,
// so callers check the pointer.
ComPtr<ICloudStorage2> Open(const cloud::Connection& c) {
  HRESULT hr = S_OK;
  std::shared_ptr<cloud::StoreCore> core = cloud::MakeStore(c, &hr);
  ComPtr<ICloudStorage2> store;
  if (core) cloud::CreateStoreObject(core, &store);
  return store;
}

std::string AzuriteSas(const char* permissions) {
  const std::string version = "2019-12-12", services = "b", types = "sco", expiry = "2099-01-01T00:00:00Z",
                    protocol = "https,http";
  // The order of the fields is fixed by the service, and each one ends with a newline. The two
  // empty ones, start time and address range, still need their newlines or the signature won't
  // match.
  std::string toSign = std::string(kAzuriteAccount) + "\n" + permissions + "\n" + services + "\n" + types + "\n" +
                       "\n" + expiry + "\n" + "\n" + protocol + "\n" + version + "\n";
  std::string key;
  // The key is Base64 text, and the HMAC needs the bytes it stands for.
  Digest::Base64Decode(kAzuriteKey, &key);
  Digest::Sha256Bytes mac = Digest::HmacSha256(key.data(), key.size(), toSign.data(), toSign.size());
  std::string sig = Digest::Base64Encode(mac.data(), mac.size());
  // The signature covers the plain values, and encoding is applied only here for the URL. Base64
  // can contain "+", "/" and "=", which a query would misread.
  return "sv=" + version + "&ss=" + services + "&srt=" + types + "&sp=" + permissions + "&se=" +
         net::UriEncode(expiry, false) + "&spr=" + net::UriEncode(protocol, false) + "&sig=" +
         net::UriEncode(sig, false);
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The marker tells a file that can't be opened from an empty one, which gives an empty string.
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }
std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

std::string ListText(ICloudStorage* store, const std::u16string& path) {
  SAFEARRAY* array = nullptr;
  BSTR p = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
  HRESULT hr = store->ListFolder(p, &array);
  SysFreeString(p);
  if (FAILED(hr)) return "<error>";
  if (!array) return "<null>";
  // These starting bounds describe an empty range, so the loop doesn't run unless the array
  // reports elements.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(array, 1, &lo);
  SafeArrayGetUBound(array, 1, &hi);
  std::string out;
  for (LONG i = lo; i <= hi; ++i) {
    BSTR name = nullptr;
    // SafeArrayGetElement hands out a copy of the string, which has to be freed apart from the
    // array.
    SafeArrayGetElement(array, &i, &name);
    if (!out.empty()) out += ",";
    out += Utf16ToUtf8(std::u16string_view(name, SysStringLen(name)));
    SysFreeString(name);
  }
  SafeArrayDestroy(array);
  return out;
}

std::string FilesText(IRasterCloudStorage* store, const std::u16string& folder) {
  SAFEARRAY* paths = nullptr;
  SAFEARRAY* sizes = nullptr;
  BSTR f = SysAllocStringLen(folder.data(), static_cast<UINT>(folder.size()));
  HRESULT hr = store->ListFiles(f, -1, &paths, &sizes);
  SysFreeString(f);
  if (FAILED(hr)) return "<error>";
  std::string out;
  LONG hi = -1;
  // Without an array hi stays at -1 and the result is an empty string. Unlike ListText, this
  // doesn't tell a null array from an empty one.
  if (paths) SafeArrayGetUBound(paths, 1, &hi);
  for (LONG i = 0; i <= hi; ++i) {
    BSTR name = nullptr;
    SafeArrayGetElement(paths, &i, &name);
    out += (out.empty() ? "" : ",") + Utf16ToUtf8(std::u16string_view(name, SysStringLen(name)));
    SysFreeString(name);
  }
  SafeArrayDestroy(paths);
  SafeArrayDestroy(sizes);
  return out;
}

// GetErrorInfo also clears the thread's error object, so the description can be taken once and a
// second call gives an empty string.
std::string TakeErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return std::string();
  BSTR d = nullptr;
  info->GetDescription(&d);
  std::string text = Utf16ToUtf8(std::u16string_view(d, SysStringLen(d)));
  SysFreeString(d);
  return text;
}

std::string RunWithInput(const std::string& command, const std::string& input) {
  // The input goes through a file and a shell redirection, because popen connects only one
  // direction. The random tag keeps parallel runs from sharing the file.
  std::string inputFile = (fs::temp_directory_path() / ("tessik-in-" + RandomTag())).string();
  WriteFile(inputFile, input);
  std::string output;
  FILE* p = popen(("timeout 60 " + command + " < " + inputFile).c_str(), "r");
  if (p) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    // pclose waits for the command to end, so the input file is removed only after that.
    pclose(p);
  }
  fs::remove(inputFile);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // Trailing newlines are gone, as with command substitution in a shell. The exit status isn't
  // passed on, so a command that fails without output looks like one that had nothing to say.
  return output;
}

}  // namespace cloudtest
