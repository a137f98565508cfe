/*
 * Counts requests in a handler that runs before routing, so paths without a route count too, and
 * wraps each route to track overlapping calls. Start runs the accept loop and a watchdog on two
 * threads; Stop, or the end of the lifetime, ends both. The counters are shared between the
 * server's threads and the test, under mutex_.
 */
#include "support/LoopbackHttp.h"

#include <algorithm>

namespace tessiktest {

LoopbackHttp::LoopbackHttp(std::chrono::seconds lifetime, size_t maxRequests)
    : lifetime_(lifetime), maxRequests_(maxRequests) {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++total_;
    ++counts_[req.path];
    lastQuery_.clear();
    // Rebuilt from the parsed parameters, as "a=1&b=2" without the question mark.
    for (const auto& [k, v] : req.params) lastQuery_ += (lastQuery_.empty() ? "" : "&") + k + "=" + v;
    lastHeaders_ = req.headers;
    // The current request is already counted: with a budget of 2 the third gets 503, and refused
    // requests still raise the counts.
    if (total_ > maxRequests_) {
      res.status = 503;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

LoopbackHttp::~LoopbackHttp() { Stop(); }

void LoopbackHttp::Get(const std::string& pattern, Handler handler) {
  server_.Get(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
    {
      // The lock is dropped while the handler runs; held, it would let requests through one at a
      // time and the peak could never pass 1. Two overlapping requests raise it to 2, where it
      // stays after both end.
      std::lock_guard<std::mutex> lock(mutex_);
      int now = ++running_[req.path];
      most_[req.path] = std::max(most_[req.path], now);
    }
    handler(req, res);
    std::lock_guard<std::mutex> lock(mutex_);
    --running_[req.path];
  });
}

void LoopbackHttp::Start() {
  // Binding comes before the thread, so the port is known when Start returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() does nothing until the accept loop runs, so the server must be running before it can end.
  for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  watchdog_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    // Testing stopping_ under the lock means a Stop that comes before this wait is not missed.
    stopped_.wait_for(lock, lifetime_, [this] { return stopping_; });
    lock.unlock();
    server_.stop();
  });
}

void LoopbackHttp::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  // The joinable checks let Stop run twice, or without Start.
  if (watchdog_.joinable()) watchdog_.join();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackHttp::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

size_t LoopbackHttp::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

size_t LoopbackHttp::RequestsFor(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

int LoopbackHttp::MostAtOnceFor(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = most_.find(path);
  return it == most_.end() ? 0 : it->second;
}

std::string LoopbackHttp::LastQuery() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastQuery_;
}

std::string LoopbackHttp::LastHeader(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = lastHeaders_.find(name);
  return it == lastHeaders_.end() ? std::string() : it->second;
}

void ReplyJSON(httplib::Response& res, const std::string& json, int status) {
  res.status = status;
  res.set_content(json, "application/json");
}

}  // namespace tessiktest
