// The raster exporters: BMP (our writer), JPEG and PNG (EncodeKit), TIFF (libtiff), GIF (giflib).
#include <gif_lib.h>
#include <tiffio.h>

#include <cstring>
#include <memory>

#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "platform/model/export/ExportBase.h"
#include "platform/paintkit/BitmapConverterForExport.h"

namespace exportmodel {
namespace {

// An inch is 0.0254 m, so 96 dpi becomes 3779.53 and rounds to 3780 dots per metre, the unit BMP
// headers use.
LONG PixelsPerMeter(double dpi) { return static_cast<LONG>(std::lround(dpi / 0.0254)); }

// The last step for JPEG and PNG. The caller sets the format's own options on the coder first;
// this adds surface, size and resolution and collects the output in the string. A result other
// than success becomes E_FAIL without an error text.
HRESULT Encode(ImageIO& coder, const QzBitmap& drawing, double dpi, std::string* bytes) {
  coder.SetSurface(const_cast<QzBitmap*>(&drawing));
  coder.SetImageDimensions(drawing.GetWidth(), drawing.GetHeight(), dpi);
  ImageIOStringSink sink(bytes);
  return coder.Save(&sink) == kImageIOSuccess ? S_OK : E_FAIL;
}

class BmpExporter final : public Exporter<> {
 protected:
  const char16_t* Extension() const override { return u"bmp"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string*) override {
    const LONG w = d.GetWidth(), h = d.GetHeight();
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3)
    // with the low two bits cleared gives 16. Widening to size_t first keeps the product out of
    // 32-bit arithmetic.
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    // The pixel rows follow the two headers directly, so the headers' combined size is where the
    // pixels start. Both structs are written as raw bytes, which makes their memory layout the
    // file layout.
    const size_t offset = sizeof file + sizeof info;
    file.bfType = 0x4D42;  // "BM"
    file.bfSize = static_cast<DWORD>(offset + stride * h);
    file.bfOffBits = static_cast<DWORD>(offset);
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h;  // bottom-up, the form every reader takes
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(stride * h);
    info.biXPelsPerMeter = info.biYPelsPerMeter = PixelsPerMeter(Dpi());
    // Assigning replaces whatever the string held; everything after this is appended, so the order
    // of these calls is the order in the file.
    bytes->assign(reinterpret_cast<const char*>(&file), sizeof file);
    bytes->append(reinterpret_cast<const char*>(&info), sizeof info);
    // One buffer serves all rows. The loop below fills only the first w * 3 bytes, so the padding
    // at the end stays zero.
    std::string row(stride, '\0');
    // The drawing's rows are stored top first and a positive biHeight promises the bottom row
    // first, so the rows are walked backwards. Without this the picture would be upside down.
    for (LONG y = h - 1; y >= 0; --y) {
      const uint32_t* src = d.GetPixels() + size_t(y) * w;
      for (LONG x = 0; x < w; ++x) {
        // BMP wants blue, green, red, which is the pixel word from its low byte up: 0xFF112233 is
        // written as 33 22 11. The alpha byte is dropped.
        row[size_t(x) * 3] = char(src[x]);
        row[size_t(x) * 3 + 1] = char(src[x] >> 8);
        row[size_t(x) * 3 + 2] = char(src[x] >> 16);
      }
      bytes->append(row);
    }
    return S_OK;
  }
};

class JpegExporter final : public Exporter<IExportJPEG> {
 public:
  // The comma expression stores the value and yields S_OK; a value that QualityOk refuses leaves
  // the earlier quality in place.
  HRESULT put_Quality(SHORT q) override { return QualityOk(q) ? (quality_ = q, S_OK) : E_INVALIDARG; }
  HRESULT get_Quality(SHORT* q) override { return OutValue(quality_, q); }

