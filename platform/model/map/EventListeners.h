#pragma once
// The listener list behind every IModelEventSource of the map model (internal to it).
#include <mutex>
#include <utility>
#include <vector>

#include "platform/model/map/ModelEvents.h"

namespace mapmodel {

class EventListeners {
 public:
  HRESULT Advise(IModelEventListener* listener, DWORD* cookie);
  HRESULT Unadvise(DWORD cookie);
  // Calls every listener registered when the event happens, outside the list's lock.
  void Fire(IUnknown* sender, kovoModelEvent event, LONG hint = 0, const VARIANT* detail = nullptr);

 private:
  std::mutex mutex_;
  DWORD next_ = 0;
  std::vector<std::pair<DWORD, ComPtr<IModelEventListener>>> listeners_;
};

}  // namespace mapmodel
