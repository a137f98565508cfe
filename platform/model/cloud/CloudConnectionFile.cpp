// The connection file reader: a JSON file of our own naming one store (docs/PLATFORM.md, "Cloud
// stores"). A secret may stand in the file only while no one but its owner can read it;
// otherwise the file names an environment variable or a key file that holds it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/basekit/Utf.h"
#include "platform/model/cloud/CloudConnection.h"
#include "platform/model/cloud/ObjectStore.h"
#include "platform/ole/ErrorInfo.h"

namespace cloud {
namespace {

// The limit is 1,048,576 bytes. A file of exactly that size still passes, and key files are held
// to the same limit as connection files.
constexpr size_t kMaxFileBytes = 1 << 20;

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Reads a small file that must be readable by its owner alone when ownerOnly.
bool ReadSmallFile(const std::string& path, bool ownerOnly, std::string* text, std::string* error,
                   bool* sharedOut = nullptr) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The checks run on the open descriptor, not on the path, so type, permissions and size belong
  // to the very file that is read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = path + " is not a file";
    return false;
  }
  // One read or write bit for group or others is enough: mode 0640 counts as shared, 0600 does
  // not. Execute bits play no part.
  bool shared = (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0;
  // Reported even when the file is accepted, because the caller can judge a shared connection file
  // only after parsing shows whether it holds a secret.
  if (sharedOut) *sharedOut = shared;
  if (ownerOnly && shared) {
    ::close(fd);
    *error = "the key file " + path + " may be read by others; make it readable by its owner alone (chmod 600)";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    *error = path + " is too large for a connection file";
    return false;
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  // One read may deliver fewer bytes than asked for, so the loop continues from what has arrived
  // and repeats a call that a signal interrupted.
  while (done < data.size()) {
    ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // A file that shrank after its size was taken ends the loop early; this cuts off the zero bytes
  // that were never filled.
  data.resize(done);
  *text = std::move(data);
  return true;
}

// Key files often end in a line break that is no part of the key: " abc= \r\n" becomes "abc=".
// Text of nothing but blanks and line breaks becomes empty, which the caller refuses.
std::string TrimLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = s.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : s.substr(start);
}

// A missing key is a success that leaves *out alone, so defaults set beforehand survive, such as
// the region "us-east-1". A key that is present with another type, null included, is an error.
bool GetString(const nlohmann::json& j, const char* key, std::string* out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_string()) {
    *error = std::string("\"") + key + "\" must be text";
    return false;
  }
  *out = it->get<std::string>();
  return true;
}

// Follows the same rule for a missing key. The number 1 or the text "true" is refused, not
// converted.
bool GetBool(const nlohmann::json& j, const char* key, bool* out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_boolean()) {
    *error = std::string("\"") + key + "\" must be true or false";
    return false;
  }
  *out = it->get<bool>();
  return true;
}

}  // namespace

