/*
 * Declares the parts of an HTTP message connection: an answer record shared through const
 * pointers, a cache bounded by entries and bytes, and the connection object with its settings. The
 * cache pairs a list of entries with an index of iterators into that list, so the two must change
 * together. The connection's Set and Get helpers take its mutex for one field access, so they must
 * not be called with it held. Each connection owns a cache of its own beside the one
 * SharedResponseCache returns.
 */
#pragma once
// Inside the HTTP family: the message connection class, its answers and response caches.
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/net/HttpClient.h"

namespace httpmodel {

// One answer as it came; shared by the caches and the objects handed out, never changed.
struct CachedAnswer {
  long status = 0;
  std::vector<net::HttpHeader> headers;
  std::string body;
  // A steady clock never jumps with the system time, so an answer's age stays right when the wall
  // clock is set.
  std::chrono::steady_clock::time_point stored;
};

// A bounded cache of answers, least recently used out first; thread-safe.
class ResponseCache {
 public:
  ResponseCache(size_t maxEntries, size_t maxBytes);
  // Null when absent or older than lifetime (which drops it).
  std::shared_ptr<const CachedAnswer> Find(const std::string& key, std::chrono::seconds lifetime);
  void Put(const std::string& key, std::shared_ptr<const CachedAnswer> answer);
  void Clear();
  size_t Count() const;
  void SetMaxEntries(size_t count);

 private:
  using Entry = std::pair<std::string, std::shared_ptr<const CachedAnswer>>;
  void Drop(std::list<Entry>::iterator it);
  void Trim();
  // Mutable so that a const method such as Count can lock it.
  mutable std::mutex mutex_;
  // A list keeps iterators to its other entries valid when one is added, moved or erased, and
  // index_ relies on that.
  std::list<Entry> entries_;
  // An entry erased from the list must leave the index too, or its iterator dangles.
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  size_t maxEntries_;
  size_t maxBytes_;
  size_t bytes_ = 0;
};

// The cache every connection shares while its in-memory cache is off.
ResponseCache& SharedResponseCache();

// A new memory blob stream holding bytes, positioned at its start.
HRESULT NewBlobStream(const std::string& bytes, IMemoryBlobStream** out);

// 64 MiB, or 67,108,864 bytes, which fits a 32-bit LONG.
constexpr LONG kMaxResponseBytes = LONG(64) << 20;

class MessageConnection final
    : public ComObject<IMessageConnection, IMessageRequest, IMessageConnectionSettings, IMessageConnectionREST> {
 public:
  HRESULT putref_ConnectionProperties(IPropertySet* properties) override;
  HRESULT get_ConnectionProperties(IPropertySet** properties) override;
  HRESULT put_PublicAddressesOnly(VARIANT_BOOL on) override;
  HRESULT get_PublicAddressesOnly(VARIANT_BOOL* on) override;

  HRESULT SendRequest(BSTR url, LONG kind, IPropertySet* parameters, IUnknown** response) override;

  HRESULT put_MaxResponseSize(LONG bytes) override;
  HRESULT get_MaxResponseSize(LONG* bytes) override;
  HRESULT put_MaxRedirects(LONG count) override;
  HRESULT get_MaxRedirects(LONG* count) override;
  HRESULT put_MaxCachedResponses(LONG count) override;
  HRESULT get_MaxCachedResponses(LONG* count) override;
  HRESULT put_CacheLifetime(LONG seconds) override;
  HRESULT get_CacheLifetime(LONG* seconds) override;
  HRESULT put_CacheResponses(VARIANT_BOOL on) override;
  HRESULT get_CacheResponses(VARIANT_BOOL* on) override;
  HRESULT ClearCache() override;
  HRESULT get_CachedResponseCount(LONG* count) override;
  HRESULT put_UseInMemoryCache(VARIANT_BOOL on) override;
  HRESULT get_UseInMemoryCache(VARIANT_BOOL* on) override;

  HRESULT put_Timeout(LONG seconds) override;
  HRESULT get_Timeout(LONG* seconds) override;
  HRESULT put_ConnectTimeout(LONG seconds) override;
  HRESULT get_ConnectTimeout(LONG* seconds) override;

 private:
  // Field and value types are deduced apart, so a VARIANT_BOOL can go to a bool field:
  // VARIANT_TRUE, which is -1, becomes true. There is no range check here.
  template <class T, class V>
  HRESULT Set(T& field, V value) {
    std::lock_guard<std::mutex> lock(mutex_);
    field = value;
    return S_OK;
  }
  // The copy to return is made before the lock is released, so the caller never reads the field
  // itself unlocked.
  template <class T>
  T Get(const T& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }
  // Shared ownership lets a request keep its client alive even if client_ is replaced meanwhile.
  std::shared_ptr<net::HttpClient> Client();
  HRESULT Fetch(const std::string& url, LONG kind, IPropertySet* parameters, std::shared_ptr<const CachedAnswer>* out);
  HRESULT Answer(const std::shared_ptr<const CachedAnswer>& answer, LONG kind, IUnknown** out);
  void Log(const net::Url& url, long status, HRESULT hr, size_t bytes, double seconds);

  std::mutex mutex_;
  ComPtr<IPropertySet> properties_;
  bool publicOnly_ = false;
  LONG maxResponse_ = kMaxResponseBytes;
  LONG maxRedirects_ = 5;
  LONG maxCached_ = 64;
  LONG lifetime_ = 60;
  bool cacheResponses_ = false;
  bool inMemory_ = false;
  LONG timeout_ = 60;
  LONG connectTimeout_ = 10;
  // The entry limit repeats the starting value of maxCached_; change both together.
  ResponseCache ownCache_{64, size_t(kMaxResponseBytes)};
  std::shared_ptr<net::HttpClient> client_;
};

}  // namespace httpmodel
