#pragma once
// Small helpers for tests over object-model objects: creation by class id, BSTR results, and a
// listener that records the map model's events.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/map/ModelEvents.h"
#include "platform/ole/OleAuto.h"

namespace modeltest {

// A new object of the class as interface I (a test failure when it cannot be made).
template <class I>
ComPtr<I> New(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, CreateObject(clsid, &p));
  return p;
}

// The text of a BSTR result, which it frees.
inline std::u16string Take(BSTR b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}

class RecordingListener final : public ComObject<IModelEventListener> {
 public:
  HRESULT OnModelEvent(IUnknown* sender, kovoModelEvent event, LONG hint, VARIANT detail) override {
    events.push_back(event);
    senders.push_back(sender);
    hints.push_back(hint);
    detailTypes.push_back(detail.vt);
    detailIsSender.push_back(detail.vt == VT_UNKNOWN && IsSameObject(detail.punkVal, sender));
    if (onEvent) onEvent();
    return S_OK;
  }
  std::vector<kovoModelEvent> events;
  std::vector<IUnknown*> senders;
  std::vector<LONG> hints;
  std::vector<VARTYPE> detailTypes;
  std::vector<bool> detailIsSender;
  std::function<void()> onEvent;
};

// A recording listener registered on the source.
inline ComPtr<RecordingListener> Listen(IUnknown* source, DWORD* cookie = nullptr) {
  auto l = MakeComObject<RecordingListener>();
  DWORD c = 0;
  EXPECT_EQ(S_OK, ComPtr<IModelEventSource>::QueryFrom(source)->Advise(l.Get(), &c));
  if (cookie) *cookie = c;
  return l;
}

}  // namespace modeltest
