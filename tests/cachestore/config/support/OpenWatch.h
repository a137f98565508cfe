#pragma once
// Tells whether anything opened a file while it was watched. A regular file is watched through
// inotify. A fifo is watched by a thread that opens its writing end whenever a reader waits on it:
// that is the sign, and it lets the reader go on at once, so a faulty reader never hangs a test.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace config_test {

class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      poller_ = std::thread([this, path] {
        while (!stop_) {
          const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) {  // only succeeds while a reader has it open
            opened_ = true;
            ::close(fd);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    } else {
      inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (inotify_ >= 0) ::inotify_add_watch(inotify_, path.c_str(), IN_OPEN);
    }
  }
  ~OpenWatch() { Stop(); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool Watching() const { return inotify_ >= 0 || poller_.joinable(); }
  // Stops watching; true when the file was opened meanwhile.
  bool Opened() {
    Stop();
    return opened_;
  }

 private:
  void Stop() {
    stop_ = true;
    if (poller_.joinable()) poller_.join();
    if (inotify_ >= 0) {
      alignas(inotify_event) char events[4096];
      if (::read(inotify_, events, sizeof events) > 0) opened_ = true;
      ::close(inotify_);
      inotify_ = -1;
    }
  }

  int inotify_ = -1;
  std::thread poller_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
};

}  // namespace config_test
