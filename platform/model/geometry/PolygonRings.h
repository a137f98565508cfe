#pragma once
// The rings a polygon's point collection forms from a run of points: points go to the last ring
// until it holds four points or more and is back on its start; the next point begins a new ring.
// Readers of a polygon's points (shape encodings, prepared areas) split them the same way.
#include <cstddef>
#include <vector>

#include "platform/model/geometry/Geometry.h"

namespace geometry {

// The point count of each ring, in order (a last ring that is not closed included).
inline std::vector<size_t> SplitRings(const WKSPoint* points, size_t count) {
  std::vector<size_t> sizes;
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i - start + 1 >= 4 && points[i].X == points[start].X && points[i].Y == points[start].Y) {
      sizes.push_back(i - start + 1);
      start = i + 1;
    }
  }
  if (start < count) sizes.push_back(count - start);
  return sizes;
}

}  // namespace geometry
