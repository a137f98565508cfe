/*
 * Answers sit in a list ordered by last use, and a map leads from each key to its list entry, so a
 * lookup needs no scan. Find moves a hit to the front; Store drops entries from the back until the
 * new one fits. List, map and byte total describe the same entries and change together under one
 * mutex.
 */
#include "platform/model/http/ResponseCacheInternal.h"

#include "platform/model/http/MessageConnection.h"

namespace http {

ResponseCache::ResponseCache(Limits limits) : limits_(limits) {}

ResponseCache& ResponseCache::Process() {
  static ResponseCache* cache = new ResponseCache(
      {kResponseCacheMaxEntries, kResponseCacheMaxBytes, std::chrono::seconds(kResponseCacheMaxAgeSeconds)});
  return *cache;  // never destroyed: requests may run while the process exits
}

void ResponseCache::DropLocked(std::list<Entry>::iterator it) {
  bytes_ -= Cost(*it);
  // The map entry goes first because its key is read from the list entry that the next line frees.
  index_.erase(it->key);
  order_.erase(it);
}

bool ResponseCache::Find(const std::string& key, Answer* answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) return false;
  auto it = found->second;
  if (std::chrono::steady_clock::now() - it->stored > limits_.maxAge) {
    DropLocked(it);
    return false;
  }
  // Splicing keeps iterators valid, so the map needs no update. The age still counts from Store.
  order_.splice(order_.begin(), order_, it);
  *answer = it->answer;
  return true;
}

void ResponseCache::Store(const std::string& key, Answer answer) {
  Entry entry{key, std::move(answer), std::chrono::steady_clock::now()};
  size_t cost = Cost(entry);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = index_.find(key);
  // The old answer goes even when the new one is too large to keep.
  if (found != index_.end()) DropLocked(found->second);
  if (cost > limits_.maxBytes || limits_.maxEntries == 0) return;
  while (!order_.empty() && (order_.size() >= limits_.maxEntries || bytes_ + cost > limits_.maxBytes))
    DropLocked(std::prev(order_.end()));
  order_.push_front(std::move(entry));
  index_.emplace(key, order_.begin());
  bytes_ += cost;
}

void ResponseCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  order_.clear();
  index_.clear();
  bytes_ = 0;
}

size_t ResponseCache::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return order_.size();
}

void ClearResponseCache() { ResponseCache::Process().Clear(); }
size_t ResponseCacheSize() { return ResponseCache::Process().Size(); }

}  // namespace http
