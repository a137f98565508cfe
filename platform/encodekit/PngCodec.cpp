// libpng core of PngIO. See Codecs.h for the rule on C++ objects around setjmp.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/encodekit/Codecs.h"
#include "platform/encodekit/ImageIO.h"

static_assert(encodekit::kPngFiltersTrueColor == PNG_ALL_FILTERS && encodekit::kPngFiltersPalette == PNG_FILTER_NONE);

namespace encodekit {
namespace {

struct PngContext {
  ImageIODataAccess* io;
  ULONG remaining;  // bytes left in the source
  int error;        // what a longjmp means; kImageIOCorruptData unless set otherwise
};

void OnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, png_size_t length) {
  PngContext* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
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

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  PngContext* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  if (!ctx->io->Write(data, static_cast<ULONG>(length))) {
    ctx->error = kImageIOWriteFailed;
    png_error(png, "write");
  }
}
void FlushBytes(png_structp) {}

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
  if (png_get_valid(png, pinfo, PNG_INFO_tRNS) && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_GRAY) &&
      png_get_tRNS(png, pinfo, nullptr, nullptr, &trans) && trans) {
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
    info->transparentColor = r | (g << 8) | (b << 16);
  }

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
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, out->GetBits() + static_cast<size_t>(y) * out->GetStride(), nullptr);
    }
  }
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

namespace {
int EncodeWith(PngContext& ctx, const PngEncodeRequest* r) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return kImageIOOutOfMemory;
  png_infop pinfo = png_create_info_struct(png);
  if (!pinfo) {
    png_destroy_write_struct(&png, nullptr);
    return kImageIOOutOfMemory;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &pinfo);
    return ctx.error;
  }
  png_set_write_fn(png, &ctx, WriteBytes, FlushBytes);
  int depth = 8;
  if (r->colorType == PNG_COLOR_TYPE_PALETTE) {
    depth = r->paletteCount <= 2 ? 1 : r->paletteCount <= 4 ? 2 : r->paletteCount <= 16 ? 4 : 8;
  }
  png_set_IHDR(png, pinfo, r->width, r->height, depth, r->colorType,
               r->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 r->colorType == PNG_COLOR_TYPE_PALETTE ? kPngFiltersPalette : kPngFiltersTrueColor);
  if (r->colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    for (int i = 0; i < r->paletteCount; ++i) {
      palette[i].red = r->paletteRgb[i * 3];
      palette[i].green = r->paletteRgb[i * 3 + 1];
      palette[i].blue = r->paletteRgb[i * 3 + 2];
    }
    png_set_PLTE(png, pinfo, palette, r->paletteCount);
    if (r->paletteAlphaCount > 0) {
      png_set_tRNS(png, pinfo, const_cast<png_bytep>(r->paletteAlpha), r->paletteAlphaCount, nullptr);
    }
  } else if (r->colorType == PNG_COLOR_TYPE_RGB && r->markTransparentColor) {
    png_color_16 key;
    std::memset(&key, 0, sizeof key);
    key.red = r->transparentRgb[0];
    key.green = r->transparentRgb[1];
    key.blue = r->transparentRgb[2];
    png_set_tRNS(png, pinfo, nullptr, 0, &key);
  }
  png_write_info(png, pinfo);
  if (r->colorType == PNG_COLOR_TYPE_PALETTE) {
    if (depth < 8) png_set_packing(png);
  } else {
    png_set_bgr(png);
    if (r->colorType == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < r->height; ++y) {
      png_write_row(png, const_cast<png_bytep>(r->rows(r->rowContext, y)));
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &pinfo);
  return kImageIOSuccess;
}
}  // namespace

int PngEncode(ImageIODataAccess* sink, const PngEncodeRequest* request) {
  PngContext ctx{sink, 0, kImageIOWriteFailed};
  return EncodeWith(ctx, request);
}

}  // namespace encodekit
