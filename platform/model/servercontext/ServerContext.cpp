/*
 * Creates objects by ProgID through the class registry and keeps only a count of the successes,
 * not the objects.
 */
#include "platform/model/servercontext/ServerContext.h"

#include <atomic>

#include "platform/com/ObjectHelpers.h"
#include "platform/ole/OleAuto.h"

namespace {
class ServerContext final : public ComObject<IServerContext> {
 public:
  HRESULT CreateObject(BSTR progId, IUnknown** obj) override {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    // Two bytes are one UTF-16 unit; a null BSTR has length zero and is refused too.
    if (SysStringByteLen(progId) < 2) return E_INVALIDARG;
    HRESULT hr = QzCreateInstanceByProgID(progId, IID_IUnknown, reinterpret_cast<void**>(obj));
    if (SUCCEEDED(hr) && !*obj) return E_FAIL;
    // Relaxed order suffices, since the counter guards no other data.
    if (SUCCEEDED(hr)) created_.fetch_add(1, std::memory_order_relaxed);
    return hr;
  }
  HRESULT get_CreatedCount(LONG* count) override { return OutValue(created_.load(std::memory_order_relaxed), count); }

 private:
  std::atomic<LONG> created_{0};
};
}  // namespace

QZ_REGISTER_CLASS(ServerContext, CLSID_ServerContext, u"kovoServer.ServerContext");
