#pragma once
// A high-resolution timer on the monotonic clock. StartMeasurement (re)starts it; reading the
// elapsed time neither stops nor restarts it. An unstarted timer reads 0. Copies are independent.
#include <chrono>
#include <cstdint>

class HiResTimer {
 public:
  HiResTimer() = default;
  void StartMeasurement() {
    start_ = Clock::now();
    started_ = true;
  }
  double GetMilliseconds() const { return Elapsed() * 1000.0; }
  double GetSeconds() const { return Elapsed(); }
  bool IsStarted() const { return started_; }

 private:
  using Clock = std::chrono::steady_clock;
  double Elapsed() const {
    if (!started_) return 0.0;
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }
  Clock::time_point start_{};
  bool started_ = false;
};
