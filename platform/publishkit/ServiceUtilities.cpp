/*
 * Keeps 64 process-wide switches as the bits of one atomic word, so threads changing different
 * flags at once do not lose each other's changes.
 */
#include "platform/publishkit/ServiceUtilities.h"

#include <atomic>

namespace ServiceUtilities {
namespace {
std::atomic<uint64_t> g_flags{0};
// Checked before each shift, because shifting a 64-bit value by a negative count or by 64 and more
// is undefined.
bool InRange(LONG flag) { return flag >= 0 && flag < 64; }
}  // namespace

bool GetSharingFlag(LONG flag) {
  return InRange(flag) && (g_flags.load(std::memory_order_acquire) >> flag & 1u) != 0;
}

void SetSharingFlag(LONG flag, bool on) {
  if (!InRange(flag)) return;
  const uint64_t bit = uint64_t(1) << flag;
  if (on) {
    g_flags.fetch_or(bit, std::memory_order_acq_rel);
  } else {
    g_flags.fetch_and(~bit, std::memory_order_acq_rel);
  }
}

}  // namespace ServiceUtilities
