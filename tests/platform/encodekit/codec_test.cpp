// PNG and JPEG coders: round trips, colour keys, palettes and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "support/TempFolder.h"

namespace {

// Collects written bytes and serves them for reading.
class VectorSink final : public ImageIODataAccess {
 public:
  VectorSink() = default;
  explicit VectorSink(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
  bool Write(const void* p, ULONG n) override {
    if (refuseWrites) return false;
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return true;
  }
  // A request that goes past the end copies what is left and still succeeds; only a read starting
  // at the end fails. With 10 bytes and `pos` at 8, asking for 4 copies 2 and moves `pos` to 10.
  bool Read(void* p, ULONG n) override {
    if (!p || pos >= bytes.size()) return false;
    size_t k = std::min<size_t>(n, bytes.size() - pos);
    std::memcpy(p, bytes.data() + pos, k);
    pos += k;
    return true;
  }
  bool Flush() override { return true; }
  // Reports the bytes still unread, not the total, so the answer shrinks as Read advances. It
  // fails only when the sink never held a byte.
  bool GetSize(ULONG* size) override {
    *size = static_cast<ULONG>(bytes.size() - pos);
    return !bytes.empty();
  }
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  // Makes Write fail before it stores anything, as a target that can't take data would.
  bool refuseWrites = false;
};

// Pixels are 0xAARRGGBB, row after row, and `px` must hold w * h of them: Fill copies the vector
// without comparing its size with the bitmap's.
struct Image {
  int w, h;
  std::vector<uint32_t> px;
};

// The fatal assert leaves only this function, so the calling test continues after a bitmap that
// couldn't be created.
void Fill(QzBitmap* b, const Image& img) {
  ASSERT_TRUE(b->Create(img.w, img.h, 32));
  std::copy(img.px.begin(), img.px.end(), b->GetPixels());
}

// Needs a 32-bit bitmap, since GetPixels returns null for other depths. The cast comes before the
// multiplication so that the product is computed as size_t.
std::vector<uint32_t> PixelsOf(const QzBitmap& b) {
  return std::vector<uint32_t>(b.GetPixels(), b.GetPixels() + size_t(b.GetWidth()) * b.GetHeight());
}

// Mode 24 with `trueAlpha` writes RGBA, and without it RGB with `key` marking the transparent
// pixels; mode 8 writes a palette. The key has red in its lowest byte, unlike the pixels.
std::vector<uint8_t> SavePng(const Image& img, int mode, bool trueAlpha, DWORD key = kDefaultColorKey,
                             int interlace = 0) {
  QzBitmap b;
  Fill(&b, img);
  PngIO png(interlace, 128);
  png.SetSurface(&b);
  png.SetImageMode(mode);
  png.SetTrueAlpha(trueAlpha);
  png.SetColorKeyTransparency(key);
  VectorSink sink;
  EXPECT_EQ(png.Save(&sink), kImageIOSuccess);
  return sink.bytes;
}

ImageIOErrorsEnum LoadPng(const std::vector<uint8_t>& bytes, bool keepAlpha, QzBitmap* out, DWORD* key = nullptr) {
  PngIO png(0, 128);
  png.SetPreserveAlpha(keepAlpha);
  png.SetSurface(out);
  VectorSink src(bytes);
  ImageIOErrorsEnum rc = png.Load(&src);
  // The key is read after Load, because a transparent colour found in the file replaces the one
  // the decoder started with.
  if (key) *key = png.GetColorKeyTransparency();
  return rc;
}

// A gradient with many distinct colours, opaque.
Image Gradient(int w, int h) {
  // Both sides must be at least 2, as the loops divide by w - 1 and h - 1. Red runs from 0 to 255
  // across and green down, while blue stays below 127.
  Image img{w, h, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      img.px.push_back(0xFF000000u | uint32_t(x * 255 / (w - 1)) << 16 | uint32_t(y * 255 / (h - 1)) << 8 |
                       uint32_t((x + y) * 127 / (w + h)));
    }
  }
  return img;
}

// Returns the largest difference in any of the four channels, alpha included. Callers that want
// colour only first set the alpha of both values to 0xFF.
int MaxDiff(uint32_t a, uint32_t b) {
  int m = 0;
  for (int s = 0; s < 32; s += 8) m = std::max(m, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return m;
}

}  // namespace

TEST(ColorKey, PixelFormSwapsRedAndBlueAndClearsAlpha) {
  // A grey reads the same in either byte order, so this value can't reveal a missing swap; the
  // next ones can.
  EXPECT_EQ(ColorKeyToPixel(0xFDFDFD), 0xFDFDFDu);
  EXPECT_EQ(ColorKeyToPixel(0xAA332211), 0x00112233u);  // bytes k0..k3 -> k2, k1, k0, 0
  EXPECT_EQ(PixelToColorKey(0xFF112233), 0x332211u);
}

TEST(PngIO, TrueAlphaRoundTripKeepsEveryByte) {
  Image img{3, 2, {0xFF102030, 0x80405060, 0x00000000, 0x01FFFFFF, 0xFFFFFFFF, 0x7F00FF00}};
  for (int interlace : {0, 1}) {
    auto bytes = SavePng(img, 24, true, kDefaultColorKey, interlace);
    // Byte 25 follows from the PNG layout: 8 bytes of signature, 4 of length, 4 of type, 4 each
    // for width and height, then bit depth at 24 and colour type at 25. The size check protects
    // that access.
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[25], 6) << "RGBA colour type";
    QzBitmap out;
    ASSERT_EQ(LoadPng(bytes, true, &out), kImageIOSuccess);
    EXPECT_EQ(PixelsOf(out), img.px) << "interlace " << interlace;
  }
}

TEST(PngIO, KeyedOutputMarksTransparentPixelsWithTheKey) {
  const DWORD key = 0x0000FF;  // red as COLORREF
  // Red 0x0000FF as a key becomes the pixel 0x00FF0000, with alpha 0, which is how a keyed pixel
  // looks once decoded.
  const uint32_t keyPixel = ColorKeyToPixel(key);
  // Keyed output has one bit of transparency per pixel. Alpha 0x7F is treated like 0, and both
  // pixels give up their own colour for the key's.
  Image img{3, 1, {0xFF00FF00, 0x00123456, 0x7F0000FF}};  // opaque, clear, below threshold
  auto bytes = SavePng(img, 24, false, key);
  EXPECT_EQ(bytes[25], 2) << "RGB colour type";

  QzBitmap keyed;
  DWORD readKey = 0;
  ASSERT_EQ(LoadPng(bytes, false, &keyed, &readKey), kImageIOSuccess);
  EXPECT_EQ(readKey, key) << "the file's transparent colour becomes the decoder's key";
  EXPECT_EQ(PixelsOf(keyed), (std::vector<uint32_t>{0xFF00FF00, keyPixel, keyPixel}));

  QzBitmap kept;
  ASSERT_EQ(LoadPng(bytes, true, &kept), kImageIOSuccess);
  // Even the alpha-keeping decode clears these pixels: their transparency is declared by the file
  // and does not come from the decoder's key.
  EXPECT_EQ(PixelsOf(kept), (std::vector<uint32_t>{0xFF00FF00, keyPixel, keyPixel}));
}

