#pragma once
// Two small chained hash maps keyed by String.
//
// PrimeHashMap<V> grows through a table of prime bucket counts at a load factor of 0.667 and
// hashes h = h * 37 + code unit. FixedHashMap (String to String) keeps 17 buckets and hashes
// h = h * 33 + code unit. Each chain is kept in ascending order of hash; keys are unique by exact
// comparison. Entries are only inserted or replaced, never removed one by one. A COM value is
// held as a ComPtr, so a node holds one reference and replacing or destroying it releases it.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "platform/basekit/String.h"
#include "platform/win/WinError.h"

namespace prime_hash_detail {

inline constexpr int32_t kPrimes[30] = {3,        7,        11,       23,        47,        97,
                                        193,      383,      769,      1531,      3067,      6143,
                                        12281,    24571,    49157,    98299,     196613,    393209,
                                        786433,   1572869,  3145721,  6291449,   12582917,  25165813,
                                        50331653, 100663291, 201326611, 402653189, 805306357, 1610612741};
inline constexpr int32_t kPrimeCount = 30;

template <uint32_t Multiplier>
uint32_t HashText(const OLECHAR* s) {
  uint32_t h = 0;
  if (s)
    for (; *s; ++s) h = h * Multiplier + static_cast<uint32_t>(*s);
  return h;
}

template <class V>
struct Node {
  String key;
  V value;
  Node* next;
  uint32_t hash;
};

// Chain operations shared by both maps.
template <class V>
Node<V>* FindIn(Node<V>* head, const String& key, uint32_t hash, Node<V>** before) {
  Node<V>* prev = nullptr;
  Node<V>* n = head;
  while (n && n->hash < hash) {
    prev = n;
    n = n->next;
  }
  for (; n && n->hash == hash; n = n->next) {
    if (n->key == key) return n;
    prev = n;
  }
  if (before) *before = prev;
  return nullptr;
}

// Links n after every node whose hash is not greater than its own.
template <class V>
void LinkAfterEqual(Node<V>** bucket, Node<V>* n) {
  Node<V>* prev = nullptr;
  Node<V>* cur = *bucket;
  while (cur && cur->hash <= n->hash) {
    prev = cur;
    cur = cur->next;
  }
  n->next = cur;
  if (prev) {
    prev->next = n;
  } else {
    *bucket = n;
  }
}

template <class V>
void FreeBuckets(Node<V>** buckets, int32_t count) {
  if (!buckets) return;
  for (int32_t i = 0; i < count; ++i) {
    Node<V>* n = buckets[i];
    while (n) {
      Node<V>* next = n->next;
      delete n;
      n = next;
    }
  }
  delete[] buckets;
}

template <class V>
Node<V>** CopyBuckets(Node<V>* const* src, int32_t count) {
  Node<V>** dst = new Node<V>*[static_cast<size_t>(count)]();
  try {
    for (int32_t i = 0; i < count; ++i) {
      Node<V>** tail = &dst[i];
      for (const Node<V>* n = src[i]; n; n = n->next) {
        *tail = new Node<V>{n->key, n->value, nullptr, n->hash};
        tail = &(*tail)->next;
      }
    }
  } catch (...) {
    FreeBuckets(dst, count);
    throw;
  }
  return dst;
}

}  // namespace prime_hash_detail

template <class V>
class PrimeHashMap {
 public:
  using Node = prime_hash_detail::Node<V>;

  static uint32_t Hash(const OLECHAR* key) { return prime_hash_detail::HashText<37>(key); }

