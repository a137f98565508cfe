#pragma once
// The least a host adds to BasicMapCooker: its own operations answer S_OK and it writes no tiling
// scheme. Shared by the cooker tests and the helper programs that run a cooker (no test framework).
#include "tessik/BasicMapCooker.h"
#include "tessik/MapCookerObject.h"

namespace cookertest {

class HostCooker : public BasicMapCooker {
 public:
  HRESULT HostOperation1() override { return S_OK; }
  HRESULT HostOperation2() override { return S_OK; }
  HRESULT HostOperation3() override { return S_OK; }
  HRESULT HostOperation4() override { return S_OK; }
  HRESULT HostOperation5() override { return S_OK; }
  HRESULT HostOperation6() override { return S_OK; }
  HRESULT HostOperation7() override { return S_OK; }
  HRESULT HostOperation8() override { return S_OK; }
  HRESULT HostOperation9() override { return S_OK; }
  HRESULT WriteTilingScheme(ITileCacheInfo*, ITileImageInfo*, const OLECHAR*, const OLECHAR*) override {
    return S_OK;
  }
};

}  // namespace cookertest
