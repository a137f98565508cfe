#pragma once
// How pixels of a raster are resampled to another cell size; cookers use it to decide when a
// resolution between two levels takes the coarser one (values 0 to 4).
#include <cstdint>

enum kovoRasterResamplingHint : int32_t {
  kovoRasterResamplingNearest = 0,
  kovoRasterResamplingBilinear = 1,
  kovoRasterResamplingCubic = 2,
  kovoRasterResamplingMajority = 3,
  kovoRasterResamplingAverage = 4,
};
