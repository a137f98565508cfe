#pragma once
// The object model's HTTP messaging (docs/ARCHITECTURE.md, "Message connections"): the message
// connection through which requests to services go, its settings, the answers it hands out, the
// service request that fetches one URL into memory, and the process-wide message logger.
//
// Methods are numbered here as the callers count them: method n of an interface is its n-th
// method after QueryInterface, AddRef and Release.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/stream/Stream.h"

struct IPropertySet;

// What IMessageRequest::SendRequest hands out.
enum kovoMessageRequestKind : LONG {
  // The answer read as a JSON object (IJSONObject). A status other than 2xx is the failure
  // HTTP_E_STATUS(status); a body that is no JSON object within the JSON limits is E_FAIL.
  kovoMessageRequestJSON = 1,
  // The answer as it came (IMessageResponse): status, headers and body, whatever the status.
  kovoMessageRequestRaw = 4,
};

// Failure of a request the server answered with a status other than 2xx (facility HTTP).
constexpr HRESULT HTTP_E_STATUS(LONG status) { return static_cast<HRESULT>(0x80190000u | (uint32_t(status) & 0xFFFF)); }

// Library settings key (HKEY_CURRENT_USER) and its DWORD value that lets fetches of document URLs
// reach loopback, private and link-local addresses (non-zero allows; read at every request).
inline constexpr const OLECHAR* kHttpSettingsKey = u"Software\\KOVO\\Tessik";
inline constexpr const OLECHAR* kAllowPrivateNetworkFetches = u"AllowPrivateNetworkFetches";

// A channel to services. Connection properties are sent with each request: "USER" and "PASSWORD"
// as basic authentication, "TOKEN" (else "externalToken") as the query parameter "token" unless
// the URL has one, "REFERER" as the Referer header. They go only to URLs within the set's "URL"
// when it has one (net::UrlWithinScope), and secrets only over https or to a loopback host;
// a request that would send them elsewhere is refused with E_ACCESSDENIED.
QZ_INTERFACE(IMessageConnection, IUnknown, "{EB641B44-CC96-43D8-8591-0FBC8A709E75}")
  // 1, 2. The connection properties (the connection keeps a copy; null for none).
  virtual HRESULT putref_ConnectionProperties(IPropertySet* properties) = 0;
  virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
  // 3, 4. Whether connections may be made only to public addresses (loopback, private,
  // link-local and unspecified ones refused, checked on each address connected to, at every hop,
  // NET_E_ADDRESS_REFUSED), unless the setting kAllowPrivateNetworkFetches allows them. For
  // fetches of URLs that documents name; off for a new connection.
  virtual HRESULT put_PublicAddressesOnly(VARIANT_BOOL on) = 0;
  virtual HRESULT get_PublicAddressesOnly(VARIANT_BOOL* on) = 0;
};

// Sends requests through the connection.
QZ_INTERFACE(IMessageRequest, IUnknown, "{F3187322-24C0-4A07-96D1-6C74EDC0E9BF}")
  // 1. GET url with each parameter (text values; a parameter of the same name in the URL is
  // replaced) as a kovoMessageRequestKind answer. Transport failures are the HTTP client's.
  virtual HRESULT SendRequest(BSTR url, LONG kind, IPropertySet* parameters, IUnknown** response) = 0;
};

// The connection's limits and its response cache (the "cache-responses" interface). A cached
// reply answers the same request (URL with its parameters, kind, connection properties) while it
// is younger than the cache lifetime; only answers with a 2xx status (and, for JSON requests, a
// JSON object) are cached.
QZ_INTERFACE(IMessageConnectionSettings, IUnknown, "{A4AED16C-C41D-4132-AE29-8164C3B95AAD}")
  // 1, 2. The largest answer body taken, in bytes (1 .. 64 MiB; 64 MiB for a new connection).
  virtual HRESULT put_MaxResponseSize(LONG bytes) = 0;
  virtual HRESULT get_MaxResponseSize(LONG* bytes) = 0;
  // 3, 4. Redirects followed, to the same scheme, host and port only (0 .. 10; 5).
  virtual HRESULT put_MaxRedirects(LONG count) = 0;
  virtual HRESULT get_MaxRedirects(LONG* count) = 0;
  // 5, 6. Answers the connection's own cache holds at most (1 .. 4096; 64).
  virtual HRESULT put_MaxCachedResponses(LONG count) = 0;
  virtual HRESULT get_MaxCachedResponses(LONG* count) = 0;
  // 7, 8. Seconds a cached answer may answer again (1 .. 86400; 60).
  virtual HRESULT put_CacheLifetime(LONG seconds) = 0;
  virtual HRESULT get_CacheLifetime(LONG* seconds) = 0;
  // 9, 10. Whether answers are taken from and put into a cache (off for a new connection).
  virtual HRESULT put_CacheResponses(VARIANT_BOOL on) = 0;
  virtual HRESULT get_CacheResponses(VARIANT_BOOL* on) = 0;
  // 11, 12. Empties the connection's own cache; the answers it holds.
  virtual HRESULT ClearCache() = 0;
  virtual HRESULT get_CachedResponseCount(LONG* count) = 0;
  // 13, 14. Which cache: on, the connection's own in-memory cache, private to it and gone with
  // it; off (a new connection), the process-wide cache that every connection shares.
  virtual HRESULT put_UseInMemoryCache(VARIANT_BOOL on) = 0;
  virtual HRESULT get_UseInMemoryCache(VARIANT_BOOL* on) = 0;
};

