/*
 * Gives stream classes a CopyTo built on their own Read and the target's Write, plus fixed answers
 * for calls a plain byte stream does not support. A derived class overrides whichever of these it
 * can do better.
 */
#pragma once
// The IStream calls that a plain byte stream answers the same way (not exported).
#include "platform/com/ComObject.h"
#include "platform/model/stream/Stream.h"

namespace stream_detail {

template <class... I>
class StreamBase : public ComObject<I...> {
 public:
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDFUNCTION;
    ULONGLONG left = cb.QuadPart, r = 0, w = 0;
    char buf[65536];
    while (left > 0) {
      // For cb = 150000 the rounds ask for 65536, 65536 and 18928 bytes.
      ULONG want = static_cast<ULONG>(left < sizeof buf ? left : sizeof buf);
      ULONG got = 0;
      HRESULT hr = this->Read(buf, want, &got);
      if (FAILED(hr)) return hr;
      // A short read may return S_FALSE, which is a success code, so zero bytes is what marks the
      // end.
      if (got == 0) break;
      r += got;
      ULONG put = 0;
      hr = target->Write(buf, got, &put);
      w += put;
      if (FAILED(hr)) return hr;
      left -= got;
    }
    if (read) read->QuadPart = r;
    if (written) written->QuadPart = w;
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace stream_detail
