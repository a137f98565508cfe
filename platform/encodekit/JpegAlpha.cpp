// The alpha segments of "JPEG32" tiles (layout in Codecs.h).
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/encodekit/Codecs.h"
#include "platform/encodekit/ImageIO.h"

namespace encodekit {
namespace {
// The payload opens with width and height as two big-endian 32-bit words (4 + 4 bytes); the zlib
// stream of the alpha plane follows.
constexpr size_t kSizeBytes = 8;
}  // namespace

// A false result has two meanings, told apart by *error: it stays kImageIOSuccess when there is no
// alpha worth storing and holds a failure code otherwise, so callers must look at it.
bool BuildJpegAlphaPayload(const QzBitmap* surface, LONG width, LONG height, std::vector<uint8_t>* payload,
                           int* error) {
  *error = kImageIOSuccess;
  const uint32_t* pixels = surface->GetPixels();
  const LONG strideWords = surface->GetStride() / 4;
  if (!AnyAlphaBelow(pixels, width, height, strideWords, 0x100 - 1)) return false;
  try {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> alpha(n);
    for (LONG y = 0; y < height; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * strideWords;
      uint8_t* out = alpha.data() + static_cast<size_t>(y) * width;
      for (LONG x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(row[x] >> 24);
    }
    // compressBound gives the worst case, so compress2 has room enough; afterwards packed holds
    // the real length and the second resize trims the payload to it.
    uLongf packed = compressBound(static_cast<uLong>(n));
    payload->resize(kSizeBytes + packed);
    if (compress2(payload->data() + kSizeBytes, &packed, alpha.data(), static_cast<uLong>(n), 6) != Z_OK) {
      *error = kImageIOOutOfMemory;
      return false;
    }
    payload->resize(kSizeBytes + packed);
  } catch (const std::bad_alloc&) {
    *error = kImageIOOutOfMemory;
    return false;
  }
  // Segments carry index and count in 16 bits each, so the payload, rounded up to whole chunks,
  // may fill at most 65535 of them.
  if ((payload->size() + kJpegAlphaChunk - 1) / kJpegAlphaChunk > 0xFFFF) {
    *error = kImageIOTooLarge;
    return false;
  }
  PutBE32(payload->data(), static_cast<uint32_t>(width));
  PutBE32(payload->data() + 4, static_cast<uint32_t>(height));
  return true;
}

int ApplyJpegAlphaPayload(const uint8_t* payload, size_t size, QzBitmap* bitmap) {
  if (size < kSizeBytes) return kImageIOCorruptData;
  const LONG width = bitmap->GetWidth(), height = bitmap->GetHeight();
  if (GetBE32(payload) != static_cast<uint32_t>(width) || GetBE32(payload + 4) != static_cast<uint32_t>(height))
    return kImageIOCorruptData;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> alpha;
  try {
    alpha.resize(n);
  } catch (const std::bad_alloc&) {
    return kImageIOOutOfMemory;
  }
  // got goes in as the room available and comes out as the bytes produced. A stream that ends
  // early can still give Z_OK, hence the separate comparison with n.
  uLongf got = static_cast<uLongf>(n);
  if (uncompress(alpha.data(), &got, payload + kSizeBytes, static_cast<uLong>(size - kSizeBytes)) != Z_OK || got != n)
    return kImageIOCorruptData;
  uint32_t* p = bitmap->GetPixels();
  const LONG strideWords = bitmap->GetStride() / 4;
  for (LONG y = 0; y < height; ++y) {
    uint32_t* row = p + static_cast<size_t>(y) * strideWords;
    const uint8_t* a = alpha.data() + static_cast<size_t>(y) * width;
    // Only the top byte changes: 0x00112233 with stored alpha 0x80 becomes 0x80112233.
    for (LONG x = 0; x < width; ++x) row[x] = (row[x] & 0xFFFFFFu) | (uint32_t(a[x]) << 24);
  }
  return kImageIOSuccess;
}

}  // namespace encodekit
