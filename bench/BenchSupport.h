/*
 * Stateless inline helpers that make benchmark inputs. The geometry, stream and tiling scheme
 * builders create an object by class id, fill it through its interface and return it in a smart
 * pointer. StreamOf and BytesOf go opposite ways between a byte vector and a memory stream, while
 * Seconds times whatever callable it is given.
 */
#pragma once
// What the benchmarks share: timing, the tile geometry and the clip area, memory streams, a Web
// Mercator tiling scheme.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/stream/Stream.h"

namespace benchsupport {

inline double Seconds(const std::function<void()>& f) {
  // The steady clock never runs backwards, so setting the system time during f cannot distort the
  // figure.
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The tile's area: (0, 0)-(size, size) in map units of one pixel.
inline ComPtr<IGeometry> TileGeometry(double size) {
  ComPtr<IEnvelope> envelope;
  CreateObject(kEnvelopeClass, &envelope);
  envelope->PutCoords(0, 0, size, size);
  return ComPtr<IGeometry>(envelope.Get());
}

// A three-lobed area of 24 corners around the middle of a 256-pixel tile.
inline ComPtr<IGeometry> ClipArea() {
  ComPtr<IPointCollection> points;
  CreateObject(kPolygonClass, &points);
  std::vector<WKSPoint> ring;
  for (int k = 0; k < 24; ++k) {
    // Corners lie 15 degrees apart and r swings between 50 and 130: k = 2 gives r = 130, k = 6
    // gives r = 50. At k = 18 the lobe reaches y = -2, just past the tile's edge.
    const double a = k * 2 * M_PI / 24, r = 90 + 40 * std::sin(3 * a);
    ring.push_back({128 + r * std::cos(a), 128 + r * std::sin(a)});
  }
  // Closes the ring by repeating its first corner, so 25 points are passed on.
  ring.push_back(ring.front());
  points->AddWKSPoints(static_cast<LONG>(ring.size()), ring.data());
  return points.As<IGeometry>();
}

inline ComPtr<IMemoryBlobStream> StreamOf(const std::vector<uint8_t>& bytes) {
  ComPtr<IMemoryBlobStream2> s;
  CreateObject(CLSID_MemoryBlobStream, &s);
  s->ImportMemory(bytes.data(), static_cast<ULONG>(bytes.size()));
  return ComPtr<IMemoryBlobStream>(s.Get());
}

inline std::vector<uint8_t> BytesOf(IMemoryBlobStream* s) {
  BYTE* data = nullptr;
  ULONG size = 0;
  s->get_Memory(&data, &size);
  // The bytes are copied, so the result outlives the stream; a null pointer gives an empty vector.
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
}

// Web Mercator levels 0 .. levels - 1 of 256-pixel tiles.
inline ComPtr<ITileCacheInfo> WebMercatorScheme(int levels) {
  // At level 0 one tile spans the world's width: 256 * kRes0 is about 2 * kOrigin.
  constexpr double kOrigin = 20037508.342787, kRes0 = 156543.03392800014, kScale0 = 591657527.591555;
  ComPtr<ISpatialReferenceFactory> f;
  ComPtr<ISpatialReference> sr;
  CreateObject(kSpatialReferenceEnvironmentClass, &f);
  f->CreateSpatialReference(3857, &sr);
  ComPtr<ITileCacheInfo> tci;
  CreateObject(kTileCacheInfoClass, &tci);
  tci->put_SpatialReference(sr.Get());
  ComPtr<IPoint> origin;
  CreateObject(kPointClass, &origin);
  origin->PutCoords(-kOrigin, kOrigin);
  tci->put_Origin(origin.Get());
  tci->put_TileCols(256);
  tci->put_TileRows(256);
  ComPtr<ILODInfos> lods;
  CreateObject(kLODInfosClass, &lods);
  for (int i = 0; i < levels; ++i) {
    ComPtr<ILODInfo> lod;
    CreateObject(kLODInfoClass, &lod);
    lod->put_LevelID(i);
    // Dividing by 2^i, exact in a double, avoids rounding that builds up over levels; level 3 gets
    // kRes0 / 8, about 19567.88.
    lod->put_Resolution(kRes0 / std::ldexp(1.0, i));
    lod->put_Scale(kScale0 / std::ldexp(1.0, i));
    lods->Add(lod.Get());
  }
  tci->put_LODInfos(lods.Get());
  return tci;
}

}  // namespace benchsupport
