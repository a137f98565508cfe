// S3 over its REST protocol, path-style (bucket first in the path): objects written whole by one
// PUT (atomic for readers), ListObjectsV2 by prefix and "/" delimiter, Signature Version 4 with
// the payload's SHA-256 signed.
#include <ctime>
#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>

#include "platform/basekit/Digest.h"
#include "platform/model/cloud/ObjectStore.h"

namespace cloud {
namespace {

// SHA-256 of no bytes.
constexpr const char* kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Supplies the URL paths, signature and listing that ObjectStore's operations call; the operations
// themselves are inherited unchanged.
class S3Store final : public ObjectStore {
 public:
  explicit S3Store(const Connection& c) : ObjectStore(c) {}

  const char16_t* Kind() const override { return u"S3 store"; }

 protected:
  std::string UrlPath(const std::string& key) const override {
    std::string path = "/" + net::UriEncode(connection_.container, false);
    if (!key.empty()) path += "/" + net::UriEncode(key, true);
    return path;
  }

  // 5 GiB, or 5368709120 bytes; the ull suffix keeps the shift out of 32-bit range. Put compares
  // the file's size with it before sending.
  uint64_t MaxPutBytes() const override { return 5ull << 30; }

  HRESULT Sign(StoreRequest& r, const std::string& hostHeader) override {
    std::string payload = kEmptyHash;
    // The file is read here for its hash and again when it is sent, so it must not change in
    // between: the signed hash would no longer match the body.
    if (!r.uploadFile.empty()) {
      Digest::Sha256Bytes digest{};
      if (!Digest::Sha256File(r.uploadFile, &digest))
        return Fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "the file to upload cannot be read");
      payload = Digest::ToHexAscii(digest.data(), digest.size());
    }
    // Taken once, because the x-amz-date header and the signature must carry the same time.
    std::string date = AmzDate(std::time(nullptr));
    // These three headers are added before s.headers is copied, so the signer receives them.
    // Authorization follows last because it holds the result.
    r.headers.emplace_back("Host", hostHeader);
    r.headers.emplace_back("x-amz-content-sha256", payload);
    r.headers.emplace_back("x-amz-date", date);
    SigV4Request s;
    s.method = r.method;
    // The path is already encoded and is the same text Execute puts in the URL, while the query is
    // handed over decoded.
    s.canonicalUri = r.path;
    s.query = r.query;
    s.headers = r.headers;
    s.payloadHash = payload;
    s.accessKeyId = connection_.accessKeyId;
    s.secret = connection_.secret;
    s.region = connection_.region;
    s.service = "s3";
    s.amzDate = date;
    r.headers.emplace_back("Authorization", SignV4(s));
    return S_OK;
  }

  HRESULT ListPage(const std::string& prefix, bool delimited, const std::string& marker, size_t maxResults,
                   Page* page) override {
    // An empty key addresses the bucket itself. Optional parameters are left out rather than sent
    // empty.
    StoreRequest r{"GET", UrlPath(std::string()), {{"list-type", "2"}}, {}, {}, 0};
    if (!prefix.empty()) r.query.emplace_back("prefix", prefix);
    if (delimited) r.query.emplace_back("delimiter", "/");
    if (!marker.empty()) r.query.emplace_back("continuation-token", marker);
    r.query.emplace_back("max-keys", std::to_string(maxResults));
    net::HttpResponse response;
    HRESULT hr = Execute(r, &response);
    if (FAILED(hr)) return hr;
    pugi::xml_document doc;
    if (!doc.load_buffer(response.body.data(), response.body.size()))
      return Fail(E_FAIL, "the bucket listing is not XML");
    pugi::xml_node result = doc.child("ListBucketResult");
    for (pugi::xml_node c : result.children("Contents")) {
      Entry e;
      // Full keys are kept; List removes the prefix and drops folder markers.
      e.name = c.child_value("Key");
      e.size = std::strtoull(c.child_value("Size"), nullptr, 10);
      page->files.push_back(std::move(e));
    }
    for (pugi::xml_node p : result.children("CommonPrefixes")) page->prefixes.push_back(p.child_value("Prefix"));
    // List takes an empty next as the last page. A truncated page without a token must therefore
    // fail, or a partial listing would pass for a complete one.
    if (std::strcmp(result.child_value("IsTruncated"), "true") == 0) {
      page->next = result.child_value("NextContinuationToken");
      if (page->next.empty()) return Fail(E_FAIL, "a truncated bucket listing gave no continuation");
    }
    return S_OK;
  }
};

}  // namespace

std::shared_ptr<StoreCore> MakeS3Store(const Connection& c) {
  // Returns null when the bucket, host or either half of the key pair is missing; the region is
  // not checked here.
  if (c.container.empty() || c.host.empty() || c.accessKeyId.empty() || c.secret.empty()) return nullptr;
  return std::make_shared<S3Store>(c);
}

}  // namespace cloud
