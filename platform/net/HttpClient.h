#pragma once
// HTTP(S) requests on libcurl, for the cloud stores and the remote services.
//
// Only http and https are spoken (plain http only when the options allow it); TLS peers are
// always verified, against the system's CAs or an extra CA file; redirects are followed only to
// the same scheme, host and port, a bounded number of times; every transfer has a connect
// timeout and gives up when it stalls; bodies held in memory and downloads have size caps.
// Downloads go to a temporary file beside the target, synced and renamed in on success, so the
// target never holds part of a body. Nothing here logs: error texts name the method, the host and
// the path, never the query or a header, which may carry credentials.
//
// A client may be used by many threads at once; it keeps finished connections for reuse.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

namespace net {

struct HttpOptions {
  std::string caFile;           // PEM bundle trusted besides the system's (empty: none)
  bool allowPlainHttp = false;  // http:// URLs (emulators on loopback)
  long connectTimeoutMs = 10000;
  long lowSpeedBytesPerSecond = 1;  // a transfer slower than this ...
  long lowSpeedSeconds = 30;        // ... for this long is abandoned
  long totalTimeoutSeconds = 0;     // 0: none beyond the stall rule
  int maxRedirects = 5;
  uint64_t maxBodyBytes = 64ull << 20;       // a response body kept in memory
  uint64_t maxDownloadBytes = 64ull << 30;   // a response body written to a file
};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // scheme://host[:port]/path[?query]
  std::vector<HttpHeader> headers;  // a CR, LF or NUL in one (or ":" in a name): E_INVALIDARG
  std::string body;        // sent when uploadFile is empty
  std::string uploadFile;  // UTF-8 path of a file sent as the body
  // A download is synced (file, then its folder after the rename) unless the caller syncs many
  // downloads at once itself.
  bool syncDownload = true;
  // Refuses to connect to a loopback, private, link-local or unspecified address: the address
  // checked is the one each connection of each hop is about to be made to, after name
  // resolution, so no name or redirect leads around it (NET_E_ADDRESS_REFUSED). For fetches of
  // URLs that come from documents; such a request never reuses a pooled connection.
  bool publicAddressesOnly = false;
  // When set, the transfer stops (E_ABORT) soon after the flag turns true, from any thread.
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
  long status = 0;
  std::vector<HttpHeader> headers;  // names in lower case
  std::string body;                 // empty for a download that succeeded
  // The first header of that name (any case); empty when absent.
  std::string Header(std::string_view name) const;
};

// The parts of an absolute URL.
struct Url {
  std::string scheme;  // lower case
  std::string host;    // without brackets for IPv6
  int port = 0;        // the default of the scheme when the URL gives none
  std::string path;    // "/" at least, still encoded
  std::string query;   // without "?", still encoded
};
PLATFORM_API bool ParseUrl(std::string_view text, Url* out);
// Whether `url` lies within the place `scope` names, for handing credentials to it: the hosts are
// equal (any case), the ports too (a missing port is the scheme's default), and so are the
// schemes when the scope names one (else http or https); the scope's path is a prefix of the
// URL's that ends at a "/" or at the URL path's end (any case); a scope with a "?" needs the same
// path and a query that begins with the scope's. A URL with user information, or with a "." or
// ".." path segment (which the request would leave by), never matches.
PLATFORM_API bool UrlWithinScope(std::string_view scope, std::string_view url);
// scheme://host:port/path, without the query: what an error message may show.
PLATFORM_API std::string RedactedUrl(std::string_view url);
// Whether a numeric IPv4 or IPv6 address (IPv4 inside IPv6 included) is loopback, private
// (10/8, 172.16/12, 192.168/16, fc00::/7), link-local (169.254/16, fe80::/10) or unspecified
// (0/8, ::); false for any other address and for text that is no address.
PLATFORM_API bool IsLocalOrPrivateAddress(std::string_view numericAddress);
// Percent-encodes every byte outside A-Z a-z 0-9 - _ . ~ (and "/" when keepSlash).
PLATFORM_API std::string UriEncode(std::string_view text, bool keepSlash);
PLATFORM_API std::string UriDecode(std::string_view text);

class PLATFORM_API HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpOptions& Options() const { return options_; }

  // Sends the request and keeps the response body in memory. A transport failure (no answer,
  // refused URL, TLS failure, timeout, body over its cap) is a failed HRESULT with a reason in
  // *error; any HTTP status is S_OK with the status in the response.
  HRESULT Send(const HttpRequest& request, HttpResponse* response, std::string* error);
  // The same, but a 2xx body goes to `path` (UTF-8) through a temporary file beside it; any other
  // status keeps its (capped) body in memory and leaves `path` untouched.
  HRESULT Download(const HttpRequest& request, const std::string& path, HttpResponse* response,
                   std::string* error);

 private:
  struct Pool;
  HRESULT Perform(const HttpRequest& request, const std::string* downloadPath, HttpResponse* response,
                  std::string* error);

  HttpOptions options_;
  std::unique_ptr<Pool> pool_;
};

// HRESULTs of transport failures.
constexpr HRESULT NET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80072EFDu);   // 12029
constexpr HRESULT NET_E_TIMEOUT = static_cast<HRESULT>(0x80072EE2u);          // 12002
constexpr HRESULT NET_E_SECURE_FAILURE = static_cast<HRESULT>(0x80072F8Fu);   // 12175
constexpr HRESULT NET_E_REDIRECT = static_cast<HRESULT>(0x80072F7Cu);         // 12156
constexpr HRESULT NET_E_UNSUPPORTED_URL = static_cast<HRESULT>(0x80072EE6u);  // 12006
constexpr HRESULT NET_E_TOO_LARGE = static_cast<HRESULT>(0x80070DF0u);        // 223: file too large
constexpr HRESULT NET_E_CONNECTION_LOST = static_cast<HRESULT>(0x80072EFEu);  // 12030
constexpr HRESULT NET_E_ADDRESS_REFUSED = static_cast<HRESULT>(0x80070041u);  // 65: network access denied

}  // namespace net
