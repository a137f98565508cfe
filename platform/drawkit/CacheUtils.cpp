/*
 * Keeps one atomic count of users, raised by each start and lowered by a stop while it is above
 * zero.
 */
#include "platform/drawkit/CacheUtils.h"

#include <atomic>

#include "platform/win/WinError.h"

namespace WGX {
namespace {
std::atomic<LONG> g_users{0};
}

HRESULT InitCacheUtils() {
  g_users.fetch_add(1, std::memory_order_acq_rel);
  return S_OK;
}

HRESULT FinalizeCacheUtils() {
  LONG n = g_users.load(std::memory_order_acquire);
  while (n > 0) {
    // A failed exchange reloads n, so zero is tested again before the retry.
    if (g_users.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return S_OK;
  }
  return S_FALSE;
}

LONG CacheUtilsUsers() { return g_users.load(std::memory_order_acquire); }

}  // namespace WGX
