#pragma once
// A loopback HTTP server inside the test process (cpp-httplib), for the message connection, the
// missing-tile map and the admin requests: it listens on 127.0.0.1 at a free port, counts the
// requests of every path (also how many of one path ran at once), answers 503 once its request
// budget is spent, and stops after its lifetime or when the object goes.
//
//   tessiktest::LoopbackHttp server;
//   server.Get(R"(/tiles/(\d+)/.*)", [](const httplib::Request&, httplib::Response& res) { ... });
//   server.Start();
//   std::string url = server.Url("/tiles/");
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tessiktest {

class LoopbackHttp {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit LoopbackHttp(std::chrono::seconds lifetime = std::chrono::seconds(120), size_t maxRequests = 20000);
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // Routes (a regular expression over the path), set before Start.
  void Get(const std::string& pattern, Handler handler);
  void Start();
  void Stop();

  int Port() const { return port_; }
  std::string Url(const std::string& path) const;

  size_t Requests() const;
  // Requests of one path (without the query).
  size_t RequestsFor(const std::string& path) const;
  // The most requests of one path that were being answered at the same time.
  int MostAtOnceFor(const std::string& path) const;
  // The query of the last request, and its headers (lower-case names), for credential checks.
  std::string LastQuery() const;
  std::string LastHeader(const std::string& name) const;

 private:
  httplib::Server server_;
  std::thread thread_, watchdog_;
  int port_ = 0;
  std::chrono::seconds lifetime_;
  size_t maxRequests_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  size_t total_ = 0;
  std::map<std::string, size_t> counts_;
  std::map<std::string, int> running_, most_;
  std::string lastQuery_;
  httplib::Headers lastHeaders_;
};

// A JSON reply.
void ReplyJSON(httplib::Response& res, const std::string& json, int status = 200);

}  // namespace tessiktest
