#pragma once
// The cache of the deletion tests, shared by the tests and the deletion helper program (no test
// framework): levels of 256-pixel tiles from the origin (-1000, 1000), an extent from the origin,
// 16 x 16 supertiles, bundles of 32 x 32 tiles, the Web Mercator reference.
#include <vector>

#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "tessik/BasicMapCookerMembers.h"

namespace deletiontest {

constexpr double kOriginX = -1000, kOriginY = 1000;
constexpr LONG kPacket = 32;

inline ComPtr<IEnvelope> Envelope(double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> e;
  if (SUCCEEDED(CreateObject(kEnvelopeClass, &e))) e->PutCoords(xmin, ymin, xmax, ymax);
  return e;
}

// The envelope of tiles (row0, col0) .. (row1, col1) at the resolution, shrunk by `inset` map units.
inline ComPtr<IEnvelope> TileEnvelope(LONG row0, LONG col0, LONG row1, LONG col1, double inset = 1, double res = 1) {
  const double s = 256 * res;
  return Envelope(kOriginX + col0 * s + inset, kOriginY - (row1 + 1) * s + inset, kOriginX + (col1 + 1) * s - inset,
                  kOriginY - row0 * s - inset);
}

// Levels with ids 0, 1, ... at the resolutions, in the members and in a tiling scheme.
inline void SetLevels(BasicMapCookerMembers& m, const std::vector<double>& resolutions) {
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ILODInfos> lods;
  ComPtr<IPoint> origin;
  ComPtr<ISpatialReferenceFactory> factory;
  ComPtr<ISpatialReference> sr;
  CreateObject(kTileCacheInfoClass, &tci);
  CreateObject(kLODInfosClass, &lods);
  CreateObject(kPointClass, &origin);
  CreateObject(kSpatialReferenceEnvironmentClass, &factory);
  factory->CreateSpatialReference(3857, &sr);
  origin->PutCoords(kOriginX, kOriginY);
  tci->put_Origin(origin);
  m.m_numLevels = static_cast<LONG>(resolutions.size());
  for (size_t i = 0; i < resolutions.size(); ++i) {
    m.m_levelIds[i] = static_cast<LONG>(i);
    m.m_resolutions[i] = resolutions[i];
    ComPtr<ILODInfo> lod;
    CreateObject(kLODInfoClass, &lod);
    lod->put_LevelID(static_cast<LONG>(i));
    lod->put_Resolution(resolutions[i]);
    lod->put_Scale(resolutions[i] * 3779.5);
    lods->Add(lod);
  }
  tci->put_LODInfos(lods);
  tci->put_SpatialReference(sr);
  m.m_tileCacheInfo = tci;
  m.m_spatialReference = sr;
}

// A square extent from the origin, `width` wide.
inline void SetExtent(BasicMapCookerMembers& m, double xmin, double width) {
  m.m_extent = Envelope(kOriginX + xmin, kOriginY - width, kOriginX + xmin + width, kOriginY);
}

inline void SetUpSmallCache(BasicMapCookerMembers& m, kovoMapCacheStorageFormat storage) {
  m.m_storageFormat = storage;
  m.m_tileWidth = m.m_tileHeight = 256;
  m.m_packetSize = kPacket;
  SetLevels(m, {1.0, 0.5});
  m.m_originX = kOriginX;
  m.m_originY = kOriginY;
  SetExtent(m, 0, 64 * 256.0);
}

}  // namespace deletiontest
