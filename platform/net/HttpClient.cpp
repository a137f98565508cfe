/*
 * Sends HTTP requests through libcurl and returns the answer in memory or as a file. Send and
 * Download both lead to Perform, which checks the URL and headers, then runs one transfer per loop
 * round and follows redirects itself, within the first URL's scheme, host and port. Callbacks feed
 * curl the request body and take in headers and response body, leaving flags that Perform turns
 * into a precise error once curl fails. Handles come from a locked pool, and small guard objects
 * give back whatever a round acquired. The URL helpers parse, compare, encode and shorten
 * addresses.
 */
#include "platform/net/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/basekit/File.h"
#include "platform/basekit/Utf.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

namespace net {
namespace {

// Shared by all clients, since curl's global setup belongs to the process and not to one client.
std::once_flag g_curlInit;

// Folds ASCII letters only and ignores the locale, so other bytes must match exactly.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive with their line end, so CR and LF are cut here along with blanks.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

// A body source for uploads: a file opened per attempt, or the request's memory.
struct Source {
  int fd = -1;
  const std::string* memory = nullptr;
  // How much of the memory body has been handed over. A file needs no such count, as its
  // descriptor keeps the position.
  size_t offset = 0;
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* src = static_cast<Source*>(user);
  size_t want = size * count;
  if (src->fd >= 0) {
    for (;;) {
      ssize_t n = ::read(src->fd, buffer, want);
      // A short read is fine because curl asks again. Zero tells it that the body has ended.
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return CURL_READFUNC_ABORT;
    }
  }
  if (!src->memory) return 0;
  size_t left = src->memory->size() - src->offset;
  size_t n = left < want ? left : want;
  std::memcpy(buffer, src->memory->data() + src->offset, n);
  src->offset += n;
  return n;
}

// Where a response body goes: memory (capped), or a file once the status says success.
struct Sink {
  CURL* curl = nullptr;
  HttpResponse* response = nullptr;
  uint64_t memoryCap = 0;
  uint64_t fileCap = 0;
  int fd = -1;  // the download's temporary file, or -1
  uint64_t written = 0;
  // The callbacks can only tell curl to stop, not why. These flags keep the reason for Perform.
  bool overCap = false;
  bool writeFailed = false;
  int writeErrno = 0;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  // The status decides where the body goes, so an error page sent in answer to a download lands in
  // memory, under the memory limit, and not in the file.
  bool toFile = sink->fd >= 0 && status >= 200 && status < 300;
  uint64_t cap = toFile ? sink->fileCap : sink->memoryCap;
  // Tested before anything is stored, so the limit is never exceeded. Returning less than n makes
  // curl end the transfer.
  if (sink->written + n > cap) {
    sink->overCap = true;
    return 0;
  }
  if (toFile) {
    size_t done = 0;
    // Curl must be told that all n bytes were taken, so partial writes are continued here.
    while (done < n) {
      ssize_t w = ::write(sink->fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        sink->writeFailed = true;
        sink->writeErrno = errno;
        return 0;
      }
      done += static_cast<size_t>(w);
    }
  } else {
    sink->response->body.append(data, n);
  }
  sink->written += n;
  return n;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  std::string_view line(data, size * count);
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    response->headers.clear();  // a new response (after 100 Continue or a proxy's answer)
    return size * count;
  }
  // The blank line that ends the headers has no colon and is passed over. "Content-Type:
  // text/html" is kept as "content-type" and "text/html".
  size_t colon = line.find(':');
  if (colon != std::string_view::npos)
    response->headers.push_back({Lower(std::string(line.substr(0, colon))), Trim(line.substr(colon + 1))});
  return size * count;
}

// Groups curl's many codes into the few that callers tell apart. Whatever has no case counts as a
// lost connection, so Perform looks at the sink and guard flags before it returns this result.
HRESULT MapCurlCode(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return NET_E_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return NET_E_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_USE_SSL_FAILED:
      return NET_E_SECURE_FAILURE;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return NET_E_UNSUPPORTED_URL;
    case CURLE_OUT_OF_MEMORY:
      return E_OUTOFMEMORY;
    default:
      return NET_E_CONNECTION_LOST;
  }
}

// Removes every copy of `secret` from a message (curl's texts may quote the URL).
std::string Scrub(std::string text, const std::string& secret) {
  // An empty string is found at the start of any text, so without this the loop would never end.
  if (secret.empty()) return text;
  for (size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "…");
  return text;
}

