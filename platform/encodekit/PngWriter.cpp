// The PNG writer of PngIO: rows filtered by libpng's adaptive choice, the whole image compressed in
// one call to libdeflate, the chunks written with their CRCs. A tile cooker's time goes almost all
// into this, and one whole-buffer libdeflate call runs several times faster than zlib's streams.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/encodekit/Codecs.h"
#include "platform/encodekit/ImageIO.h"

namespace encodekit {
namespace {

// Lays out one chunk: 4 bytes of big-endian length, 4 of type, the data, 4 of CRC, hence 12 +
// length; a 13-byte IHDR takes 25. The length counts the data alone, while the CRC covers type and
// data but not the length. With length 0 the data pointer is not read, so IEND may pass null.
void AppendChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t length) {
  const size_t at = out.size();
  out.resize(at + 12 + length);
  uint8_t* p = out.data() + at;
  PutBE32(p, static_cast<uint32_t>(length));
  std::copy(type, type + 4, p + 4);
  if (length) std::copy(data, data + length, p + 8);
  PutBE32(p + 8 + length, libdeflate_crc32(0, p + 4, 4 + length));
}

// Compressors cost a large allocation each: one per thread and level, kept.
libdeflate_compressor* CompressorFor(int level) {
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  // Thread-local because a libdeflate compressor must not be used by two threads at once. The
  // array owns them and frees them when the thread ends. The level indexes it unchecked, so Encode
  // tests the range first. After a failed allocation the slot stays empty and the next call tries
  // again.
  thread_local std::array<std::unique_ptr<libdeflate_compressor, Free>, kPngMaxCompressionLevel + 1> compressors;
  auto& c = compressors[static_cast<size_t>(level)];
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  return c.get();
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // PNG fixes the tie order a, b, c, as the decoder repeats the same choice. For a = 10, b = 20, c
  // = 12, p is 18, the distances are 8, 2 and 6, and b wins.
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// libpng's heuristic: the filter whose bytes, read as signed, sum to the least magnitude (the first
// such in the order None, Sub, Up, Average, Paeth). `out` gets the filter byte and the row.
class RowFilter {
 public:
  // trial_ holds the four filtered candidates end to end; None needs no copy, as the row itself
  // serves. rowBytes must be the widest row to come, since Restart only sets bytes_ and never
  // resizes the buffers.
  RowFilter(size_t rowBytes, size_t bpp, bool adaptive)
      : bytes_(rowBytes), bpp_(bpp), adaptive_(adaptive), prior_(rowBytes, 0), trial_(4 * rowBytes) {}

  // Starts a pass of Adam7 (or the image): its first row has no row above.
  void Restart(size_t rowBytes) {
    bytes_ = rowBytes;
    std::fill(prior_.begin(), prior_.begin() + static_cast<std::ptrdiff_t>(rowBytes), 0);
  }

  void Filter(const uint8_t* row, uint8_t* out) {
    const size_t n = bytes_, bpp = bpp_;
    const uint8_t* up = prior_.data();
    if (!adaptive_) {
      out[0] = 0;
      std::copy(row, row + n, out + 1);
    } else {
      uint8_t* sub = trial_.data();
      uint8_t* upf = sub + n;
      uint8_t* avg = upf + n;
      uint8_t* pae = avg + n;
      // The first pixel has no left neighbour, so a and c count as 0: Average halves the byte
      // above, and Paeth falls on the byte above, giving the same as Up.
      for (size_t i = 0; i < bpp && i < n; ++i) {
        sub[i] = row[i];
        upf[i] = static_cast<uint8_t>(row[i] - up[i]);
        avg[i] = static_cast<uint8_t>(row[i] - (up[i] >> 1));
        pae[i] = static_cast<uint8_t>(row[i] - up[i]);
      }
      for (size_t i = bpp; i < n; ++i) {
        const int a = row[i - bpp], b = up[i], c = up[i - bpp];
        sub[i] = static_cast<uint8_t>(row[i] - a);
        upf[i] = static_cast<uint8_t>(row[i] - b);
        avg[i] = static_cast<uint8_t>(row[i] - ((a + b) >> 1));
        pae[i] = static_cast<uint8_t>(row[i] - Paeth(a, b, c));
      }
      const uint8_t* candidates[5] = {row, sub, upf, avg, pae};
      size_t best = 0;
      uint64_t least = UINT64_MAX;
      for (size_t f = 0; f < 5; ++f) {
        uint64_t sum = 0;
        const uint8_t* p = candidates[f];
        // A filtered byte of 250 stands for -6 and adds 6. The strict comparison below keeps the
        // earlier filter on a tie.
        for (size_t i = 0; i < n; ++i) sum += p[i] < 128 ? p[i] : 256u - p[i];
        if (sum < least) {
          least = sum;
          best = f;
        }
      }
      out[0] = static_cast<uint8_t>(best);
      std::copy(candidates[best], candidates[best] + n, out + 1);
    }
    // Keep the unfiltered row: the next row's Up, Average and Paeth predict from original bytes,
    // not filtered ones.
    std::copy(row, row + n, prior_.begin());
  }

 private:
  size_t bytes_, bpp_;
  bool adaptive_;
  std::vector<uint8_t> prior_, trial_;
};

struct Pass {
  int x0, y0, dx, dy;
};
constexpr Pass kWhole[] = {{0, 0, 1, 1}};
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// The PNG bytes of pixels x0, x0 + dx, ... of a source row: RGBA or RGB from BGRA words, or
// palette indexes packed at `depth` bits, first pixel in the high bits.
size_t PackRow(const PngEncodeRequest& r, int depth, const uint8_t* src, const Pass& pass, uint8_t* out) {
  size_t n = 0;
  if (r.colorType == 3) {
    if (depth == 8) {
      for (int x = pass.x0; x < r.width; x += pass.dx) out[n++] = src[x];
      return n;
    }
    const int perByte = 8 / depth;
    int filled = 0;
    uint8_t acc = 0;
    for (int x = pass.x0; x < r.width; x += pass.dx) {
      // At depth 2, indexes 1, 2, 3 land at shifts 6, 4 and 2 and make 0x6C; the mask keeps an
      // index from spilling into its neighbours.
      acc = static_cast<uint8_t>(acc | ((src[x] & ((1 << depth) - 1)) << (8 - depth * (filled + 1))));
      if (++filled == perByte) {
        out[n++] = acc;
        acc = 0;
        filled = 0;
      }
    }
    if (filled) out[n++] = acc;
    return n;
  }
  const bool alpha = r.colorType == 6;
  for (int x = pass.x0; x < r.width; x += pass.dx) {
    const uint8_t* px = src + 4 * static_cast<size_t>(x);
    out[n++] = px[2];
    out[n++] = px[1];
    out[n++] = px[0];
    if (alpha) out[n++] = px[3];
  }
  return n;
}

int Encode(ImageIODataAccess* sink, const PngEncodeRequest& r) {
  if (r.width <= 0 || r.height <= 0 || !r.rows || (r.colorType != 2 && r.colorType != 3 && r.colorType != 6) ||
      r.level < 0 || r.level > kPngMaxCompressionLevel)
    return kImageIOInvalidArgument;
  // The smallest depth whose indexes reach the whole palette: 5 entries need 4 bits, 17 need 8.
  const int depth =
      r.colorType != 3 ? 8 : r.paletteCount <= 2 ? 1 : r.paletteCount <= 4 ? 2 : r.paletteCount <= 16 ? 4 : 8;
  const size_t bpp = r.colorType == 6 ? 4 : r.colorType == 2 ? 3 : 1;  // filter distance, whole bytes
  const size_t pixelBits = r.colorType == 3 ? static_cast<size_t>(depth) : 8 * bpp;
  const size_t rowBytes = (static_cast<size_t>(r.width) * pixelBits + 7) / 8;

  const Pass* passes = r.interlace ? kAdam7 : kWhole;
  const size_t passCount = r.interlace ? std::size(kAdam7) : 1;
  size_t filteredSize = 0;
  // This sizing loop must skip and round exactly as the writing loop below, which fills the buffer
  // without bounds checks. A pass with no columns or rows adds nothing, not even filter bytes: an
  // image 3 wide has no second pass, which starts at column 4.
  for (size_t p = 0; p < passCount; ++p) {
    const Pass& pass = passes[p];
    if (pass.x0 >= r.width || pass.y0 >= r.height) continue;
    // Rounded up: width 10 with x0 = 4 and dx = 8 gives 13 / 8 = 1, column 4 alone.
    const size_t w = static_cast<size_t>((r.width - pass.x0 + pass.dx - 1) / pass.dx);
    const size_t h = static_cast<size_t>((r.height - pass.y0 + pass.dy - 1) / pass.dy);
    filteredSize += h * (1 + (w * pixelBits + 7) / 8);
  }
  std::unique_ptr<uint8_t[]> filtered(new uint8_t[filteredSize]);
  std::vector<uint8_t> packed(rowBytes);
  RowFilter filter(rowBytes, bpp, r.colorType != 3);
  uint8_t* at = filtered.get();
  for (size_t p = 0; p < passCount; ++p) {
    const Pass& pass = passes[p];
    if (pass.x0 >= r.width || pass.y0 >= r.height) continue;
    const size_t w = static_cast<size_t>((r.width - pass.x0 + pass.dx - 1) / pass.dx);
    const size_t bytes = (w * pixelBits + 7) / 8;
    filter.Restart(bytes);
    for (int y = pass.y0; y < r.height; y += pass.dy) {
      // Interlacing asks for rows out of sequence and more than once: row 0 of a wide image serves
      // the first, second, fourth and sixth passes. The row callback has to cope with that.
      PackRow(r, depth, r.rows(r.rowContext, y), pass, packed.data());
      filter.Filter(packed.data(), at);
      at += 1 + bytes;
    }
  }

  libdeflate_compressor* compressor = CompressorFor(r.level);
  if (!compressor) return kImageIOOutOfMemory;
  const size_t bound = libdeflate_zlib_compress_bound(compressor, filteredSize);
  std::vector<uint8_t> out;
  out.reserve(bound + 1024);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(kSignature, kSignature + 8);
  uint8_t ihdr[13];
  PutBE32(ihdr, static_cast<uint32_t>(r.width));
  PutBE32(ihdr + 4, static_cast<uint32_t>(r.height));
  ihdr[8] = static_cast<uint8_t>(depth);
  ihdr[9] = static_cast<uint8_t>(r.colorType);
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = r.interlace ? 1 : 0;
  AppendChunk(out, "IHDR", ihdr, sizeof ihdr);
  if (r.colorType == 3) {
    AppendChunk(out, "PLTE", r.paletteRgb, 3 * static_cast<size_t>(r.paletteCount));
    // Entries beyond the tRNS length count as opaque in PNG, so the translucent ones must stand
    // first in the palette.
    if (r.paletteAlphaCount > 0) AppendChunk(out, "tRNS", r.paletteAlpha, static_cast<size_t>(r.paletteAlphaCount));
  } else if (r.colorType == 2 && r.markTransparentColor) {
    // tRNS holds 16-bit samples, high byte first, even at depth 8; hence the zeros.
    const uint8_t key[6] = {0, r.transparentRgb[0], 0, r.transparentRgb[1], 0, r.transparentRgb[2]};
    AppendChunk(out, "tRNS", key, sizeof key);
  }
  // The compressed stream goes straight into the IDAT chunk's place.
  const size_t idat = out.size();
  // Room for length, type and the worst-case stream; length and CRC are filled in once the
  // compressed size is known.
  out.resize(idat + 8 + bound);
  const size_t compressed = libdeflate_zlib_compress(compressor, filtered.get(), filteredSize, out.data() + idat + 8, bound);
  // libdeflate returns 0 when the output does not fit, and PNG limits a chunk length to 2^31 - 1.
  if (compressed == 0 || compressed > 0x7FFFFFFFu) return kImageIOTooLarge;
  PutBE32(out.data() + idat, static_cast<uint32_t>(compressed));
  std::copy_n("IDAT", 4, out.data() + idat + 4);
  out.resize(idat + 8 + compressed + 4);
  PutBE32(out.data() + idat + 8 + compressed, libdeflate_crc32(0, out.data() + idat + 4, 4 + compressed));
  AppendChunk(out, "IEND", nullptr, 0);
  if (out.size() > 0xFFFFFFFFu) return kImageIOTooLarge;
  // The sink gets the file in a single write, so any earlier failure leaves it untouched.
  return sink->Write(out.data(), static_cast<ULONG>(out.size())) ? kImageIOSuccess : kImageIOWriteFailed;
}

}  // namespace

int PngEncode(ImageIODataAccess* sink, const PngEncodeRequest* request) {
  if (!sink || !request) return kImageIOInvalidArgument;
  try {
    return Encode(sink, *request);
  } catch (const std::bad_alloc&) {
    return kImageIOOutOfMemory;
  }
}

}  // namespace encodekit
