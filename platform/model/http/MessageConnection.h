#pragma once
// The object model's message connection: the channel through which components ask web services
// (tile maps, server administration) for JSON and files.
//
// One object, made by kMessageConnectionClass (or kServiceRequestClass), answers every interface
// below. Requests go through the platform's HTTP client (platform/net/): http and https only,
// TLS peers verified, redirects only within the same scheme, host and port, a connect timeout, a
// total timeout (IMessageConnectionREST, 60 seconds unless set) and size caps (a JSON answer at
// most kMessageMaxJSONBytes, nested at most kMessageMaxJSONDepth levels; a download at most
// kMessageMaxDownloadBytes). Answers are untrusted input: anything else is a failure.
//
// Connection properties (IMessageConnection) carry the credentials and the server they belong
// to; they go only to that server (same scheme, host and port, net::UrlWithinScope of its
// origin; a URL with user information never matches), never to another, and a password, user
// or token only over https or to a loopback host (E_ACCESSDENIED otherwise, nothing sent):
//   "URL"       the server, e.g. "https://maps.example.test:6443/srv" (only its origin counts)
//   "USER", "PASSWORD"   HTTP basic authentication
//   "TOKEN" (or "externalToken")   sent as the query parameter "token" unless the URL has one
//   "REFERER"   sent as the Referer header
// Without "URL" no credential is sent at all.
//
// How an answer to a JSON request reads:
//   2xx with a JSON object            S_OK, the object
//   2xx with {"error": {"code": n}}   the service refused: as the status n would read (below)
//   204 No Content                    MSGCONN_E_NO_CONTENT: the resource has nothing for the
//                                     request (a tile map window without any tile)
//   401, 403, 498, 499                E_ACCESSDENIED
//   404                               HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
//   other statuses                    E_FAIL
//   no JSON object, too deep          HRESULT_FROM_WIN32(ERROR_INVALID_DATA)
//   too large                         net::NET_E_TOO_LARGE
//   transport failures                the net::NET_E_* codes (timeout, refused TLS, ...)
//   a cancel (CancelMonitor)          E_ABORT
// A failure leaves its reason on the thread's error information (method, scheme, host, port and
// path; never the query, which may hold a token).
//
// Response cache: while a connection's cache-responses setting is on, its JSON requests are
// answered from one process-wide cache (or, with the in-memory setting on, from the
// connection's own, private to it and gone with it) when the same request (URL, parameters,
// kind) with the same credentials was answered before; answers it gets are stored there. Only
// answers are stored (S_OK and MSGCONN_E_NO_CONTENT), never failures; raw requests are never
// cached. The cache is bounded (kResponseCacheMaxEntries entries, kResponseCacheMaxBytes
// bytes, kResponseCacheMaxAgeSeconds seconds per entry, least recently used out first).
//
// While the message logger's flag is on, each request sent shows one line: method, scheme, host,
// port and path (never the query), status, size and time.
//
// Interface methods keep the positions their callers count (method 1 follows the three methods
// of IUnknown); slots marked reserved hold a place for settings not built yet and give
// E_NOTIMPL.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/stream/Stream.h"

struct IJSONObject;
struct IPropertySet;

// The service has nothing for the request (204 No Content).
constexpr HRESULT MSGCONN_E_NO_CONTENT = static_cast<HRESULT>(0x80045321u);

constexpr int kMessageMaxJSONDepth = 64;
constexpr unsigned long long kMessageMaxJSONBytes = 8ull << 20;
constexpr unsigned long long kMessageMaxDownloadBytes = 1ull << 30;
constexpr long kMessageDefaultTimeoutSeconds = 60;
constexpr long kMessageConnectTimeoutSeconds = 10;
constexpr unsigned kResponseCacheMaxEntries = 4096;
constexpr unsigned long long kResponseCacheMaxBytes = 16ull << 20;
constexpr long kResponseCacheMaxAgeSeconds = 60;

// Kinds of request of IJSONRequest::SendRequest.
enum kovoRequestKind : int32_t {
  kovoRequestJSON = 1,  // GET, the parameters in the query; the answer is a JSON object
  // GET, the parameters in the query; the answer as it came (IMessageResponse: status, headers,
  // body), whatever its status. Only through IJSONRequest::Send.
  kovoRequestRaw = 4,
};

