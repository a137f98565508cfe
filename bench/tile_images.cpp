// Tile clipping, merging and recompression against the bare codec work on the same tiles: the
// decodes each call needs and the encode of the same result pixels, with libpng and libjpeg called
// directly with the same settings, into memory. Prints each call's time, the bare time and their
// ratio. Then the PNG writer alone beside libpng's defaults on the same pixels (map tiles, overlays
// and the calls' PNG results), at each compression level: time per tile and size, as ratios.
// Arguments: a repetition count (default 5) and a text that picks the calls whose names hold it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "bench/BenchBuild.h"
#include "bench/BenchSupport.h"
#include "platform/com/ClassRegistry.h"
#include "platform/encodekit/Codecs.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "tessik/ImageDataSinks.h"
#include "tessik/TileImages.h"

namespace {

// Draw, WriterFigures' image list and the tile geometry all take this one side length, so the
// pixel loops may index a tile as y * kSize + x.
constexpr int kSize = 256;
constexpr int kTiles = 16;

// Write appends, and nothing here empties bytes, so each encode needs a fresh sink; a reused one
// would hold two images end to end.
class VectorSink final : public ImageIODataAccess {
 public:
  bool Write(const void* p, ULONG n) override {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return true;
  }
  bool Flush() override { return true; }
  std::vector<uint8_t> bytes;
};

// A 32-bit xorshift step. A state of 0 would stay 0 for good, so callers must start from a nonzero
// value.
uint32_t Rng(uint32_t* s) {
  *s ^= *s << 13;
  *s ^= *s >> 17;
  *s ^= *s << 5;
  return *s;
}

// A map-like tile: shaded land, water, roads, a few labels' worth of sharp detail, and for
// overlays a transparent background.
void Draw(int seed, bool overlay, QzBitmap* b) {
  b->Create(kSize, kSize, 32);
  // The multiplier is odd, so the product is 0 only when seed + 1 is 0; the seeds used (0 to 15
  // and 100 to 115) give Rng a working state.
  uint32_t s = 0x9E3779B9u * (seed + 1);
  // The indexing below assumes rows of exactly kSize pixels with no padding between them.
  uint32_t* px = b->GetPixels();
  // The wave lengths vary with the seed so that tiles differ: seed 7 gives fx = 0.02 + 2 * 0.004 =
  // 0.028 and fy = 0.017 + 1 * 0.005 = 0.022.
  const double fx = 0.02 + (seed % 5) * 0.004, fy = 0.017 + (seed % 3) * 0.005;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double h = std::sin(x * fx + seed) * std::cos(y * fy - seed) + 0.3 * std::sin((x + y) * 0.05);
      uint32_t c;
      if (overlay) {
        // Alpha 0 as well as colour 0. Neither this branch nor water draws from Rng, so where the
        // roads and specks fall depends on how many land pixels came before them.
        c = 0;
      } else if (h < -0.6) {
        c = 0xFF000000u | 0x9CC0F9u;  // water
      } else {
        // Land has h from -0.6 to 1.3, so shade runs from 156 to 237, and shade - 10 and shade -
        // 40 each fit their byte without disturbing the neighbouring channels.
        int shade = 180 + static_cast<int>(h * 40) + static_cast<int>(Rng(&s) % 6);
        shade = std::clamp(shade, 0, 255);
        c = 0xFF000000u | uint32_t(shade - 10) << 16 | uint32_t(shade) << 8 | uint32_t(shade - 40 < 0 ? 0 : shade - 40);
      }
      px[y * kSize + x] = c;
    }
  }
  for (int r = 0; r < 6; ++r) {  // roads
    int y0 = static_cast<int>(Rng(&s) % kSize), y1 = static_cast<int>(Rng(&s) % kSize);
    uint32_t colour = r % 2 ? 0xFFFFFFFFu : 0xFFF7C46Bu;
    for (int x = 0; x < kSize; ++x) {
      // Integer interpolation across the tile: y0 = 200, y1 = 100 and x = 128 give 200 - 12800 /
      // 256 = 150. Rows 148 and 152 then become the grey casing and 149 to 151 the road colour.
      int yc = y0 + (y1 - y0) * x / kSize;
      for (int w = -2; w <= 2; ++w) {
        int y = yc + w;
        if (y >= 0 && y < kSize) px[y * kSize + x] = std::abs(w) == 2 ? 0xFF808080u : colour;
      }
    }
  }
  for (int t = 0; t < 40; ++t) {  // label-like specks
    // The corner is at most 247 and the offsets below at most 7, so a speck reaches 254 at the
    // furthest and needs no bounds test.
    int x0 = static_cast<int>(Rng(&s) % (kSize - 8)), y0 = static_cast<int>(Rng(&s) % (kSize - 8));
    for (int k = 0; k < 20; ++k) px[(y0 + Rng(&s) % 8) * kSize + x0 + Rng(&s) % 8] = 0xFF202020u;
  }
}

