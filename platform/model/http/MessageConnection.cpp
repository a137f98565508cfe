// Message connections on the HTTP client (platform/net), their answers and response caches.
#include "platform/model/http/MessageConnection.h"

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/basekit/Digest.h"
#include "platform/basekit/RegistryKey.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/String.h"
#include "platform/basekit/Timer.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/http/HttpInternal.h"
#include "platform/model/json/JSON.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/net/HttpClient.h"
#include "platform/ole/Picture.h"

namespace httpmodel {

using Clock = std::chrono::steady_clock;

// ---- response caches --------------------------------------------------------------------------

ResponseCache::ResponseCache(size_t maxEntries, size_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

std::shared_ptr<const CachedAnswer> ResponseCache::Find(const std::string& key, std::chrono::seconds lifetime) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  if (Clock::now() - it->second->second->stored > lifetime) {
    Drop(it->second);
    return nullptr;
  }
  entries_.splice(entries_.begin(), entries_, it->second);  // most recently used first
  return it->second->second;
}

void ResponseCache::Put(const std::string& key, std::shared_ptr<const CachedAnswer> answer) {
  if (!answer || answer->body.size() > maxBytes_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = index_.find(key); it != index_.end()) Drop(it->second);
  entries_.emplace_front(key, std::move(answer));
  index_[key] = entries_.begin();
  bytes_ += entries_.front().second->body.size();
  Trim();
}

void ResponseCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  index_.clear();
  bytes_ = 0;
}

size_t ResponseCache::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void ResponseCache::SetMaxEntries(size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxEntries_ = count;
  Trim();
}

void ResponseCache::Drop(std::list<Entry>::iterator it) {
  bytes_ -= it->second->body.size();
  index_.erase(it->first);
  entries_.erase(it);
}

void ResponseCache::Trim() {
  while (!entries_.empty() && (entries_.size() > maxEntries_ || bytes_ > maxBytes_)) Drop(std::prev(entries_.end()));
}

ResponseCache& SharedResponseCache() {
  static ResponseCache cache(1024, size_t(256) << 20);
  return cache;
}

// ---- answers ----------------------------------------------------------------------------------

HRESULT NewBlobStream(const std::string& bytes, IMemoryBlobStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (bytes.size() > kMaxMemoryStreamSize) return E_OUTOFMEMORY;
  ComPtr<IMemoryBlobStream> stream;
  HRESULT hr = CreateMemoryStream(static_cast<ULONG>(bytes.size()), &stream);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  if (!bytes.empty() && FAILED(hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written))) return hr;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  *out = stream.Detach();
  return S_OK;
}

namespace {

class MessageResponse final : public ComObject<IMessageResponse> {
 public:
  explicit MessageResponse(std::shared_ptr<const CachedAnswer> answer) : answer_(std::move(answer)) {}
  HRESULT get_StatusCode(LONG* status) override { return OutValue(static_cast<LONG>(answer_->status), status); }
  HRESULT GetHeader(BSTR name, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    std::string lower = Utf16ToUtf8(std::u16string_view(name ? name : u""));
    for (const net::HttpHeader& h : answer_->headers)
      if (CompareNoCase(Utf8ToUtf16(h.name), Utf8ToUtf16(lower)) == 0) return OutText(Utf8ToUtf16(h.value), value);
    HRESULT hr = OutText(u"", value);
    return FAILED(hr) ? hr : S_FALSE;
  }
  HRESULT get_Body(IMemoryBlobStream** body) override { return NewBlobStream(answer_->body, body); }

 private:
  std::shared_ptr<const CachedAnswer> answer_;
};

// Text of a property (empty when it is missing or no text can be made of it).
std::string PropertyText(IPropertySet* set, const OLECHAR* name) {
  if (!set) return std::string();
  Variant value;
  BString key(name);
  if (set->GetProperty(key, &value) != S_OK || value.vt == VT_EMPTY || value.vt == VT_NULL) return std::string();
  Variant text;
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal) return std::string();
  return Utf16ToUtf8(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)));
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The query of `url` with `name` set to `value` (encoded), earlier parameters of that name gone.
std::string WithParameter(const std::string& url, const std::string& name, const std::string& value) {
  size_t hash = url.find('#');
  std::string base = url.substr(0, hash);
  size_t q = base.find('?');
  std::string path = base.substr(0, q);
  std::string query = q == std::string::npos ? std::string() : base.substr(q + 1);
  std::string kept;
  for (size_t start = 0; start <= query.size() && !query.empty();) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string part = query.substr(start, end - start);
    if (!part.empty() && net::UriDecode(part.substr(0, part.find('='))) != name) kept += (kept.empty() ? "" : "&") + part;
    start = end + 1;
  }
  kept += (kept.empty() ? "" : "&") + net::UriEncode(name, false) + "=" + net::UriEncode(value, false);
  return path + "?" + kept;
}

