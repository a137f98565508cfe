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
  struct Slot {
    std::mutex mutex;
    std::shared_ptr<Value> entry;
  };
  // What InsertOrFind gives: the entry (kept alive while the handle exists, also after it left
  // the map) and whether this call made it.
  struct Handle {
    std::shared_ptr<Value> entry;
    bool inserted = false;
    Slot* slot = nullptr;  // where the entry sits; stays while the entry does
    Value* operator->() const { return entry.get(); }
    Value& operator*() const { return *entry; }
  };

  ConcurrentMap() = default;
  ConcurrentMap(const ConcurrentMap&) = delete;
  ConcurrentMap& operator=(const ConcurrentMap&) = delete;

  // The key's entry, or a new one made by `make` when the key has none.
  template <class Make>
  Handle InsertOrFind(const Key& key, Make&& make) {
    std::shared_lock<std::shared_mutex> guard(MyStripe().mutex);
    auto it = map_.find(key);
    if (it == map_.end())
      it = map_.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple()).first;
    Slot& slot = it->second;
    Handle h;
    h.slot = &slot;
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.entry) {
      slot.entry = make();
      h.inserted = true;
    }
    h.entry = slot.entry;
    return h;
  }

  // Removes the entry that `made` inserted (its inserter does, once); false when it is gone. A
  // sweep erases only emptied slots, so the slot of an entry still there has not moved.
  bool Erase(const Handle& made) {
    if (!made.inserted || !made.slot) return false;
    Stripe& stripe = MyStripe();
    bool erased = false;
    {
      std::shared_lock<std::shared_mutex> guard(stripe.mutex);
      std::lock_guard<std::mutex> lock(made.slot->mutex);
      erased = made.slot->entry == made.entry;
      if (erased) made.slot->entry.reset();
    }
    if (erased && stripe.emptied.fetch_add(1, std::memory_order_relaxed) + 1 >= kSweepAfter) Sweep();
    return erased;
  }

  // Entries now in the map (a walk: for tests).
  size_t Size() {
    std::shared_lock<std::shared_mutex> guard(MyStripe().mutex);
    size_t n = 0;
    for (auto& node : map_) {
      std::lock_guard<std::mutex> lock(node.second.mutex);
      n += node.second.entry != nullptr;
    }
    return n;
  }
  // Nodes, emptied ones included (what a sweep has not erased yet).
  size_t Nodes() {
    std::shared_lock<std::shared_mutex> guard(MyStripe().mutex);
    return map_.size();
  }

 private:
  static constexpr size_t kStripes = 16;
  // Emptied nodes one stripe's threads leave before they sweep (counted per stripe, so that
  // rounds write no line that every thread shares).
  static constexpr size_t kSweepAfter = 1024;

  struct alignas(64) Stripe {
    std::shared_mutex mutex;
    std::atomic<size_t> emptied{0};
  };

  Stripe& MyStripe() {
    static std::atomic<size_t> next{0};
    thread_local size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
    return stripes_[mine];
  }

  void Sweep() {
    std::unique_lock<std::mutex> one(sweeping_, std::try_to_lock);
    if (!one.owns_lock()) return;  // another thread is sweeping
    std::array<std::unique_lock<std::shared_mutex>, kStripes> all;
    for (size_t i = 0; i < kStripes; ++i) all[i] = std::unique_lock<std::shared_mutex>(stripes_[i].mutex);
    for (Stripe& stripe : stripes_) stripe.emptied.store(0, std::memory_order_relaxed);
    for (auto it = map_.begin(); it != map_.end();) {
      if (it->second.entry)
        ++it;
      else
        it = map_.unsafe_erase(it);
    }
  }

  tbb::concurrent_map<Key, Slot, Compare> map_;
  std::array<Stripe, kStripes> stripes_;
  std::mutex sweeping_;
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
  PendingTurn(PendingRequestMap& map, const HashedBString& key)
      : map_(map),
        handle_(map_.InsertOrFind(key, [] { return std::make_shared<ServiceTileMapHelper::PendingRequest>(); })),
        lock_(handle_->lock) {}
  ~PendingTurn() {
    Unlock();
    map_.Erase(handle_);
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
  PendingRequestMap::Handle handle_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace CacheUtils
