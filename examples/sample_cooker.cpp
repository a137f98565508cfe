// The sample host's cooker: a host derives its tile cooker from BasicMapCooker, gives it a tile
// format, an extent and default levels, and asks it which level a resolution snaps to. It draws
// nothing; the host's own operations only answer S_OK.
#include <cstdio>

#include "Sample.h"
#include "SampleCooker.h"
#include "platform/model/geometry/Geometry.h"

namespace {

class SampleCooker : public SampleHostCooker {
 public:
  // A deriving cooker reads the squared extent from the base's members.
  void PrintSquaredExtent() const {
    std::printf("squared extent: x %.3f .. %.3f, y %.3f .. %.3f (origin %.3f, %.3f)\n", m_originX, m_extentXMax,
                m_extentYMin, m_originY, m_originX, m_originY);
  }
};

}  // namespace

int RunSampleCooker() {
  std::printf("\ncooker\n");
  auto cooker = MakeMapCooker<SampleCooker>();
  if (!cooker) return 1;
  if (!Check(cooker->put_Format(u"JPEG 85"), "put_Format")) return 1;

  // A 3000 x 2000 map-unit area; the levels follow from its shorter side.
  ComPtr<IEnvelope> extent;
  if (!Check(CreateObject(kEnvelopeClass, &extent), "envelope")) return 1;
  extent->PutCoords(-1000, -500, 2000, 1500);
  if (!Check(cooker->put_Extent(extent), "put_Extent")) return 1;
  if (!Check(cooker->SetDefaultLODInfos(4), "SetDefaultLODInfos")) return 1;

  BSTR format = nullptr;
  cooker->get_Format(&format);
  std::printf("format: %s\n", String(format).ToUtf8().c_str());
  SysFreeString(format);

  LONG levels = 0;
  cooker->get_NumLevels(&levels);
  ComPtr<ITileCacheInfo> tiles;
  ComPtr<ILODInfos> lods;
  cooker->get_TileCacheInfo(&tiles);
  if (tiles) tiles->get_LODInfos(&lods);
  for (LONG i = 0; lods && i < levels; ++i) {
    ComPtr<ILODInfo> lod;
    LONG id = 0;
    double resolution = 0;
    if (FAILED(lods->get_Element(i, &lod)) || !lod) continue;
    lod->get_LevelID(&id);
    lod->get_Resolution(&resolution);
    std::printf("  level %d: resolution %.6f map units per pixel\n", id, resolution);
  }
  cooker->PrintSquaredExtent();

  for (double resolution : {20.0, 3.0, 0.5, 0.0}) {
    LONG level = -1;
    const HRESULT hr = cooker->Snap(resolution, &level);
    if (SUCCEEDED(hr)) {
      std::printf("  resolution %.2f snaps to level %d\n", resolution, level);
    } else {
      std::printf("  resolution %.2f snaps to no level (0x%08x)\n", resolution, static_cast<unsigned>(hr));
    }
  }
  return 0;
}