// Library settings key (HKEY_CURRENT_USER) and its DWORD value that lets public-addresses-only
// requests reach loopback, private and link-local addresses (non-zero allows; read per request).
inline constexpr const OLECHAR* kHttpSettingsKey = u"Software\\KOVO\\Tessik";
inline constexpr const OLECHAR* kAllowPrivateNetworkFetches = u"AllowPrivateNetworkFetches";

// Named text parameters of a request, in the order they were first set.
QZ_INTERFACE(IRequestParameters, IUnknown, "{DB134CC2-6CAD-492A-A019-98CD2BBD59C8}")
  // A name already set keeps its place and takes the new value; E_INVALIDARG for an empty name,
  // a null value is an empty one.
  virtual HRESULT SetParameter(const OLECHAR* name, const OLECHAR* value) = 0;
  // S_FALSE (and null) when the name is not set.
  virtual HRESULT GetParameter(const OLECHAR* name, BSTR* value) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  // E_INVALIDARG outside 0 .. count - 1; either output may be null.
  virtual HRESULT GetParameterAt(LONG index, BSTR* name, BSTR* value) = 0;
  // S_FALSE when the name is not set.
  virtual HRESULT RemoveParameter(const OLECHAR* name) = 0;
  virtual HRESULT RemoveAll() = 0;
};

// A request that is answered with JSON.
QZ_INTERFACE(IJSONRequest, IUnknown, "{F3187322-24C0-4A07-96D1-6C74EDC0E9BF}")
  // Sends the request of the kind (kovoRequestKind) to url with the parameters (may be null;
  // appended to the query, percent-encoded) and hands out the answer. E_POINTER for a null
  // response, E_INVALIDARG for an empty url or an unknown kind; otherwise as the header says.
  virtual HRESULT SendRequest(const OLECHAR* url, LONG kind, IRequestParameters* parameters,
                              IJSONObject** response) = 0;
  // Method 2: as method 1 for every kind: kovoRequestJSON hands out an IJSONObject,
  // kovoRequestRaw an IMessageResponse (a status is then no failure).
  virtual HRESULT Send(const OLECHAR* url, LONG kind, IRequestParameters* parameters, IUnknown** response) = 0;
};

// One answer, as a kovoRequestRaw request hands it out.
QZ_INTERFACE(IMessageResponse, IUnknown, "{3E0B7C51-9A2D-4F66-8E14-6D2B9C7A0F38}")
  virtual HRESULT get_StatusCode(LONG* status) = 0;
  // The first header of the name (any case); S_FALSE and an empty text when there is none.
  virtual HRESULT GetHeader(const OLECHAR* name, BSTR* value) = 0;
  // A new memory blob stream holding the body.
  virtual HRESULT get_Body(IMemoryBlobStream** body) = 0;
};

QZ_INTERFACE(IMessageConnection, IUnknown, "{EB641B44-CC96-43D8-8591-0FBC8A709E75}")
  // Holds the set (a reference, read anew by every request); null removes it.
  virtual HRESULT putref_ConnectionProperties(IPropertySet* properties) = 0;
  // The held set with a new reference (null when none).
  virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
  // Methods 3, 4: whether connections are made only to public addresses: loopback, private,
  // link-local and unspecified ones are refused (net::NET_E_ADDRESS_REFUSED), checked on each
  // address actually connected to at every hop, unless the setting kAllowPrivateNetworkFetches
  // allows them. For fetches of URLs that documents name (pictures, probes); off when made.
  virtual HRESULT put_PublicAddressesOnly(VARIANT_BOOL on) = 0;
  virtual HRESULT get_PublicAddressesOnly(VARIANT_BOOL* on) = 0;
};