bool LocalOrPrivateV4(const uint8_t* a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
         (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
}

bool LocalOrPrivateV6(const uint8_t* a) {
  static const uint8_t kZero[16] = {0};
  // Fifteen zero bytes followed by 0 or 1.
  if (std::memcmp(a, kZero, 15) == 0 && (a[15] == 0 || a[15] == 1)) return true;  // :: and ::1
  if ((a[0] & 0xFE) == 0xFC) return true;                                        // unique local
  // The mask keeps the top two bits of the second byte, so fe80 to febf match.
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;                        // link-local
  // IPv4 mapped (::ffff:a.b.c.d) and compatible (::a.b.c.d) addresses reach the IPv4 address.
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(a, kMapped, 12) == 0 || std::memcmp(a, kZero, 12) == 0) return LocalOrPrivateV4(a + 12);
  return false;
}

// Refuses, for a guarded request, each connection whose address is not public.
struct AddressGuard {
  bool refused = false;
};

// Curl calls this with the address it is about to connect to, after the name was resolved. A
// public-looking name that resolves to a private address is therefore caught, which a test of the
// host name alone would miss.
curl_socket_t OpenCheckedSocket(void* user, curlsocktype purpose, struct curl_sockaddr* address) {
  auto* guard = static_cast<AddressGuard*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const sockaddr* sa = &address->addr;
    bool local = true;  // an address of another family is no address this rule knows to be public
    if (sa->sa_family == AF_INET)
      local = LocalOrPrivateV4(reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr));
    else if (sa->sa_family == AF_INET6)
      local = LocalOrPrivateV6(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr.s6_addr);
    if (local) {
      // Curl sees no more than a failed socket, so the flag is what lets Perform name the cause.
      // It may have another address to try, and the flag is ignored if that one succeeds.
      guard->refused = true;
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called by curl during a transfer (at least once a second while it waits).
int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  // A nonzero return makes curl abort the transfer. Relaxed order is enough because no other data
  // is read on the strength of this flag.
  return cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

HRESULT ErrnoResult(int e) {
  DWORD code = Win32ErrorFromErrno(e);
  return code == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : HRESULT_FROM_WIN32(code);
}

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  // The first match wins when a header occurs more than once. A missing header and an empty one
  // both give an empty string.
  for (const HttpHeader& h : headers)
    if (IEquals(h.name, name)) return h.value;
  return std::string();
}

bool ParseUrl(std::string_view text, Url* out) {
  size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return false;
  Url url;
  url.scheme = Lower(std::string(text.substr(0, schemeEnd)));
  std::string_view rest = text.substr(schemeEnd + 3);
  // The host part ends at the first of these, so a query or fragment may follow it without a
  // slash.
  size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // User names and passwords in URLs are not accepted, so any '@' before the path is refused.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view portText;
  // An IPv6 address is full of colons, so its brackets mark where the port may begin. The host is
  // stored without them, and code that builds a URL again has to put them back.
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    url.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      portText = after.substr(1);
    }
  } else {
    size_t colon = authority.rfind(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty()) return false;
  // Another scheme has no default port here and gets 0. A host with a colon but no digits after it
  // keeps the default.
  url.port = url.scheme == "https" ? 443 : url.scheme == "http" ? 80 : 0;
  if (!portText.empty()) {
    int port = 0;
    for (char c : portText) {
      // Testing the value so far before the next digit keeps it at 655359 or less, so a long row
      // of digits cannot overflow the int.
      if (c < '0' || c > '9' || port > 65535) return false;
      port = port * 10 + (c - '0');
    }
    if (port <= 0 || port > 65535) return false;
    url.port = port;
  }
  // The fragment goes first, since a '?' inside it does not start a query.
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t q = rest.find('?');
  url.path = std::string(rest.substr(0, q));
  if (url.path.empty()) url.path = "/";
  if (q != std::string_view::npos) url.query = std::string(rest.substr(q + 1));
  url.host = Lower(url.host);
  *out = std::move(url);
  return true;
}

namespace {
bool HasDotSegment(std::string_view path) {
  // With <= the empty piece after a final slash is visited too, after which start passes the size
  // and the loop ends.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Decoded before the comparison, so "%2e%2e" counts as "..".
    std::string segment = Lower(UriDecode(path.substr(start, end - start)));
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}
}  // namespace

