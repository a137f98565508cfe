#pragma once
// What the two HTTP object stores share: keys below a root prefix, the endpoint, requests with
// their signing hook, and the reading of answers and errors. Each protocol supplies its URL
// paths, its listing and its signature.
#include <string>
#include <vector>

#include "platform/model/cloud/CloudSigning.h"
#include "platform/model/cloud/CloudStoreCore.h"

namespace cloud {

struct StoreRequest {
  std::string method;
  std::string path;  // encoded URL path, "/" first
  NameValues query;  // decoded
  NameValues headers;
  std::string uploadFile;
  uint64_t contentLength = 0;
};

class ObjectStore : public StoreCore {
 public:
  explicit ObjectStore(const Connection& c);

  HRESULT FileSize(const std::string& path, bool* exists, uint64_t* size) override;
  HRESULT List(const std::string& folder, bool recursive, size_t limit, std::vector<Entry>* out) override;
  HRESULT Put(const std::string& path, const std::string& localFile) override;
  HRESULT Get(const std::string& path, const std::string& localFile, bool durable) override;
  HRESULT Remove(const std::string& path) override;
  std::string EndPoint() const override;
  HRESULT SetEndPoint(const std::string& endPoint) override;

 protected:
  struct Page {
    std::vector<Entry> files;        // full keys in name, with sizes
    std::vector<std::string> prefixes;  // full prefixes, ending in "/"
    std::string next;                // continuation; empty on the last page
  };

  // The encoded URL path of a key (the container's own path for an empty key).
  virtual std::string UrlPath(const std::string& key) const = 0;
  // Adds the protocol's headers and signature (or token) to a request about to be sent.
  virtual HRESULT Sign(StoreRequest& r, const std::string& hostHeader) = 0;
  virtual HRESULT ListPage(const std::string& prefix, bool delimited, const std::string& marker, size_t maxResults,
                           Page* page) = 0;
  // The protocol's headers of a new object.
  virtual void PutHeaders(StoreRequest&) {}
  // Protocol extras that end up in the URL (a SAS token).
  virtual std::string ExtraQuery() const { return std::string(); }
  // The largest object one request may write.
  virtual uint64_t MaxPutBytes() const = 0;

  // Sends a request; HTTP errors are failed HRESULTs with their reason kept, except the statuses
  // listed in `accept`.
  HRESULT Execute(StoreRequest& r, net::HttpResponse* response, const std::string* downloadTo = nullptr,
                  std::vector<long> accept = {}, bool durable = true);
  std::string Key(const std::string& path) const;
  static std::string XmlErrorCode(const std::string& body);

  Connection connection_;
  net::HttpClient http_;

 private:
  mutable std::mutex endpointMutex_;
  std::string host_;
  int port_;
};

// "host:port" (an IPv6 host in brackets); false for any other form.
bool ParseEndPoint(const std::string& text, std::string* host, int* port);

}  // namespace cloud