// Encodes through a temporary sink and hands the bytes to a new stream. JPEG is written at quality
// 100, PNG with its alpha kept, so overlays stay transparent.
ComPtr<IMemoryBlobStream> EncodeTile(QzBitmap* b, bool jpeg) {
  VectorSink sink;
  if (jpeg) {
    JpgIO j(-1, 0, 0);
    j.SetQuality(100);
    j.SetSurface(b);
    j.Save(&sink);
  } else {
    PngIO p(0, 128);
    p.SetImageMode(24);
    p.SetTrueAlpha(true);
    p.SetSurface(b);
    p.Save(&sink);
  }
  ComPtr<IMemoryBlobStream2> s;
  CreateObject(CLSID_MemoryBlobStream, &s);
  s->ImportMemory(sink.bytes.data(), static_cast<ULONG>(sink.bytes.size()));
  return ComPtr<IMemoryBlobStream>(s.Get());
}

// The bare codec work: libpng and libjpeg called directly (the same transforms to 32-bit BGRA on
// decode; libpng's default zlib level and row filters, libjpeg's integer DCT and the call's quality
// on encode), into and out of plain memory.
struct Pixels {
  int width = 0, height = 0;
  // Packed rows from the top, width * 4 bytes each, in the order blue, green, red, alpha. Both
  // decoders write this layout and both encoders compute row addresses from it.
  std::vector<uint8_t> bgra;
};

// Borrows the data, which must outlive the decode. pos never passes size, so size - pos cannot
// wrap.
struct MemoryReader {
  const uint8_t* data;
  size_t size, pos;
};
void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in BarePngDecode, so a short input never
  // reaches the memcpy.
  if (n > r->size - r->pos) png_error(png, "truncated");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}
// Appends to the caller's vector, which is why Bare and TimeOnce clear it before each encode.
void PngWrite(png_structp png, png_bytep in, png_size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  v->insert(v->end(), in, in + n);
}
// Must exist although memory needs no flushing: given a null flush function, libpng falls back to
// its own, which treats the io pointer as a FILE.
void PngFlush(png_structp) {}

