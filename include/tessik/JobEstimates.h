#pragma once
// Estimates of a caching job: its tiles and bundles over a list of scales, the tiles already
// cached in its area with the bytes they take, and a rough cache size.
//
// The tile and task estimates take the same first five arguments: the tiling scheme, the extent
// (the cache's or the job's), the area of interest (an envelope or a polygon), the scales and how
// many of them to use from index 0 (at most the array's count). A scale stands for the first
// level whose scale, truncated to a whole number, equals its own truncated; a scale that matches
// no level adds nothing. Tiles of a level are
//   column = trunc((x - originX) / resolution / tileWidth),  row = trunc((originY - y) / ...)
// over the intersection of the area's envelope with the extent (columns and rows from 0); an
// area and extent that do not overlap count nothing. Counts are 64-bit and saturate instead of
// wrapping. Null tiling scheme, extent or area is E_FAIL, a null result E_POINTER.
#include <map>

#include "platform/basekit/FileSystemPath.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"
#include "tessik/BaseArray.h"
#include "tessik/Export.h"

namespace CacheUtils {

// Megabytes of tileCount tiles at a fixed size per format word (matched without regard to case):
// PNG 4 KB, PNG8 3, PNG24 5, PNG32 6, JPEG 4, MIXED 6, LERC 12, any other word 0; whole
// megabytes (kilobytes div 1024).
TESSIK_API LONGLONG GetApproxCacheSizeInMB(const OLECHAR* format, LONGLONG tileCount);
TESSIK_API double GetApproxCacheSizeInMB(const OLECHAR* format, ULONG tileCount);

// Tiles by envelope arithmetic: per level (rows x columns of the envelope's tiles), with the
// area's envelope projected into the scheme's spatial reference. The 32-bit form keeps the low
// 32 bits of the total.
TESSIK_API HRESULT EstimateJobTiles(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area,
                                    BaseArray<double>& scales, LONG scaleCount, ULONG* total);
TESSIK_API HRESULT EstimateJobTiles(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area,
                                    BaseArray<double>& scales, LONG scaleCount, LONGLONG* total);
// Also stores each level's count under its level id (replacing what was there).
TESSIK_API HRESULT EstimateJobTiles(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area,
                                    BaseArray<double>& scales, LONG scaleCount, LONGLONG* total,
                                    std::map<LONG, LONGLONG>& perLevel);
// exact with a polygon area: the tiles whose rectangles (clamped to the scheme's XY domain) touch
// the polygon, in bundle blocks whose rectangles clipped to the extent touch it, within the
// extent's rows and columns. Counted by arithmetic over rows of tiles; only tiles the polygon's
// edges cross are tested one by one. The area must be in the scheme's spatial reference. Tiles
// wider or taller than 4096 pixels are E_INVALIDARG. Otherwise the envelope arithmetic.
TESSIK_API HRESULT EstimateJobTiles(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area,
                                    BaseArray<double>& scales, LONG scaleCount, bool exact, LONGLONG* total);

// Bundles of 128 x 128 tiles that the job touches, the rectangle's far edges taken half a pixel
// inside; for a polygon area only bundles the polygon overlaps (touching is not enough). Area and
// extent must be in the scheme's spatial reference; an area that is neither envelope nor polygon
// is E_INVALIDARG.
TESSIK_API HRESULT EstimateJobTasks(ITileCacheInfo* scheme, IEnvelope* extent, IGeometry* area,
                                    BaseArray<double>& scales, LONG scaleCount, ULONG* bundles);

// Samples the tiles already cached in the job's area, levels from the last scale to the first,
// block by block as the exact count walks them, and adds to the caller's counters: tileCount
// the tiles found (a record above 0 bytes in its bundle, or an existing tile file), sizeSum their
// bytes plus 147548 for every bundle opened. Stops once tileCount reaches sampleLimit. Compact
// caches open the bundle holding each tile by the storage's packet size; an exploded cache reads
// "L%02d" tile files under layerPath (a "MIXED" one the PNG name first, then the JPEG one).
// envelopeShortcut with an envelope area takes tiles without their shape test. A remote layer
// location ("/"-separated) leaves an exploded cache read from its local level folders; a compact
// cache's bundles would be read from the cloud store, which is not supported yet (E_NOTIMPL).
// Null tiling scheme, image or storage info, extent or area is E_FAIL; tiles over 4096 pixels
// and packet sizes below 1 E_INVALIDARG; the counters are then left as they were.
TESSIK_API HRESULT EstimateJobTilesSize(FileSystemPath& layerPath, ITileCacheInfo* scheme, ITileImageInfo* imageInfo,
                                        ICacheStorageInfo* storageInfo, IEnvelope* extent, IGeometry* area,
                                        BaseArray<double>& scales, bool envelopeShortcut, LONG scaleCount,
                                        bool inlineBundles, LONG sampleLimit, LONGLONG* sizeSum, LONGLONG* tileCount,
                                        const OLECHAR* remoteLayerLocation);

}  // namespace CacheUtils
