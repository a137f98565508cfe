#pragma once
// The message connections' process-wide response cache (MessageConnection.h): answers by request
// key, bounded in entries, bytes and age, least recently used out first. Used through
// `ResponseCache::Process()`; tests make small ones.
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Export.h"

namespace http {

class PLATFORM_API ResponseCache {
 public:
  struct Limits {
    size_t maxEntries;
    size_t maxBytes;
    std::chrono::steady_clock::duration maxAge;
  };
  struct Answer {
    long status = 0;   // the HTTP status it came with (200, 204, ...)
    std::string body;  // the UTF-8 JSON text
  };

  explicit ResponseCache(Limits limits);
  ResponseCache(const ResponseCache&) = delete;
  ResponseCache& operator=(const ResponseCache&) = delete;

  static ResponseCache& Process();

  // False when there is none, or it is older than the age limit (then it goes).
  bool Find(const std::string& key, Answer* answer);
  // An answer larger than the byte limit is not kept.
  void Store(const std::string& key, Answer answer);
  void Clear();
  size_t Size();

 private:
  struct Entry {
    std::string key;
    Answer answer;
    std::chrono::steady_clock::time_point stored;
  };
  static size_t Cost(const Entry& e) { return e.key.size() + e.answer.body.size() + sizeof(Entry); }
  void DropLocked(std::list<Entry>::iterator it);

  Limits limits_;
  std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
};

}  // namespace http