bool BarePngDecode(const uint8_t* data, size_t size, Pixels* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{data, size, 0};
  // Any libpng error from here on lands in this branch, which frees both structs and reports
  // failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, PngRead);
  png_read_info(png, info);
  const int w = static_cast<int>(png_get_image_width(png, info)), h = static_cast<int>(png_get_image_height(png, info));
  // Together these turn every PNG colour type into four 8-bit channels: palettes and low bit
  // depths are expanded, 16 bits scaled to 8, grey spread to three channels. The buffer size of w
  // * h * 4 relies on that.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Adds an opaque alpha only where the image has none after expansion; existing transparency is
  // kept.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Gives 7 for an interlaced image and 1 otherwise, and has to be asked before
  // png_read_update_info. Each pass goes over all rows again, filling in more pixels of the same
  // buffer.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = w;
  out->height = h;
  out->bgra.resize(static_cast<size_t>(w) * h * 4);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) png_read_row(png, out->bgra.data() + static_cast<size_t>(y) * w * 4, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Sets neither compression level nor filters, so libpng's defaults are the yardstick. On an error
// it returns with whatever was already appended to bytes.
void BarePngEncode(const Pixels& in, std::vector<uint8_t>* bytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return;
  }
  png_set_write_fn(png, bytes, PngWrite, PngFlush);
  png_set_IHDR(png, info, in.width, in.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Pixels hold blue first and PNG stores red first. libpng swaps in its own copy of the row, so
  // the const_cast below does not let the input change.
  png_set_bgr(png);
  for (int y = 0; y < in.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(in.bgra.data()) + static_cast<size_t>(y) * in.width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

// pub must stay the first member: libjpeg only knows the address of pub, and JpegExit casts it
// back to the whole struct to find the jump buffer.
struct JpegJump {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
// libjpeg requires that error_exit does not return; its default would end the process.
void JpegExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegJump*>(c->err)->jump, 1); }

bool BareJpegDecode(const uint8_t* data, size_t size, Pixels* out) {
  jpeg_decompress_struct cinfo;
  JpegJump err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Has to come after jpeg_read_header, which sets the default output space, and before
  // jpeg_start_decompress. This libjpeg-turbo format writes four bytes per pixel with an opaque
  // alpha.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->bgra.resize(static_cast<size_t>(out->width) * out->height * 4);
  // jpeg_read_scanlines advances output_scanline, which serves both as the loop condition and as
  // the destination row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->bgra.data() + static_cast<size_t>(cinfo.output_scanline) * out->width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void BareJpegEncode(const Pixels& in, int quality, std::vector<uint8_t>* bytes) {
  jpeg_compress_struct cinfo;
  JpegJump err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegExit;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = static_cast<JDIMENSION>(in.width);
  cinfo.image_height = static_cast<JDIMENSION>(in.height);
  cinfo.input_components = 4;
  // The fourth byte is skipped, so alpha has no effect on the JPEG.
  cinfo.in_color_space = JCS_EXT_BGRX;
  // Derives its settings from in_color_space, so that must already be set; quality and DCT method
  // follow because this call would reset them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(in.bgra.data()) + static_cast<size_t>(cinfo.next_scanline) * in.width * 4;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // libjpeg allocates the buffer and settles its final address and length in jpeg_finish_compress,
  // so the copy waits until then and the buffer is freed here.
  bytes->assign(buffer, buffer + length);
  std::free(buffer);
}

// Chooses the decoder by the first two signature bytes rather than by the requested format;
// whatever does not look like PNG goes to the JPEG decoder.
bool BareDecode(IMemoryBlobStream* s, Pixels* out) {
  BYTE* data;
  ULONG size;
  s->get_Memory(&data, &size);
  const bool png = size >= 4 && data[0] == 0x89 && data[1] == 'P';
  return png ? BarePngDecode(data, size, out) : BareJpegDecode(data, size, out);
}

using benchsupport::Seconds;

struct Input {
  std::vector<ComPtr<IMemoryBlobStream>>* tiles;
  int offset;  // tile i uses tiles[(i + offset) % kTiles]
};

// One row of the table. Bare rebuilds the codec work from inputs, jpegOut and quality alone, so
// they must describe what call really decodes and encodes; a mismatch skews the ratio without any
// error.
struct Pair {
  const char* name;
  std::function<void(int)> call;  // one tile
  std::vector<Input> inputs;      // what the call decodes
  bool jpegOut;                   // and how it encodes
  long quality;
  // The call's result for each tile, decoded once: the bare encode writes the same pixels.
  std::vector<Pixels> results;
};

// All calls write to the one stream out, so each result is decoded before the next call runs.
// Results are appended in tile order, which lets Bare use results[i]; call this once per pair.
void PrepareResults(Pair* p, IMemoryBlobStream* out) {
  for (int i = 0; i < kTiles; ++i) {
    p->call(i);
    Pixels result;
    if (!BareDecode(out, &result)) {
      std::fprintf(stderr, "%s: tile %d gave no output\n", p->name, i);
      std::exit(1);
    }
    p->results.push_back(std::move(result));
  }
}

// Decodes each input and drops the pixels, since only the time counts, then encodes the stored
// result. For offset 1, tile 15 decodes tiles[0], the same wrap the merge call uses.
void Bare(const Pair& p, int i, std::vector<uint8_t>* bytes) {
  for (const Input& in : p.inputs) {
    Pixels decoded;
    BareDecode((*in.tiles)[(i + in.offset) % kTiles], &decoded);
  }
  bytes->clear();
  if (p.jpegOut) {
    BareJpegEncode(p.results[i], static_cast<int>(p.quality), bytes);
  } else {
    BarePngEncode(p.results[i], bytes);
  }
}

// PngIO at `level` on 32-bit pixels, as the tile functions write PNG32.
void WriterEncode(const Pixels& in, int level, std::vector<uint8_t>* bytes) {
  QzBitmap b;
  b.Create(in.width, in.height, 32);
  // Copies row by row because the bitmap's stride may differ from width * 4. This copy is part of
  // the writer's measured time.
  for (int y = 0; y < in.height; ++y)
    std::memcpy(b.GetBits() + static_cast<size_t>(y) * b.GetStride(), in.bgra.data() + static_cast<size_t>(y) * in.width * 4,
                static_cast<size_t>(in.width) * 4);
  PngIO p(0, 128);
  p.SetImageMode(24);
  p.SetTrueAlpha(true);
  p.SetCompressionLevel(level);
  p.SetSurface(&b);
  VectorSink sink;
  p.Save(&sink);
  bytes->swap(sink.bytes);
}

// Best time and total bytes of encoding every image once, `reps` times.
struct Run {
  // Larger than any real run, so the first measurement always replaces it.
  double best = 1e30;
  size_t bytes = 0;
};
// bytes is cleared for every image because BarePngEncode appends. The total starts at 0 on each
// call, so run->bytes is the size of one pass, not the sum over repetitions.
void TimeOnce(const std::vector<Pixels>& images, const std::function<void(const Pixels&, std::vector<uint8_t>*)>& encode,
              Run* run) {
  std::vector<uint8_t> bytes;
  size_t total = 0;
  run->best = std::min(run->best, Seconds([&] {
    for (const Pixels& p : images) {
      bytes.clear();
      encode(p, &bytes);
      total += bytes.size();
    }
  }));
  run->bytes = total;
}

// libpng is measured anew for each level and alternates with the writer, so a slow spell on the
// machine tends to hit both. Speed is libpng's time over the writer's (6 ms against 2 ms prints
// 3.00), size the writer's bytes over libpng's.
void WriterFigures(const std::vector<Pixels>& images, int reps) {
  std::printf("\nPNG writer (libdeflate) beside libpng's defaults, %zu RGBA tiles, best of %d runs each, taking turns\n",
              images.size(), reps);
  std::printf("%-7s %14s %14s %12s %12s\n", "level", "writer ms/tile", "libpng ms/tile", "speed ratio", "size ratio");
  for (int level : {1, 3, 4, 5, 6, 7, 9, 12}) {
    Run ours, libpng;
    for (int r = 0; r < reps; ++r) {
      TimeOnce(images, BarePngEncode, &libpng);
      TimeOnce(images, [level](const Pixels& p, std::vector<uint8_t>* b) { WriterEncode(p, level, b); }, &ours);
    }
    const double n = static_cast<double>(images.size());
    std::printf("%-7s %14.3f %14.3f %12.2f %12.3f%s\n", std::to_string(level).c_str(), ours.best * 1e3 / n,
                libpng.best * 1e3 / n, libpng.best / ours.best,
                static_cast<double>(ours.bytes) / static_cast<double>(libpng.bytes),
                level == PngIO::GetDefaultCompressionLevel() ? "   (default; targets: speed >= 3, size <= 1.1)" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrintBuild();
  // Text that is not a number reads as 0 and is raised to 1, as are negative counts, so every
  // figure has at least one run.
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* only = argc > 2 ? argv[2] : nullptr;  // runs only the calls whose name holds this
  std::vector<ComPtr<IMemoryBlobStream>> jpegs, pngs, overlays;
  for (int i = 0; i < kTiles; ++i) {
    QzBitmap b;
    Draw(i, false, &b);
    jpegs.push_back(EncodeTile(&b, true));
    pngs.push_back(EncodeTile(&b, false));
    QzBitmap o;
    // The shift of 100 gives the overlay other roads and specks than the base tile with the same
    // index.
    Draw(i + 100, true, &o);
    overlays.push_back(EncodeTile(&o, false));
  }
  ComPtr<IGeometry> tileGeometry = benchsupport::TileGeometry(kSize);
  ComPtr<IGeometry> clip = benchsupport::ClipArea();
  ComPtr<IMemoryBlobStream> out;
  CreateObject(CLSID_MemoryBlobStream, &out);

  const kovoCacheExporterMode mode{};
  // The lambdas capture the streams, geometries and out by reference, and the inputs point at the
  // vectors above, so all of these must outlive pairs.
  std::vector<Pair> pairs;
  // 75 appears twice, once for the call and once for the bare encode; change both together.
  pairs.push_back({"RecompressTile JPEG q75", [&](int i) { CacheUtils::RecompressTile(jpegs[i], out, 75); },
                   {{&jpegs, 0}}, true, 75, {}});
  pairs.push_back({"MergeTile JPEG",
                   [&](int i) { CacheUtils::MergeTile(jpegs[i], jpegs[(i + 1) % kTiles], out, u"JPEG", u"JPEG", true); },
                   {{&jpegs, 0}, {&jpegs, 1}}, true, 100, {}});
  pairs.push_back({"MergeTile PNG32",
                   [&](int i) { CacheUtils::MergeTile(pngs[i], overlays[i], out, u"PNG32", u"PNG32", true); },
                   {{&pngs, 0}, {&overlays, 0}}, false, 0, {}});
  pairs.push_back({"ClipTile JPEG, no base",
                   [&](int i) { CacheUtils::ClipTile(jpegs[i], out, tileGeometry, clip, 1.0, u"JPEG", mode, false); },
                   {{&jpegs, 0}}, true, 100, {}});
  pairs.push_back({"ClipTile PNG32, no base",
                   [&](int i) { CacheUtils::ClipTile(pngs[i], out, tileGeometry, clip, 1.0, u"PNG32", mode, false); },
                   {{&pngs, 0}}, false, 0, {}});
  // The bare side encodes as PNG because jpegOut is false, whatever format the call itself writes.
  pairs.push_back({"ClipTile MIXED, PNG base",
                   [&](int i) { CacheUtils::ClipTile(jpegs[i], overlays[i], out, tileGeometry, clip, 1.0, u"MIXED", mode); },
                   {{&jpegs, 0}, {&overlays, 0}}, false, 0, {}});
  // Filtering comes before PrepareResults, so calls left out are never run. The filter does not
  // stop the PNG writer table, which still has the drawn tiles.
  if (only) {
    std::erase_if(pairs, [only](const Pair& p) { return std::strstr(p.name, only) == nullptr; });
  }
  for (Pair& p : pairs) PrepareResults(&p, out);

  std::printf("%d tiles of %dx%d, best of %d runs\n", kTiles, kSize, kSize, reps);
  std::printf("%-28s %12s %12s %8s\n", "call", "call ms", "bare ms", "ratio");
  for (const Pair& p : pairs) {
    double best = 1e30, bestBare = 1e30;
    std::vector<uint8_t> bytes;
    for (int r = 0; r < reps; ++r) {
      // One measurement covers all 16 tiles, and call and bare work alternate within each
      // repetition; the ratio divides the two best times.
      best = std::min(best, Seconds([&] { for (int i = 0; i < kTiles; ++i) p.call(i); }));
      bestBare = std::min(bestBare, Seconds([&] { for (int i = 0; i < kTiles; ++i) Bare(p, i, &bytes); }));
    }
    std::printf("%-28s %12.2f %12.2f %8.3f\n", p.name, best * 1e3, bestBare * 1e3, best / bestBare);
  }
  std::vector<Pixels> images;
  for (int i = 0; i < kTiles; ++i) {
    for (bool overlay : {false, true}) {
      QzBitmap b;
      Draw(i + (overlay ? 100 : 0), overlay, &b);
      // Takes kSize * kSize * 4 bytes in one piece, which relies on the bitmap's rows having no
      // padding.
      Pixels p{kSize, kSize, std::vector<uint8_t>(b.GetBits(), b.GetBits() + static_cast<size_t>(kSize) * kSize * 4)};
      images.push_back(std::move(p));
    }
  }
  // Adds 16 result tiles for each PNG call that passed the filter: with all three, 32 drawn tiles
  // and 48 results make 80 images.
  for (const Pair& p : pairs)
    if (!p.jpegOut) images.insert(images.end(), p.results.begin(), p.results.end());
  WriterFigures(images, reps);
  return 0;
}
