/*
 * Makes IPicture objects either around an existing GDI bitmap or from the bytes of a PNG, JPEG,
 * GIF or BMP file. For bytes, only the header is parsed, to learn format and size; the pixels are
 * not decoded, and SaveAsFile writes the same bytes back. CreatePictureFromBytes applies the byte
 * cap, then ReadPictureHeader tries the parsers and the image size limit, and only then are the
 * bytes copied. A bitmap picture takes its size from GDI and is saved as a 24-bit BMP.
 */
#include "platform/ole/Picture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/win/ImageLimits.h"
#include "platform/win/WinError.h"

namespace {

// Reads of fixed-width numbers at an offset, refused past the end.
class Bytes {
 public:
  Bytes(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), n_(data ? size : 0) {}
  // Compares with the bytes left instead of adding, as at + count could wrap. With 10 bytes,
  // Has(8, 4) tests 4 <= 2 and fails.
  bool Has(size_t at, size_t count) const { return at <= n_ && count <= n_ - at; }
  // This and the number readers below do no bounds check: the caller must first pass Has for the
  // whole range.
  uint8_t U8(size_t at) const { return p_[at]; }
  uint32_t Be16(size_t at) const { return uint32_t(p_[at]) << 8 | p_[at + 1]; }
  uint32_t Be32(size_t at) const { return Be16(at) << 16 | Be16(at + 2); }
  uint32_t Le16(size_t at) const { return uint32_t(p_[at + 1]) << 8 | p_[at]; }
  uint32_t Le32(size_t at) const { return Le16(at + 2) << 16 | Le16(at); }
  bool Equals(size_t at, const char* text, size_t count) const {
    return Has(at, count) && std::memcmp(p_ + at, text, count) == 0;
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

// The chunk's length is at 8, its name at 12, the width at 16 and the height at 20. Has(8, 21)
// covers bytes 8 to 28, so every read below is in range.
bool Png(const Bytes& b, PictureHeader* h) {
  // Signature, then the IHDR chunk, which must come first and be 13 bytes long.
  if (!b.Equals(0, "\x89PNG\r\n\x1A\n", 8) || !b.Has(8, 8 + 13) || b.Be32(8) != 13 || !b.Equals(12, "IHDR", 4))
    return false;
  const uint32_t depth = b.U8(24), colour = b.U8(25);
  // The depth must be a power of two: 8 & 7 is 0 and passes, 12 & 11 is 8 and fails. Sizes are
  // clamped below so that a large unsigned value cannot turn into a negative LONG.
  if (depth == 0 || depth > 16 || (depth & (depth - 1)) != 0 || colour > 6 || colour == 1 || colour == 5) return false;
  *h = {PictureFormat::kPng, LONG(std::min<uint32_t>(b.Be32(16), INT32_MAX)), LONG(std::min<uint32_t>(b.Be32(20), INT32_MAX))};
  return true;
}

bool IsStartOfFrame(uint8_t m) {
  // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

bool Jpeg(const Bytes& b, PictureHeader* h) {
  if (!b.Has(0, 3) || b.U8(0) != 0xFF || b.U8(1) != 0xD8) return false;
  size_t at = 2;
  // Every segment moves on by at least two bytes, so the walk ends at the end of the bytes.
  for (;;) {
    if (!b.Has(at, 2) || b.U8(at) != 0xFF) return false;
    while (b.Has(at + 1, 1) && b.U8(at + 1) == 0xFF) ++at;  // fill bytes
    // The fill loop may have stopped at the last byte, so the marker's own byte is checked again.
    if (!b.Has(at, 2)) return false;
    const uint8_t marker = b.U8(at + 1);
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) return false;  // no frame before
    if (!b.Has(at, 2)) return false;
    const size_t length = b.Be16(at);
    // The length counts its own two bytes, so less than 2 is malformed, and at still points at the
    // length field.
    if (length < 2 || !b.Has(at, length)) return false;
    if (IsStartOfFrame(marker)) {
      // Eight bytes hold the length (2), precision (1), height (2), width (2) and component count
      // (1); the height comes before the width.
      if (length < 8) return false;
      const LONG height = LONG(b.Be16(at + 3)), width = LONG(b.Be16(at + 5));
      *h = {PictureFormat::kJpeg, width, height};
      return true;
    }
    // A first segment of length 16 has its marker at 2 and its length at 4, so the next marker is
    // expected at 20.
    at += length;
  }
}

bool Gif(const Bytes& b, PictureHeader* h) {
  // Needs the 7 bytes after the signature too; the size read is that of the logical screen, not of
  // a single frame.
  if (!(b.Equals(0, "GIF87a", 6) || b.Equals(0, "GIF89a", 6)) || !b.Has(6, 7)) return false;
  *h = {PictureFormat::kGif, LONG(b.Le16(6)), LONG(b.Le16(8))};
  return true;
}

bool Bmp(const Bytes& b, PictureHeader* h) {
  if (!b.Equals(0, "BM", 2) || !b.Has(0, 18)) return false;
  // The info header follows the 14-byte file header and starts with its own size, which selects
  // the field layout: 16-bit dimensions for 12, signed 32-bit ones for the larger sizes.
  const uint32_t headerSize = b.Le32(14);
  const uint32_t pixelOffset = b.Le32(10);
  LONG width = 0, height = 0;
  uint32_t planes = 0, bits = 0;
  if (headerSize == 12) {
    if (!b.Has(14, 12)) return false;
    width = LONG(b.Le16(18));
    height = LONG(b.Le16(20));
    planes = b.Le16(22);
    bits = b.Le16(24);
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 || headerSize == 108 ||
             headerSize == 124) {
    if (!b.Has(14, headerSize)) return false;
    const int32_t w = int32_t(b.Le32(18)), hh = int32_t(b.Le32(22));
    // INT32_MIN has no positive counterpart, so the negation below would overflow.
    if (w <= 0 || hh == INT32_MIN) return false;
    width = w;
    height = hh < 0 ? -hh : hh;  // negative: rows top-down
    planes = b.Le16(26);
    bits = b.Le16(28);
  } else {
    return false;
  }
  if (planes != 1 || !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) return false;
  // Pixels may not start inside the headers: with a 40-byte info header the offset must be at
  // least 54.
  if (pixelOffset < 14 + headerSize || !b.Has(0, pixelOffset)) return false;
  *h = {PictureFormat::kBmp, width, height};
  return true;
}

// HIMETRIC is 0.01 mm, 2540 to the inch, and 96 pixels are taken as an inch: 96 pixels give 2540,
// 10 give 264.58, rounded to 265.
LONG Himetric(LONG pixels) { return static_cast<LONG>(std::lround(pixels * 2540.0 / 96.0)); }

// The reported size is zeroed first, so it stays 0 on every failure; a short write counts as a
// failure even when the stream returns success.
HRESULT WriteAll(IStream* stream, const std::string& bytes, LONG* size) {
  if (size) *size = 0;
  if (!stream) return E_POINTER;
  if (bytes.size() > size_t(INT32_MAX)) return E_FAIL;
  ULONG written = 0;
  HRESULT hr = bytes.empty() ? S_OK : stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  if (written != bytes.size()) return STG_E_WRITEFAULT;
  if (size) *size = static_cast<LONG>(written);
  return S_OK;
}

class Picture final : public ComObject<IPicture> {
 public:
  Picture(HBITMAP bitmap, HPALETTE palette, bool own) : bitmap_(bitmap), palette_(palette), own_(own) {
    BITMAP bm{};
    if (GetObjectW(bitmap, sizeof bm, &bm)) {
      width_ = bm.bmWidth;
      height_ = bm.bmHeight;
    }
  }
  Picture(std::string bytes, const PictureHeader& header)
      : bitmap_(nullptr), palette_(nullptr), own_(false), width_(header.width), height_(header.height),
        bytes_(std::move(bytes)) {}
  ~Picture() override {
    if (own_) DeleteObject(bitmap_);
  }
  void TakeOwnership() { own_ = true; }
  HRESULT get_Handle(OLE_HANDLE* handle) override {
    // A picture made from bytes has no GDI bitmap to hand out.
    if (!bitmap_) {
      if (handle) *handle = 0;
      return handle ? E_NOTIMPL : E_POINTER;
    }
    return Out(bitmap_, handle);
  }
  HRESULT get_hPal(OLE_HANDLE* palette) override { return Out(palette_, palette); }
  HRESULT get_Type(SHORT* type) override {
    if (!type) return E_POINTER;
    *type = SHORT(PICTYPE_BITMAP);
    return S_OK;
  }
  HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) override { return OutHimetric(width_, width); }
  HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) override { return OutHimetric(height_, height); }
  HRESULT SaveAsFile(IStream* stream, BOOL, LONG* size) override {
    if (!bitmap_) return WriteAll(stream, bytes_, size);
    BITMAP bm{};
    // Only a DIB section exposes its pixels through bmBits; a device-dependent bitmap has null
    // there and cannot be saved.
    if (!GetObjectW(bitmap_, sizeof bm, &bm) || !bm.bmBits || (bm.bmBitsPixel != 24 && bm.bmBitsPixel != 32))
      return E_FAIL;
    const auto* bits = static_cast<const BYTE*>(bm.bmBits);
    const std::string file = BmpFile24(bm.bmWidth, bm.bmHeight, 3780 /* 96 DPI */, [&](LONG y, BYTE* bgr) {
      // Rows are bmWidthBytes apart, padding included: 5 pixels of 24 bits take 15 bytes in a
      // 16-byte row.
      const BYTE* src = bits + size_t(y) * size_t(bm.bmWidthBytes);
      if (bm.bmBitsPixel == 24) {
        std::memcpy(bgr, src, size_t(bm.bmWidth) * 3);
        return;
      }
      // Copies the first three bytes of each 4-byte pixel and drops the fourth.
      for (LONG x = 0; x < bm.bmWidth; ++x) std::memcpy(bgr + size_t(x) * 3, src + size_t(x) * 4, 3);
    });
    return WriteAll(stream, file, size);
  }

