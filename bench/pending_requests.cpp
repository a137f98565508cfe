// The missing-tile map's pending-request protocol (insert or find the URL's entry, lock it, unlock
// it, remove it when this round made it) over the process-wide concurrent map, beside the same
// protocol over a std::map behind one mutex, from 1 to 32 threads, in one run.
//
//   hot:  every thread asks the same 64 window URLs (rounds meet on entries and wait on their locks)
//   cold: every thread asks window URLs of its own (rounds meet only in the map)
//
//   bench_pending_requests [--seconds S]      (default 0.3 s per figure)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchBuild.h"
#include "cachestore/ServiceTileMapPending.h"

namespace {

using Clock = std::chrono::steady_clock;
using Entry = CacheUtils::ServiceTileMapHelper::PendingRequest;

constexpr size_t kHot = 64;
constexpr size_t kColdPerThread = 4096;

// The baseline: the same protocol over an ordered map behind one mutex.
class MutexMap {
 public:
  struct Handle {
    std::shared_ptr<Entry> entry;
    bool inserted = false;
  };
  Handle InsertOrFind(const HashedBString& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto [it, inserted] = map_.try_emplace(key);
    if (inserted) it->second = std::make_shared<Entry>();
    return {it->second, inserted};
  }
  void Erase(const HashedBString& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    map_.erase(key);
  }

 private:
  std::mutex mutex_;
  std::map<HashedBString, std::shared_ptr<Entry>> map_;
};

std::vector<HashedBString> Urls(size_t n, const std::string& prefix) {
  std::vector<HashedBString> urls;
  urls.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t level = i % 20, row = (i / 20) * 8, column = (i * 7919 % 4096) * 8;
    std::string url = "https://tiles.example.test/arcgis/rest/services/" + prefix + "/MapServer/tilemap/" +
                      std::to_string(level) + "/" + std::to_string(row) + "/" + std::to_string(column) + "/8/8/";
    urls.emplace_back(BString(String::FromUtf8(url)));
  }
  return urls;
}

// Rounds per second of `threads` threads running `round(thread, i)` for `seconds`.
template <class Round>
double Rate(int threads, double seconds, Round round) {
  std::atomic<bool> go{false}, stop{false};
  std::atomic<long> total{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      long n = 0;
      while (!stop.load(std::memory_order_relaxed))
        for (int k = 0; k < 32; ++k) round(t, n++);
      total.fetch_add(n);
    });
  const auto start = Clock::now();
  go.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (auto& th : pool) th.join();
  return total.load() / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0.3;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[++i]);
  PrintBuild();
  std::printf("pending-request rounds per second (insert or find, lock, unlock, remove), %.2f s per figure\n",
              seconds);
  std::printf("%-5s %8s %16s %16s %8s\n", "set", "threads", "concurrent map", "mutex std::map", "ratio");

  constexpr int kMaxThreads = 32;
  const std::vector<HashedBString> hot = Urls(kHot, "Hot");
  const std::vector<HashedBString> cold = Urls(kColdPerThread * kMaxThreads, "Cold");
  for (const char* set : {"hot", "cold"}) {
    const bool isHot = set[0] == 'h';
    auto key = [&](int t, long i) -> const HashedBString& {
      if (isHot) return hot[(static_cast<size_t>(i) * 13 + t * 7) % kHot];
      return cold[t * kColdPerThread + static_cast<size_t>(i) % kColdPerThread];
    };
    for (int threads : {1, 2, 4, 8, 16, 32}) {
      CacheUtils::PendingRequestMap concurrent;
      const double ours = Rate(threads, seconds, [&](int t, long i) {
        CacheUtils::PendingTurn turn(concurrent, key(t, i));
        turn.Unlock();
      });
      MutexMap baseline;
      const double theirs = Rate(threads, seconds, [&](int t, long i) {
        const HashedBString& url = key(t, i);
        MutexMap::Handle h = baseline.InsertOrFind(url);
        h.entry->lock.lock();
        h.entry->lock.unlock();
        if (h.inserted) baseline.Erase(url);
      });
      std::printf("%-5s %8d %16.0f %16.0f %7.2fx\n", set, threads, ours, theirs, ours / theirs);
    }
  }
  return 0;
}
