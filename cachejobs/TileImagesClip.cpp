// Tile clipping.
#include <vector>

#include "cachejobs/TileImagesInternal.h"
#include "platform/com/ClassRegistry.h"
#include "tessik/TileImages.h"

namespace tileimages {

namespace {

// Cuts a tile along a clip geometry: pixels inside keep the tile, pixels outside take the base
// tile's pixel or, without a base, the colour key's pixel. ComputeClipMask makes a raster of ones
// over the tile's extent, clips it and reads it into a block of 16-bit values, which both ClipTile
// overloads walk row by row beside the bitmap. Decoding comes first because the mask takes its
// size from the bitmap. The result is written over the tile's bitmap, encoded by the shared
// helpers, and finished through OutputScope::Done, so the output may be one of the inputs.
HRESULT MakePnt(double x, double y, ComPtr<IPnt>& out) {
  HRESULT hr = CreateObject(CLSID_Pnt, &out);
  if (FAILED(hr)) return hr;
  return out->SetCoords(x, y);
}

// VT_I2 matches the mask's PT_SHORT pixels and the type MaskInside tests for. Such a variant owns
// nothing, so the callers need not clear it.
VARIANT ShortVariant(SHORT v) {
  VARIANT var;
  VariantInit(&var);
  var.vt = VT_I2;
  var.iVal = v;
  return var;
}

}  // namespace

// Yields a block with 1 inside the clip geometry and kMaskOutside as its no-data value. The caller
// owns the returned reference; on failure *mask stays null.
HRESULT ComputeClipMask(IGeometry* tileGeometry, IGeometry* clipGeometry, double resolution, LONG width,
                        LONG height, IPixelBlock** mask, double grow) {
  *mask = nullptr;
  if (!tileGeometry || !clipGeometry) return E_POINTER;
  ComPtr<ISpatialReference> sr;
  tileGeometry->get_SpatialReference(&sr);
  ComPtr<IEnvelope> extent;
  HRESULT hr = tileGeometry->get_Envelope(&extent);
  if (FAILED(hr)) return hr;
  if (!extent) return E_FAIL;
  // A new envelope: growing it leaves the tile geometry as it is.
  if (grow != 0 && FAILED(hr = extent->Expand(grow, grow, VARIANT_FALSE))) return hr;

  ComPtr<IRasterProps> props;
  ComPtr<IPnt> cell;
  if (FAILED(hr = CreateObject(CLSID_RasterProps, &props))) return hr;
  // Cells are square with the resolution as their side, so they line up with the pixels when
  // extent and size agree: a 256-pixel tile at resolution 10 spans 2560 units.
  if (FAILED(hr = MakePnt(resolution, resolution, cell))) return hr;
  props->put_BandCount(1);
  props->putref_CellSize(cell);
  props->putref_Extent(extent);
  // The no-data value is the one the base tile overload compares with to recognise a pixel
  // outside.
  props->put_NoDataValue(ShortVariant(kMaskOutside));
  props->putref_SpatialReference(sr);

  ComPtr<IConstantFunctionArguments> constantArgs;
  if (FAILED(hr = CreateObject(CLSID_ConstantFunctionArguments, &constantArgs))) return hr;
  // The 1 set here is what MaskInside and both pixel loops take as inside.
  constantArgs->put_Constant(ShortVariant(1));
  props->put_PixelType(PT_SHORT);
  constantArgs->putref_RasterInfo(props);

  ComPtr<IRasterFunction> constantFunction;
  ComPtr<IFunctionRaster> constantObject;
  if (FAILED(hr = CreateObject(CLSID_ConstantFunction, &constantFunction))) return hr;
  if (FAILED(hr = CreateObject(CLSID_FunctionRaster, &constantObject))) return hr;
  if (FAILED(hr = constantObject->Init(constantFunction, constantArgs))) return hr;
  ComPtr<IRaster> constant;
  if (FAILED(hr = constantObject->get_Raster(&constant))) return hr;

  ComPtr<IClipFunctionArguments> clipArgs;
  if (FAILED(hr = CreateObject(CLSID_ClipFunctionArguments, &clipArgs))) return hr;
  clipArgs->put_ClippingType(1);
  clipArgs->putref_ClippingGeometry(clipGeometry);
  clipArgs->putref_Raster(constant);
  // Uses the tile's extent, not the geometry's, so that mask cells keep their places relative to
  // the tile's pixels when the geometry covers only part of it.
  clipArgs->putref_Extent(extent);
  ComPtr<IRasterFunction> clipFunction;
  ComPtr<IFunctionRaster> clipObject;
  if (FAILED(hr = CreateObject(CLSID_ClipFunction, &clipFunction))) return hr;
  if (FAILED(hr = CreateObject(CLSID_FunctionRaster, &clipObject))) return hr;
  // The clip raster has the constant raster as its input, so that one had to be built first.
  if (FAILED(hr = clipObject->Init(clipFunction, clipArgs))) return hr;
  ComPtr<IRaster> clipped;
  if (FAILED(hr = clipObject->get_Raster(&clipped))) return hr;

  ComPtr<IPnt> size, origin;
  if (FAILED(hr = MakePnt(height, width, size))) return hr;
  ComPtr<IPixelBlock> block;
  if (FAILED(hr = constant->CreatePixelBlock(size, &block))) return hr;
  block->put_NoDataAsValue(VARIANT_FALSE);
  if (FAILED(hr = MakePnt(0.0, 0.0, origin))) return hr;
  // Reads from the raster's corner, so that row y of the block belongs to row y of the tile's
  // bitmap.
  if (FAILED(hr = clipped->Read(origin, block))) return hr;
  *mask = block.Detach();
  return S_OK;
}

// Looks up a single cell, while the ClipTile loops fetch whole rows with QueryRow.
bool MaskInside(IPixelBlock* mask, LONG x, LONG y) {
  VARIANT v;
  // Set first because GetVal's result is not checked: if it writes nothing, the variant stays
  // empty and the cell counts as outside.
  v.vt = VT_EMPTY;
  mask->GetVal(0, x, y, &v);
  bool inside = v.vt == VT_I2 && v.iVal == 1;
  // The mask's values are 16-bit integers or empty; anything else may hold a resource.
  if (v.vt != VT_I2 && v.vt != VT_EMPTY) VariantClear(&v);
  return inside;
}

}  // namespace tileimages