 private:
  static HRESULT Out(HGDIOBJ h, OLE_HANDLE* out) {
    if (!out) return E_POINTER;
    *out = static_cast<OLE_HANDLE>(reinterpret_cast<uintptr_t>(h));
    return S_OK;
  }
  static HRESULT OutHimetric(LONG pixels, LONG* out) {
    if (!out) return E_POINTER;
    *out = Himetric(pixels);
    return S_OK;
  }
  // Null marks a picture made from bytes; get_Handle and SaveAsFile choose their path by it.
  HBITMAP bitmap_;
  HPALETTE palette_;
  bool own_;
  LONG width_ = 0;
  LONG height_ = 0;
  std::string bytes_;  // the encoded file of a picture made from bytes
};

}  // namespace

HRESULT OleCreatePictureIndirect(PICTDESC* desc, REFIID iid, BOOL own, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The structure size must match exactly, and GetObjectType turns away handles that are not
  // bitmaps.
  if (!desc || desc->cbSizeofstruct != sizeof(PICTDESC) || desc->picType != PICTYPE_BITMAP ||
      GetObjectType(desc->bmp.hbitmap) != OBJ_BITMAP)
    return E_INVALIDARG;
  ComPtr<Picture> picture = MakeComObject<Picture>(desc->bmp.hbitmap, desc->bmp.hpal, false);
  if (!picture) return E_OUTOFMEMORY;
  HRESULT hr = picture->QueryInterface(iid, out);
  // Ownership passes only once the caller has the picture, so a refused interface leaves the
  // bitmap with the caller.
  if (SUCCEEDED(hr) && own) picture->TakeOwnership();
  return hr;
}

bool ReadPictureHeader(const void* data, size_t size, PictureHeader* out) {
  if (!out) return false;
  const Bytes bytes(data, size);
  PictureHeader h;
  // The signatures differ, so at most one parser can match. The result goes to *out only after the
  // size check, so a failure leaves the caller's header unchanged.
  if (!(Png(bytes, &h) || Jpeg(bytes, &h) || Gif(bytes, &h) || Bmp(bytes, &h))) return false;
  if (!ImageSizeAllowed(h.width, h.height)) return false;
  *out = h;
  return true;
}

HRESULT CreatePictureFromBytes(const void* data, size_t size, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (size > kMaxPictureBytes) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  PictureHeader header;
  if (!ReadPictureHeader(data, size, &header)) return E_INVALIDARG;
  ComPtr<Picture> picture;
  // Copying the bytes may throw, and the exception must become an HRESULT here. The pointer is not
  // null at this point, because the header parse treats null data as empty and fails.
  try {
    picture = MakeComObject<Picture>(std::string(static_cast<const char*>(data), size), header);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!picture) return E_OUTOFMEMORY;
  // The local reference is released on return, so a refused interface destroys the new picture.
  return picture->QueryInterface(iid, out);
}
