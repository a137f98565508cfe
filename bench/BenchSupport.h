#pragma once
// What the tile benchmarks share: timing, the tile geometry and the clip area, memory streams.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/stream/Stream.h"

namespace benchsupport {

inline double Seconds(const std::function<void()>& f) {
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
    const double a = k * 2 * M_PI / 24, r = 90 + 40 * std::sin(3 * a);
    ring.push_back({128 + r * std::cos(a), 128 + r * std::sin(a)});
  }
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
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
}

}  // namespace benchsupport