TEST(PngIO, KeyedDecodeTurnsKeyColouredPixelsTransparent) {
  Image img{2, 1, {0xFFFDFDFD, 0xFF010203}};
  // The file is RGBA and names no transparent colour, so the result depends only on the default
  // key 0xFDFDFD. The keyed decode clears the alpha of the first pixel but leaves its colour bits
  // in place.
  auto bytes = SavePng(img, 24, true);
  QzBitmap keyed;
  ASSERT_EQ(LoadPng(bytes, false, &keyed), kImageIOSuccess);
  EXPECT_EQ(PixelsOf(keyed), (std::vector<uint32_t>{0x00FDFDFD, 0xFF010203}));
  QzBitmap kept;
  ASSERT_EQ(LoadPng(bytes, true, &kept), kImageIOSuccess);
  EXPECT_EQ(PixelsOf(kept), img.px) << "alpha-keeping decode reads colours as they are";
}

TEST(PngIO, PaletteIsExactUpTo256Colours) {
  Image img{16, 16, {}};
  // Red i and blue 255 - i make 255 different opaque colours, and the clear pixel at 7 needs the
  // last of the 256 entries. A palette that wasted a single entry could not be exact.
  for (int i = 0; i < 256; ++i) img.px.push_back(i == 7 ? 0u : 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i));
  auto bytes = SavePng(img, 8, false);
  EXPECT_EQ(bytes[25], 3) << "palette colour type";
  QzBitmap out;
  ASSERT_EQ(LoadPng(bytes, true, &out), kImageIOSuccess);
  auto px = PixelsOf(out);
  for (int i = 0; i < 256; ++i) {
    if (i == 7) {
      // Only the alpha of the clear pixel is checked; its colour is not part of the promise.
      EXPECT_EQ(px[i] >> 24, 0u);
    } else {
      EXPECT_EQ(px[i], img.px[i]) << i;
    }
  }
}

TEST(PngIO, PaletteQuantizesManyColoursClosely) {
  Image img = Gradient(64, 64);  // about 4000 colours
  img.px[0] = 0;                 // one transparent pixel keeps its own entry
  img.px[1] = 0x80FF0000;        // and half alpha survives
  auto bytes = SavePng(img, 8, false);
  EXPECT_EQ(bytes[25], 3);
  QzBitmap out;
  ASSERT_EQ(LoadPng(bytes, true, &out), kImageIOSuccess);
  auto px = PixelsOf(out);
  EXPECT_EQ(px[0] >> 24, 0u);
  // Alpha is not masked out here, so the limit of 8 covers the half transparency as well as the
  // red.
  EXPECT_LE(MaxDiff(px[1], img.px[1]), 8);
  double total = 0;
  int worst = 0;
  // Starts after the two special pixels, which were checked on their own. The average limit
  // catches a palette that is poor overall, and the limit on the worst pixel catches single bad
  // matches.
  for (size_t i = 2; i < px.size(); ++i) {
    int d = MaxDiff(px[i], img.px[i]);
    total += d;
    worst = std::max(worst, d);
  }
  EXPECT_LE(total / double(px.size()), 6.0);
  EXPECT_LE(worst, 24);
}

TEST(JpgIO, QualityHundredIsCloseAndKeyPixelsBecomeTransparent) {
  Image img{32, 32, std::vector<uint32_t>(32 * 32, 0xFFFDFDFD)};
  // The blue square ends at 16, a multiple of the 8-pixel JPEG block, so no block mixes the two
  // colours and the flat areas stay nearly exact.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) img.px[y * 32 + x] = 0xFF2040C0;
  QzBitmap b;
  Fill(&b, img);
  JpgIO jpg(-1, 0, 0);
  jpg.SetSurface(&b);
  jpg.SetQuality(100);
  VectorSink sink;
  ASSERT_EQ(jpg.Save(&sink), kImageIOSuccess);
  ASSERT_GT(sink.bytes.size(), 2u);
  EXPECT_EQ(sink.bytes[0], 0xFF);
  EXPECT_EQ(sink.bytes[1], 0xD8);

  QzBitmap out;
  JpgIO dec(-1, 0, 0);
  dec.SetSurface(&out);
  VectorSink src(sink.bytes);
  ASSERT_EQ(dec.Load(&src), kImageIOSuccess);
  ASSERT_EQ(out.GetWidth(), 32);
  auto px = PixelsOf(out);
  // Pixel (4, 4) lies well inside the square. Its alpha is forced to 0xFF on the decoded side so
  // that only the colour is measured.
  EXPECT_LE(MaxDiff(px[4 * 32 + 4] | 0xFF000000u, 0xFF2040C0), 4);
  EXPECT_EQ(px[28 * 32 + 28], 0x00FDFDFDu) << "the default key 0xFDFDFD reads as transparent";
}

TEST(JpgIO, EncodingWritesLowAlphaPixelsAsTheKey) {
  Image img{16, 16, std::vector<uint32_t>(256, 0x00000000)};  // all clear, black
  QzBitmap b;
  Fill(&b, img);
  JpgIO jpg(100, 0, 0);
  jpg.SetSurface(&b);
  // Green is the same value as key and as pixel, since only red and blue swap. The decoder below
  // keeps its default key, so the green comes back as an ordinary colour and can be compared.
  jpg.SetColorKeyTransparency(0x00FF00);
  VectorSink sink;
  ASSERT_EQ(jpg.Save(&sink), kImageIOSuccess);
  QzBitmap out;
  JpgIO dec(-1, 0, 0);
  dec.SetSurface(&out);
  VectorSink src(sink.bytes);
  ASSERT_EQ(dec.Load(&src), kImageIOSuccess);
  EXPECT_LE(MaxDiff(PixelsOf(out)[100] | 0xFF000000u, 0xFF00FF00), 4);
}