HRESULT ReadConnectionFile(const std::string& path, Connection* out, std::string* error) {
  std::string text;
  bool fileShared = false;
  if (!ReadSmallFile(path, false, &text, error, &fileShared)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // With the last argument false the parser throws nothing; bad JSON comes back as a discarded
  // value, tested next.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = "the connection file is not a JSON object";
    return E_INVALIDARG;
  }
  // Everything is gathered in a local and moved to *out only on success, so a failed call leaves
  // the caller's Connection unchanged.
  Connection c;
  std::string endpoint, secret, secretEnv, secretFile, caFile;
  bool allowPlainHttp = false;
  // The chain stops at the first bad entry, and *error describes that one. "container" and
  // "bucket" fill the same field; "bucket" is read later, so it wins when both are given.
  if (!GetString(j, "provider", &c.provider, error) || !GetString(j, "credentialType", &c.credentialType, error) ||
      !GetString(j, "endpoint", &endpoint, error) || !GetBool(j, "https", &c.https, error) ||
      !GetBool(j, "allowPlainHttp", &allowPlainHttp, error) || !GetString(j, "caFile", &caFile, error) ||
      !GetBool(j, "pathStyle", &c.pathStyle, error) || !GetString(j, "account", &c.account, error) ||
      !GetString(j, "container", &c.container, error) || !GetString(j, "bucket", &c.container, error) ||
      !GetString(j, "region", &c.region, error) || !GetString(j, "rootPrefix", &c.rootPrefix, error) ||
      !GetString(j, "accessKeyId", &c.accessKeyId, error) || !GetString(j, "secret", &secret, error) ||
      !GetString(j, "secretEnv", &secretEnv, error) || !GetString(j, "secretFile", &secretFile, error) ||
      !GetString(j, "path", &c.folder, error))
    return E_INVALIDARG;
  c.provider = Lower(c.provider);
  c.credentialType = Lower(c.credentialType);

  // The provider and credential words of the product; the ones this platform cannot speak are
  // refused by name.
  if (c.provider == "folder") {
    // A folder store is finished here: its endpoint, container and secret entries are never
    // checked, only that the path starts at the file system's root.
    if (c.folder.empty() || c.folder[0] != '/') {
      *error = "a folder store needs an absolute \"path\"";
      return E_INVALIDARG;
    }
    *out = std::move(c);
    return S_OK;
  }
  // Known but unsupported providers get E_NOTIMPL, so callers can tell them from a misspelt word,
  // which gets E_INVALIDARG below.
  if (c.provider == "alibaba" || c.provider == "google" || c.provider == "azuredatalakestore") {
    *error = "the cloud provider \"" + c.provider + "\" is not supported here (supported: azure, amazon, folder)";
    return E_NOTIMPL;
  }
  if (c.provider != "azure" && c.provider != "amazon") {
    *error = c.provider.empty() ? std::string("the connection file names no \"provider\"")
                                : "unknown cloud provider \"" + c.provider + "\" (supported: azure, amazon, folder)";
    return E_INVALIDARG;
  }
  if (c.credentialType.empty()) c.credentialType = "accesskey";
  bool azure = c.provider == "azure";
  // Two questions are kept apart: whether this provider can use the type, and whether the word
  // exists at all. For amazon, "sastoken" is known but not built and gives E_NOTIMPL, while "foo"
  // gives E_INVALIDARG.
  bool built = azure ? (c.credentialType == "accesskey" || c.credentialType == "sastoken" ||
                        c.credentialType == "anonymous")
                     : c.credentialType == "accesskey";
  bool known = c.credentialType == "accesskey" || c.credentialType == "sastoken" ||
               c.credentialType == "anonymous" || c.credentialType == "iamrole" ||
               c.credentialType == "userassignedidentity" || c.credentialType == "serviceprincipal";
  if (!built) {
    *error = "the credential type \"" + c.credentialType + "\" for " + c.provider +
             (known ? " is not supported here" : " is unknown") +
             (azure ? " (supported: accesskey, sastoken, anonymous)" : " (supported: accesskey)");
    return known ? E_NOTIMPL : E_INVALIDARG;
  }
  if (!ParseEndPoint(endpoint, &c.host, &c.port)) {
    // Text that did not parse may still be a bare host name. A colon or slash rules that out, so
    // "host:abc" is refused instead of being taken as a name.
    size_t colon = endpoint.rfind(':');
    if (endpoint.empty() || colon != std::string::npos || endpoint.find('/') != std::string::npos) {
      *error = "\"endpoint\" must be \"host:port\" or a host name";
      return E_INVALIDARG;
    }
    c.host = endpoint;
    // A bare host gets the scheme's usual port, which is why "https" must have been read by now.
    c.port = c.https ? 443 : 80;
  }
  if (!c.https && !allowPlainHttp) {
    *error = "plain http needs \"allowPlainHttp\": true in the connection file";
    return E_INVALIDARG;
  }
  // Follows the scheme in use, not the entry in the file: with https on, plain http stays
  // disallowed even if the file says "allowPlainHttp": true.
  c.http.allowPlainHttp = !c.https;
  c.http.caFile = caFile;
  if (c.container.empty()) {
    *error = azure ? "the connection file names no \"container\"" : "the connection file names no \"bucket\"";
    return E_INVALIDARG;
  }
  if (azure && c.account.empty()) {
    *error = "the connection file names no \"account\"";
    return E_INVALIDARG;
  }
  while (!c.rootPrefix.empty() && c.rootPrefix.back() == '/') c.rootPrefix.pop_back();
  while (!c.rootPrefix.empty() && c.rootPrefix.front() == '/') c.rootPrefix.erase(0, 1);

  if (c.credentialType != "anonymous") {
    // Each non-empty source adds 1. Both 0 (no secret) and 2 or more (unclear which one counts)
    // are refused.
    int sources = !secret.empty() + !secretEnv.empty() + !secretFile.empty();
    if (sources != 1) {
      *error = "name the secret once: \"secret\", \"secretEnv\" (an environment variable) or \"secretFile\"";
      return E_INVALIDARG;
    }
    if (!secret.empty()) {
      // Sharing matters only in this branch; a file that merely names a variable or a key file may
      // be readable by others.
      if (fileShared) {
        *error = "the connection file holds a secret but others may read it; make it readable by its owner alone "
                 "or name an environment variable (\"secretEnv\") or a key file (\"secretFile\")";
        return E_ACCESSDENIED;
      }
      c.secret = secret;
    } else if (!secretEnv.empty()) {
      const char* value = std::getenv(secretEnv.c_str());
      // A variable that is set but empty is treated like one that is not set.
      if (!value || !*value) {
        *error = "the environment variable " + secretEnv + " named for the secret is not set";
        return E_INVALIDARG;
      }
      c.secret = value;
    } else {
      std::string keyText;
      // Here ownerOnly is true: a key file holds nothing but the secret, so a shared one is
      // refused before its content is read.
      if (!ReadSmallFile(secretFile, true, &keyText, error)) return E_ACCESSDENIED;
      c.secret = TrimLine(keyText);
      if (c.secret.empty()) {
        *error = "the key file " + secretFile + " is empty";
        return E_INVALIDARG;
      }
    }
    if (!azure && c.accessKeyId.empty()) {
      *error = "the connection file names no \"accessKeyId\"";
      return E_INVALIDARG;
    }
  }
  *out = std::move(c);
  return S_OK;
}

