// The sample host's cooker connection: a cooker connects to a cache folder through a map,
// registers two layer folders, writes the cache's description and connects again, finding the
// folders on disk; then a coarser scale is added and the level folders renumber.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Sample.h"
#include "SampleCooker.h"
#include "platform/basekit/String.h"
#include "platform/model/array/Array.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/map/Map.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "tessik/MapUtilities.h"

namespace {

// Drives two cookers in turn over one cache folder to show what survives on disk. The first is
// given the levels, connects, adds both layers and writes conf.xml through WriteDescription; the
// second gets only the folder and the map, so that file must exist before it connects. The second
// then makes the level folders and changes the scales, with PrintFolders reading the disk before
// and after. The class exists to reach the base's members, which hold the paths, layer folders and
// levels these helpers use.
class ConnectingCooker : public SampleHostCooker {
 public:

  // A deriving cooker writes the description after it changed the definition.
  HRESULT WriteDescription() {
    FileSystemPath conf(m_path);
    conf.Append(u"conf.xml");
    return WriteInfo(conf.GetPath(), m_tileCacheInfo, m_tileImageInfo, m_cacheStorageInfo, m_cacheDatasetInfo);
  }
  // Turns the base's true or false into an HRESULT so that the caller can pass it to Check.
  HRESULT MakeLevelFolders() {
    return CreateCacheLevelDirectories(m_numLevels, m_levelIds) ? S_OK : E_FAIL;
  }
  void PrintFolders(const char* label) const {
    std::printf("%s\n", label);
    for (int32_t i = 0; i < m_layerCacheNames.count; ++i) {
      const std::string folder = m_layerCacheNames.elements[i]->ToUtf8();
      // Printing with %s, like storing file names as std::string below, relies on paths being made
      // of plain char, as on POSIX systems.
      std::printf("  %s:", std::filesystem::path(folder).filename().c_str());
      std::vector<std::string> levels;
      std::error_code ec;
      // With ec, a folder that can't be opened yields an empty list instead of an exception.
      // Directory order is unspecified, so the names are sorted to keep both printouts comparable.
      for (const auto& e : std::filesystem::directory_iterator(folder, ec)) levels.push_back(e.path().filename());
      std::sort(levels.begin(), levels.end());
      for (const auto& l : levels) std::printf(" %s", l.c_str());
      std::printf("\n");
    }
  }
};

// Drops the HRESULT: callers test the returned pointer for null instead.
template <class T>
ComPtr<T> Make(const CLSID& clsid) {
  ComPtr<T> object;
  CreateObject(clsid, &object);
  return object;
}

ComPtr<ILayer> Layer(const OLECHAR* name) {
  ComPtr<ILayer> layer = Make<ILayer>(kFeatureLayerClass);
  if (layer) layer->put_Name(name);
  return layer;
}

}  // namespace

int RunSampleConnection(const std::string& cacheDir) {
  std::printf("\ncooker connection\n");
  ComPtr<ISpatialReferenceFactory> factory = Make<ISpatialReferenceFactory>(kSpatialReferenceEnvironmentClass);
  ComPtr<ISpatialReference> mercator;
  if (!factory || !Check(factory->CreateSpatialReference(3857, &mercator), "spatial reference")) return 1;
  ComPtr<IEnvelope> extent = Make<IEnvelope>(kEnvelopeClass);
  ComPtr<IMap> map = Make<IMap>(kMapClass);
  ComPtr<ILayer> roads = Layer(u"Main Roads");
  ComPtr<ILayer> rivers = Layer(u"Rivers");
  if (!extent || !map || !roads || !rivers) return 1;
  extent->PutCoords(0, 0, 100000, 100000);
  map->put_Name(u"Sample Map");
  map->putref_SpatialReference(mercator);
  ComPtr<IActiveView>::QueryFrom(map.Get())->put_Extent(extent);
  map->AddLayer(roads);
  map->AddLayer(rivers);

  // Two levels in Web Mercator, by scale.
  double factor = -1;
  // factor turns a scale into map units per pixel at 96 DPI, so the resolutions below follow from
  // the scales and can't drift apart from them.
  if (!Check(ScaleToMapConversion(mercator, 96, &factor), "ScaleToMapConversion")) return 1;
  ComPtr<ITileCacheInfo> tiles = Make<ITileCacheInfo>(kTileCacheInfoClass);
  ComPtr<ILODInfos> lods = Make<ILODInfos>(kLODInfosClass);
  ComPtr<IPoint> origin = Make<IPoint>(kPointClass);
  if (!tiles || !lods || !origin) return 1;
  const double scales[] = {500000, 250000};
  // Scales run from coarse to fine, and the index becomes the level ID: 500000 is level 0 and
  // 250000 is level 1.
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<ILODInfo> lod = Make<ILODInfo>(kLODInfoClass);
    if (!lod) return 1;
    lod->put_LevelID(i);
    lod->put_Scale(scales[i]);
    lod->put_Resolution(scales[i] * factor);
    lods->Add(lod);
  }
  origin->PutCoords(-20037508.342787, 20037508.342787);
  tiles->put_Origin(origin);
  tiles->put_LODInfos(lods);

  auto cooker = MakeMapCooker<ConnectingCooker>();
  if (!cooker) return 1;
  if (!Check(cooker->putref_TileCacheInfo(tiles), "putref_TileCacheInfo")) return 1;
  if (!Check(cooker->Connect(String::FromUtf8(cacheDir), u"", map), "Connect")) return 1;
  if (!Check(cooker->AddLayer(u"", roads.Get()), "AddLayer") || !Check(cooker->AddLayer(u"", rivers.Get()), "AddLayer"))
    return 1;
  if (!Check(cooker->WriteDescription(), "WriteInfo")) return 1;

  auto again = MakeMapCooker<ConnectingCooker>();
  if (!again || !Check(again->Connect(String::FromUtf8(cacheDir), u"", map), "Connect again")) return 1;
  BSTR path = nullptr;
  again->get_Path(&path);
  std::printf("cache folder: %s\n", String(path).ToUtf8().c_str());
  SysFreeString(path);
  // No AddLayer was called on this cooker, so the folders it finds are those the first one
  // registered. The BSTR belongs to the caller and is freed once printed.
  for (ILayer* layer : {roads.Get(), rivers.Get()}) {
    BSTR folder = nullptr;
    if (!Check(again->GetCacheDirectory(layer, &folder), "GetCacheDirectory")) return 1;
    std::printf("  registered: %s\n", String(folder).ToUtf8().c_str());
    SysFreeString(folder);
  }

  // The folders have to exist before the scales change, or there would be nothing to renumber.
  if (!Check(again->MakeLevelFolders(), "level folders")) return 1;
  again->PrintFolders("level folders before:");
  ComPtr<IDoubleArray> update = Make<IDoubleArray>(kDoubleArrayClass);
  if (!update) return 1;
  // This is the complete new list, old scales included. 1000000 takes level 0, which moves 500000
  // from level 0 to 1 and 250000 from level 1 to 2.
  for (double s : {1000000.0, 500000.0, 250000.0}) update->Add(s);
  if (!Check(again->UpdateMapServerCacheScales(update), "UpdateMapServerCacheScales")) return 1;
  again->PrintFolders("level folders after the scales became 1000000, 500000 and 250000:");
  return 0;
}