bool HasParameter(const std::string& url, const std::string& name) {
  std::string base = url.substr(0, url.find('#'));
  size_t q = base.find('?');
  if (q == std::string::npos) return false;
  std::string query = base.substr(q + 1);
  for (size_t start = 0; start <= query.size();) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string part = query.substr(start, end - start);
    if (net::UriDecode(part.substr(0, part.find('='))) == name) return true;
    start = end + 1;
  }
  return false;
}

bool PrivateFetchesAllowed() {
  RegistryKey key(HKEY_CURRENT_USER, kHttpSettingsKey);
  DWORD allow = 0;
  return key.GetDword(kAllowPrivateNetworkFetches, &allow) && allow != 0;
}

}  // namespace

// ---- the connection ---------------------------------------------------------------------------

HRESULT MessageConnection::putref_ConnectionProperties(IPropertySet* properties) {
  ComPtr<IPropertySet> copy;
  if (properties) {
    copy = CloneOf(properties);
    if (!copy) return E_OUTOFMEMORY;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  properties_ = copy;
  return S_OK;
}

HRESULT MessageConnection::get_ConnectionProperties(IPropertySet** properties) {
  if (!properties) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *properties = nullptr;
  if (!properties_) return S_OK;
  ComPtr<IPropertySet> copy = CloneOf(properties_.Get());
  return copy ? OutNew(copy, properties) : E_OUTOFMEMORY;
}

HRESULT MessageConnection::put_PublicAddressesOnly(VARIANT_BOOL on) { return Set(publicOnly_, on != VARIANT_FALSE); }
HRESULT MessageConnection::get_PublicAddressesOnly(VARIANT_BOOL* on) { return OutBool(Get(publicOnly_), on); }

HRESULT MessageConnection::put_MaxResponseSize(LONG bytes) {
  return bytes < 1 || bytes > kMaxResponseBytes ? E_INVALIDARG : Set(maxResponse_, bytes);
}
HRESULT MessageConnection::get_MaxResponseSize(LONG* bytes) { return OutValue(Get(maxResponse_), bytes); }
HRESULT MessageConnection::put_MaxRedirects(LONG count) {
  return count < 0 || count > 10 ? E_INVALIDARG : Set(maxRedirects_, count);
}
HRESULT MessageConnection::get_MaxRedirects(LONG* count) { return OutValue(Get(maxRedirects_), count); }
HRESULT MessageConnection::put_MaxCachedResponses(LONG count) {
  if (count < 1 || count > 4096) return E_INVALIDARG;
  Set(maxCached_, count);
  ownCache_.SetMaxEntries(static_cast<size_t>(count));
  return S_OK;
}
HRESULT MessageConnection::get_MaxCachedResponses(LONG* count) { return OutValue(Get(maxCached_), count); }
HRESULT MessageConnection::put_CacheLifetime(LONG seconds) {
  return seconds < 1 || seconds > 86400 ? E_INVALIDARG : Set(lifetime_, seconds);
}
HRESULT MessageConnection::get_CacheLifetime(LONG* seconds) { return OutValue(Get(lifetime_), seconds); }
HRESULT MessageConnection::put_CacheResponses(VARIANT_BOOL on) { return Set(cacheResponses_, on != VARIANT_FALSE); }
HRESULT MessageConnection::get_CacheResponses(VARIANT_BOOL* on) { return OutBool(Get(cacheResponses_), on); }
HRESULT MessageConnection::ClearCache() {
  ownCache_.Clear();
  return S_OK;
}
HRESULT MessageConnection::get_CachedResponseCount(LONG* count) {
  return OutValue(static_cast<LONG>(ownCache_.Count()), count);
}
HRESULT MessageConnection::put_UseInMemoryCache(VARIANT_BOOL on) { return Set(inMemory_, on != VARIANT_FALSE); }
HRESULT MessageConnection::get_UseInMemoryCache(VARIANT_BOOL* on) { return OutBool(Get(inMemory_), on); }

HRESULT MessageConnection::put_Timeout(LONG seconds) {
  return seconds < 1 || seconds > 3600 ? E_INVALIDARG : Set(timeout_, seconds);
}
HRESULT MessageConnection::get_Timeout(LONG* seconds) { return OutValue(Get(timeout_), seconds); }
HRESULT MessageConnection::put_ConnectTimeout(LONG seconds) {
  return seconds < 1 || seconds > 3600 ? E_INVALIDARG : Set(connectTimeout_, seconds);
}
HRESULT MessageConnection::get_ConnectTimeout(LONG* seconds) { return OutValue(Get(connectTimeout_), seconds); }

std::shared_ptr<net::HttpClient> MessageConnection::Client() {
  std::lock_guard<std::mutex> lock(mutex_);
  net::HttpOptions o;
  o.allowPlainHttp = true;
  o.connectTimeoutMs = connectTimeout_ * 1000L;
  o.totalTimeoutSeconds = timeout_;
  o.maxRedirects = maxRedirects_;
  o.maxBodyBytes = static_cast<uint64_t>(maxResponse_);
  o.maxDownloadBytes = static_cast<uint64_t>(maxResponse_);
  // Settings change rarely; a client is kept (with its open connections) while they stay.
  if (!client_ || client_->Options().connectTimeoutMs != o.connectTimeoutMs ||
      client_->Options().totalTimeoutSeconds != o.totalTimeoutSeconds || client_->Options().maxRedirects != o.maxRedirects ||
      client_->Options().maxBodyBytes != o.maxBodyBytes)
    client_ = std::make_shared<net::HttpClient>(o);
  return client_;
}

HRESULT MessageConnection::SendRequest(BSTR url, LONG kind, IPropertySet* parameters, IUnknown** response) {
  if (!response) return E_POINTER;
  *response = nullptr;
  if (!url || !*url || (kind != kovoMessageRequestJSON && kind != kovoMessageRequestRaw)) return E_INVALIDARG;
  std::shared_ptr<const CachedAnswer> answer;
  HRESULT hr = Fetch(Utf16ToUtf8(std::u16string_view(url, SysStringLen(url))), kind, parameters, &answer);
  if (FAILED(hr)) return hr;
  return Answer(answer, kind, response);
}

HRESULT MessageConnection::Answer(const std::shared_ptr<const CachedAnswer>& answer, LONG kind, IUnknown** out) {
  if (kind == kovoMessageRequestRaw) return OutNew(MakeComObject<MessageResponse, IMessageResponse>(answer), out);
  if (answer->status < 200 || answer->status > 299) return HTTP_E_STATUS(answer->status);
  ComPtr<IJSONObject> json;
  if (FAILED(json::ParseObject(answer->body, &json)) || !json) return E_FAIL;
  *out = json.Detach();
  return S_OK;
}

HRESULT MessageConnection::Fetch(const std::string& given, LONG kind, IPropertySet* parameters,
                                 std::shared_ptr<const CachedAnswer>* out) {
  std::string url = given;
  if (parameters) {
    LONG count = 0;
    parameters->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      BString name;
      Variant value, text;
      if (FAILED(parameters->GetPropertyAt(i, &name, &value))) continue;
      if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal) return E_INVALIDARG;
      url = WithParameter(url, Utf16ToUtf8(name.view()),
                          Utf16ToUtf8(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal))));
    }
  }
  ComPtr<IPropertySet> properties;
  bool publicOnly, caching, inMemory;
  LONG lifetime;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    properties = properties_;
    publicOnly = publicOnly_;
    caching = cacheResponses_;
    inMemory = inMemory_;
    lifetime = lifetime_;
  }
  net::Url parsed;
  if (!net::ParseUrl(url, &parsed)) return net::NET_E_UNSUPPORTED_URL;

  net::HttpRequest request;
  const std::string user = PropertyText(properties, u"USER");
  const std::string password = PropertyText(properties, u"PASSWORD");
  std::string token = PropertyText(properties, u"TOKEN");
  if (token.empty()) token = PropertyText(properties, u"externalToken");
  const std::string referer = PropertyText(properties, u"REFERER");
  const bool secrets = !user.empty() || !token.empty();
  if (secrets || !referer.empty()) {
    // Credentials go to the place they were made for, and a secret never crosses the network in
    // the clear.
    const std::string scope = PropertyText(properties, u"URL");
    if (!scope.empty() && !net::UrlWithinScope(scope, url)) return E_ACCESSDENIED;
    if (secrets && parsed.scheme != "https" && !IsLoopbackHost(parsed.host)) return E_ACCESSDENIED;
  }
  if (!token.empty() && !HasParameter(url, "token")) url = WithParameter(url, "token", token);
  if (!user.empty())
    request.headers.push_back({"Authorization", "Basic " + Digest::Base64Encode((user + ":" + password).data(),
                                                                                 user.size() + 1 + password.size())});
  if (!referer.empty()) request.headers.push_back({"Referer", referer});
  request.url = url;
  request.publicAddressesOnly = publicOnly && !PrivateFetchesAllowed();

  // The key holds what makes two requests the same: their URL (with the token), kind and
  // credentials (as a digest).
  std::string key;
  ResponseCache& cache = inMemory ? ownCache_ : SharedResponseCache();
  if (caching) {
    key = std::to_string(kind) + "\n" + url + "\n" +
          Utf16ToUtf8(Digest::Sha256Hex((user + '\0' + password + '\0' + referer).data(),
                                        user.size() + password.size() + referer.size() + 2)
                          .view());
    if (auto hit = cache.Find(key, std::chrono::seconds(lifetime))) {
      *out = hit;
      return S_OK;
    }
  }

  std::shared_ptr<net::HttpClient> client = Client();
  net::HttpResponse reply;
  std::string error;
  HiResTimer timer;
  timer.StartMeasurement();
  HRESULT hr = client->Send(request, &reply, &error);
  Log(parsed, reply.status, hr, reply.body.size(), timer.GetSeconds());
  if (FAILED(hr)) return hr;
  auto answer = std::make_shared<CachedAnswer>();
  answer->status = reply.status;
  answer->headers = std::move(reply.headers);
  answer->body = std::move(reply.body);
  answer->stored = Clock::now();
  if (caching && answer->status >= 200 && answer->status <= 299) {
    ComPtr<IJSONObject> json;
    if (kind != kovoMessageRequestJSON || (SUCCEEDED(json::ParseObject(answer->body, &json)) && json))
      cache.Put(key, answer);
  }
  *out = answer;
  return S_OK;
}