namespace {

// Open builds a store in two steps, the backend from the parsed Connection and then the COM object
// over it, and keeps the object for get_Connection to hand out. The member has no lock of its own.
class ConnectionFile final : public ComObject<ICloudConnectionFile> {
 public:
  HRESULT Open(BSTR path, LONG) override {
    // The earlier store is dropped first, so after a failed Open get_Connection gives null and not
    // the previous store.
    store_ = nullptr;
    if (!path || SysStringLen(path) == 0) return E_INVALIDARG;
    Connection c;
    std::string error;
    // The length comes from the BSTR itself, so the conversion does not depend on a terminating
    // NUL.
    HRESULT hr = ReadConnectionFile(Utf16ToUtf8(std::u16string_view(path, SysStringLen(path))), &c, &error);
    if (SUCCEEDED(hr)) {
      std::shared_ptr<StoreCore> core = MakeStore(c, &hr);
      if (!core) {
        error = "the connection file does not describe a store";
        hr = E_INVALIDARG;
      } else {
        ComPtr<ICloudStorage2> store;
        hr = CreateStoreObject(core, &store);
        if (SUCCEEDED(hr)) store_ = store;
      }
    }
    // Reasons gathered in error reach the caller only through the thread's error information,
    // since Open returns just a code.
    if (FAILED(hr)) platform::SetThreadErrorInfo(u"cloud connection file", Utf8ToUtf16(error).c_str());
    return hr;
  }

  HRESULT get_Connection(IUnknown** store) override {
    if (!store) return E_POINTER;
    *store = nullptr;
    // Having no store is not an error: the caller gets S_OK and a null pointer, so it must test
    // the pointer too.
    if (!store_) return S_OK;
    // QueryInterface adds a reference that the caller must release; the object keeps its own.
    return store_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(store));
  }

 private:
  ComPtr<ICloudStorage2> store_;
};

}  // namespace
}  // namespace cloud

QZ_REGISTER_CLASS(cloud::ConnectionFile, CLSID_CloudConnectionFile, u"kovoCloud.CloudConnectionFile");
