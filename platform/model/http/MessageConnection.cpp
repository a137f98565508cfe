// Message connections on the HTTP client (platform/net): requests, answers, response caches, the
// service request and the message logger.
#include "platform/model/http/MessageConnection.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/basekit/CancelMonitor.h"
#include "platform/basekit/Digest.h"
#include "platform/basekit/RegistryKey.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/String.h"
#include "platform/basekit/Timer.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/http/ResponseCacheInternal.h"
#include "platform/model/json/JSON.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/net/HttpClient.h"
#include "platform/ole/ErrorInfo.h"
#include "platform/ole/Picture.h"
#include "platform/win/WinError.h"

namespace {

constexpr const OLECHAR* kErrorSource = u"message connection";

// ---- request parameters ------------------------------------------------------------------------

class RequestParameters final : public ComObject<IRequestParameters> {
 public:
  // Names are compared exactly, case included. Setting a name again replaces its value in place:
  // A, B, then A again still lists A first. A null value is stored as empty text.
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
  // S_FALSE with a null value marks a name that isn't set; a null name matches nothing.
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
  // The index counts from zero, so two parameters accept 0 and 1. Either result pointer may be
  // null when the caller wants only the other.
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
    // Later parameters move down one index, so a caller removing while it walks by index must
    // allow for that.
    items_.erase(it);
    return S_OK;
  }
  HRESULT RemoveAll() override {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
    return S_OK;
  }

 private:
  // Held for one call at a time: a count read earlier may be out of date by the time
  // GetParameterAt runs.
  std::mutex mutex_;
  // A vector keeps the order in which names were first set. QueryOf writes them in that order, so
  // the same parameters set in another order make another URL and another cache key.
  std::vector<std::pair<std::u16string, std::u16string>> items_;
};

// ---- credentials -------------------------------------------------------------------------------

std::string TextProperty(IPropertySet* set, const OLECHAR* name) {
  // A missing set, a missing property, a value that isn't a string and a null string all give
  // empty text, so callers need only test for empty.
  if (!set) return std::string();
  Variant value;
  BString key(name);
  if (FAILED(set->GetProperty(key, &value)) || value.vt != VT_BSTR || !value.bstrVal) return std::string();
  // The length comes from the BSTR itself, so text with an embedded null isn't cut short.
  return Utf16ToUtf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
}

// A numeric 127.x address (also its short forms, "127.1"); a name that merely begins with "127."
// is resolved like any other and may lie anywhere.
bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots <= 3;
}

// What a request to one URL carries of the connection's credentials: nothing unless the URL is on
// the server the credentials name.
struct Credentials {
  std::string user, password, token, referer;
  bool Any() const { return !user.empty() || !password.empty() || !token.empty() || !referer.empty(); }
  // Tells requests with other credentials apart in the response cache without keeping them.
  std::string Fingerprint() const {
    // Requests without credentials share one empty fingerprint, and so can share cached answers.
    if (!Any()) return std::string();
    // The null characters keep field borders apart: user "ab" with password "c" must not hash like
    // user "a" with password "bc".
    std::string all = user + '\0' + password + '\0' + token + '\0' + referer;
    return Digest::Sha256Hex(all.data(), all.size()).ToUtf8();
  }
};

// Credentials belong to the server "URL" names: its scheme, host and port.
Credentials CredentialsFor(IPropertySet* set, const std::string& target) {
  Credentials c;
  net::Url server;
  std::string serverUrl = TextProperty(set, u"URL");
  if (serverUrl.empty() || !net::ParseUrl(serverUrl, &server) ||
      !net::UrlWithinScope(server.scheme + "://" + server.host + ":" + std::to_string(server.port) + "/", target))
    return c;
  c.user = TextProperty(set, u"USER");
  c.password = TextProperty(set, u"PASSWORD");
  c.token = TextProperty(set, u"TOKEN");
  // The second property is a fallback, read only when TOKEN is missing or empty.
  if (c.token.empty()) c.token = TextProperty(set, u"externalToken");
  c.referer = TextProperty(set, u"REFERER");
  return c;
}

