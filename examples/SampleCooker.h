#pragma once
// The sample host's cookers start from this: a host derives its tile cooker from BasicMapCooker
// and answers the operations that are its own; these draw nothing and only answer S_OK.
#include "tessik/BasicMapCooker.h"
#include "tessik/MapCookerObject.h"

class SampleHostCooker : public BasicMapCooker {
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
