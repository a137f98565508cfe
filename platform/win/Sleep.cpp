/*
 * Sends each Sleep call to one process-wide replaceable function and really waits when none is
 * installed. The recorder installs itself by the same swap and puts the previous function back
 * when destroyed.
 */
#include "platform/win/Sleep.h"

#include <chrono>
#include <thread>

namespace {
std::mutex g_sleeperMutex;
platform::Sleeper g_sleeper;
}  // namespace

void Sleep(DWORD milliseconds) {
  // The copy lets the sleeper run outside the lock, so it may call Sleep or SetSleeper itself
  // without deadlock.
  platform::Sleeper s;
  {
    std::lock_guard<std::mutex> lock(g_sleeperMutex);
    s = g_sleeper;
  }
  if (s) {
    s(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace platform {
Sleeper SetSleeper(Sleeper sleeper) {
  std::lock_guard<std::mutex> lock(g_sleeperMutex);
  Sleeper old = std::move(g_sleeper);
  g_sleeper = std::move(sleeper);
  return old;
}

ScopedSleepRecorder::ScopedSleepRecorder() {
  previous_ = SetSleeper([this](DWORD ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(ms);
  });
}

ScopedSleepRecorder::~ScopedSleepRecorder() { SetSleeper(std::move(previous_)); }

std::vector<DWORD> ScopedSleepRecorder::Sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

size_t ScopedSleepRecorder::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_.size();
}
}  // namespace platform
