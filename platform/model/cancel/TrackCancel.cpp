/*
 * Keeps one atomic flag that Cancel sets, Reset clears and Continue reports inverted; a cancel
 * stays in force until Reset.
 */
#include "platform/model/cancel/TrackCancel.h"

#include <atomic>

#include "platform/com/ObjectHelpers.h"

namespace {
class CancelTracker final : public ComObject<ITrackCancel> {
 public:
  HRESULT Cancel() override {
    cancelled_.store(true, std::memory_order_release);
    return S_OK;
  }
  HRESULT Reset() override {
    cancelled_.store(false, std::memory_order_release);
    return S_OK;
  }
  HRESULT Continue(VARIANT_BOOL* goOn) override {
    // The acquire load pairs with the release stores, so a poller that sees the cancel also sees
    // what the cancelling thread wrote before it.
    return OutBool(!cancelled_.load(std::memory_order_acquire), goOn);
  }

 private:
  std::atomic<bool> cancelled_{false};
};
}  // namespace

QZ_REGISTER_CLASS(CancelTracker, CLSID_CancelTracker, u"kovoSystem.CancelTracker");