 protected:
  const char16_t* Extension() const override { return u"jpg"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string*) override {
    JpgIO jpeg(quality_, 0, 0);
    jpeg.SetQuality(quality_);
    return Encode(jpeg, d, Dpi(), bytes);
  }

 private:
  SHORT quality_ = 75;
};

class PngExporter final : public Exporter<IExportColorDepth> {
 public:
  HRESULT put_BitsPerPixel(SHORT bits) override {
    // A refused depth leaves the earlier one in place, so Write sees just these three values.
    if (bits != 8 && bits != 24 && bits != 32) return E_INVALIDARG;
    bits_ = bits;
    return S_OK;
  }
  HRESULT get_BitsPerPixel(SHORT* bits) override { return OutValue(bits_, bits); }

 protected:
  const char16_t* Extension() const override { return u"png"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string*) override {
    PngIO png(0, kDefaultAlphaThreshold);
    // Depths 24 and 32 use the same image mode and differ only in the true alpha switch on the
    // next line; 8 is the one that changes the mode.
    png.SetImageMode(bits_ == 8 ? 8 : 24);
    png.SetTrueAlpha(bits_ == 32);
    return Encode(png, d, Dpi(), bytes);
  }

 private:
  SHORT bits_ = 24;
};

// libtiff writes through these procedures into a growing byte string.
struct TiffMemory {
  // Not owned: this is the exporter's output string, and it must stay valid until TIFFClose has
  // run.
  std::string* bytes;
  // Kept apart from the string's end because libtiff seeks back to fill in offsets it could not
  // know earlier.
  toff_t position = 0;
};

// Reports zero bytes read; the handle is opened with mode "w" and the data goes out through
// TiffWrite.
tsize_t TiffRead(thandle_t, tdata_t, tsize_t) { return 0; }
tsize_t TiffWrite(thandle_t h, tdata_t data, tsize_t size) {
  auto* m = static_cast<TiffMemory*>(h);
  // The string grows only when a write passes its end. Four bytes written at position 4 of a
  // 100-byte string overwrite in place and leave the size at 100. After a seek beyond the end, the
  // resize fills the gap with zeros.
  if (m->position + size > m->bytes->size()) m->bytes->resize(m->position + size);
  std::memcpy(m->bytes->data() + m->position, data, size);
  m->position += size;
  return size;
}
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  // SEEK_SET takes the last branch, base 0. Seeking moves the position only; the string does not
  // grow until something is written there.
  const toff_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->bytes->size() : 0;
  m->position = base + offset;
  return m->position;
}
// There is nothing to release: the string belongs to the caller and holds the finished document
// after the close.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->bytes->size(); }
// Zero tells libtiff that the data cannot be memory mapped, so it keeps to the other procedures.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

class TiffExporter final : public Exporter<IExportTIFF> {
 public:
  HRESULT put_CompressionType(kovoTIFFCompression c) override {
    // Write uses this value as an index into kCodes, so the range accepted here and that table
    // must change together.
    if (c < kovoTIFFCompressionNone || c > kovoTIFFCompressionPackBits) return E_INVALIDARG;
    compression_ = c;
    return S_OK;
  }
  HRESULT get_CompressionType(kovoTIFFCompression* c) override { return OutValue(compression_, c); }
  HRESULT put_Predictor(VARIANT_BOOL on) override { return PutValue(predictor_, on != 0); }
  HRESULT get_Predictor(VARIANT_BOOL* on) override { return OutBool(predictor_, on); }
  HRESULT put_JPEGQuality(LONG q) override { return QualityOk(q) ? (quality_ = q, S_OK) : E_INVALIDARG; }
  HRESULT get_JPEGQuality(LONG* q) override { return OutValue(quality_, q); }

