#pragma once
// A host's cooker for the cooker tests: the host's operations answer S_OK, WriteTilingScheme
// records its calls, and the protected members and operations of the base are reachable.
#include <string>
#include <vector>

#include "platform/basekit/String.h"
#include "tessik/BasicMapCooker.h"
#include "support/ModelObjects.h"
#include "tessik/MapCookerObject.h"

namespace cookertest {

using modeltest::Take;

struct SchemeCall {
  ITileCacheInfo* tiles;
  ITileImageInfo* images;
  std::u16string text1, text2;
};

class TestCooker : public BasicMapCooker {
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
  HRESULT WriteTilingScheme(ITileCacheInfo* tiles, ITileImageInfo* images, const OLECHAR* a,
                            const OLECHAR* b) override {
    schemeCalls.push_back({tiles, images, a ? a : u"", b ? b : u""});
    return schemeResult;
  }

  // The members, as a deriving cooker sees them.
  BasicMapCookerMembers& M() { return *this; }
  const BasicMapCookerMembers& M() const { return *this; }

  using BasicMapCooker::AdjustExtent;
  using BasicMapCooker::CanTreatResolutionsAsEqual;
  using BasicMapCooker::ClearLayerCacheNames;
  using BasicMapCooker::FinestResolution;
  using BasicMapCooker::PutCacheDatasetInfo;
  using BasicMapCooker::PutCacheStorageInfo;
  using BasicMapCooker::QueryTileIODisabled;
  using BasicMapCooker::Round;
  using BasicMapCooker::Snap;
  using BasicMapCooker::UpdateInfo;

  // Registers a folder (and a layer, null allowed) the way the connection step does.
  void Register(const OLECHAR* folder, ILayer* layer = nullptr) {
    M().m_layerCacheNames.Add(new String(folder));
    M().m_layers.AddHeld(layer);
  }

  std::vector<SchemeCall> schemeCalls;
  HRESULT schemeResult = S_OK;
};

using Cooker = MapCookerObject<TestCooker>;

inline ComPtr<Cooker> NewCooker() { return MakeMapCooker<TestCooker>(); }

}  // namespace cookertest
