// Every exporter writes a real file of its kind; each is read back by a reader of that kind (the
// library that wrote it, or poppler, librsvg, Ghostscript and emf2svg) and checked for its page
// size and its pixels.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/basekit/File.h"
#include "platform/com/ClassRegistry.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "platform/export/support/EmfReader.h"
#include "platform/model/export/Export.h"
#include "support/TempFolder.h"

namespace {

using tessiktest::TempFolder;

// Exports one small drawing through each exporter and compares the file, once decoded, with the
// colours that were drawn. The fixture's Export sets name, resolution and bounds, draws between
// StartExporting and FinishExporting, and returns the path. Raster files go straight to a Read
// function, while vector files are first rendered to PNG by an outside tool. Each reader returns a
// Picture, which ExpectPixels checks against Expected, so Draw and Expected must change together.
// The last two tests cover call order and refused settings.
constexpr LONG kW = 120, kH = 80;
// At 96 DPI the 120 x 80 pixels are 1.25 x 0.833 inches, or 90 x 60 points, the page size the
// vector tests look for.
constexpr double kDpi = 96;

// The host's drawing: red left half, blue right half, a green square at the top left.
void Draw(HDC dc) {
  HBRUSH red = CreateSolidBrush(RGB(220, 20, 30)), blue = CreateSolidBrush(RGB(10, 40, 200)),
         green = CreateSolidBrush(RGB(0, 180, 60));
  // FillRect leaves out the right and bottom edges, so the square covers pixels 8 to 31 and blue
  // starts at x = 60.
  RECT left{0, 0, kW / 2, kH}, right{kW / 2, 0, kW, kH}, square{8, 8, 32, 32};
  FillRect(dc, &left, red);
  FillRect(dc, &right, blue);
  // Has to come after the red fill, which covers the same area.
  FillRect(dc, &square, green);
  for (HBRUSH b : {red, blue, green}) DeleteObject(b);
}

struct Rgb {
  int r, g, b;
};
// What the drawing holds at (x, y).
Rgb Expected(int x, int y) {
  // The square is tested first because it lies inside the red half. The half-open ranges match the
  // RECT: (31, 31) is green, (32, 32) is red.
  if (x >= 8 && x < 32 && y >= 8 && y < 32) return {0, 180, 60};
  return x < kW / 2 ? Rgb{220, 20, 30} : Rgb{10, 40, 200};
}

// A picture read back: width, height and a pixel reader.
struct Picture {
  // A size left at 0 x 0 is how a reader reports failure; `at` is then empty and must not be
  // called.
  int width = 0, height = 0;
  std::function<Rgb(int, int)> at;
};

void ExpectPixels(const Picture& p, int tolerance) {
  // These ASSERTs leave the function on a wrong size, before an empty `at` could be called or a
  // point could fall outside the picture.
  ASSERT_EQ(p.width, kW);
  ASSERT_EQ(p.height, kH);
  // Points away from the edges (lossy and resampled formats blur edges a little).
  for (auto [x, y] : {std::pair{20, 20}, {45, 60}, {90, 20}, {100, 70}, {4, 4}}) {
    // The five points expect green, red, blue, blue and red. A picture turned upside down fails at
    // (20, 20), which would then show row 59, in the red area.
    const Rgb got = p.at(x, y), want = Expected(x, y);
    EXPECT_NEAR(got.r, want.r, tolerance) << x << "," << y;
    EXPECT_NEAR(got.g, want.g, tolerance) << x << "," << y;
    EXPECT_NEAR(got.b, want.b, tolerance) << x << "," << y;
  }
}

Picture FromBitmap(std::shared_ptr<QzBitmap> b) {
  Picture p{b->GetWidth(), b->GetHeight(), nullptr};
  // The lambda holds a shared pointer, so the pixels outlive the reader that loaded them.
  p.at = [b](int x, int y) {
    // Pixels are stored row by row with red in bits 16 to 23; the top byte is ignored. Point (45,
    // 60) is element 60 * 120 + 45 = 7245.
    const uint32_t w = b->GetPixels()[size_t(y) * b->GetWidth() + x];
    return Rgb{int((w >> 16) & 0xFF), int((w >> 8) & 0xFF), int(w & 0xFF)};
  };
  return p;
}

Picture ReadPng(const std::string& path) {
  auto b = std::make_shared<QzBitmap>();
  PngIO png(0, 128);
  png.SetPreserveAlpha(true);
  // Load decodes into this surface, so it has to be set beforehand.
  png.SetSurface(b.get());
  String p = String::FromUtf8(path);
  EXPECT_EQ(png.Load(p.c_str(), nullptr, nullptr), kImageIOSuccess) << path;
  return FromBitmap(b);
}

Picture ReadJpeg(const std::string& path) {
  auto b = std::make_shared<QzBitmap>();
  JpgIO jpg(75, 0, 0);
  jpg.SetSurface(b.get());
  String p = String::FromUtf8(path);
  EXPECT_EQ(jpg.Load(p.c_str(), nullptr, nullptr), kImageIOSuccess) << path;
  return FromBitmap(b);
}

Picture ReadBmp(const std::string& bytes) {
  Picture p;
  // 54 bytes are the 14-byte file header plus the 40-byte info header, which hold all the fields
  // read below.
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return p;
  int32_t w, h;
  uint16_t bpp;
  uint32_t offset;
  // memcpy is used because the 4-byte fields at offsets 10, 18 and 22 are not aligned.
  std::memcpy(&offset, bytes.data() + 10, 4);
  std::memcpy(&w, bytes.data() + 18, 4);
  std::memcpy(&h, bytes.data() + 22, 4);
  std::memcpy(&bpp, bytes.data() + 28, 2);
  EXPECT_EQ(bpp, 24);
  // BMP rows are padded to a multiple of 4 bytes. A width of 120 gives 360 with no padding; 121
  // would give 363, rounded up to 364.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  if (bytes.size() < offset + stride * h) return p;
  p.width = w;
  p.height = h;
  // The lambda outlives the caller's string, so it keeps its own copy.
  auto copy = std::make_shared<std::string>(bytes);
  p.at = [copy, offset, stride, h](int x, int y) {
    // Rows run from bottom to top: y = 0 is the last one stored, 79 * 360 = 28440 bytes past the
    // offset. Within a pixel the order is blue, green, red.
    const auto* px = reinterpret_cast<const unsigned char*>(copy->data() + offset + stride * (h - 1 - y) + x * 3);
    return Rgb{px[2], px[1], px[0]};
  };
  return p;
}

Picture ReadTiff(const std::string& path) {
  Picture p;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return p;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  auto raster = std::make_shared<std::vector<uint32_t>>(size_t(w) * h);
  // The top-left orientation makes row 0 the top of the picture; libtiff's plain RGBA read puts
  // the bottom row first.
  const bool ok = TIFFReadRGBAImageOriented(tif, w, h, raster->data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(tif);
  if (!ok) return p;
  p.width = int(w);
  p.height = int(h);
  p.at = [raster, w](int x, int y) {
    const uint32_t v = (*raster)[size_t(y) * w + x];
    return Rgb{int(TIFFGetR(v)), int(TIFFGetG(v)), int(TIFFGetB(v))};
  };
  return p;
}

Picture ReadGif(const std::string& path) {
  Picture p;
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (!gif) return p;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    const SavedImage& img = gif->SavedImages[0];
    // A frame's own colour table takes precedence over the file's global one.
    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
    // Indexes and colours are copied because DGifCloseFile frees the originals before the picture
    // is used.
    auto indexes = std::make_shared<std::vector<uint8_t>>(img.RasterBits, img.RasterBits + size_t(gif->SWidth) * gif->SHeight);
    auto colors = std::make_shared<std::vector<GifColorType>>(map->Colors, map->Colors + map->ColorCount);
    p.width = gif->SWidth;
    p.height = gif->SHeight;
    const int w = gif->SWidth;
    p.at = [indexes, colors, w](int x, int y) {
      const GifColorType c = (*colors)[(*indexes)[size_t(y) * w + x]];
      return Rgb{c.Red, c.Green, c.Blue};
    };
  }
  DGifCloseFile(gif, &err);
  return p;
}

// Runs a reader tool, bounded in time; true when it exits 0.
bool Tool(const std::string& command) { return std::system(("timeout 60 " + command + " >/dev/null 2>&1").c_str()) == 0; }

class ExportersTest : public ::testing::Test {
 protected:
  ComPtr<IExport> Make(const CLSID& clsid) {
    ComPtr<IExport> e;
    EXPECT_EQ(CreateObject(clsid, &e), S_OK);
    return e;
  }
  // Draws the picture through the exporter into `name`.
  std::string Export(IExport* e, const std::string& name) {
    // Name and bounds must be set before StartExporting, which otherwise refuses to run.
    const std::string path = dir_.Utf8(name);
    EXPECT_EQ(e->put_ExportFileName(String::FromUtf8(path).c_str()), S_OK);
    EXPECT_EQ(e->put_Resolution(kDpi), S_OK);
    RECT bounds{0, 0, kW, kH};
    EXPECT_EQ(e->put_PixelBounds(&bounds), S_OK);
    HDC dc = nullptr;
    EXPECT_EQ(e->StartExporting(&dc), S_OK);
    Draw(dc);
    // The result is kept so that the exporter's own message can be fetched and shown if the check
    // fails.
    const HRESULT hr = e->FinishExporting();
    BString message;
    e->get_ErrorMessage(&message);
    EXPECT_EQ(hr, S_OK) << message.ToString().ToUtf8();
    return path;
  }
  // GoogleTest builds a new fixture for each test, so each test has its own folder object.
  TempFolder dir_;
};

TEST_F(ExportersTest, RasterFilesReadBackWithTheirSizeAndPixels) {
  // The temporary pointer from Make lives until the end of the statement, so the raw pointer stays
  // valid throughout the export.
  Export(Make(kExportBMPClass).Get(), "a.bmp");
  ExpectPixels(ReadBmp(dir_.Read("a.bmp")), 0);
  ExpectPixels(ReadJpeg(Export(Make(kExportJPEGClass).Get(), "a.jpg")), 12);
  ExpectPixels(ReadPng(Export(Make(kExportPNGClass).Get(), "a.png")), 0);
  ExpectPixels(ReadTiff(Export(Make(kExportTIFFClass).Get(), "a.tif")), 0);
  // Three flat colours fit a GIF palette, so an exact match can be demanded.
  ExpectPixels(ReadGif(Export(Make(kExportGIFClass).Get(), "a.gif")), 0);
}

TEST_F(ExportersTest, TiffCompressionsAllReadBack) {
  for (kovoTIFFCompression c : {kovoTIFFCompressionNone, kovoTIFFCompressionDeflate, kovoTIFFCompressionLZW,
                                kovoTIFFCompressionJPEG, kovoTIFFCompressionPackBits}) {
    ComPtr<IExport> e = Make(kExportTIFFClass);
    ASSERT_EQ(e.As<IExportTIFF>()->put_CompressionType(c), S_OK);
    // The enumerator's number goes into the file name to keep the outputs apart. Only JPEG loses
    // detail and gets a tolerance.
    ExpectPixels(ReadTiff(Export(e.Get(), "c" + std::to_string(c) + ".tif")), c == kovoTIFFCompressionJPEG ? 12 : 0);
  }
}

TEST_F(ExportersTest, PdfAndAiAreDocumentsOfThePageSize) {
  for (auto [clsid, name] : {std::pair{kExportPDFClass, "a.pdf"}, {kExportAIClass, "a.ai"}}) {
    const std::string path = Export(Make(clsid).Get(), name);
    // 120 x 80 pixels at 96 DPI: 90 x 60 points.
    ASSERT_TRUE(Tool("sh -c \"pdfinfo '" + path + "' | grep -q 'Page size: *90 x 60 pts'\"")) << name;
    // With -singlefile the tool adds just .png to the prefix, with no page number. At 96 DPI, 90
    // points become 120 pixels again.
    ASSERT_TRUE(Tool("pdftoppm -r 96 -png -singlefile '" + path + "' '" + dir_.Utf8("page") + "'")) << name;
    ExpectPixels(ReadPng(dir_.Utf8("page.png")), 3);
  }
}

TEST_F(ExportersTest, PdfWithJpegImagesReadsBack) {
  ComPtr<IExport> e = Make(kExportPDFClass);
  ASSERT_EQ(e.As<IExportPDF>()->put_ImageCompression(kovoExportImageCompressionJPEG), S_OK);
  ASSERT_EQ(e.As<IExportPDFImageQuality>()->put_ImageQuality(90), S_OK);
  const std::string path = Export(e.Get(), "j.pdf");
  // DCTDecode is the PDF filter name for JPEG data, so finding it proves the setting reached the
  // file; the pixels alone would not.
  EXPECT_NE(dir_.Read("j.pdf").find("/DCTDecode"), std::string::npos);
  ASSERT_TRUE(Tool("pdftoppm -r 96 -png -singlefile '" + path + "' '" + dir_.Utf8("j") + "'"));
  ExpectPixels(ReadPng(dir_.Utf8("j.png")), 12);
}

TEST_F(ExportersTest, EpsIsEncapsulatedAndRendersBack) {
  const std::string path = Export(Make(kExportPSClass).Get(), "a.eps");
  const std::string text = dir_.Read("a.eps");
  EXPECT_EQ(text.compare(0, 23, "%!PS-Adobe-3.0 EPSF-3.0"), 0);
  EXPECT_NE(text.find("%%BoundingBox: 0 0 90 60"), std::string::npos);
  // EPSCrop sizes the output to the bounding box. Without it the page would take the device's
  // default size and the size check would fail.
  ASSERT_TRUE(Tool("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r96 -sOutputFile='" +
                   dir_.Utf8("eps.png") + "' '" + path + "'"));
  ExpectPixels(ReadPng(dir_.Utf8("eps.png")), 3);
}

TEST_F(ExportersTest, SvgAndSvgzRenderBack) {
  ComPtr<IExport> svgz = Make(kExportSVGClass);
  ASSERT_EQ(svgz.As<IExportSVG>()->put_Compressed(VARIANT_TRUE), S_OK);
  // Both entries use the same class; the Compressed setting is what separates them.
  for (auto [e, name] : {std::pair{Make(kExportSVGClass), "a.svg"}, {svgz, "a.svgz"}}) {
    const std::string path = Export(e.Get(), name);
    const std::string bytes = dir_.Read(name);
    if (std::string(name) == "a.svgz") {
      EXPECT_EQ(bytes.compare(0, 2, "\x1f\x8b"), 0);  // gzip
    } else {
      EXPECT_NE(bytes.find("width=\"90pt\" height=\"60pt\""), std::string::npos);
    }
    ASSERT_TRUE(Tool("rsvg-convert -d 96 -p 96 -o '" + dir_.Utf8("svg.png") + "' '" + path + "'")) << name;
    ExpectPixels(ReadPng(dir_.Utf8("svg.png")), 3);
  }
}

TEST_F(ExportersTest, EmfHasTheFrameAndRendersBack) {
  const std::string path = Export(Make(kExportEMFClass).Get(), "a.emf");
  ASSERT_TRUE(exporttest::LibEmfReads(path));
  // The header record: type 1, then bounds and the frame in hundredths of a millimetre.
  const std::string bytes = dir_.Read("a.emf");
  ASSERT_GE(bytes.size(), 88u);
  // Ten 4-byte integers fill bytes 0 to 39, right up to the signature at byte 40. Items 6 to 9 are
  // the frame's left, top, right and bottom.
  int32_t header[10];
  std::memcpy(header, bytes.data(), sizeof header);
  EXPECT_EQ(header[0], 1);
  EXPECT_EQ(bytes.compare(40, 4, " EMF"), 0);
  EXPECT_EQ(header[8] - header[6], 3175);  // 120 pixels at 96 DPI: 1.25 in = 31.75 mm
  // 80 pixels at 96 DPI are 21.1667 mm, which rounds to 2117.
  EXPECT_EQ(header[9] - header[7], 2117);
  ASSERT_TRUE(Tool("emf2svg-conv -i '" + path + "' -o '" + dir_.Utf8("emf.svg") + "'"));
  // The output size is forced here, so the frame check above is what proves the size of the EMF.
  ASSERT_TRUE(Tool("rsvg-convert -w 120 -h 80 -o '" + dir_.Utf8("emf.png") + "' '" + dir_.Utf8("emf.svg") + "'"));
  ExpectPixels(ReadPng(dir_.Utf8("emf.png")), 3);
}

TEST_F(ExportersTest, ExportingNeedsItsSettingsAndRunsOnce) {
  ComPtr<IExport> e = Make(kExportPNGClass);
  HDC dc = nullptr;
  EXPECT_EQ(e->StartExporting(&dc), E_INVALIDARG);  // no file name, no bounds
  // Finishing is refused when no export has been started.
  EXPECT_EQ(e->FinishExporting(), E_UNEXPECTED);
  EXPECT_EQ(e->put_Resolution(0), E_INVALIDARG);
  // `empty` has zero width, since left and right are both 10; `huge` is refused for its width of
  // 20000 although it is only 10 high.
  RECT empty{10, 10, 10, 20}, huge{0, 0, 20000, 10};
  EXPECT_EQ(e->put_PixelBounds(&empty), E_INVALIDARG);
  EXPECT_EQ(e->put_PixelBounds(&huge), E_INVALIDARG);
  EXPECT_EQ(e->put_ExportFileName(dir_.Path("x.png").c_str()), S_OK);
  RECT bounds{0, 0, 4, 4};
  EXPECT_EQ(e->put_PixelBounds(&bounds), S_OK);
  ASSERT_EQ(e->StartExporting(&dc), S_OK);
  HDC again = nullptr;
  // A second start is refused while one is running. Cleanup then ends the run, and the same object
  // can start again with its bounds still set.
  EXPECT_EQ(e->StartExporting(&again), E_UNEXPECTED);
  EXPECT_EQ(e->Cleanup(), S_OK);
  EXPECT_FALSE(dir_.Has("x.png"));  // cleaned up, nothing written
  // A folder that does not exist: the failure is reported, nothing is left behind.
  EXPECT_EQ(e->put_ExportFileName(dir_.Path("missing/x.png").c_str()), S_OK);
  // Starting succeeds even though the folder is missing; the error only appears in
  // FinishExporting.
  ASSERT_EQ(e->StartExporting(&dc), S_OK);
  EXPECT_NE(e->FinishExporting(), S_OK);
  BString message;
  e->get_ErrorMessage(&message);
  EXPECT_FALSE(message.IsEmpty());
}

TEST_F(ExportersTest, SettingsRefuseValuesTheyCannotWrite) {
  EXPECT_EQ(Make(kExportJPEGClass).As<IExportJPEG>()->put_Quality(0), E_INVALIDARG);
  EXPECT_EQ(Make(kExportPNGClass).As<IExportColorDepth>()->put_BitsPerPixel(16), E_INVALIDARG);
  // A GIF palette holds at most 256 colours, or 8 bits per pixel, so 24 cannot be written.
  EXPECT_EQ(Make(kExportGIFClass).As<IExportColorDepth>()->put_BitsPerPixel(24), E_INVALIDARG);
  EXPECT_EQ(Make(kExportPSClass).As<IExportPS>()->put_LanguageLevel(1), E_INVALIDARG);
  EXPECT_EQ(Make(kExportPDFClass).As<IExportPDF>()->put_EmbedFonts(VARIANT_FALSE), E_INVALIDARG);
  EXPECT_EQ(Make(kExportSVGClass).As<IExportVectorOptions>()->put_ImageResampleRatio(-1), E_INVALIDARG);
  EXPECT_EQ(Make(kExportTIFFClass).As<IExportTIFF>()->put_CompressionType(kovoTIFFCompression(9)), E_INVALIDARG);
}

}  // namespace
