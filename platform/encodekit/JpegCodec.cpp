// libjpeg core of JpgIO. See Codecs.h for the rule on C++ objects around setjmp.
#include <cstdio>  // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/encodekit/Codecs.h"
#include "platform/encodekit/ImageIO.h"

namespace encodekit {
namespace {

constexpr size_t kChunk = 16384;
// Reads take up to this much at once: a tile usually arrives in one piece, which keeps libjpeg's
// Huffman decoder on its fast path (it leaves it near the end of each buffer).
constexpr size_t kSourceChunk = 65536;
// Progressive images with thousands of scans cost time without end; real ones have a dozen.
constexpr int kMaxScans = 1000;

// pub must stay the first member, because the callbacks cast cinfo->err back to JpegError. code is
// what the decode or encode returns after the jump.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int code;
};

// libjpeg requires that error_exit does not return; this one lands in the setjmp branch of
// DecodeWith or EncodeWith, which releases the libjpeg object.
void ErrorExit(j_common_ptr cinfo) {
  JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(err->jump, 1);
}
void NoOutput(j_common_ptr) {}

// libjpeg reports damaged entropy data as a warning and goes on with made-up pixels (grey after a
// premature marker). Those warnings end the decode; harmless ones (stray bytes between markers)
// are only counted.
void OnMessage(j_common_ptr cinfo, int level) {
  // Level -1 marks a warning; levels from 0 up are trace messages and are dropped.
  if (level != -1) return;
  switch (cinfo->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
      reinterpret_cast<JpegError*>(cinfo->err)->code = kImageIOCorruptData;
      cinfo->err->error_exit(cinfo);
      break;
    default:
      cinfo->err->num_warnings++;
      break;
  }
}

// Does not return, and its callers rely on that: the lines after a Fail call run only when the
// check passed. The code is set before the jump since the setjmp branch reads it.
void Fail(j_common_ptr cinfo, int code) {
  reinterpret_cast<JpegError*>(cinfo->err)->code = code;
  cinfo->err->msg_code = JERR_INPUT_EOF;
  cinfo->err->error_exit(cinfo);
}

// pub comes first so that cinfo->src can be cast back. remaining counts the bytes not yet fetched
// from io, not those still waiting in the buffer.
struct JpegSource {
  jpeg_source_mgr pub;
  ImageIODataAccess* io;
  ULONG remaining;
  JOCTET* buffer;  // `capacity` bytes, allocated beside the state
  ULONG capacity;
};

void InitSource(j_decompress_ptr) {}
boolean FillInput(j_decompress_ptr cinfo) {
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  // A premature end is an error, not a picture padded with grey.
  if (src->remaining == 0) Fail(reinterpret_cast<j_common_ptr>(cinfo), kImageIOCorruptData);
  // With 100000 bytes left and a capacity of 65536, the first call reads 65536 bytes, the second
  // 34464, and a third one fails.
  ULONG n = src->remaining < src->capacity ? src->remaining : src->capacity;
  if (!src->io->Read(src->buffer, n)) Fail(reinterpret_cast<j_common_ptr>(cinfo), kImageIOReadFailed);
  src->remaining -= n;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}
void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  size_t left = static_cast<size_t>(count);
  // Skipping past the buffer still reads the data through FillInput, so remaining stays right and
  // a skip beyond the end of the source fails there. To skip 5000 bytes with 1000 buffered, it
  // drops the 1000, refills and then steps over 4000 more.
  while (left > src->pub.bytes_in_buffer) {
    left -= src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    FillInput(cinfo);
  }
  src->pub.next_input_byte += left;
  src->pub.bytes_in_buffer -= left;
}
void TermSource(j_decompress_ptr) {}

// libjpeg calls this monitor repeatedly while it works, which allows a decode to be stopped in the
// middle once the scan number passes kMaxScans.
void Progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    Fail(cinfo, kImageIOCorruptData);
  }
}

// Plain data in one zeroed heap block, so its contents stay valid across a longjmp and JpegDecode
// can free alpha and the source buffer whichever way DecodeWith ended.
struct DecodeState {
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegSource src;
  jpeg_progress_mgr progress;
  uint8_t* alpha;  // the alpha segments' payload (malloc), or null
  size_t alphaSize;
};