// Prepare asks this so that it won't add a second token to a URL that already has one.
bool HasTokenParameter(const std::string& url) {
  size_t q = url.find('?');
  if (q == std::string::npos) return false;
  std::string_view query = std::string_view(url).substr(q + 1);
  // The fragment is not part of the query. Without a '#', find returns npos and the whole text is
  // kept.
  query = query.substr(0, query.find('#'));
  // In "a=1&token=x" the first part spans 0 to 3 and start moves to 4, where "token" is found.
  // After the last part, end is the query's size, so start passes it and the loop ends.
  for (size_t start = 0; start <= query.size();) {
    size_t end = std::min(query.find('&', start), query.size());
    std::string_view part = query.substr(start, end - start);
    // The name is decoded first, so "%74oken" counts as well. The comparison respects case.
    if (net::UriDecode(part.substr(0, part.find('='))) == "token") return true;
    start = end + 1;
  }
  return false;
}

// Read anew for each request, so a changed setting applies from the next one. A missing value
// means not allowed.
bool PrivateAddressesAllowed() {
  RegistryKey key(HKEY_CURRENT_USER, kHttpSettingsKey);
  DWORD allow = 0;
  return key.GetDword(kAllowPrivateNetworkFetches, &allow) && allow != 0;
}

// ---- answers -----------------------------------------------------------------------------------

HRESULT StatusResult(long status) {
  // Also given the error code inside a JSON answer, so a service's 498 or 499 maps like HTTP 401.
  // A code not named here, 0 included, becomes E_FAIL.
  if (status == 401 || status == 403 || status == 498 || status == 499) return E_ACCESSDENIED;
  if (status == 404) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return E_FAIL;
}

// Returns the code it was given, so a caller can set the thread's error text and leave in one
// statement.
HRESULT Fail(HRESULT hr, const std::string& reason) {
  platform::SetThreadErrorInfo(kErrorSource, Utf8ToUtf16(reason).c_str());
  return hr;
}

// Reads a JSON answer as the header's table says.
HRESULT ReadAnswer(const std::string& what, const http::ResponseCache::Answer& answer, IJSONObject** out) {
  // Must come before the range check: 204 lies within 200 to 299 but has no body to parse.
  if (answer.status == 204) return Fail(MSGCONN_E_NO_CONTENT, what + ": no content");
  if (answer.status < 200 || answer.status >= 300)
    return Fail(StatusResult(answer.status), what + ": HTTP " + std::to_string(answer.status));
  ComPtr<IJSONObject> object;
  std::u16string why;
  // The depth limit bounds how far a nested answer can take the parser. The parser's own reason
  // goes into the error text.
  if (FAILED(json::ParseObject(answer.body, &object, &why, kMessageMaxJSONDepth)) || !object)
    return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), what + ": the answer is no JSON object: " + Utf16ToUtf8(why));
  ComPtr<IJSONObject> error;
  VARIANT_BOOL found = VARIANT_FALSE;
  // A service may report failure in the body of a successful HTTP answer: status 200 with
  // {"error":{"code":499}} ends as E_ACCESSDENIED. An "error" member that isn't an object is left
  // in the answer.
  if (SUCCEEDED(object->TryGetValueAsObject(u"error", &error, &found)) && found && error) {
    LONG code = 0;
    VARIANT_BOOL hasCode = VARIANT_FALSE;
    error->TryGetValueAsLong(u"code", &code, &hasCode);
    // Without a code, 0 maps to E_FAIL and the message shows "?".
    return Fail(StatusResult(hasCode ? code : 0),
                what + ": the service answered with error " + (hasCode ? std::to_string(code) : std::string("?")));
  }
  *out = object.Detach();
  return S_OK;
}

HRESULT NewBlobStream(const std::string& bytes, IMemoryBlobStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The size is checked before it is narrowed to ULONG for the calls below.
  if (bytes.size() > kMaxMemoryStreamSize) return E_OUTOFMEMORY;
  ComPtr<IMemoryBlobStream> stream;
  HRESULT hr = CreateMemoryStream(static_cast<ULONG>(bytes.size()), &stream);
  ULONG written = 0;
  if (SUCCEEDED(hr) && !bytes.empty()) hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  LARGE_INTEGER start{};
  // Writing leaves the position at the end; without this seek a reader would start there and get
  // nothing.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  *out = stream.Detach();
  return S_OK;
}

