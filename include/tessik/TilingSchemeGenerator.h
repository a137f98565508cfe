#pragma once
// Builds a complete tile cache definition for a spatial reference: origin, tile size and DPI,
// levels of detail with resolutions and scales, a storage part (packet size 128) and an image
// part. Level 0 covers the spatial reference's area of use (made square, or the 2:1 world of a
// geographic system, or the fixed Web Mercator square for 3857 and 102100), or else its XY
// domain. Extent and resolution arithmetic runs at 50 decimal digits.
//
// Each member returns a new ICacheInfo (the caller owns the reference) or null: for a spatial
// reference that cannot be made, an unsupported one (World Cube, a domain twice as wide as tall
// or more, a geographic area of use that is not 2:1), a tile size outside 1..32767, a DPI that is
// not a positive number, a first level outside 0..31 or levels past level 31. A level count of 0
// or less gives a definition without levels. Level ids run from 0; their resolutions are those of
// scheme levels firstLevel, firstLevel + 1, ...
#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "tessik/Export.h"

namespace TilingScheme {

class TESSIK_API TilingSchemeGenerator {
 public:
  static ICacheInfo* GetCacheInfoFromWKID(int wkid, int tileSize, double dpi, kovoMapCacheStorageFormat storageFormat,
                                          LONG compressionQuality, const String& tileFormat, int levelCount,
                                          int firstLevel);
  static ICacheInfo* GetCacheInfoFromWKT(const String& wkt, int tileSize, double dpi,
                                         kovoMapCacheStorageFormat storageFormat, LONG compressionQuality,
                                         const String& tileFormat, int levelCount, int firstLevel);
  static ICacheInfo* GetCacheInfoFromSpRef(ISpatialReference* spatialReference, int tileSize, double dpi,
                                           kovoMapCacheStorageFormat storageFormat, LONG compressionQuality,
                                           const String& tileFormat, int levelCount, int firstLevel);
};

}  // namespace TilingScheme
