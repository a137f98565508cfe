#include "platform/model/http/MessageConnection.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/basekit/CancelMonitor.h"
#include "platform/basekit/Digest.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/http/ResponseCacheInternal.h"
#include "platform/model/json/JSON.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/net/HttpClient.h"
#include "platform/ole/ErrorInfo.h"
#include "platform/win/WinError.h"

namespace {

constexpr const OLECHAR* kErrorSource = u"message connection";

// ---- request parameters ------------------------------------------------------------------------

class RequestParameters final : public ComObject<IRequestParameters> {
 public:
  HRESULT SetParameter(const OLECHAR* name, const OLECHAR* value) override {
    if (!name || !*name) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    std::u16string v = value ? value : u"";
    for (auto& p : items_)
      if (p.first == name) {
        p.second = std::move(v);
        return S_OK;
      }
    items_.emplace_back(name, std::move(v));
    return S_OK;
  }
  HRESULT GetParameter(const OLECHAR* name, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& p : items_)
      if (name && p.first == name) return OutText(p.second, value);
    return S_FALSE;
  }
  HRESULT get_Count(LONG* count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return OutCount(items_, count);
  }
  HRESULT GetParameterAt(LONG index, BSTR* name, BSTR* value) override {
    if (name) *name = nullptr;
    if (value) *value = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
    const auto& p = items_[static_cast<size_t>(index)];
    if (name && FAILED(OutText(p.first, name))) return E_OUTOFMEMORY;
    if (value && FAILED(OutText(p.second, value))) return E_OUTOFMEMORY;
    return S_OK;
  }
  HRESULT RemoveParameter(const OLECHAR* name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return name && p.first == name; });
    if (it == items_.end()) return S_FALSE;
    items_.erase(it);
    return S_OK;
  }
  HRESULT RemoveAll() override {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::u16string, std::u16string>> items_;
};

// ---- credentials -------------------------------------------------------------------------------

std::string TextProperty(IPropertySet* set, const OLECHAR* name) {
  if (!set) return std::string();
  Variant value;
  BString key(name);
  if (FAILED(set->GetProperty(key, &value)) || value.vt != VT_BSTR || !value.bstrVal) return std::string();
  return Utf16ToUtf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
}

std::string Origin(const net::Url& u) { return u.scheme + "://" + u.host + ":" + std::to_string(u.port); }

// What a request to one URL carries of the connection's credentials: nothing unless the URL is on
// the server the credentials name.
struct Credentials {
  std::string user, password, token, referer;
  bool Any() const { return !user.empty() || !password.empty() || !token.empty() || !referer.empty(); }
  // Tells requests with other credentials apart in the response cache without keeping them.
  std::string Fingerprint() const {
    if (!Any()) return std::string();
    std::string all = user + '\0' + password + '\0' + token + '\0' + referer;
    return Digest::Sha256Hex(all.data(), all.size()).ToUtf8();
  }
};

Credentials CredentialsFor(IPropertySet* set, const net::Url& target) {
  Credentials c;
  net::Url server;
  std::string serverUrl = TextProperty(set, u"URL");
  if (serverUrl.empty() || !net::ParseUrl(serverUrl, &server) || Origin(server) != Origin(target)) return c;
  c.user = TextProperty(set, u"USER");
  c.password = TextProperty(set, u"PASSWORD");
  c.token = TextProperty(set, u"TOKEN");
  if (c.token.empty()) c.token = TextProperty(set, u"externalToken");
  c.referer = TextProperty(set, u"REFERER");
  return c;
}

// ---- answers -----------------------------------------------------------------------------------

HRESULT StatusResult(long status) {
  if (status == 401 || status == 403 || status == 498 || status == 499) return E_ACCESSDENIED;
  if (status == 404) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return E_FAIL;
}

HRESULT Fail(HRESULT hr, const std::string& reason) {
  platform::SetThreadErrorInfo(kErrorSource, Utf8ToUtf16(reason).c_str());
  return hr;
}