// A raw answer with its status left for the caller to judge: a 404 arrives here as a response, not
// as a failure. The answer is const, so its methods need no lock.
class MessageResponse final : public ComObject<IMessageResponse> {
 public:
  explicit MessageResponse(net::HttpResponse answer) : answer_(std::move(answer)) {}
  HRESULT get_StatusCode(LONG* status) override { return OutValue(static_cast<LONG>(answer_.status), status); }
  HRESULT GetHeader(const OLECHAR* name, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    const std::u16string wanted(name ? name : u"");
    // Header names are compared without regard to case, as HTTP requires; the first match wins.
    for (const net::HttpHeader& h : answer_.headers)
      if (CompareNoCase(Utf8ToUtf16(h.name), wanted) == 0) return OutText(Utf8ToUtf16(h.value), value);
    // An absent header gives empty text with S_FALSE, unless making that text fails, which is
    // reported instead.
    HRESULT hr = OutText(u"", value);
    return FAILED(hr) ? hr : S_FALSE;
  }
  // Each call builds a new stream, so one reader's position doesn't disturb another's.
  HRESULT get_Body(IMemoryBlobStream** body) override { return NewBlobStream(answer_.body, body); }

 private:
  const net::HttpResponse answer_;
};

std::string QueryOf(IRequestParameters* parameters) {
  std::string query;
  LONG count = 0;
  if (!parameters || FAILED(parameters->get_Count(&count))) return query;
  for (LONG i = 0; i < count; ++i) {
    BString name, value;
    // A parameter removed by another thread after the count was read is skipped rather than
    // failing the request.
    if (FAILED(parameters->GetParameterAt(i, &name, &value))) continue;
    if (!query.empty()) query += '&';
    // Names and values are encoded separately, so an '&' or '=' inside a value can't read as a
    // separator.
    query += net::UriEncode(Utf16ToUtf8(name.view()), false) + "=" + net::UriEncode(Utf16ToUtf8(value.view()), false);
  }
  return query;
}

// With query "a=1", "u" becomes "u?a=1", "u?x=2" becomes "u?x=2&a=1" and "u?" becomes "u?a=1". The
// call to back() is reached only when a '?' was found, so the URL isn't empty there.
std::string WithQuery(const std::string& url, const std::string& query) {
  if (query.empty()) return url;
  return url + (url.find('?') == std::string::npos ? "?" : (url.back() == '?' || url.back() == '&' ? "" : "&")) + query;
}

// ---- the connection ----------------------------------------------------------------------------

constexpr int kFetchMaxRedirects = 3;

