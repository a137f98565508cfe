#pragma once
// A host's cooker for the cooker tests: the host's operations answer S_OK, WriteTilingScheme
// records its calls, and the protected members and operations of the base are reachable.
#include <string>
#include <vector>

#include "cooker/support/HostCooker.h"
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

class TestCooker : public HostCooker {
 public:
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
  using BasicMapCooker::AddLayer;
  using BasicMapCooker::CreateCacheLevelDirectories;
  using BasicMapCooker::CreateLayerCacheDirectory;
  using BasicMapCooker::CreateMapCacheDirectory;
  using BasicMapCooker::FindLayer;
  using BasicMapCooker::FindLayerCacheName;
  using BasicMapCooker::GenerateLevelSubDirName;
  using BasicMapCooker::InitializeLoggingForSharing;
  using BasicMapCooker::LaydownTPK2Files;
  using BasicMapCooker::Prepare;
  using BasicMapCooker::ReadConfJSON;
  using BasicMapCooker::ReadInfo;
  using BasicMapCooker::RemoveCacheLevelDirectories;
  using BasicMapCooker::RenameCacheLevelDirectories;
  using BasicMapCooker::ValidateSpatialReference;
  using BasicMapCooker::VerifyConnected;
  using BasicMapCooker::WriteInfo;

  // The registered folders, in order.
  std::vector<std::u16string> Folders() const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < M().m_layerCacheNames.count; ++i) out.push_back(M().m_layerCacheNames.elements[i]->str());
    return out;
  }
  std::u16string Current() const { return M().m_currentLayerFolder ? M().m_currentLayerFolder : u"(none)"; }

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