 protected:
  const char16_t* Extension() const override { return u"tif"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string* error) override {
    // Indexed by compression_, so the entries must stay in the order of the kovoTIFFCompression
    // values.
    static const uint16_t kCodes[] = {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW, COMPRESSION_JPEG,
                                      COMPRESSION_PACKBITS};
    const uint16_t code = kCodes[compression_];
    // A libtiff build can lack a codec. Asking before the writer is opened gives a clear message
    // while the output is still untouched.
    if (!TIFFIsCODECConfigured(code)) {
      *error = "libtiff: the compression is not available";
      return E_FAIL;
    }
    // libtiff keeps this address as its client handle and writes through it as late as TIFFClose,
    // so it must live in this scope and not in a narrower one.
    TiffMemory memory{bytes};
    TIFF* tif = TIFFClientOpen("export", "w", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                               TiffUnmap);
    if (!tif) {
      *error = "libtiff: the writer could not start";
      return E_FAIL;
    }
    const uint32_t w = d.GetWidth(), h = d.GetHeight();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Has to come before the JPEG quality and predictor tags: those belong to a codec, and libtiff
    // knows them only once that codec is selected.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, code);
    if (code == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, int(quality_));
    // The predictor stores each sample as the difference from the same sample of the pixel to its
    // left, so reds of 200, 200, 201 become 200, 0, 1 and pack better. Just these two of the
    // offered codecs take the tag; with the others the property has no effect.
    if (predictor_ && (code == COMPRESSION_ADOBE_DEFLATE || code == COMPRESSION_LZW))
      TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(Dpi()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(Dpi()));
    // JPEG needs strips of whole 8- or 16-row blocks.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, code == COMPRESSION_JPEG ? 16 : 0));
    std::string row(size_t(w) * 3, '\0');
    bool ok = true;
    for (uint32_t y = 0; y < h && ok; ++y) {
      const uint32_t* src = d.GetPixels() + size_t(y) * w;
      for (uint32_t x = 0; x < w; ++x) {
        // TIFF's RGB order is red first, the reverse of the BMP writer: 0xFF112233 is written as
        // 11 22 33.
        row[size_t(x) * 3] = char(src[x] >> 16);
        row[size_t(x) * 3 + 1] = char(src[x] >> 8);
        row[size_t(x) * 3 + 2] = char(src[x]);
      }
      // Rows must go in ascending order, as compressed strips are written sequentially. The first
      // failure ends the loop through ok.
      ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    // Closing writes out the last strip and the directory, so the string is a complete TIFF only
    // after this call. It also runs after a failed row, to free the handle.
    TIFFClose(tif);
    if (!ok) *error = "libtiff: a row could not be written";
    return ok ? S_OK : E_FAIL;
  }

 private:
  // Deflate with the predictor: lossless and small for drawn maps (flat areas and edges).
  kovoTIFFCompression compression_ = kovoTIFFCompressionDeflate;
  bool predictor_ = true;
  LONG quality_ = 75;
};

// giflib's output callback. UserData is the string handed to EGifOpen, and returning the full size
// tells giflib that the whole block was taken.
int GifOut(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
  return size;
}

class GifExporter final : public Exporter<IExportColorDepth, IExportGIF> {
 public:
  // A GIF colour table has at most 256 entries, so 8 is the one accepted depth. Nothing is stored,
  // and the getter returns the constant.
  HRESULT put_BitsPerPixel(SHORT bits) override { return bits == 8 ? S_OK : E_INVALIDARG; }
  HRESULT get_BitsPerPixel(SHORT* bits) override { return OutValue(SHORT(8), bits); }
  HRESULT put_Interlaced(VARIANT_BOOL on) override { return PutValue(interlaced_, on != 0); }
  HRESULT get_Interlaced(VARIANT_BOOL* on) override { return OutBool(interlaced_, on); }
  HRESULT put_TransparentPixels(VARIANT_BOOL on) override { return PutValue(transparent_, on != 0); }
  HRESULT get_TransparentPixels(VARIANT_BOOL* on) override { return OutBool(transparent_, on); }