TEST(ImageIO, SaveChecksSurfaceAndDimensions) {
  PngIO png(0, 128);
  VectorSink sink;
  EXPECT_EQ(png.Save(&sink), kImageIONoSurface);
  QzBitmap b;
  ASSERT_TRUE(b.Create(4, 4, 32));
  png.SetSurface(&b);
  // The dimensions choose how much of the surface is written. 5 exceeds its width of 4 and is
  // refused, while 2 by 3 fits and is written as a smaller image.
  png.SetImageDimensions(5, 4, 0.0);
  EXPECT_EQ(png.Save(&sink), kImageIOInvalidArgument);
  png.SetImageDimensions(2, 3, 0.0);
  ASSERT_EQ(png.Save(&sink), kImageIOSuccess);
  QzBitmap out;
  // The same sink also went through the two refused saves, so this load depends on their having
  // written nothing ahead of the real file.
  ASSERT_EQ(LoadPng(sink.bytes, true, &out), kImageIOSuccess);
  EXPECT_EQ(out.GetWidth(), 2);
  EXPECT_EQ(out.GetHeight(), 3);
}

TEST(ImageIO, RefusedWritesFailCleanly) {
  QzBitmap b;
  ASSERT_TRUE(b.Create(64, 64, 32));
  VectorSink sink;
  sink.refuseWrites = true;
  PngIO png(0, 128);
  png.SetSurface(&b);
  EXPECT_EQ(png.Save(&sink), kImageIOWriteFailed);
  JpgIO jpg(-1, 0, 0);
  jpg.SetSurface(&b);
  EXPECT_EQ(jpg.Save(&sink), kImageIOWriteFailed);
}

TEST(ImageIO, LoadsFromAFile) {
  Image img{2, 2, {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C}};
  auto bytes = SavePng(img, 24, true);
  tessiktest::TempFolder dir;
  const std::string path = dir.Utf8("tile.png");
  dir.Write("tile.png", std::string(bytes.begin(), bytes.end()));
  QzBitmap out;
  PngIO png(0, 128);
  png.SetSurface(&out);
  // Widens each byte to one UTF-16 unit, which is the right conversion for an ASCII path.
  std::u16string p16(path.begin(), path.end());
  EXPECT_EQ(png.Load(p16.c_str(), nullptr, nullptr), kImageIOSuccess);
  EXPECT_EQ(PixelsOf(out), img.px);
  std::remove(path.c_str());
  // The same path is loaded again after its file is removed, so the only difference is the missing
  // file, which has its own error apart from a failed read.
  EXPECT_EQ(png.Load(p16.c_str(), nullptr, nullptr), kImageIOFileNotFound);
}

namespace {

// The bitwise form of the CRC that PNG uses. `0u - (c & 1u)` is all ones when the lowest bit is
// set and zero otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const std::vector<uint8_t>& data) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Puts a chunk with its CRC.
void AppendChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  uint32_t n = static_cast<uint32_t>(data.size());
  // PNG numbers are big-endian, so the highest byte goes first: a length of 13 is written as 00 00
  // 00 0D.
  for (int s = 24; s >= 0; s -= 8) out->push_back(uint8_t(n >> s));
  // `type` must have four characters. It is joined with the data because the CRC covers both, but
  // not the length field before them.
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out->insert(out->end(), body.begin(), body.end());
  uint32_t crc = Crc32(body);
  for (int s = 24; s >= 0; s -= 8) out->push_back(uint8_t(crc >> s));
}

// The header can declare any size while the pixel data stays a few bytes long. A decoder has to
// refuse it from the header, before it reserves memory for the pixels.
std::vector<uint8_t> PngDeclaring(uint32_t w, uint32_t h) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  AppendChunk(&png, "IHDR", ihdr);
  std::vector<uint8_t> idat = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  AppendChunk(&png, "IDAT", idat);
  AppendChunk(&png, "IEND", {});
  return png;
}

// The bitmap is left as Create made it, zeroed and so fully clear. Only the structure of the file
// matters to the caller.
std::vector<uint8_t> JpegOf(int w, int h) {
  QzBitmap b;
  b.Create(w, h, 32);
  JpgIO jpg(-1, 0, 0);
  jpg.SetSurface(&b);
  VectorSink sink;
  jpg.Save(&sink);
  return sink.bytes;
}

struct BadInput {
  const char* name;
  bool png;
  std::vector<uint8_t> bytes;
  ImageIOErrorsEnum expected;
};

}  // namespace

TEST(ImageIO, DamagedInputIsAnErrorAndLeavesTheSurfaceEmpty) {
  auto goodPng = SavePng(Gradient(32, 32), 24, true);
  auto goodJpeg = JpegOf(64, 64);
  std::vector<uint8_t> hugeJpeg = goodJpeg;
  // Starts behind the two-byte start marker and stops early enough for i + 8 to stay inside. Only
  // the first frame header is changed.
  for (size_t i = 2; i + 8 < hugeJpeg.size(); ++i) {
    if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {  // frame header: height, width at +5, +7
      // 0xEA60 is 60000, written as height and then as width, so a small and otherwise whole file
      // claims 60000 by 60000 pixels.
      hugeJpeg[i + 5] = 0xEA;
      hugeJpeg[i + 6] = 0x60;
      hugeJpeg[i + 7] = 0xEA;
      hugeJpeg[i + 8] = 0x60;
      break;
    }
  }
  // The scan cut in the middle and the file ended properly: libjpeg would fill the rest in grey.
  std::vector<uint8_t> cutScan;
  {
    QzBitmap b;
    Fill(&b, Gradient(64, 64));
    JpgIO jpg(90, 0, 0);
    jpg.SetSurface(&b);
    VectorSink sink;
    ASSERT_EQ(jpg.Save(&sink), kImageIOSuccess);
    size_t scan = 0;
    // `scan` doubles as the stop condition: 0 means not found yet, which is unambiguous because a
    // JPEG has its start marker at offset 0.
    for (size_t i = 0; i + 1 < sink.bytes.size() && !scan; ++i) {
      if (sink.bytes[i] == 0xFF && sink.bytes[i + 1] == 0xDA) scan = i;
    }
    ASSERT_GT(scan, 0u);
    // Cuts halfway between the scan header and the end: with the scan at 600 of 1000 bytes, 800
    // remain. All headers stay whole, so only the missing image data can give the damage away.
    cutScan.assign(sink.bytes.begin(), sink.bytes.begin() + (scan + sink.bytes.size()) / 2);
    cutScan.insert(cutScan.end(), {0xFF, 0xD9});
  }
  // Three outcomes are kept apart: no bytes at all is a failed read, bytes that don't form an
  // image are corrupt data, and a readable header with an excessive size is too large. 16384 by
  // 16384 would take 1 GiB at four bytes per pixel.
  const std::vector<BadInput> cases = {
      {"empty png", true, {}, kImageIOReadFailed},
      {"garbage png", true, std::vector<uint8_t>(100, 0x5A), kImageIOCorruptData},
      {"signature only", true, {0x89, 'P', 'N', 'G'}, kImageIOCorruptData},
      {"truncated png", true, std::vector<uint8_t>(goodPng.begin(), goodPng.begin() + goodPng.size() / 2),
       kImageIOCorruptData},
      {"huge png", true, PngDeclaring(100000, 100000), kImageIOTooLarge},
      {"too many pixels png", true, PngDeclaring(16384, 16384), kImageIOTooLarge},
      {"empty jpeg", false, {}, kImageIOReadFailed},
      {"garbage jpeg", false, std::vector<uint8_t>(100, 0x5A), kImageIOCorruptData},
      {"truncated jpeg", false, std::vector<uint8_t>(goodJpeg.begin(), goodJpeg.begin() + goodJpeg.size() / 2),
       kImageIOCorruptData},
      {"huge jpeg", false, hugeJpeg, kImageIOTooLarge},
      {"jpeg scan ended early", false, cutScan, kImageIOCorruptData},
      {"png given to jpeg", false, goodPng, kImageIOCorruptData},
  };
  for (const auto& c : cases) {
    QzBitmap out;
    // The surface starts with a picture, so finding it empty afterwards proves that a failed Load
    // drops the old content and doesn't merely leave the surface alone.
    ASSERT_TRUE(out.Create(2, 2, 32));
    VectorSink src(c.bytes);
    ImageIOErrorsEnum rc;
    if (c.png) {
      PngIO png(0, 128);
      png.SetSurface(&out);
      rc = png.Load(&src);
    } else {
      JpgIO jpg(-1, 0, 0);
      jpg.SetSurface(&out);
      rc = jpg.Load(&src);
    }
    EXPECT_EQ(rc, c.expected) << c.name;
    EXPECT_TRUE(out.IsEmpty()) << c.name;
  }
}