void MessageConnection::Log(const net::Url& url, long status, HRESULT hr, size_t bytes, double seconds) {
  ComPtr<IMessageLogger> logger;
  if (FAILED(CreateObject(CLSID_MessageLogger, &logger)) || !logger) return;
  VARIANT_BOOL show = VARIANT_FALSE;
  if (FAILED(logger->get_ShowUI(&show)) || !show) return;
  // The path without the query: a query may carry a token.
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  std::string where = url.scheme + "://" + host + ":" + std::to_string(url.port) + url.path;
  String line = FAILED(hr) ? String::Format(u"GET %hs failed (0x%08X)", where.c_str(), static_cast<unsigned>(hr))
                           : String::Format(u"GET %hs %ld (%llu bytes, %.3f s)", where.c_str(), status,
                                            static_cast<unsigned long long>(bytes), seconds);
  BString text(line);
  logger->LogMessage(text);
}

// ---- the service request ----------------------------------------------------------------------

namespace {

class ServiceRequest final : public ComObject<IServiceRequest> {
 public:
  HRESULT putref_ConnectionProperties(IPropertySet* properties) override {
    properties_ = nullptr;
    if (!properties) return S_OK;
    properties_ = CloneOf(properties);
    return properties_ ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT FetchURL(BSTR url, IUnknown** data) override {
    if (!data) return E_POINTER;
    *data = nullptr;
    if (!url || !*url) return E_INVALIDARG;
    ComPtr<MessageConnection> connection = MakeComObject<MessageConnection>();
    if (!connection) return E_OUTOFMEMORY;
    connection->putref_ConnectionProperties(properties_);
    connection->put_PublicAddressesOnly(VARIANT_TRUE);
    connection->put_MaxResponseSize(static_cast<LONG>(kMaxPictureBytes));
    connection->put_MaxRedirects(3);
    ComPtr<IUnknown> answer;
    HRESULT hr = connection->SendRequest(url, kovoMessageRequestRaw, nullptr, &answer);
    if (FAILED(hr)) return hr;
    ComPtr<IMessageResponse> response = ComPtr<IMessageResponse>::QueryFrom(answer);
    LONG status = 0;
    if (!response || FAILED(response->get_StatusCode(&status))) return E_FAIL;
    if (status < 200 || status > 299) return HTTP_E_STATUS(status);
    ComPtr<IMemoryBlobStream> body;
    if (FAILED(hr = response->get_Body(&body))) return hr;
    *data = body.As<IUnknown>().Detach();
    return S_OK;
  }

 private:
  ComPtr<IPropertySet> properties_;
};

// Shown lines go to the server log.
class MessageLogger final : public ComObject<IMessageLogger> {
 public:
  HRESULT LogMessage(BSTR text) override {
    if (show_.load()) ServerLogger().LogMessage(100, u"MessageLogger", 0, text ? text : u"");
    return S_OK;
  }
  HRESULT put_ShowUI(VARIANT_BOOL show) override {
    show_.store(show != VARIANT_FALSE);
    return S_OK;
  }
  HRESULT get_ShowUI(VARIANT_BOOL* show) override { return OutBool(show_.load(), show); }

 private:
  std::atomic<bool> show_{false};
};

}  // namespace
}  // namespace httpmodel

QZ_REGISTER_CLASS(httpmodel::MessageConnection, CLSID_MessageConnection, u"kovoSystem.MessageConnection");
QZ_REGISTER_CLASS(httpmodel::ServiceRequest, CLSID_ServiceRequest, u"kovoSystem.ServiceRequest");
QZ_REGISTER_SINGLETON(httpmodel::MessageLogger, CLSID_MessageLogger, u"kovoSystem.MessageLogger");
