/*
 * Holds what the image coders share: loading from a path, settling the size to save and serving
 * surface rows to an encoder. Loading by path reads the whole file into memory, turns failures
 * into coder errors and passes the bytes to the virtual Load of the concrete coder. The row
 * functions fit RowSource, so an encoder can pull rows through a context pointer.
 */
#include "platform/encodekit/ImageIO.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/basekit/File.h"
#include "platform/encodekit/Codecs.h"
#include "platform/win/WinError.h"

namespace {

// Source over a file's bytes for Load(path).
class BytesSource final : public ImageIODataAccess {
 public:
  // Only a view is kept, so the bytes must outlive the source.
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  bool Read(void* destination, ULONG length) override {
    if (!destination || pos_ >= bytes_.size()) return false;
    size_t n = std::min<size_t>(length, bytes_.size() - pos_);
    std::memcpy(destination, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool Flush() override { return true; }
  // Reports what is left from the current position: after 4 of 10 bytes are read, 6.
  bool GetSize(ULONG* size) override {
    *size = static_cast<ULONG>(bytes_.size() - pos_);
    return !bytes_.empty();
  }
  bool Seek(ULONG offset) override {
    // The offset counts from the start; one past the end is clamped, and the next Read fails.
    pos_ = std::min<size_t>(offset, bytes_.size());
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace

ImageIOErrorsEnum ImageIO::Load(const OLECHAR* path, void*, void*) {
  if (!path || !*path) return kImageIOInvalidArgument;
  if (!surface_) return kImageIONoSurface;
  std::string bytes;
  // The cap keeps the length within a ULONG, so the cast in GetSize loses nothing.
  const HRESULT hr = File::ReadWhole(path, &bytes, 0x7FFFFFFFu);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) return kImageIOTooLarge;
  if (hr == HRESULT_FROM_WIN32(ERROR_READ_FAULT)) return kImageIOReadFailed;
  if (FAILED(hr)) return kImageIOFileNotFound;
  if (bytes.empty()) return kImageIOCorruptData;
  BytesSource source(bytes);
  return Load(&source);
}

ImageIOErrorsEnum ImageIO::PrepareSave(LONG* width, LONG* height) const {
  if (!surface_ || surface_->IsEmpty() || surface_->GetBitsPerPixel() != 32) return kImageIONoSurface;
  // Each side falls back on its own: 0 x 100 means the surface's full width and 100 rows. Negative
  // sides also fall back here but are refused below.
  LONG w = width_ > 0 ? width_ : surface_->GetWidth();
  LONG h = height_ > 0 ? height_ : surface_->GetHeight();
  if (width_ < 0 || height_ < 0 || w > surface_->GetWidth() || h > surface_->GetHeight()) {
    return kImageIOInvalidArgument;
  }
  *width = w;
  *height = h;
  return kImageIOSuccess;
}

namespace encodekit {

const uint8_t* PlainRow(void* rows, int y) noexcept {
  const SurfaceRows* r = static_cast<const SurfaceRows*>(rows);
  return r->base + static_cast<size_t>(y) * r->stride;
}

// The returned row lives in scratch and is overwritten by the next call, so the encoder must
// finish with it first.
const uint8_t* KeyedRow(void* rows, int y) noexcept {
  SurfaceRows* r = static_cast<SurfaceRows*>(rows);
  const uint32_t* row = reinterpret_cast<const uint32_t*>(r->base + static_cast<size_t>(y) * r->stride);
  // Locals, so the stores into the scratch row do not make the loop reload them.
  uint32_t* out = r->scratch.data();
  const uint32_t key = r->key, threshold = r->threshold;
  const LONG width = r->width;
  // With threshold 128, alpha 0x7F becomes the key and 0x80 keeps its whole pixel.
  for (LONG x = 0; x < width; ++x) out[x] = (row[x] >> 24) < threshold ? key : row[x];
  return reinterpret_cast<const uint8_t*>(out);
}

}  // namespace encodekit
