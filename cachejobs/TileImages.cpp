// Tile image coding, merging and recompression.
#include "tessik/TileImages.h"

#include "cachejobs/TileImagesInternal.h"
#include "platform/com/ClassRegistry.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "platform/win/Utf.h"
#include "tessik/ImageDataSinks.h"

namespace tileimages {

// Decodes tile images held in memory streams into bitmaps, merges or recompresses them, and writes
// the result to an output stream. RecompressTile and MergeTile take the raw block of each input,
// decode it, and encode into the target that an OutputScope supplies. The scope empties a separate
// output at once but stages the result when output and input are the same object, so once a scope
// exists every exit goes through its Done. Encoding has two routes: WriteWithAlpha for pixels that
// carry alpha, and WriteThroughEncoder with a colour key for the rest.
Format ParseFormat(const OLECHAR* word) {
  if (!word) return Format::Unknown;
  std::u16string_view w(word);
  static const struct {
    const char16_t* word;
    Format format;
  } kWords[] = {{u"PNG8", Format::Png8}, {u"PNG24", Format::Png24}, {u"PNG32", Format::Png32},
                {u"PNG", Format::Png},   {u"JPEG", Format::Jpeg},   {u"MIXED", Format::Mixed}};
  for (const auto& k : kWords) {
    if (EqualsNoCase(w, k.word)) return k.format;
  }
  return Format::Unknown;
}

// Resets the block before anything can fail, so an error leaves no stale pointer or size behind
// for IsPng or Decode to read.
HRESULT GetBlock(IMemoryBlobStream* stream, Block* block) {
  *block = Block();
  if (!stream) return E_POINTER;
  return stream->get_Memory(&block->data, &block->size);
}

// Tests the first four bytes of the PNG signature. A null or shorter block counts as no PNG, and
// the callers that choose a decoder by content then take the JPEG one.
bool IsPng(const Block& b) {
  return b.data && b.size >= 4 && b.data[0] == 0x89 && b.data[1] == 'P' && b.data[2] == 'N' && b.data[3] == 'G';
}

// Reads the PNG header without decoding. After the 8 signature bytes come the length (13) and the
// name of the IHDR chunk, then width at 16, height at 20, bit depth at 24 and colour type at 25,
// so at least 26 bytes are needed.
bool HasAlphaChannel(const Block& b) {
  static const BYTE kHeader[8] = {0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R'};
  if (!IsPng(b) || b.size < 26) return false;
  for (int i = 0; i < 8; ++i) {
    if (b.data[8 + i] != kHeader[i]) return false;
  }
  // Colour type 4 is grey with alpha and 6 is RGB with alpha. A palette image (type 3) gives false
  // even if it has a tRNS chunk.
  return b.data[25] == 4 || b.data[25] == 6;
}

// The alpha modes of the callers test the top byte of each pixel, so they need keepAlpha; the
// other modes compare whole pixels with the decoder's colour key instead.
std::unique_ptr<ImageIO> MakePngDecoder(bool keepAlpha) {
  auto png = std::make_unique<PngIO>(0, 128);
  png->SetPreserveAlpha(keepAlpha);
  return png;
}

std::unique_ptr<ImageIO> MakeJpegDecoder() { return std::make_unique<JpgIO>(-1, 0, 0); }

// Loads from the block's memory, not through the stream, so the block must be the one taken from
// this stream. The decoder has to outlive the call where the caller still asks it for the colour
// key.
HRESULT Decode(IMemoryBlobStream* stream, const Block& block, ImageIO* decoder, QzBitmap* bitmap) {
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  decoder->SetSurface(bitmap);
  InMemoryIODataAccess source(block.data, block.size);
  // An empty block would make a sink without bound; there is nothing to decode anyway.
  if (block.size == 0) return E_FAIL;
  return decoder->Load(&source) == kImageIOSuccess ? S_OK : E_FAIL;
}

// Png24 and Png32 both use image mode 24 and differ only in true alpha; Png8 uses mode 8. JPEG is
// fixed at quality 100, which is why RecompressTile, whose quality comes from the caller, sets up
// its own encoder.
std::unique_ptr<ImageIO> MakeEncoder(Encoder kind) {
  if (kind == Encoder::Jpeg) {
    auto jpg = std::make_unique<JpgIO>(-1, 0, 0);
    jpg->SetImageMode(24);
    jpg->SetQuality(100);
    return jpg;
  }
  auto png = std::make_unique<PngIO>(0, 128);
  png->SetImageMode(kind == Encoder::Png8 ? 8 : 24);
  png->SetTrueAlpha(kind == Encoder::Png32);
  return png;
}

// Moves to the start before truncating: a position left beyond the new end would make the next
// write begin there instead of at byte 0. A null stream is ignored.
void EmptyStream(IStream* stream) {
  if (!stream) return;
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  stream->SetSize(ULARGE_INTEGER{0});
}

// Does not empty the output itself but relies on the OutputScope having supplied an empty target.
// The key is passed in its DWORD form, not in the pixel form that ColorKeyToPixel makes for
// comparisons.
HRESULT WriteThroughEncoder(ImageIO* encoder, QzBitmap* bitmap, DWORD key, IMemoryBlobStream* output) {
  StreamIODataAccess sink(output);
  encoder->SetSurface(bitmap);
  encoder->SetImageDimensions(bitmap->GetWidth(), bitmap->GetHeight(), 0.0);
  encoder->SetColorKeyTransparency(key);
  return encoder->Save(&sink) == kImageIOSuccess ? S_OK : E_FAIL;
}

// Connects the encoder to its stream, a configured render target and the options, stopping at the
// first failure. If the target or the format list object can't be created, the result is
// E_OUTOFMEMORY whatever code the creation gave.
HRESULT InitTileRenderTarget(ITileEncoder* encoder, IStream* encoded, const LONG pixelSize[2],
                             const double resolution[2], ITileEncoderOptions* options) {
  HRESULT hr = encoder->putref_OutputStream(encoded);
  if (FAILED(hr)) return hr;
  ComPtr<ITileRenderTarget> target;
  if (FAILED(CreateObject(CLSID_TileRenderTarget, &target)) || !target) return E_OUTOFMEMORY;
  if (FAILED(hr = target->put_PixelSize(pixelSize[0], pixelSize[1]))) return hr;
  if (FAILED(hr = target->put_Resolution(resolution[0], resolution[1]))) return hr;
  ComPtr<ITileFormats> formats;
  if (FAILED(CreateObject(CLSID_TileFormats, &formats)) || !formats) return E_OUTOFMEMORY;
  ComPtr<ITileFormatList> list;
  if (FAILED(hr = formats->get_List(&list))) return hr;
  ComPtr<ITileFormat> entry;
  if (FAILED(hr = list->get_Item(1, &entry))) return hr;
  if (FAILED(hr = target->SetFormat(entry, 1))) return hr;
  if (FAILED(hr = target->put_PixelDepth(24))) return hr;
  if (FAILED(hr = target->SetBlockCount(1, 1))) return hr;
  if (FAILED(hr = target->put_Interlace(0))) return hr;
  if (FAILED(hr = encoder->putref_RenderTarget(target))) return hr;
  return encoder->putref_Options(options);
}

// Encodes into a temporary stream and copies the finished image over, so a failure while encoding
// happens before the output is touched here.
HRESULT WriteWithAlpha(QzBitmap* bitmap, IMemoryBlobStream* output) {
  ComPtr<IMemoryBlobStream> encoded;
  HRESULT hr = CreateMemoryStream(100, &encoded);
  if (FAILED(hr)) return hr;
  ComPtr<ITileEncoder> encoder;
  if (FAILED(hr = CreateObject(CLSID_TileEncoder, &encoder))) return hr;
  ComPtr<ITileEncoderOptions> options;
  if (FAILED(hr = CreateObject(CLSID_TileEncoderOptions, &options))) return hr;
  options->put_ChannelMask(0xFFFFFFFFu);
  const LONG pixelSize[2] = {bitmap->GetHeight(), bitmap->GetWidth()};
  const double resolution[2] = {96.0, 96.0};
  if (FAILED(hr = InitTileRenderTarget(encoder, encoded, pixelSize, resolution, options))) return hr;
  // Four bytes per pixel with no padding between rows, matching the row length of width * 4 passed
  // to WritePixels: a 256 by 256 tile takes 262144 bytes.
  const ULONG bytes = static_cast<ULONG>(bitmap->GetHeight()) * static_cast<ULONG>(bitmap->GetWidth()) * 4u;
  ComPtr<IMemoryBlobStream> pixels;
  if (FAILED(hr = CreateMemoryStreamOnMemory(bitmap->GetBits(), bytes, false, &pixels))) return hr;
  pixels->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr = encoder->WritePixels(pixels, bitmap->GetWidth(), bitmap->GetHeight(), bitmap->GetWidth() * 4))) {
    return hr;
  }
  if (FAILED(hr = encoder->Finish())) return hr;
  // CopyTo reads from the current position, which encoding has moved past the image; without this
  // rewind it would find nothing to copy.
  encoded->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  EmptyStream(output);
  ULONG size = 0;
  if (FAILED(hr = encoded->get_Size(&size))) return hr;
  // A copy that fails or falls short is a failure, not a written tile.
  ULARGE_INTEGER written{0};
  if (FAILED(hr = encoded->CopyTo(output, ULARGE_INTEGER{size}, nullptr, &written))) return hr;
  return written.QuadPart == size ? S_OK : STG_E_WRITEFAULT;
}

