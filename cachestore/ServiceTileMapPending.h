#pragma once
// The process-wide map of pending tile-map requests and the protocol around it (not exported;
// bench/pending_requests.cpp runs the same code).
//
// ConcurrentMap is an ordered map over oneTBB's concurrent skip lists, which find and insert
// concurrently but cannot erase while others use them. So a node's value lives in a slot: the
// inserter of an entry empties the slot when it is done, a later insert of the key fills the
// same slot with a new entry, and emptied nodes are erased in batches while the lookups of their
// shard are held off. Keys spread over 64 shards by hash (each an ordered skip list); lookups
// and inserts take only a shared lock of one stripe of their shard's guard (a stripe per group
// of threads), so they never wait for each other; only a shard's rare sweep waits for them.
#include <tbb/concurrent_map.h>

#include <array>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/basekit/HashedBString.h"
#include "tessik/ServiceTileMap.h"

namespace CacheUtils {

template <class Key, class Value, class Compare = std::less<Key>, class ShardHash = std::hash<Key>>
class ConcurrentMap {
  struct Shard;

 public:
  struct Slot {
    std::mutex mutex;
    std::shared_ptr<Value> entry;
    bool emptied = false;  // its inserter emptied it (a new node's slot is empty but not emptied)
  };
  // What InsertOrFind gives: the entry (kept alive while the handle exists, also after it left
  // the map) and whether this call made it.
  struct Handle {
    std::shared_ptr<Value> entry;
    bool inserted = false;
    Slot* slot = nullptr;     // where the entry sits; stays while the entry does
    Shard* shard = nullptr;  // the part of the map that holds the slot
    Value* operator->() const { return entry.get(); }
    Value& operator*() const { return *entry; }
  };

  ConcurrentMap() = default;
  ConcurrentMap(const ConcurrentMap&) = delete;
  ConcurrentMap& operator=(const ConcurrentMap&) = delete;

  // The key's entry, or a new one made by `make` when the key has none.
  template <class Make>
  Handle InsertOrFind(const Key& key, Make&& make) {
    Shard& shard = ShardOf(key);
    Stripe& stripe = shard.MyStripe();
    std::shared_lock<std::shared_mutex> guard(stripe.mutex);
    auto it = shard.map.find(key);
    if (it == shard.map.end())
      it = shard.map.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple()).first;
    Slot& slot = it->second;
    Handle h;
    h.slot = &slot;
    h.shard = &shard;
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.entry) {
      slot.entry = make();
      h.inserted = true;
      if (slot.emptied) {
        slot.emptied = false;
        stripe.emptied.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    h.entry = slot.entry;
    return h;
  }

  // Removes the entry that `made` inserted (its inserter does, once); false when it is gone. A
  // sweep erases only emptied slots, so the slot of an entry still there has not moved.
  bool Erase(const Handle& made) {
    if (!made.inserted || !made.slot || !made.shard) return false;
    Shard& shard = *made.shard;
    Stripe& stripe = shard.MyStripe();
    bool erased = false, check = false;
    {
      std::shared_lock<std::shared_mutex> guard(stripe.mutex);
      std::lock_guard<std::mutex> lock(made.slot->mutex);
      erased = made.slot->entry == made.entry;
      if (erased) {
        made.slot->entry.reset();
        made.slot->emptied = true;
        check = (stripe.emptied.fetch_add(1, std::memory_order_relaxed) + 1) % kCheckEvery == 0;
      }
    }
    if (check && shard.Emptied() >= kSweepAfter) shard.Sweep();
    return erased;
  }

  // Entries now in the map (a walk: for tests).
  size_t Size() {
    size_t n = 0;
    for (Shard& shard : shards_) {
      std::shared_lock<std::shared_mutex> guard(shard.MyStripe().mutex);
      for (auto& node : shard.map) {
        std::lock_guard<std::mutex> lock(node.second.mutex);
        n += node.second.entry != nullptr;
      }
    }
    return n;
  }
  // Nodes, emptied ones included (what a sweep has not erased yet).
  size_t Nodes() {
    size_t n = 0;
    for (Shard& shard : shards_) {
      std::shared_lock<std::shared_mutex> guard(shard.MyStripe().mutex);
      n += shard.map.size();
    }
    return n;
  }

 private:
  // Keys spread over shards by hash, so that a sweep holds off one shard's lookups only.
  static constexpr size_t kShards = 64;
  // Reader locks per shard, one per group of threads, so that lookups write no line that every
  // thread shares.
  static constexpr size_t kStripes = 8;
  // Emptied nodes a shard keeps before its next sweep. Counted as nodes, not erases: a key
  // asked again soon refills its node instead of allocating a new one after a sweep.
  static constexpr long kSweepAfter = 1024;
  // A stripe's erases between two looks at the shard's count (which reads every stripe).
  static constexpr long kCheckEvery = 16;

  // A stripe's lock and its share of the shard's emptied nodes (negative when its threads
  // refilled nodes that others emptied), on one line that only its threads write.
  struct alignas(64) Stripe {
    std::shared_mutex mutex;
    std::atomic<long> emptied{0};
  };

  struct Shard {
    tbb::concurrent_map<Key, Slot, Compare> map;
    std::array<Stripe, kStripes> stripes;
    std::mutex sweeping;

    Stripe& MyStripe() {
      static std::atomic<size_t> next{0};
      thread_local size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
      return stripes[mine];
    }

    long Emptied() const {
      long n = 0;
      for (const Stripe& stripe : stripes) n += stripe.emptied.load(std::memory_order_relaxed);
      return n;
    }

    // Only when every stripe is free at once: a sweep never waits for lookups, and lookups never
    // sleep behind a sweep that waits for others (a busy shard is swept after a few more erases).
    void Sweep() {
      std::unique_lock<std::mutex> one(sweeping, std::try_to_lock);
      if (!one.owns_lock()) return;  // another thread is sweeping this shard
      std::array<std::unique_lock<std::shared_mutex>, kStripes> all;
      for (size_t i = 0; i < kStripes; ++i) {
        all[i] = std::unique_lock<std::shared_mutex>(stripes[i].mutex, std::try_to_lock);
        if (!all[i].owns_lock()) return;  // tried again after a few more erases
      }
      for (Stripe& stripe : stripes) stripe.emptied.store(0, std::memory_order_relaxed);
      for (auto it = map.begin(); it != map.end();) {
        if (it->second.entry)
          ++it;
        else
          it = map.unsafe_erase(it);
      }
    }
  };

  Shard& ShardOf(const Key& key) {
    const uint64_t h = static_cast<uint64_t>(ShardHash{}(key));
    return shards_[(h ^ (h >> 29)) % kShards];
  }

  std::array<Shard, kShards> shards_;
};

// HashedBString keys carry their hash.
struct HashedBStringShard {
  size_t operator()(const HashedBString& key) const { return static_cast<size_t>(key.GetHash()); }
};

using PendingRequestMap =
    ConcurrentMap<HashedBString, ServiceTileMapHelper::PendingRequest, std::less<HashedBString>, HashedBStringShard>;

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
