#pragma once
// Tile image functions: re-encode, merge and clip encoded PNG, JPEG and LERC tiles held in memory
// blob streams. Inputs are read in place; the output stream is emptied and receives the new tile.
//
// Format words (any letter case): "PNG8", "PNG24", "PNG32", "PNG" (= "PNG32"), "JPEG" and
// "MIXED" (PNG where transparency must survive, else JPEG).
//
// On failure the output is left empty, except when it is also one of the inputs: then it keeps its
// bytes. Tiles that must be of one size (merge, clip with a base) are refused when they are not.
#include "platform/model/geometry/Geometry.h"
#include "platform/model/raster/Raster.h"
#include "platform/model/stream/Stream.h"
#include "platform/com/ComPtr.h"
#include "tessik/Export.h"

// The caching tools' exporter mode; the tile functions take it and do not depend on it.
enum kovoCacheExporterMode : int32_t {};

namespace CacheUtils {

// Decodes a JPEG tile and encodes it again at `quality` (clamped to 1..100 by the coder).
TESSIK_API HRESULT RecompressTile(IMemoryBlobStream* input, IMemoryBlobStream* output, long quality);

// Lays the second tile over the first (secondOnTop) or the first over the second, pixel by pixel,
// by colour key or by alpha. The two format words must be the same word.
TESSIK_API HRESULT MergeTile(IMemoryBlobStream* first, IMemoryBlobStream* second, IMemoryBlobStream* output,
                             const OLECHAR* inputFormat, const OLECHAR* outputFormat, bool secondOnTop);

// Keeps the tile's pixels inside the clip geometry and shows the base tile's outside.
TESSIK_API HRESULT ClipTile(IMemoryBlobStream* tile, IMemoryBlobStream* baseTile, IMemoryBlobStream* output,
                            IGeometry* tileGeometry, ComPtr<IGeometry> clipGeometry, double resolution,
                            const OLECHAR* format, kovoCacheExporterMode mode);

// Keeps the tile's pixels inside the clip geometry and makes the outside transparent.
// pngForJpeg: with "JPEG", write a PNG instead.
TESSIK_API HRESULT ClipTile(IMemoryBlobStream* tile, IMemoryBlobStream* output, IGeometry* tileGeometry,
                            ComPtr<IGeometry> clipGeometry, double resolution, const OLECHAR* format,
                            kovoCacheExporterMode mode, bool pngForJpeg);

// LERC tiles. A tile of width × height pixels holds (width + 1) × (height + 1) samples of
// `pixelType` with a validity bit each, one LERC blob per stream (read whole, in place). Blobs of
// another size or type than the call names, several bands or a depth above 1 are refused
// (E_INVALIDARG), bytes that are not a LERC blob give E_FAIL. `maxError` is the encoder's largest
// error per sample (finite, not negative). A null stream or geometry gives E_POINTER.

// Lays the second tile over the first (secondOnTop) or the first over the second, sample by
// sample: a sample valid in the upper tile shows it, else the lower tile's sample, valid when it
// is valid there. An empty second stream stands for a tile with no valid sample. The two format
// words must be the same word (any word).
TESSIK_API HRESULT MergeLERCTile(IMemoryBlobStream* first, IMemoryBlobStream* second, IMemoryBlobStream* output,
                                 const OLECHAR* inputFormat, const OLECHAR* outputFormat, bool secondOnTop,
                                 LONG width, LONG height, rstPixelType pixelType, double maxError);

// Keeps the tile's samples (with their validity) inside the clip geometry and the base tile's
// outside; an empty base stream makes the outside invalid. The tile's samples lie on its pixels'
// corners, so the clip grid is the tile geometry's envelope grown by half a cell of `resolution`.
TESSIK_API HRESULT ClipLERCTile(IMemoryBlobStream* tile, IMemoryBlobStream* baseTile, IMemoryBlobStream* output,
                                IGeometry* tileGeometry, IGeometry* clipGeometry, double resolution, LONG width,
                                LONG height, rstPixelType pixelType, double maxError, kovoCacheExporterMode mode);

}  // namespace CacheUtils