TEST(QzBitmap, RefusesBadSizes) {
  QzBitmap b;
  EXPECT_FALSE(b.Create(0, 10));
  EXPECT_FALSE(b.Create(10, -1));
  EXPECT_FALSE(b.Create(kMaxBitmapSide + 1, 1));
  EXPECT_FALSE(b.Create(10, 10, 16));
  EXPECT_FALSE(b.Create(kMaxBitmapSide + 1, 1, 24));
  EXPECT_TRUE(b.IsEmpty());
  ASSERT_TRUE(b.Create(9, 2, 1));
  // Nine pixels of one bit need two bytes, and the rows of this depth are not padded to four.
  // GetPixels is null because it gives out whole 32-bit pixels only.
  EXPECT_EQ(b.GetStride(), 2);
  EXPECT_EQ(b.GetPixels(), nullptr);
}

// 24 bits per pixel are a GDI bitmap (rows padded to 4 bytes) that a device context draws into;
// a wrapper over its handle sees the same pixels, and only an owning wrapper deletes it.
TEST(QzBitmap, TwentyFourBitsAreAGdiBitmap) {
  QzBitmap b;
  ASSERT_TRUE(b.Create(5, 3, 24));
  // Five pixels of three bytes make 15, padded to 16.
  EXPECT_EQ(b.GetStride(), 16);
  ASSERT_NE(b.GetHandle(), nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b.GetHandle());
  EXPECT_EQ(DeleteObject(b.GetHandle()), FALSE);  // selected: stays
  HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
  // The right and bottom edges of a RECT are exclusive, so this covers just pixels 1 and 2 of row
  // 1.
  RECT r{1, 1, 3, 2};
  EXPECT_EQ(FillRect(dc, &r, brush), 1);
  // The old bitmap goes back in before the context is deleted, which leaves the tested one
  // unselected; while selected it could not be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(brush);
  // Skips one row of 16 bytes and one pixel of 3, which is pixel (1, 1), the first one inside the
  // rectangle.
  const BYTE* px = b.GetBits() + 16 + 3;
  EXPECT_EQ(px[0], 30);  // B, G, R
  EXPECT_EQ(px[1], 20);
  EXPECT_EQ(px[2], 10);
  EXPECT_EQ(b.GetBits()[0], 0);
  {
    QzBitmap view;
    // The view is made from the handle alone and shares the memory. It ends with this block,
    // before the check that the bitmap still exists.
    ASSERT_TRUE(view.Create(b.GetHandle(), 0));
    EXPECT_EQ(view.GetBits(), b.GetBits());
    EXPECT_EQ(view.GetBitsPerPixel(), 24);
  }
  EXPECT_EQ(GetObjectType(b.GetHandle()), OBJ_BITMAP);  // the view left it alone
  // The handle is copied first because it has to be asked about after Destroy. A type of 0 then
  // shows that the owner really deleted the object.
  HBITMAP h = b.GetHandle();
  b.Destroy();
  EXPECT_EQ(GetObjectType(h), 0u);
}

namespace {

// Gives every whole chunk of a damaged PNG its right CRC again, so that the damage reaches the
// header checks, the inflater and the row filters instead of stopping at the first CRC.
void FixChunkCrcs(std::vector<uint8_t>* png) {
  // A chunk is its data plus 12 bytes: length, type and CRC. The condition guarantees that those
  // 12 fit, so the subtraction in the length check below can't wrap.
  for (size_t pos = 8; pos + 12 <= png->size();) {
    const uint32_t length = uint32_t((*png)[pos]) << 24 | uint32_t((*png)[pos + 1]) << 16 |
                            uint32_t((*png)[pos + 2]) << 8 | (*png)[pos + 3];
    // A damaged length that reaches past the end stops the walk, since the next chunk can't be
    // found. The chunks before it are already corrected.
    if (length > png->size() - pos - 12) break;
    // The range starts at the type and ends with the data, the same bytes AppendChunk sums.
    const uint32_t crc = Crc32(std::vector<uint8_t>(png->begin() + pos + 4, png->begin() + pos + 8 + length));
    for (int k = 0; k < 4; ++k) (*png)[pos + 8 + length + k] = uint8_t(crc >> (24 - 8 * k));
    pos += 12 + length;
  }
}

}  // namespace

