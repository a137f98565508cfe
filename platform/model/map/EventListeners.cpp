/*
 * Keeps listeners under numeric cookies and passes events to them. One mutex guards the list and
 * the cookie counter, but Fire calls out from a snapshot, so a listener may call Advise or
 * Unadvise from inside its handler without deadlocking.
 */
#include "platform/model/map/EventListeners.h"

#include <new>

namespace mapmodel {

HRESULT EventListeners::Advise(IModelEventListener* listener, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!listener) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(mutex_);
  // Cookie 0 is what a failed call hands back, so the counter skips it: after 0xFFFFFFFF comes 1.
  if (++next_ == 0) ++next_;
  try {
    listeners_.emplace_back(next_, ComPtr<IModelEventListener>(listener));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *cookie = next_;
  return S_OK;
}

HRESULT EventListeners::Unadvise(DWORD cookie) {
  ComPtr<IModelEventListener> gone;  // released outside the lock
  std::lock_guard<std::mutex> g(mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->first == cookie) {
      gone = std::move(it->second);
      listeners_.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

void EventListeners::Fire(IUnknown* sender, kovoModelEvent event, LONG hint, const VARIANT* detail) {
  // The copied references keep each listener alive through the calls, so one removed meanwhile by
  // Unadvise can still receive this event.
  std::vector<ComPtr<IModelEventListener>> now;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (listeners_.empty()) return;
    try {
      now.reserve(listeners_.size());
      for (const auto& l : listeners_) now.push_back(l.second);
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  VARIANT none;
  VariantInit(&none);
  for (const auto& l : now) l->OnModelEvent(sender, event, hint, detail ? *detail : none);
}

}  // namespace mapmodel