  // Starts at the first prime not below initialSize (the last prime when none is). Throws
  // std::bad_alloc when the bucket array can't be had.
  explicit PrimeHashMap(int32_t initialSize = 0) {
    primeIndex_ = prime_hash_detail::kPrimeCount - 1;
    for (int32_t i = 0; i < prime_hash_detail::kPrimeCount; ++i) {
      if (prime_hash_detail::kPrimes[i] >= initialSize) {
        primeIndex_ = i;
        break;
      }
    }
    bucketCount_ = prime_hash_detail::kPrimes[primeIndex_];
    threshold_ = static_cast<int32_t>(bucketCount_ * maxLoad_);
    buckets_ = new Node*[static_cast<size_t>(bucketCount_)]();
  }
  PrimeHashMap(const PrimeHashMap& o)
      : primeIndex_(o.primeIndex_),
        bucketCount_(o.bucketCount_),
        count_(o.count_),
        buckets_(o.buckets_ ? prime_hash_detail::CopyBuckets(o.buckets_, o.bucketCount_) : nullptr),
        threshold_(o.threshold_),
        maxLoad_(o.maxLoad_) {}
  PrimeHashMap(PrimeHashMap&& o) noexcept
      : primeIndex_(o.primeIndex_),
        bucketCount_(o.bucketCount_),
        count_(std::exchange(o.count_, 0)),
        buckets_(std::exchange(o.buckets_, nullptr)),
        threshold_(o.threshold_),
        maxLoad_(o.maxLoad_) {}
  PrimeHashMap& operator=(const PrimeHashMap& o) {
    if (this != &o) {
      PrimeHashMap copy(o);
      Swap(copy);
    }
    return *this;
  }
  PrimeHashMap& operator=(PrimeHashMap&& o) noexcept {
    if (this != &o) {
      PrimeHashMap gone(std::move(*this));
      Swap(o);
    }
    return *this;
  }
  ~PrimeHashMap() { prime_hash_detail::FreeBuckets(buckets_, bucketCount_); }

  // Inserts key or replaces its value. A node that can't be allocated is left out without a
  // report; a growth that can't get its bucket array gives E_OUTOFMEMORY (the entry is in).
  HRESULT Insert(const String& key, const V& value) {
    // A moved-from map is empty without buckets; it takes entries again once it has some.
    if (!buckets_ && !(buckets_ = new (std::nothrow) Node*[static_cast<size_t>(bucketCount_)]())) return E_OUTOFMEMORY;
    uint32_t h = Hash(key.c_str());
    Node** bucket = &buckets_[h % static_cast<uint32_t>(bucketCount_)];
    if (Node* n = prime_hash_detail::FindIn(*bucket, key, h, static_cast<Node**>(nullptr))) {
      n->value = value;
      return S_OK;
    }
    Node* n = nullptr;
    try {
      n = new Node{key, value, nullptr, h};
    } catch (...) {
      return S_OK;
    }
    prime_hash_detail::LinkAfterEqual(bucket, n);
    HRESULT hr = S_OK;
    if (rehashEnabled_ && count_ >= threshold_) hr = Grow();
    ++count_;
    return hr;
  }

  // The value of key, or null.
  V* Find(const String& key) {
    if (!buckets_) return nullptr;
    uint32_t h = Hash(key.c_str());
    Node* n = prime_hash_detail::FindIn(buckets_[h % static_cast<uint32_t>(bucketCount_)], key, h,
                                        static_cast<Node**>(nullptr));
    return n ? std::addressof(n->value) : nullptr;
  }
  const V* Find(const String& key) const { return const_cast<PrimeHashMap*>(this)->Find(key); }

  // Frees every entry and the buckets; the map takes entries again afterwards.
  void Clear() noexcept {
    prime_hash_detail::FreeBuckets(buckets_, bucketCount_);
    buckets_ = nullptr;
    count_ = 0;
  }

  int32_t Count() const { return count_; }
  int32_t BucketCount() const { return bucketCount_; }
  int32_t Threshold() const { return threshold_; }
  double MaxLoad() const { return maxLoad_; }

  // Buckets in index order, each chain from its head.
  template <class F>
  void ForEach(F&& f) const {
    if (!buckets_) return;
    for (int32_t i = 0; i < bucketCount_; ++i)
      for (const Node* n = buckets_[i]; n; n = n->next) f(n->key, n->value);
  }

  void Swap(PrimeHashMap& o) noexcept {
    std::swap(primeIndex_, o.primeIndex_);
    std::swap(bucketCount_, o.bucketCount_);
    std::swap(count_, o.count_);
    std::swap(buckets_, o.buckets_);
    std::swap(rehashEnabled_, o.rehashEnabled_);
    std::swap(threshold_, o.threshold_);
    std::swap(maxLoad_, o.maxLoad_);
  }