// Blocks of dropped bitmaps are used again; a new bitmap must still start out zeroed.
TEST(QzBitmap, NewBitmapsAreZeroedAlsoWhenTheirMemoryIsReused) {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<QzBitmap>> dirty;
    for (LONG side : {64, 40, 64}) {
      auto b = std::make_unique<QzBitmap>();
      ASSERT_TRUE(b->Create(side, side));
      // Any non-zero filler will do: a block handed out again without being cleared would show it.
      std::fill(b->GetBits(), b->GetBits() + b->GetStride() * side, uint8_t(0xAB));
      dirty.push_back(std::move(b));
    }
    dirty.clear();
    // Asks for a smaller size and for more 64-pixel bitmaps than were dropped, so reused and new
    // blocks can both occur. Each bitmap is gone before the next is made.
    for (LONG side : {32, 64, 64, 64}) {
      QzBitmap b;
      ASSERT_TRUE(b.Create(side, side));
      const BYTE* bits = b.GetBits();
      EXPECT_TRUE(std::all_of(bits, bits + b.GetStride() * side, [](BYTE v) { return v == 0; })) << side;
    }
  }
}

// Damaged tiles of every kind: flipped bytes and cut ends must give an answer, never a crash or
// a jump across the coder (run under the sanitizers to see the difference).
TEST(ImageIO, MutatedTilesNeverCrash) {
  Image img = Gradient(48, 40);
  img.px[5] = 0x40102030;
  std::vector<std::vector<uint8_t>> seeds = {SavePng(img, 24, true), SavePng(img, 8, false), SavePng(img, 24, false),
                                             SavePng(img, 24, true, kDefaultColorKey, 1)};
  {
    QzBitmap b;
    Fill(&b, img);
    for (int progressive : {0, 1}) {
      JpgIO jpg(90, progressive, 0);
      jpg.SetSurface(&b);
      VectorSink sink;
      ASSERT_EQ(jpg.Save(&sink), kImageIOSuccess);
      seeds.push_back(sink.bytes);
    }
  }
  // A fixed start value makes every run damage the same bytes, so a failure can be repeated. The
  // low bits of such a generator repeat quickly, so `next` drops eight of them.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  int decoded = 0, refused = 0;
  for (size_t s = 0; s < seeds.size(); ++s) {
    const bool png = seeds[s][0] == 0x89;
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = seeds[s];
      const int flips = 1 + static_cast<int>(next() % 4);
      // The first 8 bytes are spared so that a PNG keeps its signature and the damage gets past
      // the first check. XOR with 1 to 255 changes the byte every time; with 0 it would do
      // nothing.
      for (int f = 0; f < flips; ++f) bytes[8 + next() % (bytes.size() - 8)] ^= static_cast<uint8_t>(1 + next() % 255);
      // Removes at most size - 1 bytes, so at least one is left and the input is never empty.
      if (round % 5 == 0) bytes.resize(bytes.size() - next() % bytes.size());
      // Only even rounds get their CRCs corrected. The odd ones keep the wrong sums, so the CRC
      // check itself is exercised too.
      if (png && round % 2 == 0) FixChunkCrcs(&bytes);
      QzBitmap out;
      VectorSink src(bytes);
      ImageIOErrorsEnum rc;
      if (png) {
        PngIO coder(0, 128);
        coder.SetSurface(&out);
        rc = coder.Load(&src);
      } else {
        JpgIO coder(-1, 0, 0);
        coder.SetSurface(&out);
        rc = coder.Load(&src);
      }
      // Damage may go unnoticed, so either answer is accepted. What must hold is that success
      // comes with a picture and an error with an empty surface.
      if (rc == kImageIOSuccess) {
        ++decoded;
        EXPECT_FALSE(out.IsEmpty());
      } else {
        ++refused;
        EXPECT_TRUE(out.IsEmpty());
      }
    }
  }
  EXPECT_GT(refused, 0);
}

namespace {

// A PNG written by hand (stored deflate blocks), for colour types our encoder never writes.
std::vector<uint8_t> RawPng(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, const std::vector<uint8_t>& rows,
                            const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra = {}) {
  // `rows` is the data before compression, so each row must begin with its filter byte. The extra
  // chunks go between header and pixel data in the order given, which PNG requires of a palette
  // and its transparency.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
  ihdr.insert(ihdr.end(), {depth, colorType, 0, 0, 0});
  AppendChunk(&png, "IHDR", ihdr);
  for (const auto& [type, data] : extra) AppendChunk(&png, type.c_str(), data);
  // One stored block holds everything: its length and then the complement of that length, 16 bits
  // each. `rows` can therefore be no longer than 65535 bytes.
  std::vector<uint8_t> z = {0x78, 0x01, 0x01, uint8_t(rows.size()), uint8_t(rows.size() >> 8),
                            uint8_t(~rows.size()), uint8_t(~rows.size() >> 8)};
  z.insert(z.end(), rows.begin(), rows.end());
  // The Adler-32 sum that ends a zlib stream. For the rows 00 80, `a` goes 1, 129 and `b` goes 1,
  // 130, which gives 0x00820081.
  uint32_t a = 1, b = 0;
  for (uint8_t c : rows) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  uint32_t adler = (b << 16) | a;
  for (int s = 24; s >= 0; s -= 8) z.push_back(uint8_t(adler >> s));
  AppendChunk(&png, "IDAT", z);
  AppendChunk(&png, "IEND", {});
  return png;
}

}  // namespace

TEST(PngIO, ReadsEveryColourTypeIntoOnePixelForm) {
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    std::vector<uint32_t> kept;   // with the alpha-keeping setting
    // Without kept alpha, a pixel of alpha 0x20 or 0 becomes the default key pixel 0x00FDFDFD. The
    // grey named transparent by its file keeps its own colour in both columns, as that colour
    // becomes the key.
    std::vector<uint32_t> keyed;  // without it
  } cases[] = {
      {"grey 8", RawPng(2, 1, 8, 0, {0, 0x00, 0x80}), {0xFF000000, 0xFF808080}, {0xFF000000, 0xFF808080}},
      {"grey 8 with a transparent grey", RawPng(2, 1, 8, 0, {0, 0x10, 0x80}, {{"tRNS", {0, 0x10}}}),
       {0x00101010, 0xFF808080}, {0x00101010, 0xFF808080}},
      {"grey 1", RawPng(2, 1, 1, 0, {0, 0x80}), {0xFFFFFFFF, 0xFF000000}, {0xFFFFFFFF, 0xFF000000}},
      {"grey and alpha", RawPng(2, 1, 8, 4, {0, 0x40, 0x20, 0x40, 0xFF}), {0x20404040, 0xFF404040},
       {0x00FDFDFD, 0xFF404040}},
      {"RGBA 16", RawPng(1, 1, 16, 6, {0, 0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0xFF, 0xFF}), {0xFF123456},
       {0xFF123456}},
      {"palette with alpha", RawPng(2, 1, 8, 3, {0, 0, 1}, {{"PLTE", {1, 2, 3, 200, 100, 50}}, {"tRNS", {0x00}}}),
       {0x00010203, 0xFFC86432}, {0x00FDFDFD, 0xFFC86432}},
  };
  for (const auto& c : cases) {
    QzBitmap kept, keyed;
    ASSERT_EQ(LoadPng(c.png, true, &kept), kImageIOSuccess) << c.name;
    ASSERT_EQ(LoadPng(c.png, false, &keyed), kImageIOSuccess) << c.name;
    EXPECT_EQ(PixelsOf(kept), c.kept) << c.name;
    EXPECT_EQ(PixelsOf(keyed), c.keyed) << c.name;
  }
}