// Compares object identity, so an output reached through another interface pointer still counts as
// the input. For RecompressTile(t, t, 80) emptying t would destroy the tile before it is decoded,
// hence the staging stream. A null input2 means there is one input only.
OutputScope::OutputScope(IMemoryBlobStream* output, IMemoryBlobStream* input1, IMemoryBlobStream* input2)
    : output_(output), aliased_(IsSameObject(output, input1) || (input2 && IsSameObject(output, input2))) {
  if (!aliased_) {
    EmptyStream(output_);
  } else if (FAILED(CreateMemoryStream(0, &staged_))) {
    // A null staging stream records the failed creation, which MoveStagedIntoOutput later reports
    // as E_OUTOFMEMORY.
    staged_ = nullptr;
  }
}

// On failure a separate output is emptied, so no half-written tile remains, while an output that
// is also an input keeps its old bytes. On success the staged result is moved, and the code of
// that move becomes the result.
HRESULT OutputScope::Done(HRESULT hr) {
  if (aliased_) return SUCCEEDED(hr) ? MoveStagedIntoOutput() : hr;
  if (FAILED(hr)) EmptyStream(output_);
  return hr;
}

HRESULT OutputScope::MoveStagedIntoOutput() {
  if (!staged_) return E_OUTOFMEMORY;
  BYTE* data = nullptr;
  ULONG size = 0;
  HRESULT hr = staged_->get_Memory(&data, &size);
  if (FAILED(hr)) return hr;
  // Sizing first is the step that can fail, and a failed one changes nothing; the write then
  // stays within the size.
  if (FAILED(hr = output_->SetSize(ULARGE_INTEGER{size}))) return hr;
  output_->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  ULONG written = 0;
  if (FAILED(hr = output_->Write(data, size, &written))) return hr;
  // Write can succeed with fewer bytes than asked for, so the count is checked too.
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace tileimages

using namespace tileimages;

namespace CacheUtils {

// Decodes the input as JPEG whatever it holds and encodes it again at the given quality. The null
// checks come before the scope because creating the scope may already empty the output.
HRESULT RecompressTile(IMemoryBlobStream* input, IMemoryBlobStream* output, long quality) {
  if (!input || !output) return E_POINTER;
  OutputScope scope(output, input);
  QzBitmap bitmap;
  Block block;
  HRESULT hr = GetBlock(input, &block);
  if (FAILED(hr)) return scope.Done(hr);
  auto decoder = MakeJpegDecoder();
  if (FAILED(hr = Decode(input, block, decoder.get(), &bitmap))) return scope.Done(hr);
  JpgIO encoder(-1, 0, 0);
  encoder.SetSurface(&bitmap);
  encoder.SetQuality(quality);
  StreamIODataAccess sink(scope.Target());
  encoder.SetImageDimensions(bitmap.GetWidth(), bitmap.GetHeight(), 0.0);
  encoder.SetImageMode(24);
  return scope.Done(encoder.Save(&sink) == kImageIOSuccess ? S_OK : E_FAIL);
}

// Puts one tile over the other pixel by pixel, without blending. Both format words must be equal
// apart from case, so "png8" with "PNG8" passes and "PNG8" with "PNG24" gives E_FAIL.
HRESULT MergeTile(IMemoryBlobStream* first, IMemoryBlobStream* second, IMemoryBlobStream* output,
                  const OLECHAR* inputFormat, const OLECHAR* outputFormat, bool secondOnTop) {
  if (!inputFormat || !outputFormat || !EqualsNoCase(inputFormat, outputFormat)) return E_FAIL;
  if (!first || !second || !output) return E_POINTER;
  Format format = ParseFormat(inputFormat);
  if (format == Format::Png) format = Format::Png32;
  if (format == Format::Unknown) return E_INVALIDARG;

  QzBitmap firstBitmap, secondBitmap;
  Block firstBlock, secondBlock;
  HRESULT hr = GetBlock(first, &firstBlock);
  if (SUCCEEDED(hr)) hr = GetBlock(second, &secondBlock);
  // No scope exists yet, so a temporary one gives this failure the same effect on the output as
  // later ones.
  if (FAILED(hr)) return OutputScope(output, first, second).Done(hr);
  const bool firstPng = IsPng(firstBlock), secondPng = IsPng(secondBlock);

  std::unique_ptr<ImageIO> firstDecoder, secondDecoder;
  bool alphaMode = false;
  Encoder encoderKind = Encoder::Jpeg;
  switch (format) {
    case Format::Jpeg:
      firstDecoder = MakeJpegDecoder();
      // The second tile of a JPEG merge may be a PNG. It is decoded without alpha, since this
      // format combines by colour key.
      secondDecoder = secondPng ? MakePngDecoder(false) : MakeJpegDecoder();
      break;
    case Format::Mixed:
      firstDecoder = firstPng ? MakePngDecoder(true) : MakeJpegDecoder();
      secondDecoder = secondPng ? MakePngDecoder(true) : MakeJpegDecoder();
      // One PNG is enough for alpha mode, which writes through WriteWithAlpha whatever encoderKind
      // says; two JPEGs are combined by key and written as JPEG.
      alphaMode = firstPng || secondPng;
      encoderKind = firstPng && secondPng ? Encoder::Png32 : Encoder::Jpeg;
      break;
    case Format::Png8:
    case Format::Png24:
      firstDecoder = MakePngDecoder(false);
      secondDecoder = MakePngDecoder(false);
      encoderKind = format == Format::Png8 ? Encoder::Png8 : Encoder::Png24;
      break;
    default:  // PNG32
      firstDecoder = MakePngDecoder(true);
      secondDecoder = MakePngDecoder(true);
      alphaMode = true;
      encoderKind = Encoder::Png32;
      break;
  }

  // Created only after the format is accepted, so an unknown word leaves the output as it was.
  OutputScope scope(output, first, second);
  first->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  second->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr = Decode(first, firstBlock, firstDecoder.get(), &firstBitmap))) return scope.Done(hr);
  if (FAILED(hr = Decode(second, secondBlock, secondDecoder.get(), &secondBitmap))) return scope.Done(hr);
  const LONG w = firstBitmap.GetWidth(), h = firstBitmap.GetHeight();
  // The loops below use one index for both bitmaps, so unequal sizes would read past the smaller
  // one.
  if (secondBitmap.GetWidth() != w || secondBitmap.GetHeight() != h) return scope.Done(E_INVALIDARG);
  // Each output pixel depends only on the two input pixels at its place: the first tile's bitmap
  // becomes the output, which saves a tile-sized allocation.
  QzBitmap& outBitmap = firstBitmap;

  // Each tile is compared with the key it was decoded with: 0xFDFDFD for a JPEG, a PNG's tRNS
  // colour when it has one.
  const DWORD firstKey = firstDecoder->GetColorKeyTransparency();
  const DWORD secondKey = secondDecoder->GetColorKeyTransparency();
  const uint32_t firstPixelKey = ColorKeyToPixel(firstKey), secondPixelKey = ColorKeyToPixel(secondKey);

  const uint32_t* a = firstBitmap.GetPixels();
  const uint32_t* b = secondBitmap.GetPixels();
  uint32_t* out = outBitmap.GetPixels();
  const size_t n = static_cast<size_t>(w) * h;
  // Any alpha above 0 wins whole: a top pixel 0x80FF0000 replaces the lower one unmixed, while
  // 0x00FFFFFF lets it show.
  if (alphaMode && secondOnTop) {
    for (size_t i = 0; i < n; ++i) out[i] = (b[i] >> 24) != 0 ? b[i] : a[i];
  } else if (alphaMode) {
    // The first tile lies on top: it shows wherever it is not transparent.
    for (size_t i = 0; i < n; ++i) out[i] = (a[i] >> 24) != 0 ? a[i] : b[i];
  } else if (secondOnTop) {
    // The key must match exactly; a pixel one step away from it counts as picture and covers the
    // first tile.
    for (size_t i = 0; i < n; ++i) out[i] = b[i] != secondPixelKey ? b[i] : a[i];
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = a[i] != firstPixelKey ? a[i] : b[i];
  }

  if (alphaMode) return scope.Done(WriteWithAlpha(&outBitmap, scope.Target()));
  auto encoder = MakeEncoder(encoderKind);
  return scope.Done(WriteThroughEncoder(encoder.get(), &outBitmap, firstKey, scope.Target()));
}

}  // namespace CacheUtils