// The connection's response caching.
QZ_INTERFACE(IMessageConnectionCache, IUnknown, "{A4AED16C-C41D-4132-AE29-8164C3B95AAD}")
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  // Method 9: switches the use of the process-wide response cache on or off (off when made).
  virtual HRESULT put_CacheResponses(VARIANT_BOOL cache) = 0;
  // Method 10.
  virtual HRESULT get_CacheResponses(VARIANT_BOOL* cache) = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  // Method 13: which cache method 9 uses: on, the connection's own in-memory cache (same
  // bounds, private to the connection, gone with it); off (when made), the process-wide one.
  virtual HRESULT put_UseInMemoryCache(VARIANT_BOOL on) = 0;
  // Method 14.
  virtual HRESULT get_UseInMemoryCache(VARIANT_BOOL* on) = 0;
};

// The connection's time limit.
QZ_INTERFACE(IMessageConnectionREST, IUnknown, "{A8ABB554-0DEA-48C5-A1C8-76714F8A27F8}")
  // Method 1: the longest a request may take, in seconds (at least 1; E_INVALIDARG otherwise).
  // The connect timeout is the smaller of this and method 3's.
  virtual HRESULT put_Timeout(LONG seconds) = 0;
  // Method 2.
  virtual HRESULT get_Timeout(LONG* seconds) = 0;
  // Method 3: the longest making a connection may take, in seconds (at least 1;
  // kMessageConnectTimeoutSeconds when made).
  virtual HRESULT put_ConnectTimeout(LONG seconds) = 0;
  // Method 4.
  virtual HRESULT get_ConnectTimeout(LONG* seconds) = 0;
};

// A service request: a connection set up from a server's connection properties, which also
// fetches files.
QZ_INTERFACE(IServiceRequest, IUnknown, "{A6713ABA-F2F7-474C-9B07-74639753CC28}")
  // Takes the connection properties (as putref_ConnectionProperties).
  virtual HRESULT Init(IPropertySet* connectionProperties) = 0;
  // GETs url into the local file: the body goes to a temporary file beside it that is synced and
  // moved in only when the whole body arrived with a 2xx status, so the file never holds part of
  // an answer or an error page. Failures read as for JSON requests; E_INVALIDARG for an empty
  // url or path.
  virtual HRESULT DownloadFile(const OLECHAR* url, const OLECHAR* localPath) = 0;
  // GETs url into memory, for URLs that documents name: public addresses only (as
  // IMessageConnection method 3, whatever that setting), at most kMaxPictureBytes, at most 3
  // redirects, within the connection's time-outs. A 2xx answer's body as a new memory blob
  // stream (data, IUnknown); other statuses fail as for JSON requests.
  virtual HRESULT FetchURL(const OLECHAR* url, IUnknown** data) = 0;
};

// The process-wide message logger: the line of each request sent through a message connection
// goes to the server log (trace level, source "MessageLogger") while its flag is on.
QZ_INTERFACE(IMessageLogger, IUnknown, "{57A048C7-DFB1-4BC7-B6DF-24EF539373EA}")
  // Method 1: logs the line while the flag is on.
  virtual HRESULT LogMessage(const OLECHAR* text) = 0;
  // Methods 2, 3: whether lines are shown (off at start).
  virtual HRESULT put_ShowUI(VARIANT_BOOL show) = 0;
  virtual HRESULT get_ShowUI(VARIANT_BOOL* show) = 0;
};

// Request parameter objects: "kovoServer.RequestParameters".
constexpr CLSID kRequestParametersClass = MakeGuid("{1771EEAE-2F4B-4808-8703-C201AABFCFB0}");
// Message connections: "kovoServer.MessageConnection".
constexpr CLSID kMessageConnectionClass = MakeGuid("{5E2D6A31-7C84-4B0F-9D15-3A6F1E8C2B47}");
// Service requests (the same object): "kovoServer.ServiceRequest".
constexpr CLSID kServiceRequestClass = MakeGuid("{97439730-B15C-4E9A-A514-DE7DC3CF9251}");
// The message logger, one object per process: "kovoServer.MessageLogger".
constexpr CLSID kMessageLoggerClass = MakeGuid("{A2E96EFD-D501-433B-941F-83447916B8F6}");

namespace http {
// Empties the process-wide response cache (tests, and hosts that know a service changed).
PLATFORM_API void ClearResponseCache();
// Entries the process-wide response cache holds now.
PLATFORM_API size_t ResponseCacheSize();
}  // namespace http