// ---- the writer ------------------------------------------------------------------------------

namespace {

// The state must not be zero, because shifts and XOR would keep it there and every number would be
// 0.
uint32_t NextRandom(uint32_t* s) {
  *s ^= *s << 13;
  *s ^= *s >> 17;
  *s ^= *s << 5;
  return *s;
}

// A map-like tile: shaded ground, a river, roads, specks of labels; `seed` varies it.
Image MapTile(int w, int h, uint32_t seed) {
  Image img{w, h, std::vector<uint32_t>(size_t(w) * h)};
  uint32_t s = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The shade lies between 170 and 213, so subtracting 12 or 40 stays within a byte and no
      // channel spills into its neighbour.
      const int shade = 170 + (x * 7 + y * 3) % 40 + int(NextRandom(&s) % 5);
      const bool river = std::abs(y - (h / 3 + x / 4)) < 3;
      img.px[size_t(y) * w + x] = river ? 0xFF9CC0F9u : 0xFF000000u | uint32_t(shade - 12) << 16 | uint32_t(shade) << 8 | uint32_t(shade - 40);
    }
  for (int r = 0; r < 3; ++r) {
    // A road starts at a random row and drops one row every three columns; the modulo brings it
    // back in at the top when it leaves the bottom.
    const int y0 = int(NextRandom(&s) % h);
    for (int x = 0; x < w; ++x) img.px[size_t((y0 + x / 3) % h) * w + x] = r % 2 ? 0xFFFFFFFFu : 0xFFF7C46Bu;
  }
  // One speck is drawn for each 64 pixels, 1024 on a 256 by 256 tile. Several may land on the same
  // pixel.
  for (int k = 0; k < w * h / 64; ++k) img.px[NextRandom(&s) % img.px.size()] = 0xFF202020u;
  return img;
}

// Works on its own copy, so the caller's picture stays usable. `f` is a plain function pointer and
// receives the pixel and its index; a lambda passed here can't capture anything.
Image Recolour(Image img, uint32_t (*f)(uint32_t, size_t)) {
  for (size_t i = 0; i < img.px.size(); ++i) img.px[i] = f(img.px[i], i);
  return img;
}

}  // namespace

TEST(PngIO, WrittenFilesDecodeToExactlyTheirPixels) {
  // Every form the writer makes (RGBA, RGB with and without a transparent colour, palettes of 1,
  // 2, 4 and 8 bits), plain and Adam7, at the lowest, default and highest levels, on sizes that
  // leave partial bytes and passes, all decoded by libpng.
  struct Picture {
    const char* name;
    Image image;
  };
  const Image map = MapTile(256, 256, 1);
  const Picture pictures[] = {
      {"map tile", map},
      {"odd-sized map tile", MapTile(37, 19, 2)},
      {"one pixel", Image{1, 1, {0xFF123456}}},
      {"grey", Recolour(map, [](uint32_t c, size_t) { const uint32_t g = (c >> 8) & 0xFF; return 0xFF000000u | g << 16 | g << 8 | g; })},
      {"overlay with alpha", Recolour(MapTile(64, 40, 3), [](uint32_t c, size_t i) { return i % 5 == 0 ? c : (c & 0x00FFFFFFu) | uint32_t(i * 37 % 256) << 24; })},
      {"noise", Recolour(Image{33, 17, std::vector<uint32_t>(33 * 17)}, [](uint32_t, size_t i) { uint32_t s = uint32_t(i) + 7; return NextRandom(&s) | 0xFF000000u; })},
  };
  // Each variant keeps so few bits that the count can't be exceeded: one bit of green gives 2
  // colours, two bits of red 4, four bits 16, and six bits of red with two of green 256. A picture
  // may use fewer.
  auto paletteOf = [](const Image& img, int colours) {
    return Recolour(img, colours == 2   ? [](uint32_t c, size_t) { return (c >> 8 & 0x80) ? 0xFFFFFFFFu : 0xFF000000u; }
                         : colours == 4  ? [](uint32_t c, size_t) { return 0xFF000000u | (c & 0xC00000u); }
                         : colours == 16 ? [](uint32_t c, size_t) { return 0xFF000000u | (c & 0xF00000u); }
                                         : [](uint32_t c, size_t) { return 0xFF000000u | (c & 0xFC0000u) | (c >> 8 & 0x3u); });
  };
  for (const auto& pic : pictures)
    for (int interlace : {0, 1})
      for (int level : {0, 1, PngIO::GetDefaultCompressionLevel(), 12}) {
        SCOPED_TRACE(std::string(pic.name) + (interlace ? ", Adam7" : "") + ", level " + std::to_string(level));
        auto save = [&](const Image& img, int mode, bool trueAlpha) {
          QzBitmap b;
          Fill(&b, img);
          PngIO png(interlace, 128);
          EXPECT_TRUE(png.SetCompressionLevel(level));
          png.SetSurface(&b);
          png.SetImageMode(mode);
          png.SetTrueAlpha(trueAlpha);
          VectorSink sink;
          EXPECT_EQ(png.Save(&sink), kImageIOSuccess);
          // Byte 28 is the last field of the PNG header, the interlace method. A file too short to
          // have it gives -1, which matches neither setting.
          EXPECT_EQ(sink.bytes.size() > 28 ? sink.bytes[28] : -1, interlace) << "interlace method";
          return sink.bytes;
        };
        QzBitmap out;
        ASSERT_EQ(LoadPng(save(pic.image, 24, true), true, &out), kImageIOSuccess);
        EXPECT_EQ(PixelsOf(out), pic.image.px) << "RGBA";
        // RGB output can't carry partial alpha, and the overlay's weaker pixels would turn into
        // the key. Making every pixel opaque lets this form be compared exactly.
        const Image opaque = Recolour(pic.image, [](uint32_t c, size_t) { return c | 0xFF000000u; });
        ASSERT_EQ(LoadPng(save(opaque, 24, false), true, &out), kImageIOSuccess);
        EXPECT_EQ(PixelsOf(out), opaque.px) << "RGB";
        // Clears every seventh pixel starting at index 3. The one-pixel picture has no such index
        // and stays opaque.
        const Image holes = Recolour(opaque, [](uint32_t c, size_t i) { return i % 7 == 3 ? 0u : c; });
        const auto keyed = save(holes, 24, false);
        ASSERT_EQ(LoadPng(keyed, true, &out), kImageIOSuccess);
        const uint32_t key = ColorKeyToPixel(kDefaultColorKey);
        // Clear pixels went in as 0 but come back as the key's colour with alpha 0, so the
        // expectation is changed in the same way.
        EXPECT_EQ(PixelsOf(out), Recolour(holes, [](uint32_t c, size_t) { return c == 0 ? ColorKeyToPixel(kDefaultColorKey) : c; }).px)
            << "RGB with a transparent colour " << key;
        for (int colours : {2, 4, 16, 256}) {
          const Image few = paletteOf(opaque, colours);
          const auto bytes = save(few, 8, false);
          ASSERT_EQ(LoadPng(bytes, true, &out), kImageIOSuccess);
          EXPECT_EQ(PixelsOf(out), few.px) << colours << " colours";
          EXPECT_EQ(bytes[25], 3);
          // This is an upper bound because a picture may hold fewer colours than asked for: the
          // single pixel fits into one bit at every setting.
          EXPECT_LE(bytes[24], colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8) << "bit depth";
        }
      }
}

