#pragma once
// Cancels of a thread's work. Code that waits on something outside the process (a web request)
// registers a callback for the calling thread; a host that wants that work to stop cancels the
// thread from another thread, which runs the callbacks registered for it there and then. A
// callback only raises a flag that the waiting code polls.
#include <cstdint>
#include <functional>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

class PLATFORM_API CancelMonitor {
 public:
  using Callback = std::function<void()>;
  using Cookie = uint64_t;

  // Registers the callback for the calling thread; 0 (nothing registered) for an empty one.
  static Cookie Register(Callback callback);
  // Removes the registration; waits while its callback runs on another thread, so that nothing
  // the callback touches is used after this returns. Unknown cookies and 0 are ignored.
  static void Unregister(Cookie cookie);
  // Runs the callbacks registered for the thread (its GetCurrentThreadId number), on the calling
  // thread; the number that ran.
  static size_t CancelThread(DWORD threadId);
  // Runs every registered callback.
  static size_t CancelAll();

  // A registration for a scope.
  class PLATFORM_API Scope {
   public:
    explicit Scope(Callback callback) : cookie_(Register(std::move(callback))) {}
    ~Scope() { Unregister(cookie_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Cookie cookie_;
  };
};