// Tells whether a URL lies inside a scope: same scheme, host and port, then a path at or below the
// scope's path. Only http and https targets qualify, and anything that cannot be parsed is
// outside.
bool UrlWithinScope(std::string_view scope, std::string_view url) {
  Url target;
  if (!ParseUrl(url, &target) || (target.scheme != "http" && target.scheme != "https")) return false;
  // A server may resolve "/docs/../x" to "/x", outside the scope, although the text begins with
  // the scope's path.
  if (HasDotSegment(target.path)) return false;
  // A scope without a scheme is read as one of the URL's scheme, so its port defaults alike.
  const bool schemeGiven = scope.find("://") != std::string_view::npos;
  Url place;
  if (!ParseUrl(schemeGiven ? std::string(scope) : target.scheme + "://" + std::string(scope), &place)) return false;
  if (schemeGiven && place.scheme != target.scheme) return false;
  if (place.host != target.host || place.port != target.port) return false;
  const size_t q = scope.find('?');
  if (q != std::string_view::npos) {
    // A scope with a query asks for the same path, letter case aside, and a query that begins with
    // its own, case included.
    return IEquals(place.path, target.path) && target.query.size() >= place.query.size() &&
           target.query.compare(0, place.query.size(), place.query) == 0;
  }
  if (target.path.size() < place.path.size() || !IEquals(target.path.substr(0, place.path.size()), place.path))
    return false;
  // The match must end at a segment border: "/docs" covers "/docs" and "/docs/a" but not
  // "/docsets", where an 's' follows.
  return place.path.back() == '/' || target.path.size() == place.path.size() || target.path[place.path.size()] == '/';
}

// Takes numeric addresses only. A host name parses as neither family and gives false, so false is
// no proof that a name leads to a public address.
bool IsLocalOrPrivateAddress(std::string_view numericAddress) {
  std::string text(numericAddress);
  uint8_t bytes[16];
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) return LocalOrPrivateV4(bytes);
  if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) return LocalOrPrivateV6(bytes);
  return false;
}

// For error messages: the query is left out because it may carry secrets, and the port is written
// even when it is the default.
std::string RedactedUrl(std::string_view text) {
  Url url;
  if (!ParseUrl(text, &url)) return "(malformed URL)";
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  return url.scheme + "://" + host + ":" + std::to_string(url.port) + url.path;
}

std::string UriEncode(std::string_view text, bool keepSlash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are taken as unsigned so that values above 127 give a valid index into the hex digits.
  // "a b/c" becomes "a%20b%2Fc", or "a%20b/c" when slashes are kept.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~' || (keepSlash && c == '/');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string UriDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two hex digits after it stays as it is: "%41%4" gives "A%4". A plus
    // sign is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Idle easy handles; each keeps its finished connections open for the next request.
struct HttpClient::Pool {
  // Guards the idle list. A handle that was taken out belongs to one request alone and needs no
  // lock.
  std::mutex mutex;
  std::vector<CURL*> idle;
  static constexpr size_t kMaxIdle = 64;

  ~Pool() {
    for (CURL* c : idle) curl_easy_cleanup(c);
  }
  CURL* Take() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!idle.empty()) {
        // The handle returned last is reused first, which makes it likelier that its connections
        // are still open.
        CURL* c = idle.back();
        idle.pop_back();
        return c;
      }
    }
    return curl_easy_init();
  }
  void Give(CURL* c) {
    // Clears all options, among them pointers to locals of Perform, but keeps the open
    // connections, which are the reason for pooling.
    curl_easy_reset(c);
    std::lock_guard<std::mutex> lock(mutex);
    if (idle.size() < kMaxIdle) {
      idle.push_back(c);
      return;
    }
    curl_easy_cleanup(c);
  }
};

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Defined here, where Pool is a complete type, as the unique_ptr needs in order to delete it.
HttpClient::~HttpClient() = default;

HRESULT HttpClient::Send(const HttpRequest& request, HttpResponse* response, std::string* error) {
  return Perform(request, nullptr, response, error);
}

HRESULT HttpClient::Download(const HttpRequest& request, const std::string& path, HttpResponse* response,
                             std::string* error) {
  return Perform(request, &path, response, error);
}

