#pragma once
// The process-wide map of pending tile-map requests and the protocol around it (not exported;
// bench/pending_requests.cpp runs the same code).
//
// ConcurrentMap is an ordered map over oneTBB's concurrent skip list, which finds and inserts
// concurrently but cannot erase while others use it. So a node's value lives in a slot: the
// inserter of an entry empties the slot when it is done, a later insert of the key fills the
// same slot with a new entry, and emptied nodes are erased in batches while every lookup is
// held off. Lookups and inserts take only a shared lock of one stripe of that guard (a stripe
// per group of threads), so they never wait for each other; only the rare sweep waits for them.
#include <tbb/concurrent_map.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/basekit/HashedBString.h"
#include "tessik/ServiceTileMap.h"

namespace CacheUtils {

template <class Key, class Value, class Compare = std::less<Key>>
class ConcurrentMap {
 public:
  // What InsertOrFind gives: the entry (kept alive while the handle exists, also after it left
  // the map) and whether this call made it.
  struct Handle {
    std::shared_ptr<Value> entry;
    bool inserted = false;
    Value* operator->() const { return entry.get(); }
    Value& operator*() const { return *entry; }
  };

  ConcurrentMap() = default;
  ConcurrentMap(const ConcurrentMap&) = delete;
  ConcurrentMap& operator=(const ConcurrentMap&) = delete;

  // The key's entry, or a new one made by `make` when the key has none.
  template <class Make>
  Handle InsertOrFind(const Key& key, Make&& make) {
    std::shared_lock<std::shared_mutex> guard(Stripe());
    auto it = map_.find(key);
    if (it == map_.end())
      it = map_.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple()).first;
    Slot& slot = it->second;
    Handle h;
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.entry) {
      slot.entry = make();
      h.inserted = true;
      live_.fetch_add(1, std::memory_order_relaxed);
    }
    h.entry = slot.entry;
    return h;
  }

  // Removes the key's entry (its inserter does); false when there is none.
  bool Erase(const Key& key) {
    bool erased = false;
    {
      std::shared_lock<std::shared_mutex> guard(Stripe());
      auto it = map_.find(key);
      if (it != map_.end()) {
        std::lock_guard<std::mutex> lock(it->second.mutex);
        erased = it->second.entry != nullptr;
        it->second.entry.reset();
      }
    }
    if (erased) {
      live_.fetch_sub(1, std::memory_order_relaxed);
      if (emptied_.fetch_add(1, std::memory_order_relaxed) + 1 >= kSweepAfter) Sweep();
    }
    return erased;
  }

  // Entries now in the map.
  size_t Size() const { return live_.load(std::memory_order_relaxed); }
  // Nodes, emptied ones included (what a sweep has not erased yet).
  size_t Nodes() {
    std::shared_lock<std::shared_mutex> guard(Stripe());
    return map_.size();
  }

 private:
  static constexpr size_t kStripes = 16;
  static constexpr size_t kSweepAfter = 1024;

  struct Slot {
    std::mutex mutex;
    std::shared_ptr<Value> entry;
  };
  struct alignas(64) PaddedMutex {
    std::shared_mutex mutex;
  };

  std::shared_mutex& Stripe() {
    static std::atomic<size_t> next{0};
    thread_local size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
    return stripes_[mine].mutex;
  }

  void Sweep() {
    std::unique_lock<std::mutex> one(sweeping_, std::try_to_lock);
    if (!one.owns_lock()) return;  // another thread is sweeping
    std::array<std::unique_lock<std::shared_mutex>, kStripes> all;
    for (size_t i = 0; i < kStripes; ++i) all[i] = std::unique_lock<std::shared_mutex>(stripes_[i].mutex);
    emptied_.store(0, std::memory_order_relaxed);
    for (auto it = map_.begin(); it != map_.end();) {
      if (it->second.entry)
        ++it;
      else
        it = map_.unsafe_erase(it);
    }
  }

  tbb::concurrent_map<Key, Slot, Compare> map_;
  std::array<PaddedMutex, kStripes> stripes_;
  std::mutex sweeping_;
  std::atomic<size_t> live_{0};
  std::atomic<size_t> emptied_{0};
};

using PendingRequestMap = ConcurrentMap<HashedBString, ServiceTileMapHelper::PendingRequest>;

// The process's map: made on first use, gone when the library unloads.
PendingRequestMap& PendingRequests();

// One turn of the pending-request protocol for one request URL: finds or makes the URL's entry
// and waits for its lock (another thread's request for the URL is in flight meanwhile). Unlock
// ends the turn's hold; the end of the turn unlocks too, and when this turn made the entry it then
// removes it, on every path.
class PendingTurn {
 public:
  PendingTurn(PendingRequestMap& map, HashedBString key)
      : map_(map),
        key_(std::move(key)),
        handle_(map_.InsertOrFind(key_, [] { return std::make_shared<ServiceTileMapHelper::PendingRequest>(); })),
        lock_(handle_->lock) {}
  ~PendingTurn() {
    Unlock();
    if (handle_.inserted) map_.Erase(key_);
  }
  PendingTurn(const PendingTurn&) = delete;
  PendingTurn& operator=(const PendingTurn&) = delete;

  bool Inserted() const { return handle_.inserted; }
  ServiceTileMapHelper::PendingRequest& Entry() { return *handle_; }
  void Unlock() {
    if (lock_.owns_lock()) lock_.unlock();
  }

 private:
  PendingRequestMap& map_;
  HashedBString key_;
  PendingRequestMap::Handle handle_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace CacheUtils
