// Azure Blob over its REST protocol: block blobs written whole by one Put Blob (atomic for
// readers), listings by prefix and "/" delimiter, Shared Key signatures, SAS tokens or no
// credential at all.
#include <ctime>
#include <pugixml.hpp>

#include <cstdlib>

#include "platform/model/cloud/ObjectStore.h"

namespace cloud {
namespace {

// Sent with every signed or unsigned request by Sign. The limit in MaxPutBytes depends on it, so
// lowering one means checking the other.
constexpr const char* kVersion = "2021-08-06";

class AzureBlobStore final : public ObjectStore {
 public:
  explicit AzureBlobStore(const Connection& c) : ObjectStore(c) {
    sas_ = c.credentialType == "sastoken" ? c.secret : std::string();
    // The token is appended as query text, so a leading "?" is dropped: "?sv=1&sig=x" becomes
    // "sv=1&sig=x". With other credential types the string stays empty and adds nothing.
    if (!sas_.empty() && sas_[0] == '?') sas_.erase(0, 1);
  }

  const char16_t* Kind() const override { return u"Azure Blob store"; }

  // The service reads "\\" in a blob name as "/", which would put the file under another name.
  bool Accepts(const std::string& path) const override { return path.find('\\') == std::string::npos; }

 protected:
  // With account "acct", container "tiles" and key "a.png" this gives "/acct/tiles/a.png" in path
  // style and "/tiles/a.png" otherwise. An empty key addresses the container itself, as ListPage
  // needs.
  std::string UrlPath(const std::string& key) const override {
    std::string path = connection_.pathStyle ? "/" + net::UriEncode(connection_.account, false) : std::string();
    path += "/" + net::UriEncode(connection_.container, false);
    if (!key.empty()) path += "/" + net::UriEncode(key, true);
    return path;
  }

  std::string ExtraQuery() const override { return sas_; }

  // Put Blob with service version 2019-12-12 and later.
  uint64_t MaxPutBytes() const override { return 5000ull << 20; }

  void PutHeaders(StoreRequest& r) override { r.headers.emplace_back("x-ms-blob-type", "BlockBlob"); }

  HRESULT Sign(StoreRequest& r, const std::string&) override {
    // Date and version must be added before the headers are copied for signing, because Shared Key
    // covers the x-ms- headers. One added after the copy would be sent but not signed, and the
    // service would reject the request.
    r.headers.emplace_back("x-ms-date", Rfc1123Date(std::time(nullptr)));
    r.headers.emplace_back("x-ms-version", kVersion);
    // Only an account key signs. A SAS token already travels in the query, and without a
    // credential the request goes out anonymously.
    if (connection_.credentialType != "accesskey") return S_OK;
    SharedKeyRequest s;
    s.method = r.method;
    s.account = connection_.account;
    s.encodedPath = r.path;
    s.query = r.query;
    s.headers = r.headers;
    s.contentLength = r.method == "PUT" ? std::to_string(r.contentLength) : std::string();
    std::string authorization;
    if (!SignSharedKey(s, connection_.secret, &authorization))
      return Fail(E_INVALIDARG, "the account key of the connection is not base64");
    r.headers.emplace_back("Authorization", authorization);
    return S_OK;
  }

  // Fetches one page and appends its entries to the given page. The caller passes the returned
  // next marker back in to continue; an empty one means the listing is complete.
  HRESULT ListPage(const std::string& prefix, bool delimited, const std::string& marker, size_t maxResults,
                   Page* page) override {
    StoreRequest r{"GET", UrlPath(std::string()), {{"restype", "container"}, {"comp", "list"}}, {}, {}, 0};
    if (!prefix.empty()) r.query.emplace_back("prefix", prefix);
    // The delimiter folds deeper names together: under prefix "a/", blob "a/x" is listed as a
    // file, while "a/b/y" shows up only as the prefix "a/b/".
    if (delimited) r.query.emplace_back("delimiter", "/");
    if (!marker.empty()) r.query.emplace_back("marker", marker);
    r.query.emplace_back("maxresults", std::to_string(maxResults));
    net::HttpResponse response;
    HRESULT hr = Execute(r, &response);
    if (FAILED(hr)) return hr;
    pugi::xml_document doc;
    if (!doc.load_buffer(response.body.data(), response.body.size()))
      return Fail(E_FAIL, "the container listing is not XML");
    pugi::xml_node results = doc.child("EnumerationResults");
    for (pugi::xml_node blob : results.child("Blobs").children("Blob")) {
      Entry e;
      e.name = blob.child_value("Name");
      e.size = std::strtoull(blob.child("Properties").child_value("Content-Length"), nullptr, 10);
      page->files.push_back(std::move(e));
    }
    for (pugi::xml_node p : results.child("Blobs").children("BlobPrefix")) page->prefixes.push_back(p.child_value("Name"));
    page->next = results.child_value("NextMarker");
    return S_OK;
  }

 private:
  std::string sas_;
};

}  // namespace

std::shared_ptr<StoreCore> MakeAzureBlobStore(const Connection& c) {
  // Account, container and host are all required; callers get null when one is empty and must
  // check for it.
  if (c.account.empty() || c.container.empty() || c.host.empty()) return nullptr;
  return std::make_shared<AzureBlobStore>(c);
}

}  // namespace cloud