HRESULT HttpClient::Perform(const HttpRequest& original, const std::string* downloadPath, HttpResponse* response,
                            std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  error->clear();
  if (!response) return E_POINTER;
  *response = HttpResponse();

  // A copy, because a redirect rewrites the URL and sometimes the method and body.
  HttpRequest request = original;
  Url url;
  if (!ParseUrl(request.url, &url) || (url.scheme != "https" && url.scheme != "http")) {
    *error = "only http and https URLs are spoken";
    return NET_E_UNSUPPORTED_URL;
  }
  if (url.scheme == "http" && !options_.allowPlainHttp) {
    *error = "plain http refused for " + RedactedUrl(request.url) + " (the connection does not allow it)";
    return NET_E_UNSUPPORTED_URL;
  }
  // Stays the first URL throughout, so each redirect is compared with where the request began and
  // not with the previous hop.
  const Url origin = url;
  const std::string what = request.method + " " + RedactedUrl(request.url);
  // curl sends header lines as given: a line break inside one would add headers of its own.
  constexpr std::string_view kLineBreaks("\r\n\0", 3);
  for (const HttpHeader& h : request.headers) {
    // NUL is refused as well, since curl takes C strings and would cut the header there. A colon
    // in the name would shift the border between name and value.
    if (h.name.empty() || h.name.find_first_of(kLineBreaks) != std::string::npos ||
        h.name.find(':') != std::string::npos || h.value.find_first_of(kLineBreaks) != std::string::npos) {
      *error = what + ": a request header holds a line break, a NUL or a bad name";
      return E_INVALIDARG;
    }
  }

  // One round is one full transfer with its own handle, header list, body source and sink. Only a
  // followed redirect leads to another round.
  for (int redirects = 0;; ++redirects) {
    CURL* curl = pool_->Take();
    if (!curl) return E_OUTOFMEMORY;
    // Declared before the other guards and so destroyed after them: the handle goes back to the
    // pool once headers, files and temporary names are dealt with.
    struct Give {
      Pool* pool;
      CURL* curl;
      ~Give() { pool->Give(curl); }
    } give{pool_.get(), curl};

    *response = HttpResponse();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options_.allowPlainHttp ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, options_.allowPlainHttp ? "http,https" : "https");
    // Curl must not follow redirects itself, or the same-origin rule further down would be
    // skipped.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would disturb a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Switches off every proxy, also those set in the environment. The address seen by
    // OpenCheckedSocket is thus the server's own.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes the certificate's name match the host. The line before asks only that its
    // issuer be trusted.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caFile.c_str());
      curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    // Ends a transfer that stays below this rate for the given number of seconds, so a stalled one
    // stops while a long but steady one goes on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.lowSpeedSeconds);
    if (options_.totalTimeoutSeconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, options_.totalTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    AddressGuard guard;
    if (request.publicAddressesOnly) {
      curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenCheckedSocket);
      curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &guard);
      // A reused connection opens no socket and would pass by the address check, so a guarded
      // request has to connect anew.
      curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    }
    if (request.cancel) {
      // Checked before each round too, so a request cancelled during a redirect does not start
      // again.
      if (request.cancel->load()) {
        *error = what + ": cancelled";
        return E_ABORT;
      }
      // Curl calls the progress function only when this is switched off, and without it nothing
      // would look at the cancel flag.
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CheckCancel);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancel));
    }

    struct curl_slist* headers = nullptr;
    struct FreeHeaders {
      // Points to the variable and not to the list, since the list's head is set only when the
      // first header is appended.
      curl_slist** list;
      ~FreeHeaders() { curl_slist_free_all(*list); }
    } freeHeaders{&headers};
    for (const HttpHeader& h : request.headers) {
      // Curl reads "Name:" with nothing after it as an order to drop that header. "Name;" is its
      // form for sending one with an empty value.
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      headers = curl_slist_append(headers, line.c_str());
    }
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    Source source;
    struct CloseSource {
      Source* s;
      ~CloseSource() {
        if (s->fd >= 0) ::close(s->fd);
      }
    } closeSource{&source};
    // PUT and POST count as sending a body even when it is empty, so the server still gets a
    // length of 0.
    bool sendsBody = !request.uploadFile.empty() || !request.body.empty() || request.method == "PUT" ||
                     request.method == "POST";
    if (request.method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
      curl_off_t length = 0;
      if (!request.uploadFile.empty()) {
        // Opened anew in each round, so after a redirect the upload starts again from the first
        // byte.
        source.fd = ::open(request.uploadFile.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (source.fd < 0 || ::fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
          int e = errno;
          *error = "cannot read the file to send";
          return source.fd < 0 ? (e == ENOENT ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : ErrnoResult(e))
                               : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        length = st.st_size;
      } else {
        source.memory = &request.body;
        length = static_cast<curl_off_t>(request.body.size());
      }
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody);
      curl_easy_setopt(curl, CURLOPT_READDATA, &source);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, length);
      // Upload mode makes curl say PUT, so any other method that sends a body has to be named.
      if (request.method != "PUT") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    Sink sink;
    sink.curl = curl;
    sink.response = response;
    sink.memoryCap = options_.maxBodyBytes;
    sink.fileCap = options_.maxDownloadBytes;
    // A synced download goes through the platform's whole-file replacement; an unsynced one is
    // written straight to the caller's staging name, which the caller syncs and names itself.
    std::unique_ptr<FileReplacement> replacement;
    std::string temp;
    if (downloadPath) {
      if (request.syncDownload) {
        replacement = std::make_unique<FileReplacement>(Utf8ToUtf16(*downloadPath).c_str());
        temp = Utf16ToUtf8(replacement->TempPath().view());
      } else {
        temp = *downloadPath;
      }
      // With a replacement the temporary name must be new, so an existing file is an error. The
      // caller's own staging name may exist and is emptied.
      sink.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replacement ? O_EXCL : O_TRUNC), 0666);
      if (sink.fd < 0) {
        int e = errno;
        *error = "cannot create the download's temporary file beside its target";
        return ErrnoResult(e);
      }
    }
    struct DropTemp {
      Sink* sink;
      std::string* temp;
      bool keep = false;
      ~DropTemp() {
        if (sink->fd >= 0) ::close(sink->fd);
        // Runs on every way out of the round. Unless keep was set, failures, redirects and answers
        // outside 200 to 299 leave no temporary file behind.
        if (!temp->empty() && !keep) ::unlink(temp->c_str());
      }
    } dropTemp{&sink, &temp};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, response);

    CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response->status);
    if (code != CURLE_OK) {
      HRESULT hr = MapCurlCode(code);
      if (code == CURLE_ABORTED_BY_CALLBACK) {
        *error = what + ": cancelled";
        return E_ABORT;
      }
      // When a callback stopped the transfer, curl knows only that writing or connecting failed.
      // The flags are asked first because they hold the real cause.
      if (sink.overCap) {
        *error = what + ": the response is larger than allowed";
        return NET_E_TOO_LARGE;
      }
      if (guard.refused) {
        *error = what + ": refused, its address is loopback, private or link-local";
        return NET_E_ADDRESS_REFUSED;
      }
      if (sink.writeFailed) {
        *error = what + ": writing the download failed: " + std::strerror(sink.writeErrno);
        return ErrnoResult(sink.writeErrno);
      }
      // The buffer usually has more detail than the general text for the code. Both may pass
      // through Scrub, which takes the query back out.
      std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(code);
      *error = Scrub(what + ": " + reason, url.query);
      return hr;
    }

    long status = response->status;
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      std::string location = response->Header("location");
      // A redirect status without a target cannot be followed and is handed to the caller as an
      // ordinary answer.
      if (location.empty()) return S_OK;
      // The count starts at 0, so a limit of 0 refuses the first redirect.
      if (redirects >= options_.maxRedirects) {
        *error = what + ": too many redirects";
        return NET_E_REDIRECT;
      }
      Url next;
      // A location that starts with a slash keeps the first URL's scheme, host and port and brings
      // its own path and query.
      if (location.front() == '/') {
        next = origin;
        size_t q = location.find('?');
        next.path = location.substr(0, q);
        next.query = q == std::string::npos ? std::string() : location.substr(q + 1);
      } else if (!ParseUrl(location, &next)) {
        *error = what + ": unreadable redirect";
        return NET_E_REDIRECT;
      }
      // Headers are sent again unchanged on every hop, credentials included, so they must not
      // reach another host, port or scheme.
      if (next.scheme != origin.scheme || next.host != origin.host || next.port != origin.port) {
        *error = what + ": redirect to another host refused";
        return NET_E_REDIRECT;
      }
      std::string host = next.host.find(':') != std::string::npos ? "[" + next.host + "]" : next.host;
      request.url = next.scheme + "://" + host + ":" + std::to_string(next.port) + next.path +
                    (next.query.empty() ? "" : "?" + next.query);
      url = next;
      // 303 asks for the result to be fetched with GET, so the body is dropped. The other redirect
      // codes repeat the same method and body.
      if (status == 303 && request.method != "HEAD") {
        request.method = "GET";
        request.body.clear();
        request.uploadFile.clear();
      }
      continue;
    }

    if (downloadPath && status >= 200 && status < 300) {
      // Closed before the file is put in place, because close can be the first to report a failed
      // write. The descriptor is then set to -1 so that DropTemp does not close it again.
      int closed = ::close(sink.fd);
      sink.fd = -1;
      if (closed != 0) {
        *error = what + ": writing the download failed";
        return ErrnoResult(errno);
      }
      if (replacement) {
        HRESULT hr = replacement->Commit();
        if (FAILED(hr)) {
          *error = what + ": putting the download in place failed";
          return hr;
        }
      }
      // Set last, so any earlier failure still removes the file.
      dropTemp.keep = true;
    }
    // Success means that an answer arrived, whatever it says: a 404 also ends here, and the caller
    // has to look at the status.
    return S_OK;
  }
}

}  // namespace net