// The length is tested first, so the tag and the version byte after it (1) are compared only when
// the segment holds a full header.
bool IsAlphaSegment(const jpeg_saved_marker_ptr m) {
  return m->marker == kJpegAlphaMarker && m->data_length >= kJpegAlphaHeader &&
         std::memcmp(m->data, kJpegAlphaTag, sizeof(kJpegAlphaTag)) == 0 && m->data[sizeof(kJpegAlphaTag)] == 1;
}
unsigned Be16(const JOCTET* p) { return (unsigned(p[0]) << 8) | p[1]; }

// Joins the alpha segments in file order; each names its index and the count, and every index from
// 0 to count - 1 must come once, in order. No segment at all leaves the payload empty.
void CollectAlpha(DecodeState* s) {
  // The first pass checks the sequence and adds up the sizes, the second copies. Both must use the
  // same filter, or the copy would not match the allocated total.
  size_t total = 0;
  unsigned next = 0, count = 0;
  for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m; m = m->next) {
    if (!IsAlphaSegment(m)) continue;
    const unsigned index = Be16(m->data + sizeof(kJpegAlphaTag) + 1);
    const unsigned n = Be16(m->data + sizeof(kJpegAlphaTag) + 3);
    // The first segment fixes the count that the others must repeat. Indexes 0, 1, 2 with count 3
    // pass; 0, 2 fails at once, and 0, 1 alone fails after the loop.
    if (next == 0) count = n;
    if (index != next || n != count || n == 0) Fail(reinterpret_cast<j_common_ptr>(&s->cinfo), kImageIOCorruptData);
    ++next;
    total += m->data_length - kJpegAlphaHeader;
  }
  if (next == 0) return;
  if (next != count) Fail(reinterpret_cast<j_common_ptr>(&s->cinfo), kImageIOCorruptData);
  // Asking for at least one byte keeps a null result meaning out of memory, even when the segments
  // carry no data.
  s->alpha = static_cast<uint8_t*>(std::malloc(total ? total : 1));
  if (!s->alpha) Fail(reinterpret_cast<j_common_ptr>(&s->cinfo), kImageIOOutOfMemory);
  for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m; m = m->next) {
    if (!IsAlphaSegment(m)) continue;
    const size_t n = m->data_length - kJpegAlphaHeader;
    std::memcpy(s->alpha + s->alphaSize, m->data + kJpegAlphaHeader, n);
    s->alphaSize += n;
  }
}

int DecodeWith(DecodeState* s, QzBitmap* out) {
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = ErrorExit;
  s->err.pub.output_message = NoOutput;
  s->err.pub.emit_message = OnMessage;
  // The result for errors raised by libjpeg itself; Fail overwrites it with a more exact code.
  s->err.code = kImageIOCorruptData;
  // Set before jpeg_create_decompress, which can already raise an error. Destroying is harmless
  // even then, as the zeroed state has a null memory manager.
  if (setjmp(s->err.jump)) {
    jpeg_destroy_decompress(&s->cinfo);
    out->Destroy();
    return s->err.code;
  }
  // This call clears the struct except for err and client_data, so the source, the progress
  // monitor and the memory limit have to be set after it.
  jpeg_create_decompress(&s->cinfo);
  s->cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
  s->src.pub.init_source = InitSource;
  s->src.pub.fill_input_buffer = FillInput;
  s->src.pub.skip_input_data = SkipInput;
  s->src.pub.resync_to_restart = jpeg_resync_to_restart;
  s->src.pub.term_source = TermSource;
  s->cinfo.src = &s->src.pub;
  s->progress.progress_monitor = Progress;
  s->cinfo.progress = &s->progress;
  // Must come before jpeg_read_header, since libjpeg discards application segments it was not told
  // to keep. The limit 0xFFFF keeps them at full length.
  jpeg_save_markers(&s->cinfo, kJpegAlphaMarker, 0xFFFF);

  jpeg_read_header(&s->cinfo, TRUE);
  CollectAlpha(s);
  // Checked on the header's figures, before jpeg_start_decompress and Create allocate memory for
  // the picture.
  if (!QzBitmap::SizeAllowed(s->cinfo.image_width, s->cinfo.image_height)) {
    Fail(reinterpret_cast<j_common_ptr>(&s->cinfo), kImageIOTooLarge);
  }
  if (s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK) {
    Fail(reinterpret_cast<j_common_ptr>(&s->cinfo), kImageIOUnsupported);
  }
  // Rows come out as B, G, R, A bytes with alpha 0xFF, the bitmap's own layout, so each scanline
  // is decoded straight into its row without a copy.
  s->cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&s->cinfo);
  if (!out->Create(static_cast<LONG>(s->cinfo.output_width), static_cast<LONG>(s->cinfo.output_height), 32)) {
    Fail(reinterpret_cast<j_common_ptr>(&s->cinfo), kImageIOOutOfMemory);
  }
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = out->GetBits() + static_cast<size_t>(s->cinfo.output_scanline) * out->GetStride();
    if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1) Fail(reinterpret_cast<j_common_ptr>(&s->cinfo), kImageIOCorruptData);
  }
  jpeg_finish_decompress(&s->cinfo);
  jpeg_destroy_decompress(&s->cinfo);
  return kImageIOSuccess;
}

