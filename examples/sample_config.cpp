// The sample host's description files: a small Web Mercator cache described in both layouts
// (conf.xml, conf.cdi and conf.properties in the cache folder; root.json, iteminfo.json and
// the "tile" folder in <cache>/ready_to_serve), then read back and printed.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/basekit/File.h"
#include "Sample.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Variant.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/propertyset/PropertySet.h"
#include "tessik/CacheConfig.h"

namespace {

// Builds one tiling scheme in memory, writes it in two layouts and prints what comes back from
// each. BuildScheme fills the three description objects, which WriteSampleDescriptions hands to
// both writers; the readers fill separate objects, so PrintScheme shows what the files hold and
// not what was passed in. The traditional layout is written first, and its folder is also the
// parent of the second one. A failed step that is checked ends the run with 1.
constexpr double kOrigin = 20037508.342787;
// Map units per pixel at level 0. Times 256 pixels this is 40075016.69, twice kOrigin, so a single
// level 0 tile spans the whole range from -kOrigin to kOrigin.
constexpr double kResolution0 = 156543.03392800014;
// Tied to the resolution and the DPI: kResolution0 * 96 * 39.37 inches per metre gives this value.
// A change of the DPI set in BuildScheme needs a new scale here too.
constexpr double kScale0 = 591657527.591555;
constexpr int kLevels = 3;

// Stops at the first object that can't be created, after Check has named it. The output pointers
// may then be partly filled, so the caller must not use them after false.
bool BuildScheme(ComPtr<ITileCacheInfo>& tci, ComPtr<ITileImageInfo>& tii, ComPtr<ICacheStorageInfo>& csi) {
  ComPtr<ISpatialReferenceFactory> factory;
  ComPtr<ISpatialReference> sr;
  ComPtr<IPoint> origin;
  ComPtr<ILODInfos> lods;
  if (!Check(CreateObject(kSpatialReferenceEnvironmentClass, &factory), "spatial reference environment") ||
      !Check(factory->CreateSpatialReference(3857, &sr), "Web Mercator") ||
      !Check(CreateObject(kTileCacheInfoClass, &tci), "tile cache info") ||
      !Check(CreateObject(kTileImageInfoClass, &tii), "tile image info") ||
      !Check(CreateObject(kCacheStorageInfoClass, &csi), "storage info") ||
      !Check(CreateObject(kPointClass, &origin), "origin") || !Check(CreateObject(kLODInfosClass, &lods), "levels"))
    return false;
  // The origin is the top left corner: smallest x, largest y.
  origin->PutCoords(-kOrigin, kOrigin);
  tci->put_SpatialReference(sr.Get());
  tci->put_Origin(origin.Get());
  tci->put_TileCols(256);
  tci->put_TileRows(256);
  tci->put_Dpi(96);
  for (int level = 0; level < kLevels; ++level) {
    ComPtr<ILODInfo> lod;
    if (!Check(CreateObject(kLODInfoClass, &lod), "level")) return false;
    lod->put_LevelID(level);
    // Each level halves resolution and scale: 156543.03, 78271.52 and 39135.76 map units per pixel
    // for levels 0, 1 and 2. Both must be divided alike or they no longer describe the same level.
    lod->put_Resolution(kResolution0 / std::ldexp(1.0, level));
    lod->put_Scale(kScale0 / std::ldexp(1.0, level));
    lods->Add(lod.Get());
  }
  tci->put_LODInfos(lods.Get());
  tii->put_Format(u"PNG8");
  csi->put_StorageFormat(kovoMapCacheStorageModeCompactV2);
  // The same bundle side as kPacket in the bundle sample.
  csi->put_PacketSize(128);
  return true;
}

// tci and tii must not be null, while csi may be: the packet size then prints as 0, as does the
// level count when there is no level list.
void PrintScheme(const char* file, ITileCacheInfo* tci, ITileImageInfo* tii, ICacheStorageInfo* csi) {
  LONG cols = 0, rows = 0, dpi = 0, levels = 0, packet = 0;
  ComPtr<ILODInfos> lods;
  BString format;
  tci->get_TileCols(&cols);
  tci->get_TileRows(&rows);
  tci->get_Dpi(&dpi);
  if (SUCCEEDED(tci->get_LODInfos(&lods)) && lods) lods->get_Count(&levels);
  tii->get_Format(&format);
  if (csi) csi->get_PacketSize(&packet);
  std::printf("  %s: %d x %d tiles at %d DPI, %d levels, %s, bundles of %d\n", file, cols, rows, dpi, levels,
              format.ToString().ToUtf8().c_str(), packet);
}

}  // namespace

