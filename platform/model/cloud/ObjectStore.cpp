/*
 * Maps store paths to object keys, sends them as signed HTTP requests and turns the answers into
 * HRESULTs. Each single-object operation builds a StoreRequest from UrlPath(Key(path)) and passes
 * it to Execute, which calls the derived protocol's Sign, sends the request and judges the status.
 * List works in the other direction: it pulls pages through the virtual ListPage and cuts the
 * folder's prefix off the returned keys. The host and port can be replaced between requests, so a
 * mutex guards them and Execute takes one copy per request.
 */
#include "platform/model/cloud/ObjectStore.h"

#include <sys/stat.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <string_view>

#include "platform/basekit/Digest.h"

namespace cloud {
namespace {

// Whether a listed key (or folder prefix) lies below `prefix` under a name a store path reaches.
// The path resolver takes "." and ".." segments away, and the HTTP path of such a key names
// another key, so joined to a folder it would lead beside it (or out of a local destination).
bool Reachable(const std::string& key, const std::string& prefix) {
  if (key.compare(0, prefix.size(), prefix) != 0) return false;
  // Whole segments are compared, so with prefix "a/" the key "a/../b" is refused while "a/..b"
  // passes. The bound is inclusive because a key ending in "/" has an empty last segment; the next
  // step then lands at size + 1 and ends the loop.
  for (size_t start = prefix.size(); start <= key.size();) {
    size_t end = key.find('/', start);
    if (end == std::string::npos) end = key.size();
    const std::string_view segment(key.data() + start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// The outputs are written only after every check has passed, so a failed parse leaves the caller's
// values as they were.
bool ParseEndPoint(const std::string& text, std::string* host, int* port) {
  std::string h, p;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    // The bracketed form needs a colon right after "]": "[::1]:9000" gives host "::1" and port
    // text "9000".
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else {
    size_t colon = text.find(':');
    // A second colon without brackets is refused, since in "::1:9000" nothing tells where the host
    // ends.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return false;
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  // At most five digits keeps the number below 100000, so the sum in the loop below cannot
  // overflow an int.
  if (h.empty() || p.empty() || p.size() > 5) return false;
  // These characters would end or split the host part of the URL that Execute assembles.
  for (char c : h)
    if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ' || static_cast<unsigned char>(c) < 0x21) return false;
  int n = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) return false;
  *host = h;
  *port = n;
  return true;
}

ObjectStore::ObjectStore(const Connection& c) : connection_(c), http_(c.http), host_(c.host), port_(c.port) {
  if (port_ <= 0) port_ = c.https ? 443 : 80;
}

std::string ObjectStore::EndPoint() const {
  std::lock_guard<std::mutex> lock(endpointMutex_);
  // A host with a colon gets its brackets back, so the text is valid in a URL and ParseEndPoint
  // can read it again.
  return (host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

HRESULT ObjectStore::SetEndPoint(const std::string& endPoint) {
  std::string host;
  int port = 0;
  if (!ParseEndPoint(endPoint, &host, &port)) return Fail(E_INVALIDARG, "an end point is \"host:port\"");
  // Both fields change under one lock, so a concurrent EndPoint never pairs the new host with the
  // old port.
  std::lock_guard<std::mutex> lock(endpointMutex_);
  host_ = host;
  port_ = port;
  return S_OK;
}

std::string ObjectStore::Key(const std::string& path) const {
  // The first character is dropped unseen, so a path must start with "/"; an empty one makes
  // substr throw. With root prefix "data", "/a/b" becomes "data/a/b" and "/" becomes "data".
  std::string inside = path == "/" ? std::string() : path.substr(1);
  if (connection_.rootPrefix.empty()) return inside;
  return inside.empty() ? connection_.rootPrefix : connection_.rootPrefix + "/" + inside;
}

// Returns an empty string for an empty body, for one that is not XML and for one without
// Error/Code; pugixml's null nodes make further checks needless.
std::string ObjectStore::XmlErrorCode(const std::string& body) {
  pugi::xml_document doc;
  if (body.empty() || !doc.load_buffer(body.data(), body.size())) return std::string();
  return doc.child("Error").child_value("Code");
}

HRESULT ObjectStore::Execute(StoreRequest& r, net::HttpResponse* response, const std::string* downloadTo,
                             std::vector<long> accept, bool durable) {
  // One copy serves both the signature and the URL. Reading the endpoint twice could sign one host
  // and call another if SetEndPoint ran in between.
  std::string hostHeader = EndPoint();
  // Signing comes before the query and headers are copied out of r, because Sign may add to them.
  HRESULT hr = Sign(r, hostHeader);
  if (FAILED(hr)) return hr;
  std::string query;
  for (const auto& [n, v] : r.query) {
    query += query.empty() ? "" : "&";
    query += net::UriEncode(n, false) + "=" + net::UriEncode(v, false);
  }
  // Appended as it stands, so it must already be encoded, and it is not in the r.query that Sign
  // sees.
  std::string extra = ExtraQuery();
  if (!extra.empty()) query += (query.empty() ? "" : "&") + extra;
  net::HttpRequest request;
  request.method = r.method;
  request.url = std::string(connection_.https ? "https" : "http") + "://" + hostHeader + r.path +
                (query.empty() ? "" : "?" + query);
  for (const auto& [n, v] : r.headers) request.headers.push_back({n, v});
  request.uploadFile = r.uploadFile;
  request.syncDownload = durable;
  std::string error;
  hr = downloadTo ? http_.Download(request, *downloadTo, response, &error) : http_.Send(request, response, &error);
  if (FAILED(hr)) return Fail(hr, error);
  long status = response->status;
  if (status >= 200 && status < 300) return S_OK;
  // An accepted status also gives S_OK, so a caller that passes any must look at response->status
  // to tell the cases apart.
  for (long a : accept)
    if (status == a) return S_OK;
  // The header is tried first because the answer to a HEAD request has no body to parse.
  std::string code = response->Header("x-ms-error-code");
  if (code.empty()) code = XmlErrorCode(response->body);
  std::string reason = r.method + " " + net::RedactedUrl(request.url) + ": HTTP " + std::to_string(status) +
                       (code.empty() ? std::string() : " (" + code + ")");
  if (status == 401 || status == 403) return Fail(E_ACCESSDENIED, reason);
  if (status == 404) return Fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), reason);
  return Fail(E_FAIL, reason);
}

HRESULT ObjectStore::FileSize(const std::string& path, bool* exists, uint64_t* size) {
  *exists = false;
  StoreRequest r{"HEAD", UrlPath(Key(path)), {}, {}, {}, 0};
  net::HttpResponse response;
  HRESULT hr = Execute(r, &response, nullptr, {404});
  if (FAILED(hr)) return hr;
  // A missing object is a successful answer with exists false; size is then left untouched.
  if (response.status == 404) return S_OK;
  *exists = true;
  std::string length = response.Header("content-length");
  *size = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
  return S_OK;
}

// A limit of 0 means no limit. Names come back relative to the folder, and a failure on a later
// page leaves the entries gathered so far in out.
HRESULT ObjectStore::List(const std::string& folder, bool recursive, size_t limit, std::vector<Entry>* out) {
  out->clear();
  std::string prefix = Key(folder);
  // The slash keeps folder "data" from also matching "database/x". The container's root keeps an
  // empty prefix.
  if (!prefix.empty()) prefix += "/";
  std::string marker;
  for (;;) {
    Page page;
    // The loop returns once the limit is reached, so this difference stays above 0. A limit of
    // 7000 asks for 5000 and, if all were kept, then for 2000.
    size_t want = limit ? limit - out->size() : 5000;
    HRESULT hr = ListPage(prefix, !recursive, marker, want < 5000 ? want : 5000, &page);
    if (FAILED(hr)) return hr;
    for (Entry& e : page.files) {
      if (e.name.size() <= prefix.size() || e.name.back() == '/') continue;  // folder marker objects
      if (!Reachable(e.name, prefix)) continue;
      e.name.erase(0, prefix.size());
      out->push_back(std::move(e));
      if (limit && out->size() >= limit) return S_OK;
    }
    for (std::string& p : page.prefixes) {
      // The trailing "/" is left off for the check and the name: under prefix "a/", "a/b/" yields
      // "b". A prefix with nothing between the two slashes is skipped.
      if (p.size() <= prefix.size() + 1 || !Reachable(p.substr(0, p.size() - 1), prefix)) continue;
      std::string name = p.substr(prefix.size(), p.size() - prefix.size() - 1);
      out->push_back({name, true, 0});
      if (limit && out->size() >= limit) return S_OK;
    }
    if (page.next.empty()) return S_OK;
    if (page.next == marker)  // a service that hands back the same page would be listed forever
      return Fail(E_FAIL, "the listing of " + folder + " does not advance: the service repeated its continuation");
    marker = page.next;
  }
}

HRESULT ObjectStore::Put(const std::string& path, const std::string& localFile) {
  struct stat st {};
  // A directory or other non-regular file is refused here as well, before any request is built.
  if (::stat(localFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "upload to " + path + ": the local file is missing");
  if (static_cast<uint64_t>(st.st_size) > MaxPutBytes())
    return Fail(net::NET_E_TOO_LARGE, "upload to " + path + ": the file is larger than one request may write");
  StoreRequest r{"PUT", UrlPath(Key(path)), {}, {}, localFile, static_cast<uint64_t>(st.st_size)};
  // Must run before Execute, so that Sign sees these headers too.
  PutHeaders(r);
  net::HttpResponse response;
  return Execute(r, &response);
}

HRESULT ObjectStore::Get(const std::string& path, const std::string& localFile, bool durable) {
  StoreRequest r{"GET", UrlPath(Key(path)), {}, {}, {}, 0};
  net::HttpResponse response;
  // No status is accepted here, so a missing object is a failure, unlike in FileSize and Remove.
  return Execute(r, &response, &localFile, {}, durable);
}

HRESULT ObjectStore::Remove(const std::string& path) {
  StoreRequest r{"DELETE", UrlPath(Key(path)), {}, {}, {}, 0};
  net::HttpResponse response;
  // Removing an object that is already gone succeeds, so a removal can be repeated.
  return Execute(r, &response, nullptr, {404});
}

}  // namespace cloud