using namespace tileimages;

namespace CacheUtils {

// Fills the area outside the geometry from the base tile, which must have the tile's pixel size. A
// null or unknown format word returns E_FAIL before the scope exists, so the output is left alone.
HRESULT ClipTile(IMemoryBlobStream* tile, IMemoryBlobStream* baseTile, IMemoryBlobStream* output,
                 IGeometry* tileGeometry, ComPtr<IGeometry> clipGeometry, double resolution, const OLECHAR* word,
                 kovoCacheExporterMode) {
  if (!tile || !baseTile || !output) return E_POINTER;
  const Format format = ParseFormat(word);
  QzBitmap tileBitmap, baseBitmap;
  Block tileBlock, baseBlock;
  HRESULT hr = GetBlock(tile, &tileBlock);
  if (SUCCEEDED(hr)) hr = GetBlock(baseTile, &baseBlock);
  if (FAILED(hr)) return OutputScope(output, tile, baseTile).Done(hr);

  std::unique_ptr<ImageIO> tileDecoder, baseDecoder;
  bool anyPng = false;
  const bool png32 = format == Format::Png32 || format == Format::Png;
  switch (format) {
    case Format::Jpeg:
    case Format::Mixed: {
      // For these two formats the content decides, not the word: a tile under the JPEG word that
      // starts with the PNG signature gets the PNG decoder.
      const bool tilePng = IsPng(tileBlock), basePng = IsPng(baseBlock);
      tileDecoder = tilePng ? MakePngDecoder(true) : MakeJpegDecoder();
      baseDecoder = basePng ? MakePngDecoder(true) : MakeJpegDecoder();
      anyPng = tilePng || basePng;
      break;
    }
    case Format::Png:
    case Format::Png8:
    case Format::Png24:
    case Format::Png32:
      tileDecoder = MakePngDecoder(png32);
      baseDecoder = MakePngDecoder(png32);
      break;
    default:
      return E_FAIL;
  }

  // Creating the scope may empty the output, so it waits until the format is accepted.
  OutputScope scope(output, tile, baseTile);
  tile->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  baseTile->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr = Decode(tile, tileBlock, tileDecoder.get(), &tileBitmap))) return scope.Done(hr);
  if (FAILED(hr = Decode(baseTile, baseBlock, baseDecoder.get(), &baseBitmap))) return scope.Done(hr);
  const LONG w = tileBitmap.GetWidth(), h = tileBitmap.GetHeight();
  if (baseBitmap.GetWidth() != w || baseBitmap.GetHeight() != h) return scope.Done(E_INVALIDARG);
  // The output is written over the tile's bitmap: each pixel depends only on its own place.
  QzBitmap& outBitmap = tileBitmap;

  ComPtr<IPixelBlock> mask;
  if (FAILED(hr = ComputeClipMask(tileGeometry, clipGeometry, resolution, w, h, &mask))) return scope.Done(hr);

  // The encoder is given the base's key, because the output mixes base pixels with tile pixels
  // whose own key is changed to the base's in the loop.
  const DWORD baseKey = baseDecoder->GetColorKeyTransparency();
  const uint32_t tilePixelKey = ColorKeyToPixel(tileDecoder->GetColorKeyTransparency());
  const uint32_t basePixelKey = ColorKeyToPixel(baseKey);
  Encoder encoderKind = Encoder::Png32;
  if (format == Format::Jpeg || format == Format::Mixed) {
    // A single PNG input turns the output into a PNG even under the JPEG word.
    encoderKind = anyPng ? Encoder::Png32 : Encoder::Jpeg;
  } else if (format == Format::Png8) {
    encoderKind = Encoder::Png8;
  } else if (format == Format::Png24) {
    encoderKind = Encoder::Png24;
  }

  // One pointer for the tile and the output (the same pixels), so the loop needs no alias check.
  uint32_t* px = outBitmap.GetPixels();
  const uint32_t* b = baseBitmap.GetPixels();
  std::vector<SHORT> row(static_cast<size_t>(w));
  for (LONG y = 0; y < h; ++y) {
    if (FAILED(hr = mask->QueryRow(0, y, w, row.data()))) return scope.Done(hr);
    // Index of the row's first pixel, widened before multiplying so the product is not limited to
    // 32 bits: y = 2 at width 256 gives 512.
    const size_t first = static_cast<size_t>(y) * w;
    for (LONG x = 0; x < w; ++x) {
      const size_t i = first + x;
      // The tile's transparent pixels must stay transparent under the base's key. A mask value
      // other than inside or outside leaves the pixel as a new bitmap holds it.
      const uint32_t inside = px[i] == tilePixelKey ? basePixelKey : px[i];
      px[i] = row[x] == 1 ? inside : row[x] == kMaskOutside ? b[i] : 0u;
    }
  }

  // JPEG with a PNG input does not come this way: it is encoded as Png32 through the keyed route
  // below.
  if (png32 || (format == Format::Mixed && anyPng)) return scope.Done(WriteWithAlpha(&outBitmap, scope.Target()));
  auto encoder = MakeEncoder(encoderKind);
  return scope.Done(WriteThroughEncoder(encoder.get(), &outBitmap, baseKey, scope.Target()));
}