// Outside the function that calls setjmp, which the compiler optimizes with care.
void KeyPixels(QzBitmap* bitmap, uint32_t key) {
  // Treats the pixels as one run, which holds as long as 32-bit rows have no padding. The key
  // arrives with a zero top byte, so storing it also clears alpha: with key 0xFF00FF, 0xFFFF00FF
  // becomes 0x00FF00FF.
  uint32_t* p = bitmap->GetPixels();
  const size_t n = static_cast<size_t>(bitmap->GetWidth()) * bitmap->GetHeight();
  for (size_t i = 0; i < n; ++i) p[i] = (p[i] & 0xFFFFFFu) == key ? key : p[i];
}

// pub comes first for the cast from cinfo->dest. The output buffer lies inside the struct and so
// needs no release of its own.
struct JpegDestination {
  jpeg_destination_mgr pub;
  ImageIODataAccess* io;
  JOCTET buffer[kChunk];
};

void InitDestination(j_compress_ptr cinfo) {
  JpegDestination* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kChunk;
}
boolean EmptyOutput(j_compress_ptr cinfo) {
  JpegDestination* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
  // libjpeg calls this when the buffer is full and does not promise up-to-date values in the pub
  // fields, so the whole buffer is written whatever free_in_buffer says.
  if (!d->io->Write(d->buffer, kChunk)) Fail(reinterpret_cast<j_common_ptr>(cinfo), kImageIOWriteFailed);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kChunk;
  return TRUE;
}
void TermDestination(j_compress_ptr cinfo) {
  JpegDestination* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
  // Only the used part remains to be written: with 16000 of 16384 bytes free, that is 384. An
  // empty buffer causes no write.
  ULONG n = static_cast<ULONG>(kChunk - d->pub.free_in_buffer);
  if (n && !d->io->Write(d->buffer, n)) Fail(reinterpret_cast<j_common_ptr>(cinfo), kImageIOWriteFailed);
}

// Writes the layout that IsAlphaSegment and CollectAlpha read back: tag, version 1, index and
// count in big-endian order, then the data. Index 258 is written as bytes 1 and 2. The number of
// bytes must equal the length given to jpeg_write_m_header.
void WriteAlphaSegments(j_compress_ptr cinfo, const uint8_t* payload, size_t size) {
  const unsigned count = static_cast<unsigned>((size + kJpegAlphaChunk - 1) / kJpegAlphaChunk);
  for (unsigned i = 0; i < count; ++i) {
    const size_t at = i * kJpegAlphaChunk;
    const size_t n = size - at < kJpegAlphaChunk ? size - at : kJpegAlphaChunk;
    jpeg_write_m_header(cinfo, kJpegAlphaMarker, static_cast<unsigned>(kJpegAlphaHeader + n));
    for (size_t k = 0; k < sizeof(kJpegAlphaTag); ++k) jpeg_write_m_byte(cinfo, kJpegAlphaTag[k]);
    jpeg_write_m_byte(cinfo, 1);
    jpeg_write_m_byte(cinfo, static_cast<int>(i >> 8));
    jpeg_write_m_byte(cinfo, static_cast<int>(i & 0xFF));
    jpeg_write_m_byte(cinfo, static_cast<int>(count >> 8));
    jpeg_write_m_byte(cinfo, static_cast<int>(count & 0xFF));
    for (size_t k = 0; k < n; ++k) jpeg_write_m_byte(cinfo, payload[at + k]);
  }
}