// Reads a JSON answer as the header's table says.
HRESULT ReadAnswer(const std::string& what, const http::ResponseCache::Answer& answer, IJSONObject** out) {
  if (answer.status == 204) return Fail(MSGCONN_E_NO_CONTENT, what + ": no content");
  if (answer.status < 200 || answer.status >= 300)
    return Fail(StatusResult(answer.status), what + ": HTTP " + std::to_string(answer.status));
  ComPtr<IJSONObject> object;
  std::u16string why;
  if (FAILED(json::ParseObject(answer.body, &object, &why, kMessageMaxJSONDepth)) || !object)
    return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), what + ": the answer is no JSON object: " + Utf16ToUtf8(why));
  ComPtr<IJSONObject> error;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (SUCCEEDED(object->TryGetValueAsObject(u"error", &error, &found)) && found && error) {
    LONG code = 0;
    VARIANT_BOOL hasCode = VARIANT_FALSE;
    error->TryGetValueAsLong(u"code", &code, &hasCode);
    return Fail(StatusResult(hasCode ? code : 0),
                what + ": the service answered with error " + (hasCode ? std::to_string(code) : std::string("?")));
  }
  *out = object.Detach();
  return S_OK;
}

std::string QueryOf(IRequestParameters* parameters) {
  std::string query;
  LONG count = 0;
  if (!parameters || FAILED(parameters->get_Count(&count))) return query;
  for (LONG i = 0; i < count; ++i) {
    BString name, value;
    if (FAILED(parameters->GetParameterAt(i, &name, &value))) continue;
    if (!query.empty()) query += '&';
    query += net::UriEncode(Utf16ToUtf8(name.view()), false) + "=" + net::UriEncode(Utf16ToUtf8(value.view()), false);
  }
  return query;
}

std::string WithQuery(const std::string& url, const std::string& query) {
  if (query.empty()) return url;
  return url + (url.find('?') == std::string::npos ? "?" : (url.back() == '?' || url.back() == '&' ? "" : "&")) + query;
}

// ---- the connection ----------------------------------------------------------------------------

