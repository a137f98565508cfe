#include "platform/model/cancel/TrackCancel.h"

#include <atomic>

#include "platform/com/ComObject.h"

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
    if (!goOn) return E_POINTER;
    *goOn = cancelled_.load(std::memory_order_acquire) ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }

 private:
  std::atomic<bool> cancelled_{false};
};
}  // namespace

QZ_REGISTER_CLASS(CancelTracker, "{8B4C2E19-7A3D-4C61-B5F2-0D9E3A6C1B47}", u"kovoSystem.CancelTracker");