 protected:
  const char16_t* Extension() const override { return u"gif"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string* error) override {
    const int w = d.GetWidth(), h = d.GetHeight();
    BitmapConverterForExport converter(kDefaultColorKey);
    // Must succeed before the palette and the indexes are read from the converter.
    if (!converter.Convert(d, transparent_)) {
      *error = "out of memory";
      return E_OUTOFMEMORY;
    }
    RGBQUAD palette[256];
    const int count = converter.GetPalette(palette);
    const BYTE* indexes = converter.GetIndexes();
    int err = 0;
    GifFileType* gif = EGifOpen(bytes, GifOut, &err);
    if (!gif) {
      *error = std::string("giflib: ") + GifErrorString(err);
      return E_FAIL;
    }
    // GIF colour tables have a power of two as their size, and GifMakeMapObject refuses other
    // counts. Five colours go 2, 4, 8; a full palette ends at exactly 256.
    int entries = 2;
    while (entries < count) entries *= 2;
    // Zeroed, so the entries between count and the rounded-up size are black; no colour is copied
    // into them.
    GifColorType colors[256] = {};
    int transparentIndex = -1;
    for (int i = 0; i < count; ++i) {
      colors[i] = {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue};
      // A zero rgbReserved marks a transparent entry. If there are several, the last one wins;
      // with none the index stays -1 and no control extension is written.
      if (palette[i].rgbReserved == 0) transparentIndex = i;
    }
    ColorMapObject* map = GifMakeMapObject(entries, colors);
    // From here each step runs only while ok holds, so a null map or a failed call falls through
    // to the close and the free below.
    bool ok = map && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    if (ok && transparentIndex >= 0) {
      EGifSetGifVersion(gif, true);
      // A graphics control extension applies to the image that follows it, so it has to be written
      // before the image descriptor.
      GraphicsControlBlock gcb{};
      gcb.TransparentColor = transparentIndex;
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      GifByteType ext[4];
      const size_t n = EGifGCBToExtension(&gcb, ext);
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK;
    }
    // The null colour map makes the image use the screen's table written above.
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, interlaced_, nullptr) == GIF_OK;
    if (ok) {
      if (interlaced_) {
        // giflib expects interlaced rows in file order, so the four passes are made here. With ten
        // rows they write 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass)
          for (int y = kStart[pass]; y < h && ok; y += kStep[pass])
            ok = EGifPutLine(gif, const_cast<BYTE*>(indexes) + size_t(y) * w, w) == GIF_OK;
      } else {
        for (int y = 0; y < h && ok; ++y) ok = EGifPutLine(gif, const_cast<BYTE*>(indexes) + size_t(y) * w, w) == GIF_OK;
      }
    }
    // Writes the trailer and releases gif, so it runs after a failure too, and its own result
    // counts towards success.
    const int closeOk = EGifCloseFile(gif, &err);
    // giflib makes its own copy of the screen's map, so this one remains ours to free; null is
    // accepted.
    GifFreeMapObject(map);
    ok = ok && closeOk == GIF_OK;
    if (!ok) *error = std::string("giflib: ") + GifErrorString(err);
    return ok ? S_OK : E_FAIL;
  }

 private:
  bool interlaced_ = false;
  bool transparent_ = false;
};

}  // namespace
}  // namespace exportmodel

QZ_REGISTER_CLASS(exportmodel::BmpExporter, kExportBMPClass, u"kovoOutput.ExportBMP");
QZ_REGISTER_CLASS(exportmodel::JpegExporter, kExportJPEGClass, u"kovoOutput.ExportJPEG");
QZ_REGISTER_CLASS(exportmodel::PngExporter, kExportPNGClass, u"kovoOutput.ExportPNG");
QZ_REGISTER_CLASS(exportmodel::TiffExporter, kExportTIFFClass, u"kovoOutput.ExportTIFF");
QZ_REGISTER_CLASS(exportmodel::GifExporter, kExportGIFClass, u"kovoOutput.ExportGIF");