class MessageConnection final : public ComObject<IMessageConnection, IJSONRequest, IMessageConnectionCache,
                                                 IMessageConnectionREST, IServiceRequest> {
 public:
  HRESULT putref_ConnectionProperties(IPropertySet* properties) override {
    std::lock_guard<std::mutex> lock(mutex_);
    properties_ = properties;
    return S_OK;
  }
  HRESULT get_ConnectionProperties(IPropertySet** properties) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return OutObject(properties_, properties);
  }

  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT put_CacheResponses(VARIANT_BOOL cache) override {
    cache_.store(cache != VARIANT_FALSE);
    return S_OK;
  }
  HRESULT get_CacheResponses(VARIANT_BOOL* cache) override { return OutBool(cache_.load(), cache); }

  HRESULT put_Timeout(LONG seconds) override {
    if (seconds < 1) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    if (seconds != timeout_) {
      timeout_ = seconds;
      client_.reset();  // made anew with the new limits
    }
    return S_OK;
  }
  HRESULT get_Timeout(LONG* seconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return OutValue(timeout_, seconds);
  }

  HRESULT Init(IPropertySet* connectionProperties) override { return putref_ConnectionProperties(connectionProperties); }

  HRESULT SendRequest(const OLECHAR* url, LONG kind, IRequestParameters* parameters, IJSONObject** response) override {
    if (!response) return E_POINTER;
    *response = nullptr;
    if (!url || !*url || kind != kovoRequestJSON) return E_INVALIDARG;
    Prepared p;
    HRESULT hr = Prepare(Utf16ToUtf8(url), QueryOf(parameters), &p);
    if (FAILED(hr)) return hr;
    const bool cache = cache_.load();
    std::string key = std::to_string(kind) + "\n" + p.cacheUrl + "\n" + p.credentials.Fingerprint();
    http::ResponseCache::Answer answer;
    if (cache && http::ResponseCache::Process().Find(key, &answer)) return ReadAnswer(p.what, answer, response);

    net::HttpResponse reply;
    hr = Perform(p, nullptr, &reply);
    if (FAILED(hr)) return hr;
    answer.status = reply.status;
    answer.body = std::move(reply.body);
    hr = ReadAnswer(p.what, answer, response);
    if (cache && (hr == S_OK || hr == MSGCONN_E_NO_CONTENT)) http::ResponseCache::Process().Store(key, std::move(answer));
    return hr;
  }

  HRESULT DownloadFile(const OLECHAR* url, const OLECHAR* localPath) override {
    if (!url || !*url || !localPath || !*localPath) return E_INVALIDARG;
    Prepared p;
    HRESULT hr = Prepare(Utf16ToUtf8(url), std::string(), &p);
    if (FAILED(hr)) return hr;
    std::string path = Utf16ToUtf8(localPath);
    net::HttpResponse reply;
    hr = Perform(p, &path, &reply);
    if (FAILED(hr)) return hr;
    if (reply.status < 200 || reply.status >= 300)
      return Fail(StatusResult(reply.status), p.what + ": HTTP " + std::to_string(reply.status));
    return S_OK;
  }

 private:
  struct Prepared {
    net::HttpRequest request;
    Credentials credentials;
    std::string cacheUrl;  // the URL with the caller's parameters, without the token
    std::string what;      // "GET scheme://host:port/path" for messages
  };

  HRESULT Prepare(const std::string& url, const std::string& query, Prepared* p) {
    net::Url target;
    if (!net::ParseUrl(url, &target) || (target.scheme != "http" && target.scheme != "https"))
      return Fail(net::NET_E_UNSUPPORTED_URL, "only http and https URLs are spoken");
    p->what = "GET " + net::RedactedUrl(url);
    ComPtr<IPropertySet> properties;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      properties = properties_;
    }
    p->credentials = CredentialsFor(properties.Get(), target);
    p->cacheUrl = WithQuery(url, query);
    const Credentials& c = p->credentials;
    p->request.url = c.token.empty() ? p->cacheUrl : WithQuery(p->cacheUrl, "token=" + net::UriEncode(c.token, false));
    if (!c.user.empty() || !c.password.empty()) {
      std::string pair = c.user + ":" + c.password;
      p->request.headers.push_back({"Authorization", "Basic " + Digest::Base64Encode(pair.data(), pair.size())});
    }
    if (!c.referer.empty()) p->request.headers.push_back({"Referer", c.referer});
    p->request.headers.push_back({"Accept", "application/json"});
    return S_OK;
  }

  HRESULT Perform(Prepared& p, const std::string* downloadPath, net::HttpResponse* reply) {
    std::shared_ptr<net::HttpClient> client = Client();
    if (!client) return E_OUTOFMEMORY;
    std::atomic<bool> cancelled{false};
    p.request.cancel = &cancelled;
    std::string error;
    HRESULT hr;
    {
      CancelMonitor::Scope watch([&cancelled] { cancelled.store(true); });
      hr = downloadPath ? client->Download(p.request, *downloadPath, reply, &error)
                        : client->Send(p.request, reply, &error);
    }
    if (FAILED(hr)) return Fail(hr, error);
    return S_OK;
  }

  std::shared_ptr<net::HttpClient> Client() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!client_) {
      net::HttpOptions o;
      o.allowPlainHttp = true;
      o.connectTimeoutMs = std::min<long>(timeout_, kMessageConnectTimeoutSeconds) * 1000;
      o.totalTimeoutSeconds = timeout_;
      o.maxBodyBytes = kMessageMaxJSONBytes;
      o.maxDownloadBytes = kMessageMaxDownloadBytes;
      client_ = std::make_shared<net::HttpClient>(o);
    }
    return client_;
  }

  std::mutex mutex_;
  ComPtr<IPropertySet> properties_;
  std::atomic<bool> cache_{false};
  LONG timeout_ = kMessageDefaultTimeoutSeconds;
  std::shared_ptr<net::HttpClient> client_;
};

}  // namespace

QZ_REGISTER_CLASS(RequestParameters, kRequestParametersClass, u"kovoServer.RequestParameters");
QZ_REGISTER_CLASS(MessageConnection, kMessageConnectionClass, u"kovoServer.MessageConnection");
QZ_REGISTER_CLASS(MessageConnection, kServiceRequestClass, u"kovoServer.ServiceRequest");
