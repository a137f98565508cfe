/*
 * Turns a spatial reference, given as a number, a text or an object, into a cache info with a tile
 * grid: an origin, a tile size, and a resolution and scale per level. The three public entries
 * differ only in how they obtain the reference; each hands a maker to Guarded, which checks the
 * arguments and runs Generate. Generate derives a TilingSchemeRecord from the area of use or,
 * without one, from the domain, and BuildCacheInfo fills the objects from that record and the
 * caller's settings. Helpers report failure by throwing, which Guarded turns into a null result.
 */
#include "tessik/TilingSchemeGenerator.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <boost/math/constants/constants.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

#include "platform/com/ClassRegistry.h"
#include "platform/ole/OleAuto.h"

namespace TilingScheme {
namespace {

using Float = boost::multiprecision::cpp_bin_float_50;

// Coordinates stay in 50-digit arithmetic through the whole computation and are rounded to double
// only when BuildCacheInfo stores them.
struct Point50 {
  Float x = 0;
  Float y = 0;
};

// Must hold enough to create the reference again, by wkid when it is 1 or more and by wkt
// otherwise, because BuildCacheInfo works from this and not from the caller's object.
struct SpatialReferenceDescription {
  int32_t wkid = 0;
  String wkt;
  Float metersPerUnit = 0;
  bool hasAreaOfUse = false;
  Point50 areaOfUse[2];  // upper-left (xmin, ymax), lower-right (xmax, ymin)
  bool isGeographic = false;
  Point50 domain[2];  // upper-left (xmin, ymax), lower-right (xmax, ymin)
};

struct TilingSchemeRecord {
  int32_t kind = 1;  // 1: level 0 from the extent's width; 2, 3: from its height
  SpatialReferenceDescription description;
  Point50 extent[2];  // upper-left, lower-right
  int32_t tileSize = 256;
};

constexpr int kMaxTileSize = 32767;
constexpr int kMaxLevel = 31;

[[noreturn]] void Fail(const char* message) { throw std::runtime_error(message); }

// Throws on failure codes only; S_FALSE passes, so callers still test the returned pointer where a
// null matters.
void Check(HRESULT hr) {
  if (FAILED(hr)) Fail("An object model call failed.");
}

ComPtr<ISpatialReferenceFactory> Factory() {
  ComPtr<IUnknown> unk;
  Check(QzCreateInstance(kSpatialReferenceEnvironmentClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                         reinterpret_cast<void**>(unk.GetAddressOf())));
  ComPtr<ISpatialReferenceFactory> factory = ComPtr<ISpatialReferenceFactory>::QueryFrom(unk);
  if (!factory) Fail("The spatial reference environment has no factory.");
  return factory;
}

ComPtr<ISpatialReference> CreateSpatialReference(const SpatialReferenceDescription& d) {
  ComPtr<ISpatialReferenceFactory> factory = Factory();
  ComPtr<ISpatialReference> sr;
  if (d.wkid >= 1) {
    Check(factory->CreateSpatialReference(d.wkid, &sr));
  } else {
    Check(factory->CreateSpatialReferenceFromWkt(d.wkt.c_str(), &sr));
  }
  if (!sr) Fail("The spatial reference could not be created.");
  return sr;
}

// Requires a filled area of use. May replace the wkid as well as setting the kind and extent.
void ComputeWellKnownTilingScheme(TilingSchemeRecord& rec) {
  const SpatialReferenceDescription& d = rec.description;
  const Float xmin = d.areaOfUse[0].x, ymax = d.areaOfUse[0].y;
  const Float xmax = d.areaOfUse[1].x, ymin = d.areaOfUse[1].y;
  const Float W = abs(xmax - xmin), H = abs(ymax - ymin);
  if (d.isGeographic) {
    // The comparison is exact: -180..180 by -90..90 gives 360 / 2 == 180 and passes, while the
    // slightest difference throws.
    if (W / 2 != H) Fail("The Geographic coordinate system domain is not 2x1 - how can this happen?");
    rec.kind = 2;
    rec.extent[0] = Point50{xmin, ymax};
    rec.extent[1] = Point50{xmax, ymin};
  } else if (d.wkid == 102100 || d.wkid == 3857) {
    // Both ids end up as 3857, so the reference stored in the cache info is 3857 even when the
    // caller asked for 102100.
    rec.description.wkid = 3857;
    rec.kind = 1;
    // Built from text because a double literal would drop the digits beyond its precision.
    const Float half("20037508.342789243076588408881");
    rec.extent[0] = Point50{-half, half};
    rec.extent[1] = Point50{half, -half};
  } else {
    // The extent becomes a square as wide as the area and centred on its middle height: x 0..1000
    // with y 200..800 gives cy = 500 and y 0..1000.
    const Float cy = (ymax + ymin) / 2;
    rec.kind = 1;
    rec.extent[0] = Point50{xmin, cy + W / 2};
    rec.extent[1] = Point50{xmax, cy - W / 2};
  }
}

TilingSchemeRecord ComputeTilingScheme(ISpatialReference* sr, int tileSize) {
  SpatialReferenceDescription d;
  LONG code = 0;
  Check(sr->get_FactoryCode(&code));
  d.wkid = code;

  if (auto text = ComPtr<ISpatialReferenceText>::QueryFrom(sr)) {
    BSTR wkt = nullptr;
    // The text is kept for references whose factory code is below 1, which CreateSpatialReference
    // can rebuild only from it. The free below also runs after a failed export, where a null BSTR
    // is harmless.
    if (SUCCEEDED(text->ExportToWkt(&wkt)) && wkt) d.wkt = String(wkt, SysStringLen(wkt));
    SysFreeString(wkt);
  }

  ComPtr<IUnknown> env;
  Check(QzCreateInstance(kSpatialReferenceEnvironmentClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                         reinterpret_cast<void**>(env.GetAddressOf())));
  // A missing or failed area of use is no error, as the domain serves instead; once an area is
  // reported, failing to read its coordinates is one.
  if (auto areas = ComPtr<ISpatialReferenceAreaOfUse>::QueryFrom(env)) {
    VARIANT_BOOL has = VARIANT_FALSE;
    ComPtr<IEnvelope> area;
    if (SUCCEEDED(areas->GetAreaOfUse(sr, &has, &area)) && has == VARIANT_TRUE && area) {
      double xmin, ymin, xmax, ymax;
      Check(area->QueryCoords(&xmin, &ymin, &xmax, &ymax));
      d.hasAreaOfUse = true;
      d.areaOfUse[0] = Point50{xmin, ymax};
      d.areaOfUse[1] = Point50{xmax, ymin};
    }
  }

  if (auto pcs = ComPtr<IProjectedCoordinateSystem2>::QueryFrom(sr)) {
    // Stays at 1 when the unit cannot be had, which treats the coordinates as metres.
    double meters = 1.0;
    ComPtr<ILinearUnit> unit;
    if (SUCCEEDED(pcs->get_CoordinateUnit(&unit)) && unit) unit->get_MetersPerUnit(&meters);
    d.metersPerUnit = meters;
  } else {
    double a = 6378137.0;
    ComPtr<IDatum> datum;
    ComPtr<ISpheroid> spheroid;
    auto gcs = ComPtr<IGeographicCoordinateSystem2>::QueryFrom(sr);
    if (gcs && SUCCEEDED(gcs->get_Datum(&datum)) && datum && SUCCEEDED(datum->get_Spheroid(&spheroid)) && spheroid)
      spheroid->get_SemiMajorAxis(&a);
    // The length of one degree along a circle of radius a: pi * 6378137 / 180 is about 111319.49
    // metres. The preset radius is used when any step towards the spheroid fails.
    d.metersPerUnit = boost::math::constants::pi<Float>() * (Float(a) / 180);
  }

  d.isGeographic = ComPtr<IGeographicCoordinateSystem>::QueryFrom(sr) != nullptr;
  double dxmin, dxmax, dymin, dymax;
  // GetDomain returns both x values before the y values, unlike QueryCoords above. It must succeed
  // even when the area of use decides the extent.
  Check(sr->GetDomain(&dxmin, &dxmax, &dymin, &dymax));
  d.domain[0] = Point50{dxmin, dymax};
  d.domain[1] = Point50{dxmax, dymin};

  TilingSchemeRecord rec;
  rec.description = d;
  rec.tileSize = tileSize;
  if (d.hasAreaOfUse) {
    ComputeWellKnownTilingScheme(rec);
    return rec;
  }

  const Float xmin = dxmin, ymin = dymin, xmax = dxmax, ymax = dymax;
  const Float w = abs(xmax - xmin), h = abs(ymax - ymin);
  const Float small = w < h ? w : h, large = w < h ? h : w;
  if (d.wkid == 54051) Fail("World Cube is not supported yet.");
  if (small <= 0) Fail("The spatial reference's domain is empty.");
  const Float ratio = large / small;
  // A nearly square domain is widened to a square of its longer side, anchored at the upper-left
  // corner: x 0..100 with y 0..120 gives x 0..120 and y 0..120.
  if (ratio < Float("1.5")) {
    rec.kind = 1;
    rec.extent[0] = Point50{xmin, ymax};
    rec.extent[1] = Point50{xmin + large, ymax - large};
  } else if (ratio < 2) {
    // A wide domain is stretched to two squares side by side: 170 by 100 has ratio 1.7 and becomes
    // 200 by 100, so level 0 is derived from the height of 100.
    rec.kind = w > h ? 2 : 3;
    rec.extent[0] = Point50{xmin, ymax};
    rec.extent[1] = w > h ? Point50{xmin + 2 * small, ymin} : Point50{xmax, ymax - 2 * small};
  } else {
    Fail("Superwide / supertall CS domains are not supported yet.");
  }
  return rec;
}

// Map units per pixel, halved with each level. For the 3857 extent and 256-pixel tiles, level 0 is
// 40075016.69 / 256, about 156543.03, and level 1 about 78271.52.
Float LevelResolution(const TilingSchemeRecord& rec, int level) {
  const Float extent =
      rec.kind == 1 ? rec.extent[1].x - rec.extent[0].x : rec.extent[0].y - rec.extent[1].y;
  // 2^level in 64 bits: level 31 must not overflow.
  const Float scale = static_cast<double>(int64_t{1} << (level & 31));
  return extent / rec.tileSize / scale;
}

template <class I>
ComPtr<I> Create(const CLSID& clsid) {
  ComPtr<I> obj;
  Check(CreateObject(clsid, &obj));
  if (!obj) Fail("An object could not be created.");
  return obj;
}

// Expects arguments that passed ValidArguments. A levelCount of 0 or less gives a cache info
// without levels.
ComPtr<ICacheInfo> BuildCacheInfo(const TilingSchemeRecord& rec, double dpi, kovoMapCacheStorageFormat storageFormat,
                                  LONG quality, const String& tileFormat, int levelCount, int firstLevel) {
  auto cacheInfo = Create<ICacheInfo2>(kCacheInfoClass);
  auto tileCacheInfo = Create<ITileCacheInfo>(kTileCacheInfoClass);
  // Another interface of the same object, so the DPI set through it lands in tileCacheInfo.
  auto tileCacheInfo2 = tileCacheInfo.As<ITileCacheInfo2>();
  if (!tileCacheInfo2) Fail("The tile cache info lacks its precise DPI.");
  auto lods = Create<ILODInfos>(kLODInfosClass);
  Check(cacheInfo->put_TileCacheInfo(tileCacheInfo));
  Check(tileCacheInfo->put_LODInfos(lods));

  const Float metersPerInch("0.0254000508001016");
  const Float dpi50 = dpi;
  // The 16-bit counter cannot wrap, since ValidArguments limits levelCount to 32.
  for (uint16_t i = 0; static_cast<int>(i) < levelCount; ++i) {
    auto lod = Create<ILODInfo>(kLODInfoClass);
    Check(lod->put_LevelID(i));
    // Level IDs start at 0 whatever firstLevel is: with firstLevel 3, the entry with ID 0 gets the
    // level 3 resolution, 156543.03 / 8 or about 19567.88 in the 3857 case.
    const Float r = LevelResolution(rec, firstLevel + i);
    // Units per pixel become metres per pixel, then inches per pixel, then times the dots per
    // inch: 156543.03 at 96 dpi gives a scale of about 591657527.59.
    const Float scale = r * rec.description.metersPerUnit / metersPerInch * dpi50;
    Check(lod->put_Resolution(r.convert_to<double>()));
    Check(lod->put_Scale(scale.convert_to<double>()));
    Check(lods->Insert(i, lod));
  }

  ComPtr<ISpatialReference> sr = CreateSpatialReference(rec.description);
  Check(tileCacheInfo->put_SpatialReference(sr));

  auto origin = Create<IPoint>(kPointClass);
  Check(origin->putref_SpatialReference(sr));
  // The grid starts at the upper-left corner, so the y passed here is the extent's ymax.
  Check(origin->PutCoords(rec.extent[0].x.convert_to<double>(), rec.extent[0].y.convert_to<double>()));
  Check(tileCacheInfo->put_Origin(origin));

  Check(tileCacheInfo2->put_Dpi(dpi));
  Check(tileCacheInfo->put_TileCols(rec.tileSize));
  Check(tileCacheInfo->put_TileRows(rec.tileSize));

  auto storage = Create<ICacheStorageInfo>(kCacheStorageInfoClass);
  Check(cacheInfo->put_CacheStorageInfo(storage));
  Check(storage->put_PacketSize(128));
  Check(storage->put_StorageFormat(storageFormat));

  auto image = Create<ITileImageInfo>(kTileImageInfoClass);
  Check(cacheInfo->put_TileImageInfo(image));
  Check(image->put_CompressionQuality(quality));
  Check(image->put_Format(tileFormat.c_str()));
  return cacheInfo;
}

bool ValidArguments(int tileSize, double dpi, int levelCount, int firstLevel) {
  if (tileSize < 1 || tileSize > kMaxTileSize) return false;
  if (!std::isfinite(dpi) || dpi <= 0) return false;
  if (firstLevel < 0 || firstLevel > kMaxLevel) return false;
  // Written as a subtraction so that firstLevel + levelCount cannot overflow. With firstLevel 0 up
  // to 32 levels pass; with firstLevel 31 only one does.
  if (levelCount > 0 && levelCount - 1 > kMaxLevel - firstLevel) return false;
  return true;
}

ICacheInfo* Generate(ISpatialReference* sr, int tileSize, double dpi, kovoMapCacheStorageFormat storageFormat,
                     LONG quality, const String& tileFormat, int levelCount, int firstLevel) {
  if (!sr) return nullptr;
  TilingSchemeRecord rec = ComputeTilingScheme(sr, tileSize);
  // The negated test also rejects NaN. It is what catches a zero-width area of use, which skips
  // the domain's own check for emptiness.
  if (!(LevelResolution(rec, 0) > 0)) Fail("The tiling scheme's extent is empty.");
  // Detach hands the reference to the caller, who must release it.
  return BuildCacheInfo(rec, dpi, storageFormat, quality, tileFormat, levelCount, firstLevel).Detach();
}

// The arguments checked, then the generation on the spatial reference makeSr gives; every
// failure inside (an exception) comes back as null.
template <class MakeSr>
ICacheInfo* Guarded(MakeSr makeSr, int tileSize, double dpi, kovoMapCacheStorageFormat storageFormat, LONG quality,
                    const String& tileFormat, int levelCount, int firstLevel) {
  if (!ValidArguments(tileSize, dpi, levelCount, firstLevel)) return nullptr;
  try {
    // The maker runs inside the try, so a reference that cannot be created also ends as null.
    ComPtr<ISpatialReference> sr = makeSr();
    return Generate(sr, tileSize, dpi, storageFormat, quality, tileFormat, levelCount, firstLevel);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

ICacheInfo* TilingSchemeGenerator::GetCacheInfoFromWKID(int wkid, int tileSize, double dpi,
                                                        kovoMapCacheStorageFormat storageFormat,
                                                        LONG compressionQuality, const String& tileFormat,
                                                        int levelCount, int firstLevel) {
  if (wkid < 1) return nullptr;
  auto make = [wkid] {
    SpatialReferenceDescription d;
    d.wkid = wkid;
    return CreateSpatialReference(d);
  };
  return Guarded(make, tileSize, dpi, storageFormat, compressionQuality, tileFormat, levelCount, firstLevel);
}

ICacheInfo* TilingSchemeGenerator::GetCacheInfoFromWKT(const String& wkt, int tileSize, double dpi,
                                                       kovoMapCacheStorageFormat storageFormat,
                                                       LONG compressionQuality, const String& tileFormat,
                                                       int levelCount, int firstLevel) {
  if (wkt.IsEmpty()) return nullptr;
  // Capturing by reference is enough because Guarded calls the maker before this method returns.
  auto make = [&wkt] {
    SpatialReferenceDescription d;
    d.wkt = wkt;
    return CreateSpatialReference(d);
  };
  return Guarded(make, tileSize, dpi, storageFormat, compressionQuality, tileFormat, levelCount, firstLevel);
}

ICacheInfo* TilingSchemeGenerator::GetCacheInfoFromSpRef(ISpatialReference* spatialReference, int tileSize,
                                                         double dpi, kovoMapCacheStorageFormat storageFormat,
                                                         LONG compressionQuality, const String& tileFormat,
                                                         int levelCount, int firstLevel) {
  // A null pointer passes through here and is answered with null by Generate.
  auto given = [spatialReference] { return ComPtr<ISpatialReference>(spatialReference); };
  return Guarded(given, tileSize, dpi, storageFormat, compressionQuality, tileFormat, levelCount, firstLevel);
}

}  // namespace TilingScheme