// Writes the description files of a small cache into cacheDir and reads them back; 0 on success.
int WriteSampleDescriptions(const std::string& cacheDir) {
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  if (!BuildScheme(tci, tii, csi)) return 1;
  String folder = String::FromUtf8(cacheDir);
  if (!File::CreateDirectories(folder.c_str())) {
    std::fprintf(stderr, "cannot create %s\n", cacheDir.c_str());
    return 1;
  }
  std::printf("\ndescription files in %s\n", cacheDir.c_str());

  // Traditional layout.
  FileSystemPath confXml(folder);
  confXml.AppendFile(u"conf.xml");
  FileSystemPath confCdi(folder);
  confCdi.AppendFile(u"conf.cdi");
  ComPtr<IPropertySet> props;
  if (!Check(CreateObject(CLSID_PropertySet, &props), "property set")) return 1;
  props->SetProperty(BString(u"CacheTileContentType"), Variant(u"Map"));
  if (!Check(CacheUtils::WriteCacheInfo(confXml, tci.Get(), tii.Get(), csi.Get(), props.Get()), "conf.xml")) return 1;
  // Two writers' extents grow one conf.cdi.
  const double boxes[2][4] = {{-1000, -1000, 5000, 2000}, {-3000, 0, 1000, 8000}};
  for (const auto& b : boxes) {
    ComPtr<IEnvelope> e;
    if (!Check(CreateObject(kEnvelopeClass, &e), "envelope")) return 1;
    e->PutCoords(b[0], b[1], b[2], b[3]);
    if (!Check(CacheUtils::AppendExtentToCDI(confCdi, e.Get()), "conf.cdi")) return 1;
  }
  ComPtr<ITileCacheInfo> tci2;
  ComPtr<ITileImageInfo> tii2;
  ComPtr<ICacheStorageInfo> csi2;
  ComPtr<IPropertySet> props2;
  if (!Check(CacheUtils::ReadCacheConfiguration(confXml, &tci2, &tii2, &csi2, &props2), "reading conf.xml")) return 1;
  PrintScheme("conf.xml", tci2.Get(), tii2.Get(), csi2.Get());
  // Starts out empty, so a missing property set leads to "(none)" below; the type is tested before
  // the string member of the union is read.
  Variant content;
  if (props2) props2->GetProperty(BString(u"CacheTileContentType"), &content);
  std::printf("  conf.properties: CacheTileContentType = %s\n",
              content.vt == VT_BSTR ? BString(content.bstrVal).ToString().ToUtf8().c_str() : "(none)");

  // Ready-to-serve layout, with the extent conf.cdi now holds.
  FileSystemPath rts(folder);
  rts.Append(u"ready_to_serve");
  if (!File::CreateDirectories(rts.c_str())) return 1;
  ComPtr<ICacheDatasetInfo> dataset;
  ComPtr<IEnvelope> extent;
  if (!Check(CreateObject(kCacheDatasetInfoClass, &dataset), "dataset info") ||
      !Check(CreateObject(kEnvelopeClass, &extent), "extent"))
    return 1;
  ComPtr<ISpatialReference> sr;
  tci->get_SpatialReference(&sr);
  // The union of the two boxes above, written out here and not read from conf.cdi; a change to the
  // boxes has to be repeated in this line.
  extent->PutCoords(-3000, -1000, 5000, 8000);
  extent->putref_SpatialReference(sr.Get());
  dataset->put_Extent(extent.Get());
  String error;
  // The casts give the two null arguments a definite pointer type. On failure, error adds detail
  // to the line Check prints.
  if (!Check(CacheUtils::WriteCacheInfoRTS(rts.c_str(), tci.Get(), tii.Get(), csi.Get(), u"Sample cache", error,
                                           dataset.Get(), static_cast<IJSONObject*>(nullptr),
                                           static_cast<IJSONObject*>(nullptr)),
             "root.json")) {
    std::fprintf(stderr, "  %s\n", error.ToUtf8().c_str());
    return 1;
  }
  FileSystemPath rootJson(rts.GetPath());
  rootJson.AppendFile(u"root.json");
  ComPtr<ICacheDatasetInfo> dataset2;
  ComPtr<IPropertySet> props3;
  if (!Check(CacheUtils::ReadCacheConfigurationFromJSON(rootJson.c_str(), &tci2, &tii2, &csi2, &dataset2, &props3,
                                                        false),
             "reading root.json"))
    return 1;
  PrintScheme("root.json", tci2.Get(), tii2.Get(), csi2.Get());
  ComPtr<IEnvelope> readExtent;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Without a dataset or an extent the corners keep their zeros, and the line below prints 0 0 0
  // 0.
  if (dataset2 && SUCCEEDED(dataset2->get_Extent(&readExtent)) && readExtent) readExtent->QueryCoords(&x0, &y0, &x1, &y1);
  std::printf("  root.json full extent: %.0f %.0f %.0f %.0f\n", x0, y0, x1, y1);
  return 0;
}