 private:
  HRESULT Grow() {
    // At the last prime there is no larger size: the map keeps its buckets and its chains grow.
    if (primeIndex_ + 1 >= prime_hash_detail::kPrimeCount) return S_OK;
    int32_t newCount = prime_hash_detail::kPrimes[primeIndex_ + 1];
    Node** fresh = new (std::nothrow) Node*[static_cast<size_t>(newCount)]();
    if (!fresh) return E_OUTOFMEMORY;  // the old buckets stay in use
    rehashEnabled_ = false;
    for (int32_t i = 0; i < bucketCount_; ++i) {
      Node* n = buckets_[i];
      while (n) {
        Node* next = n->next;
        Node** bucket = &fresh[n->hash % static_cast<uint32_t>(newCount)];
        // Before the first node whose hash is not smaller.
        Node* prev = nullptr;
        Node* cur = *bucket;
        while (cur && cur->hash < n->hash) {
          prev = cur;
          cur = cur->next;
        }
        n->next = cur;
        if (prev) {
          prev->next = n;
        } else {
          *bucket = n;
        }
        n = next;
      }
    }
    delete[] buckets_;
    buckets_ = fresh;
    ++primeIndex_;
    bucketCount_ = newCount;
    threshold_ = static_cast<int32_t>(bucketCount_ * maxLoad_);
    rehashEnabled_ = true;
    return S_OK;
  }

  int32_t primeIndex_ = 0;
  int32_t bucketCount_ = 0;
  int32_t count_ = 0;
  Node** buckets_ = nullptr;
  bool rehashEnabled_ = true;
  int32_t threshold_ = 0;
  double maxLoad_ = 0.667;
};

class FixedHashMap {
 public:
  using Node = prime_hash_detail::Node<String>;
  static constexpr int32_t kBucketCount = 17;

  static uint32_t Hash(const OLECHAR* key) { return prime_hash_detail::HashText<33>(key); }

  FixedHashMap() : buckets_(new Node*[kBucketCount]()) {}
  FixedHashMap(const FixedHashMap& o)
      : count_(o.count_), buckets_(o.buckets_ ? prime_hash_detail::CopyBuckets(o.buckets_, kBucketCount) : nullptr) {}
  FixedHashMap(FixedHashMap&& o) noexcept
      : count_(std::exchange(o.count_, 0)), buckets_(std::exchange(o.buckets_, nullptr)) {}
  FixedHashMap& operator=(const FixedHashMap& o) {
    if (this != &o) {
      FixedHashMap copy(o);
      std::swap(count_, copy.count_);
      std::swap(buckets_, copy.buckets_);
    }
    return *this;
  }
  FixedHashMap& operator=(FixedHashMap&& o) noexcept {
    if (this != &o) {
      FixedHashMap gone(std::move(*this));
      std::swap(count_, o.count_);
      std::swap(buckets_, o.buckets_);
    }
    return *this;
  }
  ~FixedHashMap() { prime_hash_detail::FreeBuckets(buckets_, kBucketCount); }

  // Inserts key or replaces its value; a node that can't be allocated is left out.
  void Insert(const String& key, const String& value) {
    if (!buckets_ && !(buckets_ = new (std::nothrow) Node*[kBucketCount]())) return;  // moved from
    uint32_t h = Hash(key.c_str());
    Node** bucket = &buckets_[h % static_cast<uint32_t>(kBucketCount)];
    if (Node* n = prime_hash_detail::FindIn(*bucket, key, h, static_cast<Node**>(nullptr))) {
      n->value = value;
      return;
    }
    Node* n = nullptr;
    try {
      n = new Node{key, value, nullptr, h};
    } catch (...) {
      return;
    }
    prime_hash_detail::LinkAfterEqual(bucket, n);
    ++count_;
  }

  String* Find(const String& key) {
    if (!buckets_) return nullptr;
    uint32_t h = Hash(key.c_str());
    Node* n = prime_hash_detail::FindIn(buckets_[h % static_cast<uint32_t>(kBucketCount)], key, h,
                                        static_cast<Node**>(nullptr));
    return n ? std::addressof(n->value) : nullptr;
  }

  int32_t Count() const { return count_; }
  int32_t BucketCount() const { return kBucketCount; }

  template <class F>
  void ForEach(F&& f) const {
    if (!buckets_) return;
    for (int32_t i = 0; i < kBucketCount; ++i)
      for (const Node* n = buckets_[i]; n; n = n->next) f(n->key, n->value);
  }

 private:
  int32_t count_ = 0;
  Node** buckets_ = nullptr;
};
