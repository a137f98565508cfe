/*
 * Keeps a process-wide table of callbacks, each tied to the thread that registered it, and runs
 * the ones a caller picks. RunWhere marks its picks under the mutex and calls them with the mutex
 * released, so a callback may itself register or unregister. Unregister takes the entry out of the
 * table, then waits on the condition variable until no other thread is marked on it.
 */
#include "platform/basekit/CancelMonitor.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/win/Process.h"

namespace {

struct Registration {
  DWORD thread = 0;
  CancelMonitor::Callback callback;
  // Holds one entry per run in progress, so a thread that cancels again from within a callback
  // appears twice.
  std::vector<std::thread::id> runners;  // threads running the callback now
  bool OnlyRunBy(std::thread::id self) const {
    for (const auto& t : runners)
      if (t != self) return false;
    return true;
  }
};

struct Monitor {
  std::mutex mutex;
  std::condition_variable done;
  std::unordered_map<CancelMonitor::Cookie, std::shared_ptr<Registration>> registrations;
  CancelMonitor::Cookie next = 1;
};

Monitor& TheMonitor() {
  static Monitor* m = new Monitor();  // never destroyed: threads may cancel during exit
  return *m;
}

template <class Pick>
size_t RunWhere(Pick&& pick) {
  Monitor& m = TheMonitor();
  std::vector<std::shared_ptr<Registration>> chosen;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    for (auto& [cookie, r] : m.registrations)
      if (pick(*r)) {
        // Marked before the lock is dropped: from here on an Unregister on another thread waits,
        // even if the callback has not started yet.
        r->runners.push_back(std::this_thread::get_id());
        chosen.push_back(r);
      }
  }
  for (auto& r : chosen) {
    try {
      r->callback();
    } catch (...) {
      // a callback only raises a flag; a throwing one must not stop the others
    }
    std::lock_guard<std::mutex> lock(m.mutex);
    auto& runners = r->runners;
    for (auto t = runners.begin(); t != runners.end(); ++t)
      if (*t == std::this_thread::get_id()) {
        // Takes out one mark only, since an outer run on this thread may still hold another.
        runners.erase(t);
        break;
      }
  }
  if (!chosen.empty()) m.done.notify_all();
  return chosen.size();
}

}  // namespace

CancelMonitor::Cookie CancelMonitor::Register(Callback callback) {
  if (!callback) return 0;
  auto r = std::make_shared<Registration>();
  r->thread = GetCurrentThreadId();
  r->callback = std::move(callback);
  Monitor& m = TheMonitor();
  std::lock_guard<std::mutex> lock(m.mutex);
  Cookie cookie = m.next++;
  m.registrations.emplace(cookie, std::move(r));
  return cookie;
}

void CancelMonitor::Unregister(Cookie cookie) {
  if (cookie == 0) return;
  Monitor& m = TheMonitor();
  std::unique_lock<std::mutex> lock(m.mutex);
  auto it = m.registrations.find(cookie);
  if (it == m.registrations.end()) return;
  // The shared pointer keeps the registration alive after the erase, because the wait below still
  // reads its runners.
  std::shared_ptr<Registration> r = it->second;
  m.registrations.erase(it);
  // A callback that unregisters itself would wait for itself.
  m.done.wait(lock, [&] { return r->OnlyRunBy(std::this_thread::get_id()); });
}

size_t CancelMonitor::CancelThread(DWORD threadId) {
  return RunWhere([threadId](const Registration& r) { return r.thread == threadId; });
}

size_t CancelMonitor::CancelAll() {
  return RunWhere([](const Registration&) { return true; });
}
