/*
 * Builds the model objects the estimate tests work on from plain numbers, so that a test can state
 * its case in one line. Scheme turns a list of Level values into a complete tiling scheme, while
 * Polygon takes rings such as those from Box. Envelopes and polygons get no spatial reference, so
 * their coordinates are meant in that of the scheme.
 */
#pragma once
// Tiling schemes, envelopes and polygons for the estimate tests.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"
#include "tessik/BaseArray.h"

namespace estimatetest {

// Scale and resolution are set independently: scale selects the level, resolution gives the tile
// side, 256 * 0.5 = 128 units. The id need not equal the position in the list.
struct Level {
  LONG id;
  double scale;
  double resolution;
};

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; a failure
// is recorded and the test runs on.
inline ComPtr<ISpatialReference> Reference(LONG wkid) {
  ComPtr<ISpatialReferenceFactory> f;
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, CreateObject(kSpatialReferenceEnvironmentClass, &f));
  EXPECT_EQ(S_OK, f->CreateSpatialReference(wkid, &sr));
  return sr;
}

// A scheme in Web Mercator (or the given reference) with its origin, tile size and levels.
inline ComPtr<ITileCacheInfo> Scheme(double x0, double y0, LONG w, LONG h, const std::vector<Level>& levels,
                                     ISpatialReference* sr = nullptr) {
  ComPtr<ITileCacheInfo> tci;
  EXPECT_EQ(S_OK, CreateObject(kTileCacheInfoClass, &tci));
  tci->put_SpatialReference(sr ? sr : Reference(3857).Get());
  ComPtr<IPoint> origin;
  CreateObject(kPointClass, &origin);
  origin->PutCoords(x0, y0);
  tci->put_Origin(origin.Get());
  tci->put_TileCols(w);
  tci->put_TileRows(h);
  ComPtr<ILODInfos> lods;
  CreateObject(kLODInfosClass, &lods);
  for (const Level& l : levels) {
    ComPtr<ILODInfo> lod;
    CreateObject(kLODInfoClass, &lod);
    lod->put_LevelID(l.id);
    lod->put_Scale(l.scale);
    lod->put_Resolution(l.resolution);
    lods->Add(lod.Get());
  }
  tci->put_LODInfos(lods.Get());
  return tci;
}

inline ComPtr<IEnvelope> Envelope(double x0, double y0, double x1, double y1) {
  ComPtr<IEnvelope> e;
  CreateObject(kEnvelopeClass, &e);
  e->PutCoords(x0, y0, x1, y1);
  return e;
}

// Rings of closed points (each ring ends on its start).
inline ComPtr<IGeometry> Polygon(const std::vector<std::vector<WKSPoint>>& rings) {
  ComPtr<IPointCollection> pc;
  CreateObject(kPolygonClass, &pc);
  for (const auto& ring : rings) pc->AddWKSPoints(static_cast<LONG>(ring.size()), ring.data());
  return pc.As<IGeometry>();
}

// Five points, the last repeating the first, as Polygon requires.
inline std::vector<WKSPoint> Box(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// Keeps order and duplicates, since both affect the estimates.
inline BaseArray<double> Scales(const std::vector<double>& values) {
  BaseArray<double> a;
  for (double v : values) a.Add(v);
  return a;
}

}  // namespace estimatetest
