/*
 * Keeps one picture as a private byte vector and exchanges it with callers as SAFEARRAYs, copying
 * in both directions, so neither side sees the other's later changes. A separate flag tells an
 * empty picture from no picture; put_Image sets or clears it along with the bytes, and get_Image
 * decides by it.
 */
#include "platform/model/thumbnail/ThumbnailInfo.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"

namespace {

class ThumbnailInfo final : public ComObject<IThumbnailInfo> {
 public:
  HRESULT get_Image(SAFEARRAY** image) override {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (!held_) return S_FALSE;
    SAFEARRAY* copy = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes_.size()));
    if (!copy) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(copy, &data))) {
      SafeArrayDestroy(copy);
      return E_FAIL;
    }
    if (!bytes_.empty()) std::memcpy(data, bytes_.data(), bytes_.size());
    SafeArrayUnaccessData(copy);
    *image = copy;
    return S_OK;
  }

  HRESULT put_Image(SAFEARRAY** image) override {
    if (!image) return E_POINTER;
    SAFEARRAY* array = *image;
    if (!array) {
      bytes_.clear();
      held_ = false;
      return S_OK;
    }
    VARTYPE vt = VT_EMPTY;
    LONG low = 0, high = -1;
    if (FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_UI1 || SafeArrayGetDim(array) != 1 ||
        FAILED(SafeArrayGetLBound(array, 1, &low)) || FAILED(SafeArrayGetUBound(array, 1, &high)))
      return E_INVALIDARG;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return E_INVALIDARG;
    HRESULT hr = S_OK;
    try {
      const BYTE* first = static_cast<const BYTE*>(data);
      // Both bounds belong to the array: 0..9 gives 10 bytes, 0..-1 gives none. The subtraction is
      // done in 64 bits because LONG could overflow.
      bytes_.assign(first, first + (int64_t(high) - low + 1));
      held_ = true;
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    // Reached after a failed copy too, so the caller's array doesn't stay locked.
    SafeArrayUnaccessData(array);
    return hr;
  }

  HRESULT get_ImageSize(LONG* bytes) override { return OutValue(static_cast<LONG>(bytes_.size()), bytes); }

 private:
  std::vector<BYTE> bytes_;
  // Also true after an array without elements was put: get_Image then returns an empty array and
  // S_OK.
  bool held_ = false;
};

}  // namespace

QZ_REGISTER_CLASS(ThumbnailInfo, kThumbnailInfoClass, u"kovoSystem.ThumbnailInfo");