// Send, DownloadFile and FetchURL share one path: Prepare builds the request and its credentials,
// Client supplies the HTTP client and Perform sends, logs and turns transport failures into error
// text. HTTP status is judged afterwards by each caller, since Perform doesn't look at it.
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
  HRESULT put_PublicAddressesOnly(VARIANT_BOOL on) override { return Flag(publicOnly_, on); }
  HRESULT get_PublicAddressesOnly(VARIANT_BOOL* on) override { return OutBool(publicOnly_.load(), on); }

  // The reserved methods hold places in the interface's method order. Callers bound to that order
  // would reach the wrong method if one were removed.
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT put_CacheResponses(VARIANT_BOOL cache) override { return Flag(cache_, cache); }
  HRESULT get_CacheResponses(VARIANT_BOOL* cache) override { return OutBool(cache_.load(), cache); }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT put_UseInMemoryCache(VARIANT_BOOL on) override { return Flag(inMemory_, on); }
  HRESULT get_UseInMemoryCache(VARIANT_BOOL* on) override { return OutBool(inMemory_.load(), on); }

  HRESULT put_Timeout(LONG seconds) override { return SetLimit(timeout_, seconds); }
  HRESULT get_Timeout(LONG* seconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return OutValue(timeout_, seconds);
  }
  HRESULT put_ConnectTimeout(LONG seconds) override { return SetLimit(connectTimeout_, seconds); }
  HRESULT get_ConnectTimeout(LONG* seconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return OutValue(connectTimeout_, seconds);
  }

  HRESULT Init(IPropertySet* connectionProperties) override { return putref_ConnectionProperties(connectionProperties); }

  HRESULT SendRequest(const OLECHAR* url, LONG kind, IRequestParameters* parameters, IJSONObject** response) override {
    if (!response) return E_POINTER;
    *response = nullptr;
    // The result is typed as a JSON object, so raw requests must go through Send.
    if (kind != kovoRequestJSON) return E_INVALIDARG;
    ComPtr<IUnknown> answer;
    HRESULT hr = Send(url, kind, parameters, &answer);
    // On failure the response stays null and Send's code is passed on unchanged.
    if (SUCCEEDED(hr)) *response = ComPtr<IJSONObject>::QueryFrom(answer.Get()).Detach();
    return hr;
  }

  HRESULT Send(const OLECHAR* url, LONG kind, IRequestParameters* parameters, IUnknown** response) override {
    if (!response) return E_POINTER;
    *response = nullptr;
    if (!url || !*url || (kind != kovoRequestJSON && kind != kovoRequestRaw)) return E_INVALIDARG;
    Prepared p;
    // The JSON flag only decides whether an Accept header is added.
    HRESULT hr = Prepare(Utf16ToUtf8(url), QueryOf(parameters), publicOnly_.load(), kind == kovoRequestJSON, &p);
    if (FAILED(hr)) return hr;
    net::HttpResponse reply;
    if (kind == kovoRequestRaw) {
      // Raw requests end here: they neither read nor fill the cache, and their status isn't
      // checked.
      if (FAILED(hr = Perform(p, Client(false), nullptr, &reply))) return hr;
      return OutNew(MakeComObject<MessageResponse, IMessageResponse>(std::move(reply)), response);
    }
    // Both switches are read once, so a change by another thread midway can't make the lookup and
    // the store use different caches.
    const bool cache = cache_.load();
    http::ResponseCache& store = inMemory_.load() ? own_ : http::ResponseCache::Process();
    // The fingerprint keeps an answer fetched with one user's credentials from being given to
    // another. The kind and the URL are set apart by line breaks.
    std::string key = std::to_string(kind) + "\n" + p.cacheUrl + "\n" + p.credentials.Fingerprint();
    http::ResponseCache::Answer answer;
    ComPtr<IJSONObject> object;
    if (cache && store.Find(key, &answer)) {
      // Cached bodies are parsed again on each hit, so every caller gets an object of its own, and
      // a cached 204 gives the same result code as a fresh one.
      hr = ReadAnswer(p.what, answer, object.GetAddressOf());
    } else {
      if (FAILED(hr = Perform(p, Client(false), nullptr, &reply))) return hr;
      answer.status = reply.status;
      answer.body = std::move(reply.body);
      hr = ReadAnswer(p.what, answer, object.GetAddressOf());
      // Only JSON objects and 204 answers are kept; HTTP and service errors are asked for again
      // next time. The move empties answer, so this must follow ReadAnswer.
      if (cache && (hr == S_OK || hr == MSGCONN_E_NO_CONTENT)) store.Store(key, std::move(answer));
    }
    if (object) *response = object.As<IUnknown>().Detach();
    return hr;
  }

  HRESULT DownloadFile(const OLECHAR* url, const OLECHAR* localPath) override {
    if (!url || !*url || !localPath || !*localPath) return E_INVALIDARG;
    Prepared p;
    HRESULT hr = Prepare(Utf16ToUtf8(url), std::string(), publicOnly_.load(), true, &p);
    if (FAILED(hr)) return hr;
    std::string path = Utf16ToUtf8(localPath);
    net::HttpResponse reply;
    hr = Perform(p, Client(false), &path, &reply);
    if (FAILED(hr)) return hr;
    // Perform's success says nothing of the status, so it is checked here.
    if (reply.status < 200 || reply.status >= 300)
      return Fail(StatusResult(reply.status), p.what + ": HTTP " + std::to_string(reply.status));
    return S_OK;
  }

  HRESULT FetchURL(const OLECHAR* url, IUnknown** data) override {
    if (!data) return E_POINTER;
    *data = nullptr;
    if (!url || !*url) return E_INVALIDARG;
    Prepared p;
    // Always asks for public addresses only, whatever put_PublicAddressesOnly was given; the
    // registry setting can still lift this in Prepare.
    HRESULT hr = Prepare(Utf16ToUtf8(url), std::string(), true, false, &p);
    if (FAILED(hr)) return hr;
    net::HttpResponse reply;
    if (FAILED(hr = Perform(p, Client(true), nullptr, &reply))) return hr;
    if (reply.status < 200 || reply.status >= 300)
      return Fail(StatusResult(reply.status), p.what + ": HTTP " + std::to_string(reply.status));
    ComPtr<IMemoryBlobStream> body;
    if (FAILED(hr = NewBlobStream(reply.body, &body))) return hr;
    *data = body.As<IUnknown>().Detach();
    return S_OK;
  }

 private:
  // What Prepare works out for one request. The request's URL may hold a token, so keys and
  // messages are made from the other fields.
  struct Prepared {
    net::HttpRequest request;
    Credentials credentials;
    std::string cacheUrl;  // the URL with the caller's parameters, without the token
    std::string what;      // "GET scheme://host:port/path" for messages
  };

  // Any value but VARIANT_FALSE turns the flag on, so a caller passing 1 instead of VARIANT_TRUE
  // (-1) is understood.
  static HRESULT Flag(std::atomic<bool>& flag, VARIANT_BOOL on) {
    flag.store(on != VARIANT_FALSE);
    return S_OK;
  }
  HRESULT SetLimit(LONG& field, LONG seconds) {
    // Zero and negative limits are refused and leave the old value in place.
    if (seconds < 1) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    // An unchanged value keeps the current clients. Requests already running hold their own
    // reference, so they finish under the old limits.
    if (seconds != field) {
      field = seconds;
      client_.reset();  // made anew with the new limits
      fetchClient_.reset();
    }
    return S_OK;
  }

  HRESULT Prepare(const std::string& url, const std::string& query, bool publicOnly, bool json, Prepared* p) {
    net::Url target;
    if (!net::ParseUrl(url, &target) || (target.scheme != "http" && target.scheme != "https"))
      return Fail(net::NET_E_UNSUPPORTED_URL, "only http and https URLs are spoken");
    // This text ends up in error messages and the log, so it is built from the redacted URL.
    p->what = "GET " + net::RedactedUrl(url);
    ComPtr<IPropertySet> properties;
    {
      // Only the pointer is copied under the lock; the property reads happen after it is released,
      // so they don't hold up other calls on this connection.
      std::lock_guard<std::mutex> lock(mutex_);
      properties = properties_;
    }
    p->cacheUrl = WithQuery(url, query);
    p->credentials = CredentialsFor(properties.Get(), p->cacheUrl);
    // A referer by itself isn't held to https; a user, password or token is.
    const Credentials& c = p->credentials;
    // A secret never crosses the network in the clear.
    if ((!c.user.empty() || !c.password.empty() || !c.token.empty()) && target.scheme != "https" &&
        !IsLoopbackHost(target.host))
      return Fail(E_ACCESSDENIED, p->what + ": credentials are sent only over https");
    // A token the caller wrote into the URL wins over the connection's. An added token goes only
    // into the request URL, while the cache key tells tokens apart by fingerprint.
    p->request.url = c.token.empty() || HasTokenParameter(p->cacheUrl)
                         ? p->cacheUrl
                         : WithQuery(p->cacheUrl, "token=" + net::UriEncode(c.token, false));
    // Either half is enough: user "ann" without a password is sent as the pair "ann:".
    if (!c.user.empty() || !c.password.empty()) {
      std::string pair = c.user + ":" + c.password;
      p->request.headers.push_back({"Authorization", "Basic " + Digest::Base64Encode(pair.data(), pair.size())});
    }
    if (!c.referer.empty()) p->request.headers.push_back({"Referer", c.referer});
    if (json) p->request.headers.push_back({"Accept", "application/json"});
    // The per-user registry setting overrides the restriction the caller asked for.
    p->request.publicAddressesOnly = publicOnly && !PrivateAddressesAllowed();
    return S_OK;
  }

  HRESULT Perform(Prepared& p, const std::shared_ptr<net::HttpClient>& client, const std::string* downloadPath,
                  net::HttpResponse* reply) {
    if (!client) return E_OUTOFMEMORY;
    // The request points at this local flag, so p.request.cancel is valid only until Perform
    // returns.
    std::atomic<bool> cancelled{false};
    p.request.cancel = &cancelled;
    std::string error;
    HRESULT hr;
    HiResTimer timer;
    timer.StartMeasurement();
    {
      // The inner block ends the watch as soon as the transfer is over, while the flag its
      // callback writes to still exists.
      CancelMonitor::Scope watch([&cancelled] { cancelled.store(true); });
      hr = downloadPath ? client->Download(p.request, *downloadPath, reply, &error)
                        : client->Send(p.request, reply, &error);
    }
    // Logged before the result is checked, so failed requests leave a line too.
    Log(p.what, reply->status, hr, reply->body.size(), timer.GetSeconds());
    if (FAILED(hr)) return Fail(hr, error);
    return S_OK;
  }

  // The line of a request for the message logger: no query, which may hold a token.
  static void Log(const std::string& what, long status, HRESULT hr, size_t bytes, double seconds) {
    // The logger may be absent, failing or switched off; the request's result doesn't depend on
    // it.
    ComPtr<IMessageLogger> logger;
    VARIANT_BOOL show = VARIANT_FALSE;
    if (FAILED(CreateObject(kMessageLoggerClass, &logger)) || !logger || FAILED(logger->get_ShowUI(&show)) || !show)
      return;
    String line = FAILED(hr) ? String::Format(u"%hs failed (0x%08X)", what.c_str(), static_cast<unsigned>(hr))
                             : String::Format(u"%hs %ld (%llu bytes, %.3f s)", what.c_str(), status,
                                              static_cast<unsigned long long>(bytes), seconds);
    logger->LogMessage(line.c_str());
  }

  // Fetches of document URLs have a client of their own with the tighter caps.
  std::shared_ptr<net::HttpClient> Client(bool fetch) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A reference to the member, so the client made below is stored for later calls.
    std::shared_ptr<net::HttpClient>& client = fetch ? fetchClient_ : client_;
    if (!client) {
      net::HttpOptions o;
      // Plain http is allowed at this level; Prepare is what refuses to send credentials over it.
      o.allowPlainHttp = true;
      // Connecting may not outlast the whole request: with a timeout of 5 s and a connect timeout
      // of 10 s, the limit is 5000 ms.
      o.connectTimeoutMs = std::min(timeout_, connectTimeout_) * 1000L;
      o.totalTimeoutSeconds = timeout_;
      o.maxBodyBytes = fetch ? kMaxPictureBytes : kMessageMaxJSONBytes;
      o.maxDownloadBytes = kMessageMaxDownloadBytes;
      if (fetch) o.maxRedirects = kFetchMaxRedirects;
      client = std::make_shared<net::HttpClient>(o);
    }
    return client;
  }

  // Guards the property set, the two timeouts and the two clients. The switches are atomic and are
  // read without it.
  std::mutex mutex_;
  ComPtr<IPropertySet> properties_;
  std::atomic<bool> cache_{false};
  std::atomic<bool> inMemory_{false};
  std::atomic<bool> publicOnly_{false};
  LONG timeout_ = kMessageDefaultTimeoutSeconds;
  LONG connectTimeout_ = kMessageConnectTimeoutSeconds;
  std::shared_ptr<net::HttpClient> client_;
  std::shared_ptr<net::HttpClient> fetchClient_;
  // Used in place of the process-wide cache while UseInMemoryCache is on.
  http::ResponseCache own_{
      {kResponseCacheMaxEntries, kResponseCacheMaxBytes, std::chrono::seconds(kResponseCacheMaxAgeSeconds)}};
};

// Shown lines go to the server log.
class MessageLogger final : public ComObject<IMessageLogger> {
 public:
  // While ShowUI is off, lines are dropped and the call still succeeds.
  HRESULT LogMessage(const OLECHAR* text) override {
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

QZ_REGISTER_CLASS(RequestParameters, kRequestParametersClass, u"kovoServer.RequestParameters");
QZ_REGISTER_CLASS(MessageConnection, kMessageConnectionClass, u"kovoServer.MessageConnection");
// The same class under a second ID, for callers that ask for a service request.
QZ_REGISTER_CLASS(MessageConnection, kServiceRequestClass, u"kovoServer.ServiceRequest");
// One logger serves the process, so turning ShowUI on through any reference also takes effect for
// the connections' own log lines.
QZ_REGISTER_SINGLETON(MessageLogger, kMessageLoggerClass, u"kovoServer.MessageLogger");
