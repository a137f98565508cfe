#pragma once
// Tile, supertile and bundle shapes of a tiling scheme, and two estimates over its levels.
//
// A tile (row, column) of a level with resolution r and tiles w x h pixels covers
//   x from x0 + col*r*w to x0 + (col+1)*r*w,  y from y0 - (row+1)*r*h to y0 - row*r*h
// from the scheme's origin (x0, y0). Shapes are written as one ring of five points,
// (xmin, ymin), (xmax, ymin), (xmax, ymax), (xmin, ymax), (xmin, ymin), into a caller's polygon
// after its first five points were removed, so one polygon serves shape after shape. A shape
// without area (a tile wholly outside the domain, an empty block) leaves the polygon empty. Null
// required arguments give E_POINTER.
#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"
#include "tessik/BaseArray.h"
#include "tessik/Export.h"

namespace CacheUtils {

// The tile, clamped to the XY domain of the scheme's spatial reference, then simplified. The
// envelope only gives the origin when the scheme has none (its upper-left corner). E_FAIL for a
// level id the scheme lacks or a scheme without a level list or spatial reference.
TESSIK_API HRESULT GetTileShape(ITileCacheInfo* scheme, IEnvelope* envelope, LONG levelId, LONG row, LONG column,
                                IGeometry* geometry);

// A block of columns x rows tiles from tile (row, column), not clamped, simplified and, with
// clip, cut to the envelope.
TESSIK_API HRESULT GetSuperTileShape(ITileCacheInfo* scheme, IEnvelope* envelope, LONG levelId, LONG row,
                                     LONG column, LONG columns, LONG rows, IGeometry* geometry, bool clip);

// The block from the given origin (E_FAIL when null) with its upper-left corner moved 5 pixels
// inward on both axes; neither clamped nor simplified.
TESSIK_API HRESULT GetSuperTileShape(ITileCacheInfo* scheme, IPoint* origin, LONG levelId, LONG row, LONG column,
                                     LONG columns, LONG rows, IGeometry* geometry);

// The block of 256 x 256-pixel tiles at the given resolution from the origin point, or from the
// envelope's upper-left corner when the point is null; simplified, not clamped.
TESSIK_API HRESULT GetSuperTileShape(IPoint* origin, IEnvelope* envelope, LONG row, LONG column, double resolution,
                                     LONG columns, LONG rows, IGeometry* geometry);

// "R0080C0100.bundle" gives row 0x80 and column 0x100: the hexadecimal text after the first
// character up to the first 'C', and after that 'C' up to the first non-hex character. A part
// that yields no number leaves its out-value unchanged. S_OK (E_POINTER for null outs).
TESSIK_API HRESULT GetBundleCoords(const String& bundleName, LONG* column, LONG* row);

// The bundle's packet x packet block (packet from the storage info, 128 without one), clipped to
// the envelope. A packet size below 1 is E_INVALIDARG.
TESSIK_API HRESULT GetBundleShape(ITileCacheInfo* scheme, IEnvelope* envelope, LONG levelId,
                                  ICacheStorageInfo* storage, const String& bundleName, IGeometry* geometry);

// The first level position at which the bundle-aligned tile count over the envelope, summed from
// level 0, exceeds limit; the last position when none does. Counting is 64-bit; a packet size
// below 1 is E_INVALIDARG.
TESSIK_API HRESULT EstimateLevelForBundles(ITileCacheInfo* scheme, ICacheStorageInfo* storage, IEnvelope* envelope,
                                           LONG limit, LONG* levelIndex);

// Tiles over the area's envelope (a polygon's or the envelope itself; other geometries E_FAIL),
// summed over the level positions; with scales, position i uses the first level whose scale equals
// scales[i] exactly (none: nothing added), and only positions below the scale count are visited.
// Counted in 64 bits with ranges kept inside the grid (columns and rows from 0; an area that ends
// left of or above the origin, and an empty area, add nothing); the result saturates at
// 0x7fffffff.
TESSIK_API HRESULT EstimateCacheTileCount(ITileCacheInfo* scheme, IGeometry* area, const BaseArray<double>* scales,
                                          LONG* count);

// The first level of the list whose level id equals levelId (with a new reference).
// E_POINTER for a null list or out, E_INVALIDARG for a negative id, E_FAIL for an empty list or
// no match.
TESSIK_API HRESULT GetLOD(ILODInfos* levels, LONG levelId, ILODInfo** lod);

}  // namespace CacheUtils

// Copies through the object's clone interface. A null object gives S_OK with a null copy; one
// without the clone interface E_NOINTERFACE; a null copy E_FAIL.
TESSIK_API HRESULT CloneEnvelope(IUnknown* object, IEnvelope** copy);
TESSIK_API HRESULT CloneGeometry(IUnknown* object, IGeometry** copy);