TEST(PngIO, CompressionLevelIsASettingWithinItsRange) {
  PngIO png(0, 128);
  EXPECT_EQ(png.GetCompressionLevel(), PngIO::GetDefaultCompressionLevel());
  EXPECT_FALSE(png.SetCompressionLevel(-1));
  EXPECT_FALSE(png.SetCompressionLevel(13));
  EXPECT_TRUE(png.SetCompressionLevel(9));
  // Neither the coder nor its clone has a surface, and that is reported ahead of the null target.
  EXPECT_EQ(png.Clone()->Save(nullptr), kImageIONoSurface);
  EXPECT_EQ(static_cast<PngIO*>(png.Clone().get())->GetCompressionLevel(), 9);
  // The default is shared by all coders made later, so it is saved here and put back below;
  // otherwise the tests that follow would run at level 1.
  const int before = PngIO::GetDefaultCompressionLevel();
  EXPECT_FALSE(PngIO::SetDefaultCompressionLevel(99));
  EXPECT_TRUE(PngIO::SetDefaultCompressionLevel(1));
  EXPECT_EQ(PngIO(0, 128).GetCompressionLevel(), 1);
  EXPECT_TRUE(PngIO::SetDefaultCompressionLevel(before));
  // Higher levels make smaller files of the same pixels; level 0 stores them.
  const Image map = MapTile(128, 128, 9);
  auto sizeAt = [&](int level) {
    QzBitmap b;
    Fill(&b, map);
    PngIO p(0, 128);
    p.SetCompressionLevel(level);
    p.SetSurface(&b);
    p.SetImageMode(24);
    p.SetTrueAlpha(true);
    VectorSink sink;
    EXPECT_EQ(p.Save(&sink), kImageIOSuccess);
    return sink.bytes.size();
  };
  // The raw pixels take 128 * 128 * 4 = 65536 bytes, and stored data adds filter bytes and chunk
  // headers to that.
  EXPECT_GT(sizeAt(0), 128u * 128 * 4);
  EXPECT_GT(sizeAt(1), sizeAt(12));
}

// ---- alpha channel encoding ("JPEG32") ----------------------------------------------------------

namespace {

struct Segment {
  int marker;
  size_t at;      // offset of the 0xFF
  size_t length;  // bytes after the marker code, length field included
};

// The marker segments before the first scan; empty when the bytes are not a well-formed JPEG head.
std::vector<Segment> HeadSegments(const std::vector<uint8_t>& jpeg) {
  std::vector<Segment> out;
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  size_t at = 2;
  // Four bytes are needed at each step, two for the marker and two for the length.
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return {};
    const int marker = jpeg[at + 1];
    const size_t length = (size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
    // The length counts its own two bytes, so anything below 2 is malformed. With a segment at 2
    // and length 16, the next marker is at 20.
    if (length < 2 || at + 2 + length > jpeg.size()) return {};
    out.push_back({marker, at, length});
    if (marker == 0xDA) return out;
    at += 2 + length;
  }
  // The bytes ended before a scan began. The result is empty rather than partial, so callers can
  // tell a broken head by that alone.
  return {};
}

std::vector<uint8_t> WithoutMarker(const std::vector<uint8_t>& jpeg, int marker) {
  // Copies the start marker, then whatever lies between the dropped segments, and finally the rest
  // including the scan. `next` is the first byte not yet handled. Without a match the result
  // equals the input.
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  size_t next = 2;
  for (const Segment& s : HeadSegments(jpeg)) {
    if (s.marker == marker) {
      out.insert(out.end(), jpeg.begin() + next, jpeg.begin() + s.at);
      next = s.at + 2 + s.length;
    }
  }
  out.insert(out.end(), jpeg.begin() + next, jpeg.end());
  return out;
}

std::vector<uint8_t> SaveJpeg32(const Image& img) {
  QzBitmap b;
  Fill(&b, img);
  JpgIO jpg(90, 0, 0);
  jpg.SetSurface(&b);
  jpg.SetEncodeAlphaChannel(1);
  VectorSink sink;
  EXPECT_EQ(jpg.Save(&sink), kImageIOSuccess);
  return sink.bytes;
}

ImageIOErrorsEnum LoadJpeg(const std::vector<uint8_t>& bytes, QzBitmap* out) {
  JpgIO dec(-1, 0, 0);
  dec.SetSurface(out);
  VectorSink src(bytes);
  return dec.Load(&src);
}

// Alpha of every kind in bands 16 pixels wide (clear, the keyed threshold's neighbours, opaque)
// over a smooth colour, so JPEG blocks hold one alpha each; `noisy` makes the alpha plane random
// and incompressible (several segments).
constexpr uint32_t kBandAlpha[] = {0, 1, 127, 128, 254, 255, 60};
Image AlphaTile(int w, int h, bool noisy) {
  Image img = Gradient(w, h);
  uint32_t seed = 12345;
  for (int i = 0; i < w * h; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Column 40 is in band 2 and gets alpha 127. A width of 112 shows all seven bands once.
    const uint32_t a = noisy ? (seed >> 16) & 0xFF : kBandAlpha[(i % w) / 16 % 7];
    img.px[i] = (img.px[i] & 0xFFFFFFu) | (a << 24);
  }
  return img;
}

}  // namespace