// The time-outs of a REST message connection.
QZ_INTERFACE(IMessageConnectionREST, IUnknown, "{A8ABB554-0DEA-48C5-A1C8-76714F8A27F8}")
  // 1, 2. Seconds a whole request may take, each hop (1 .. 3600; 60 for a new connection).
  virtual HRESULT put_Timeout(LONG seconds) = 0;
  virtual HRESULT get_Timeout(LONG* seconds) = 0;
  // 3, 4. Seconds a connection may take to be made (1 .. 3600; 10).
  virtual HRESULT put_ConnectTimeout(LONG seconds) = 0;
  virtual HRESULT get_ConnectTimeout(LONG* seconds) = 0;
};

// One answer, as a kovoMessageRequestRaw request hands it out.
QZ_INTERFACE(IMessageResponse, IUnknown, "{3E0B7C51-9A2D-4F66-8E14-6D2B9C7A0F38}")
  virtual HRESULT get_StatusCode(LONG* status) = 0;
  // The first header of the name (any case); S_FALSE and an empty text when there is none.
  virtual HRESULT GetHeader(BSTR name, BSTR* value) = 0;
  // A new memory blob stream holding the body.
  virtual HRESULT get_Body(IMemoryBlobStream** body) = 0;
};

// Fetches one URL into memory through a message connection of its own, which allows public
// addresses only (see IMessageConnection 3) and takes at most kMaxPictureBytes.
QZ_INTERFACE(IServiceRequest, IUnknown, "{A6713ABA-F2F7-474C-9B07-74639753CC28}")
  // 1. The connection properties sent with the fetch (a copy is kept; null for none).
  virtual HRESULT putref_ConnectionProperties(IPropertySet* properties) = 0;
  // 2. GET url; a 2xx answer's body as a new memory blob stream (IUnknown), any other status the
  // failure HTTP_E_STATUS(status).
  virtual HRESULT FetchURL(BSTR url, IUnknown** data) = 0;
};

// The process-wide message logger: it shows the line of each request sent through a message
// connection (method, URL without its query, status, size, time) while its flag is on.
QZ_INTERFACE(IMessageLogger, IUnknown, "{57A048C7-DFB1-4BC7-B6DF-24EF539373EA}")
  // 1. Shows a line (trace level of the server log, source "MessageLogger") while the flag is on.
  virtual HRESULT LogMessage(BSTR text) = 0;
  // 2, 3. Whether lines are shown (off at start).
  virtual HRESULT put_ShowUI(VARIANT_BOOL show) = 0;
  virtual HRESULT get_ShowUI(VARIANT_BOOL* show) = 0;
};

// IMessageConnection, IMessageRequest, IMessageConnectionSettings, IMessageConnectionREST.
constexpr CLSID CLSID_MessageConnection = MakeGuid("{6C1F2E8A-47B3-4D09-9A5E-0B8D3F6C2714}");
// IServiceRequest.
constexpr CLSID CLSID_ServiceRequest = MakeGuid("{97439730-B15C-4E9A-A514-DE7DC3CF9251}");
// IMessageLogger; one object per process.
constexpr CLSID CLSID_MessageLogger = MakeGuid("{A2E96EFD-D501-433B-941F-83447916B8F6}");
// ProgIDs "kovoSystem.MessageConnection", "kovoSystem.ServiceRequest", "kovoSystem.MessageLogger".