struct EncodeState {
  jpeg_compress_struct cinfo;
  JpegError err;
  JpegDestination dest;
};

int EncodeWith(EncodeState* s, const JpegEncodeRequest* r) {
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = ErrorExit;
  s->err.pub.output_message = NoOutput;
  // While encoding, an error without a code of its own counts as a failed write.
  s->err.code = kImageIOWriteFailed;
  if (setjmp(s->err.jump)) {
    jpeg_destroy_compress(&s->cinfo);
    return s->err.code;
  }
  jpeg_create_compress(&s->cinfo);
  s->dest.pub.init_destination = InitDestination;
  s->dest.pub.empty_output_buffer = EmptyOutput;
  s->dest.pub.term_destination = TermDestination;
  s->cinfo.dest = &s->dest.pub;
  s->cinfo.image_width = static_cast<JDIMENSION>(r->width);
  s->cinfo.image_height = static_cast<JDIMENSION>(r->height);
  s->cinfo.input_components = 4;
  s->cinfo.in_color_space = JCS_EXT_BGRX;
  // Needs in_color_space to be set already, and resets the coding parameters, so quality,
  // progression and optimization have to follow it.
  jpeg_set_defaults(&s->cinfo);
  jpeg_set_quality(&s->cinfo, r->quality, TRUE);
  s->cinfo.dct_method = JDCT_ISLOW;
  if (r->progressive) jpeg_simple_progression(&s->cinfo);
  s->cinfo.optimize_coding = r->optimize ? TRUE : FALSE;
  jpeg_start_compress(&s->cinfo, TRUE);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
  if (r->alphaPayload) WriteAlphaSegments(&s->cinfo, r->alphaPayload, r->alphaPayloadSize);
  for (int y = 0; y < r->height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(r->rows(r->rowContext, y));
    jpeg_write_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_compress(&s->cinfo);
  jpeg_destroy_compress(&s->cinfo);
  return kImageIOSuccess;
}

}  // namespace

// Empties the output first, so a failed decode leaves no old picture behind. Keying runs before
// the stored alpha is applied, so the stored values win: a half-transparent pixel that happens to
// have the key colour gets its alpha back.
int JpegDecode(ImageIODataAccess* source, QzBitmap* out, uint32_t keyPixel) {
  out->Destroy();
  DecodeState* s = static_cast<DecodeState*>(std::calloc(1, sizeof(DecodeState)));
  if (!s) return kImageIOOutOfMemory;
  s->src.io = source;
  int rc = kImageIOReadFailed;
  if (source->GetSize(&s->src.remaining) && s->src.remaining > 0) {
    // A source smaller than 64 KB gets a buffer of exactly its size and is read in one call.
    s->src.capacity = s->src.remaining < kSourceChunk ? s->src.remaining : static_cast<ULONG>(kSourceChunk);
    s->src.buffer = static_cast<JOCTET*>(std::malloc(s->src.capacity));
    rc = s->src.buffer ? DecodeWith(s, out) : kImageIOOutOfMemory;
    if (rc == kImageIOSuccess) KeyPixels(out, keyPixel & 0xFFFFFFu);
    if (rc == kImageIOSuccess && s->alpha) {
      rc = ApplyJpegAlphaPayload(s->alpha, s->alphaSize, out);
      if (rc != kImageIOSuccess) out->Destroy();
    }
    std::free(s->alpha);
    std::free(s->src.buffer);
  }
  std::free(s);
  return rc;
}

// The state, with its 16 KB buffer, lives on the heap and is freed here after EncodeWith returns,
// by the normal path or through the setjmp branch. The sink stays the caller's.
int JpegEncode(ImageIODataAccess* sink, const JpegEncodeRequest* request) {
  EncodeState* s = static_cast<EncodeState*>(std::calloc(1, sizeof(EncodeState)));
  if (!s) return kImageIOOutOfMemory;
  s->dest.io = sink;
  int rc = EncodeWith(s, request);
  std::free(s);
  return rc;
}

}  // namespace encodekit
