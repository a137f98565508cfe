// The libpng decoder of PngIO (its writer is PngWriter.cpp). See Codecs.h for the rule on C++
// objects around setjmp.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/encodekit/Codecs.h"
#include "platform/encodekit/ImageIO.h"

namespace encodekit {
namespace {

// Reaches ReadBytes through libpng's io pointer. It lives in PngDecode, outside the function that
// calls setjmp, so an error stored before the jump can be read after it.
struct PngContext {
  ImageIODataAccess* io;
  ULONG remaining;  // bytes left in the source
  int error;        // what a longjmp means; kImageIOCorruptData unless set otherwise
};

// libpng requires that an error handler does not return; the jump ends in the cleanup branch of
// DecodeWith.
void OnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, png_size_t length) {
  PngContext* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  // libpng expects exactly length bytes. Checking first matters because Read may answer true after
  // a short copy: 13 bytes asked with 10 left fails here.
  if (length > ctx->remaining) {
    ctx->error = kImageIOCorruptData;  // truncated
    png_error(png, "truncated");
  }
  if (!ctx->io->Read(data, static_cast<ULONG>(length))) {
    ctx->error = kImageIOReadFailed;
    png_error(png, "read");
  }
  ctx->remaining -= static_cast<ULONG>(length);
}


}  // namespace

namespace {
int DecodeWith(PngContext& ctx, QzBitmap* out, PngDecodeInfo* info) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return kImageIOOutOfMemory;
  png_infop pinfo = png_create_info_struct(png);
  if (!pinfo) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kImageIOOutOfMemory;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &pinfo, nullptr);
    out->Destroy();
    return ctx.error;
  }
  png_set_read_fn(png, &ctx, ReadBytes);
  // Caps the memory for a single chunk at 8 MiB (8 << 20 bytes).
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, pinfo);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, pinfo, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  if (!QzBitmap::SizeAllowed(width, height)) {
    ctx.error = kImageIOTooLarge;
    png_error(png, "size");
  }
  png_color_16p trans = nullptr;
  // For RGB and grey images tRNS names one transparent colour; in palette images it holds alpha
  // values instead, which png_set_expand applies.
  if (png_get_valid(png, pinfo, PNG_INFO_tRNS) && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_GRAY) &&
      png_get_tRNS(png, pinfo, nullptr, nullptr, &trans) && trans) {
    // Brings the colour to 8 bits like the pixels: 16-bit 0x1234 keeps 0x12, and 4-bit grey 5
    // becomes 5 * 255 / 15 = 85.
    int shift = depth == 16 ? 8 : 0;
    unsigned r, g, b;
    if (colorType == PNG_COLOR_TYPE_GRAY) {
      unsigned v = trans->gray >> shift;
      if (depth < 8) v = v * 255u / ((1u << depth) - 1u);
      r = g = b = v & 0xFF;
    } else {
      r = (trans->red >> shift) & 0xFF;
      g = (trans->green >> shift) & 0xFF;
      b = (trans->blue >> shift) & 0xFF;
    }
    info->hasTransparentColor = true;
    // Packed with red in the low byte, the order of a colour key rather than that of a pixel.
    info->transparentColor = r | (g << 8) | (b << 16);
  }

  // From here to png_read_update_info every input form is turned into 8-bit B, G, R, A; images
  // without transparency get alpha 0xFF. The row size check below confirms four bytes per pixel
  // before any row is written.
  png_set_expand(png);
#ifdef PNG_READ_SCALE_16_TO_8_SUPPORTED
  png_set_scale_16(png);
#else
  png_set_strip_16(png);
#endif
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, pinfo);
  if (png_get_rowbytes(png, pinfo) != static_cast<png_size_t>(width) * 4) png_error(png, "layout");

  if (!out->Create(static_cast<LONG>(width), static_cast<LONG>(height), 32)) {
    ctx.error = kImageIOOutOfMemory;
    png_error(png, "memory");
  }
  // Interlaced images take 7 passes, others 1. Each pass adds pixels to the same rows, so their
  // contents must be kept between passes.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, out->GetBits() + static_cast<size_t>(y) * out->GetStride(), nullptr);
    }
  }
  // Reads on to the end of the file, so an error after the last row still discards the bitmap.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &pinfo, nullptr);
  return kImageIOSuccess;
}
}  // namespace

int PngDecode(ImageIODataAccess* source, QzBitmap* out, PngDecodeInfo* info) {
  out->Destroy();
  PngContext ctx{source, 0, kImageIOCorruptData};
  if (!source->GetSize(&ctx.remaining) || ctx.remaining == 0) return kImageIOReadFailed;
  return DecodeWith(ctx, out, info);
}

}  // namespace encodekit