TEST(JpgIO, AlphaChannelEncodingKeepsEveryAlphaByte) {
  for (bool noisy : {false, true}) {
    const Image img = AlphaTile(noisy ? 400 : 112, noisy ? 300 : 48, noisy);
    const auto bytes = SaveJpeg32(img);
    size_t alphaSegments = 0;
    for (const Segment& s : HeadSegments(bytes)) alphaSegments += s.marker == 0xEF;
    // A segment's 16-bit length limits it to under 64 KB. The noisy 400 by 300 tile has 120000
    // random alpha bytes, which can't fit into one, while the banded plane packs small.
    EXPECT_EQ(alphaSegments > 1, noisy) << "a large alpha plane spreads over several segments";

    QzBitmap out;
    ASSERT_EQ(LoadJpeg(bytes, &out), kImageIOSuccess);
    ASSERT_EQ(out.GetWidth(), img.w);
    const auto px = PixelsOf(out);
    for (size_t i = 0; i < px.size(); ++i) {
      // Alpha has to match exactly although the colours are lossy, because it does not pass
      // through the JPEG transform.
      ASSERT_EQ(px[i] >> 24, img.px[i] >> 24) << "pixel " << i;
      // Translucent pixels keep their own colour, not the key's (away from the clear band, whose
      // key colour the decoder's chroma upsampling blends in).
      if (!noisy && static_cast<int>(i) % img.w >= 24) {
        ASSERT_LE(MaxDiff(px[i] | 0xFF000000u, img.px[i] | 0xFF000000u), 16) << i;
      }
    }
  }
}

TEST(JpgIO, OtherDecodersReadAlphaSegmentsAsAPlainJpeg) {
  const Image img = AlphaTile(64, 48, false);
  const auto bytes = SaveJpeg32(img);
  const auto head = HeadSegments(bytes);
  ASSERT_FALSE(head.empty()) << "every segment is a well-formed marker segment a parser can skip";
  EXPECT_EQ(0xEF, head[1].marker) << "the alpha segment follows the frame's JFIF marker";

  // What is left without the alpha segments is an ordinary JPEG of the same colours, opaque.
  const auto plain = WithoutMarker(bytes, 0xEF);
  ASSERT_LT(plain.size(), bytes.size());
  QzBitmap withAlpha, colours;
  ASSERT_EQ(LoadJpeg(bytes, &withAlpha), kImageIOSuccess);
  ASSERT_EQ(LoadJpeg(plain, &colours), kImageIOSuccess);
  const auto a = PixelsOf(withAlpha), c = PixelsOf(colours);
  ASSERT_EQ(a.size(), c.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Pixels that read as the key in the plain file are skipped, since their transparency is
    // decided differently there. All others must have identical colours, which shows that the
    // alpha segments don't affect the image data.
    if ((c[i] >> 24) == 0xFF) {
      ASSERT_EQ(a[i] & 0xFFFFFFu, c[i] & 0xFFFFFFu) << i;
    }
  }
}

TEST(JpgIO, OpaqueImagesAndTheSettingOffWriteNoAlphaSegment) {
  Image opaque = Gradient(32, 32);
  // The setting is on here, yet a picture without transparency gets no segment. The second half is
  // the reverse: transparency is present and the setting is at its default of 0.
  const auto bytes = SaveJpeg32(opaque);
  for (const Segment& s : HeadSegments(bytes)) EXPECT_NE(0xEF, s.marker);

  QzBitmap b;
  Fill(&b, AlphaTile(32, 32, false));
  JpgIO jpg(90, 0, 0);
  EXPECT_EQ(0, jpg.GetEncodeAlphaChannel());
  jpg.SetSurface(&b);
  VectorSink sink;
  ASSERT_EQ(jpg.Save(&sink), kImageIOSuccess);
  for (const Segment& s : HeadSegments(sink.bytes)) EXPECT_NE(0xEF, s.marker);
}

TEST(JpgIO, DamagedAlphaSegmentsAreAnError) {
  const auto bytes = SaveJpeg32(AlphaTile(400, 300, true));
  std::vector<Segment> alpha;
  for (const Segment& s : HeadSegments(bytes))
    if (s.marker == 0xEF) alpha.push_back(s);
  // The second segment is taken out below, so there must be at least two.
  ASSERT_GE(alpha.size(), 2u);

  auto flipped = bytes;
  flipped[alpha[0].at + 40] ^= 0x5A;  // inside the packed alpha
  // Joins the bytes before the second alpha segment to those after it, leaving out its marker and
  // length. The file remains a well-formed JPEG, so only the incomplete alpha can reveal the loss.
  std::vector<uint8_t> missing(bytes.begin(), bytes.begin() + alpha[1].at);
  missing.insert(missing.end(), bytes.begin() + alpha[1].at + 2 + alpha[1].length, bytes.end());
  for (const auto* damaged : {&flipped, &missing}) {
    QzBitmap out;
    EXPECT_EQ(kImageIOCorruptData, LoadJpeg(*damaged, &out));
    EXPECT_TRUE(out.IsEmpty());
  }
}

TEST(ImageIO, ClonesKeepTheirSettings) {
  JpgIO jpg(-1, 1, 0);
  jpg.SetQuality(42);
  jpg.SetColorKeyTransparency(0x123456);
  jpg.SetEncodeAlphaChannel(1);
  auto copy = jpg.Clone();
  // Clone returns the general coder type, so the cast also proves that the copy is of the same
  // class. `copy` keeps ownership.
  auto* j = dynamic_cast<JpgIO*>(copy.get());
  ASSERT_NE(nullptr, j);
  EXPECT_EQ(42, j->GetQuality());
  EXPECT_EQ(0x123456u, j->GetColorKeyTransparency());
  EXPECT_EQ(1, j->GetEncodeAlphaChannel());
  EXPECT_EQ(nullptr, j->GetSurface());

  PngIO png(0, 128);
  png.SetImageMode(8);
  png.SetTrueAlpha(true);
  auto pcopy = png.Clone();
  auto* p = dynamic_cast<PngIO*>(pcopy.get());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(8, p->GetImageMode());
  EXPECT_TRUE(p->GetTrueAlpha());
}
