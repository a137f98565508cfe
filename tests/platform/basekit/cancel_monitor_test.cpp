// Cancels of a thread's work through CancelMonitor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/basekit/CancelMonitor.h"
#include "platform/win/Process.h"

TEST(CancelMonitor, CancelsRunTheCallbacksOfOneThreadOnly) {
  std::atomic<int> mine{0}, theirs{0};
  CancelMonitor::Cookie a = CancelMonitor::Register([&] { ++mine; });
  // An empty callback gets cookie 0 and is not registered, so the count of 1 for this thread below
  // is that of a alone.
  EXPECT_EQ(CancelMonitor::Register({}), 0u);
  std::atomic<DWORD> other{0};
  std::atomic<bool> release{false};
  std::thread t([&] {
    CancelMonitor::Scope scope([&] { ++theirs; });
    // Set after the scope exists, so once the main thread sees the id, the callback is in place.
    other = GetCurrentThreadId();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!other) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(CancelMonitor::CancelThread(other), 1u);
  EXPECT_EQ(theirs, 1);
  EXPECT_EQ(mine, 0);
  EXPECT_EQ(CancelMonitor::CancelThread(GetCurrentThreadId()), 1u);
  EXPECT_EQ(mine, 1);
  // Released only after the cancels, which keeps the other thread's scope alive while they run.
  release = true;
  t.join();
  CancelMonitor::Unregister(a);
  CancelMonitor::Unregister(a);  // twice is harmless
  EXPECT_EQ(CancelMonitor::CancelThread(GetCurrentThreadId()), 0u);
}

TEST(CancelMonitor, UnregisterWaitsForACallbackRunningOnAnotherThread) {
  std::atomic<bool> entered{false}, finished{false};
  CancelMonitor::Cookie cookie = CancelMonitor::Register([&] {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = true;
  });
  // Taken here because the callback belongs to the thread that registered it, not to the one that
  // cancels.
  DWORD self = GetCurrentThreadId();
  std::thread canceller([&] { CancelMonitor::CancelThread(self); });
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Called while the callback sleeps; it may return only once finished is set.
  CancelMonitor::Unregister(cookie);
  EXPECT_TRUE(finished) << "the callback's state must outlive it";
  canceller.join();
  // A callback may unregister itself without waiting for itself.
  CancelMonitor::Cookie self_cookie = 0;
  // Captured by reference, as the cookie is known only after Register returns.
  self_cookie = CancelMonitor::Register([&] { CancelMonitor::Unregister(self_cookie); });
  EXPECT_EQ(CancelMonitor::CancelThread(self), 1u);
  EXPECT_EQ(CancelMonitor::CancelThread(self), 0u);
}
