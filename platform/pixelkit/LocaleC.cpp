/*
 * Builds one "C" locale_t, puts it in a heap block with an atomic user count, and lets copied
 * handles point to that block. Join adds a user and Leave drops one; both accept null, so a handle
 * whose construction failed can still be copied and destroyed.
 */
#include "platform/pixelkit/LocaleC.h"

#include <atomic>
#include <new>

struct LocaleC::Shared {
  locale_t locale;
  std::atomic<long> users{1};

  static Shared* Join(Shared* s) {
    if (s) s->users.fetch_add(1, std::memory_order_relaxed);
    return s;
  }
  static void Leave(Shared* s) {
    // fetch_sub returns the count before the subtraction, so 1 means the last user is leaving. The
    // acquire-release order makes the other users' work visible before the block is freed.
    if (s && s->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      freelocale(s->locale);
      delete s;
    }
  }
};

LocaleC::LocaleC() : handle_(nullptr) {
  locale_t made = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (!made) return;
  handle_ = new (std::nothrow) Shared{made};
  if (!handle_) freelocale(made);
}

LocaleC::~LocaleC() { Shared::Leave(handle_); }

LocaleC::LocaleC(const LocaleC& other) : handle_(Shared::Join(other.handle_)) {}

LocaleC& LocaleC::operator=(const LocaleC& other) {
  Shared* joined = Shared::Join(other.handle_);  // first, so assigning a handle to itself keeps it
  Shared::Leave(handle_);
  handle_ = joined;
  return *this;
}

locale_t LocaleC::Get() const { return handle_ ? handle_->locale : locale_t(0); }