// Has no base tile, so pixels outside become the colour key's pixel. An unknown word gives
// E_INVALIDARG here, before the output is touched.
HRESULT ClipTile(IMemoryBlobStream* tile, IMemoryBlobStream* output, IGeometry* tileGeometry,
                 ComPtr<IGeometry> clipGeometry, double resolution, const OLECHAR* word, kovoCacheExporterMode,
                 bool pngForJpeg) {
  if (!tile || !output) return E_POINTER;
  Format format = ParseFormat(word);
  if (format == Format::Png) format = Format::Png32;
  QzBitmap tileBitmap;
  Block block;
  HRESULT hr = GetBlock(tile, &block);
  if (FAILED(hr)) return OutputScope(output, tile).Done(hr);

  std::unique_ptr<ImageIO> decoder;
  bool countsAsPng = false;
  switch (format) {
    case Format::Jpeg:
      decoder = MakeJpegDecoder();
      break;
    case Format::Mixed:
      countsAsPng = IsPng(block);
      decoder = countsAsPng ? MakePngDecoder(true) : MakeJpegDecoder();
      break;
    case Format::Png8:
    case Format::Png24:
      countsAsPng = true;
      decoder = MakePngDecoder(false);
      break;
    case Format::Png32:
      countsAsPng = true;
      decoder = MakePngDecoder(true);
      break;
    default:
      return E_INVALIDARG;
  }
  // Taken from the header, so that a PNG without an alpha channel is not reported as translucent
  // below.
  const bool hasAlpha = countsAsPng && HasAlphaChannel(block);

  OutputScope scope(output, tile);
  tile->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr = Decode(tile, block, decoder.get(), &tileBitmap))) return scope.Done(hr);
  const LONG w = tileBitmap.GetWidth(), h = tileBitmap.GetHeight();
  // The output is written over the tile's bitmap: each pixel depends only on its own place.
  QzBitmap& outBitmap = tileBitmap;

  // JPEG uses the fixed default key; the other formats use the key of the decoder, which is why it
  // is read only after Decode.
  DWORD key = format == Format::Jpeg ? kDefaultColorKey : decoder->GetColorKeyTransparency();
  const uint32_t outside = ColorKeyToPixel(key);
  ComPtr<IPixelBlock> mask;
  if (FAILED(hr = ComputeClipMask(tileGeometry, clipGeometry, resolution, w, h, &mask))) return scope.Done(hr);

  bool anyOutside = false, transparency = false;
  uint32_t* px = outBitmap.GetPixels();  // the tile's pixels, overwritten in place
  std::vector<SHORT> row(static_cast<size_t>(w));
  for (LONG y = 0; y < h; ++y) {
    if (FAILED(hr = mask->QueryRow(0, y, w, row.data()))) return scope.Done(hr);
    // Selects and flags without branches, so the row vectorizes.
    uint32_t* prow = px + static_cast<size_t>(y) * w;
    uint32_t rowOutside = 0, rowTranslucent = 0;
    for (LONG x = 0; x < w; ++x) {
      const uint32_t in = row[x] == 1;
      const uint32_t pixel = prow[x];
      // Every mask value other than 1 counts as outside here, unlike the overload with a base
      // tile, which writes 0 for values it does not know.
      prow[x] = in ? pixel : outside;
      rowOutside |= in ^ 1u;
      // Counts only pixels that are kept: 0x80FF0000 sets the flag when inside, 0xFFFF0000 does
      // not, and outside pixels are recorded by rowOutside instead.
      rowTranslucent |= in & static_cast<uint32_t>((pixel >> 24) < 0xFF);
    }
    anyOutside |= rowOutside != 0;
    // With an alpha channel, a pixel cut away counts as transparency just like a translucent one
    // that was kept.
    if (hasAlpha) transparency |= (rowOutside | rowTranslucent) != 0;
  }

  Encoder encoderKind = Encoder::Png32;
  switch (format) {
    case Format::Jpeg: encoderKind = pngForJpeg ? Encoder::Png32 : Encoder::Jpeg; break;
    case Format::Png8: encoderKind = Encoder::Png8; break;
    case Format::Png24: encoderKind = Encoder::Png24; break;
    case Format::Mixed:
      // A tile wholly inside can go out as JPEG, while one that lost pixels needs a PNG to carry
      // the transparent key.
      encoderKind = anyOutside ? Encoder::Png32 : Encoder::Jpeg;
      if (!anyOutside) key = kDefaultColorKey;
      break;
    default: break;
  }
  // Takes precedence over the kind chosen above: a Mixed tile wholly inside with one pixel of
  // alpha 0x80 has Encoder::Jpeg selected, yet is written here with its alpha. A Mixed tile
  // without an alpha channel goes on to the keyed encoder, even when part of it was cut away.
  if (format == Format::Png32 || (format == Format::Mixed && transparency)) {
    return scope.Done(WriteWithAlpha(&outBitmap, scope.Target()));
  }
  auto encoder = MakeEncoder(encoderKind);
  return scope.Done(WriteThroughEncoder(encoder.get(), &outBitmap, key, scope.Target()));
}

}  // namespace CacheUtils
