// The vector exporters: PDF, AI (a PDF document), EPS, SVG and SVGZ on cairo, EMF on libEMF.
// A document's page is the drawing's size at the export resolution; the drawing is one image on
// it at the resolution divided by the resample ratio.
#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <zlib.h>

#include <memory>

#include "platform/encodekit/JpgIO.h"
#include "platform/model/export/EmfBridge.h"
#include "platform/model/export/ExportBase.h"

namespace exportmodel {
namespace {

// Selects the cairo surface in WriteCairo. EMF has no entry because EmfExporter does not go
// through cairo.
enum class Kind { kPDF, kAI, kEPS, kSVG };

// cairo calls this with successive pieces of the document; closure is the string given when the
// surface was created.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// gzip form (as SVGZ readers expect) of `in`.
bool Gzip(const std::string& in, std::string* out) {
  z_stream z{};
  // A window of 15 bits plus 16 asks zlib for a gzip header and trailer in place of its own. When
  // this fails there is no stream state to end, so returning at once leaks nothing.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // deflateBound gives the largest possible result, so a single deflate call with Z_FINISH can
  // complete. That is why a result other than Z_STREAM_END counts as failure below.
  out->resize(deflateBound(&z, in.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(out->size());
  const bool ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
  // Cuts the string from the estimated size down to the bytes really produced.
  out->resize(z.total_out);
  deflateEnd(&z);
  return ok;
}

// Settings every cairo document takes.
struct VectorSettings {
  // 0 and 1 both mean full resolution; 4 keeps one pixel in each 4 by 4 block.
  LONG resampleRatio = 0;
  kovoExportImageCompression compression = kovoExportImageCompressionAutomatic;
  // Has an effect only with JPEG compression.
  LONG quality = 75;
  bool thumbnail = false;
  // PostScript language level, 2 or 3; used for EPS alone.
  LONG level = 3;
  bool encapsulated = true;
  // UTF-8. When empty, no title is written.
  std::string title;
  bool compressed = false;
};

// The drawing as a cairo image (premultiplied words; opaque pixels are the same), shrunk by the
// ratio, with its JPEG form attached when JPEG compression is chosen.
struct CairoImage {
  cairo_surface_t* surface = nullptr;
  std::string jpeg;  // must outlive the surface's use of it
  // A destructor's body runs before the members are destroyed, so the surface lets go of the JPEG
  // bytes before the string frees them.
  ~CairoImage() {
    if (surface) cairo_surface_destroy(surface);
  }
};

// Whatever it returns, the image owns the surface created here, so callers have nothing to release
// after a failure.
bool MakeImage(const QzBitmap& d, const VectorSettings& s, CairoImage* image, std::string* error) {
  const int ratio = s.resampleRatio > 1 ? s.resampleRatio : 1;
  // Integer division drops the remainder: width 1000 at ratio 3 gives 333, and the last column
  // read is 332 * 3 = 996, inside the drawing. A width of 2 at ratio 4 would give 0, so one pixel
  // is the minimum.
  const int w = std::max(1, d.GetWidth() / ratio), h = std::max(1, d.GetHeight() / ratio);
  image->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // cairo reports a failed creation through the surface's status and not with a null pointer.
  if (cairo_surface_status(image->surface) != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(image->surface));
    return false;
  }
  // cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards;
  // without the pair it may work from stale contents.
  cairo_surface_flush(image->surface);
  unsigned char* data = cairo_image_surface_get_data(image->surface);
  const int stride = cairo_image_surface_get_stride(image->surface);
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < w; ++x) {
      // Takes the top left pixel of each block without averaging, so no new colours appear. At
      // ratio 4, output pixel (2, 1) comes from column 8, row 4.
      const uint32_t p = d.GetPixels()[size_t(y) * ratio * d.GetWidth() + size_t(x) * ratio];
      const uint32_t a = p >> 24;
      // cairo's ARGB32 holds colours multiplied by alpha. Adding 127 before the division rounds to
      // nearest: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255 leaves the colour unchanged
      // and alpha 0 clears it.
      auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      out[x] = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(image->surface);
  if (s.compression == kovoExportImageCompressionJPEG) {
    QzBitmap small;
    // The JPEG is made from the shrunk pixels, so it has the same dimensions as the surface it
    // will be attached to.
    if (!small.CreateOnMemory(data, w, h, stride)) return false;
    JpgIO jpeg(s.quality, 0, 0);
    jpeg.SetQuality(s.quality);
    jpeg.SetSurface(&small);
    class Sink final : public ImageIODataAccess {
     public:
      explicit Sink(std::string* o) : o_(o) {}
      bool Write(const void* b, ULONG n) override {
        o_->append(static_cast<const char*>(b), n);
        return true;
      }

     private:
      std::string* o_;
    } sink(&image->jpeg);
    if (jpeg.Save(&sink) != kImageIOSuccess) {
      *error = "the image could not be encoded as JPEG";
      return false;
    }
    // Surfaces that support JPEG data embed these bytes in place of the pixels. The null destroy
    // callback means cairo will not free them, so image->jpeg must not change or move from here
    // on.
    cairo_surface_set_mime_data(image->surface, CAIRO_MIME_TYPE_JPEG,
                                reinterpret_cast<const unsigned char*>(image->jpeg.data()), image->jpeg.size(),
                                nullptr, nullptr);
  }
  return true;
}

// Draws the one-page document into a local string and hands it over at the end. The image is
// declared first and the document surface is destroyed explicitly, so the pixels and JPEG bytes
// outlast the document that refers to them.
HRESULT WriteCairo(Kind kind, const QzBitmap& d, double dpi, const VectorSettings& s, std::string* bytes,
                   std::string* error) {
  CairoImage image;
  if (!MakeImage(d, s, &image, error)) return E_FAIL;
  // cairo's page sizes are in points, 72 to the inch: 960 pixels at 96 dpi make a page 720 points
  // wide. The full drawing size is used, so the resample ratio does not change the page.
  const double points = 72.0 / dpi;
  const double pageW = d.GetWidth() * points, pageH = d.GetHeight() * points;
  std::string out;
  cairo_surface_t* doc = nullptr;
  switch (kind) {
    case Kind::kPDF:
    case Kind::kAI:
      doc = cairo_pdf_surface_create_for_stream(AppendBytes, &out, pageW, pageH);
      if (s.thumbnail) cairo_pdf_surface_set_thumbnail_size(doc, 128, 128);
      if (!s.title.empty()) cairo_pdf_surface_set_metadata(doc, CAIRO_PDF_METADATA_TITLE, s.title.c_str());
      if (kind == Kind::kAI) cairo_pdf_surface_set_metadata(doc, CAIRO_PDF_METADATA_CREATOR, "Tessik");
      break;
    case Kind::kEPS:
      doc = cairo_ps_surface_create_for_stream(AppendBytes, &out, pageW, pageH);
      cairo_ps_surface_restrict_to_level(doc, s.level == 2 ? CAIRO_PS_LEVEL_2 : CAIRO_PS_LEVEL_3);
      cairo_ps_surface_set_eps(doc, s.encapsulated);
      // Header comments have to be given before anything is drawn on the surface.
      if (!s.title.empty()) cairo_ps_surface_dsc_comment(doc, ("%%Title: " + s.title).c_str());
      break;
    case Kind::kSVG:
      doc = cairo_svg_surface_create_for_stream(AppendBytes, &out, pageW, pageH);
      // States the SVG's size in points, the unit in which pageW and pageH were computed.
      cairo_svg_surface_set_document_unit(doc, CAIRO_SVG_UNIT_PT);
      break;
  }
  // Creation never yields null; an error there, or one raised by the settings above, shows up in
  // the surface's status.
  if (cairo_surface_status(doc) != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cairo: the document could not start: ") + cairo_status_to_string(cairo_surface_status(doc));
    cairo_surface_destroy(doc);
    return E_FAIL;
  }
  cairo_t* cr = cairo_create(doc);
  // Stretches the image over the page. A 1000-pixel drawing at 96 dpi is 750 points wide; at ratio
  // 4 the image has 250 pixels, so each covers 3 points. The axes are scaled separately because
  // the division in MakeImage can round them differently.
  const double scale = pageW / cairo_image_surface_get_width(image.surface);
  cairo_scale(cr, scale, pageH / cairo_image_surface_get_height(image.surface));
  // Set after the scaling, since cairo fixes a source to the coordinate system in force at this
  // call.
  cairo_set_source_surface(cr, image.surface, 0, 0);
  // Whole image pixels, no smoothing between them: the page shows what the host drew.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_show_page(cr);
  // Has to be read before cr is destroyed, as drawing errors are kept in the context.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing sends the rest of the document through AppendBytes, so out is complete only now. The
  // surface's status is read afterwards to catch errors from this step as well.
  cairo_surface_finish(doc);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(doc);
  cairo_surface_destroy(doc);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cairo: ") + cairo_status_to_string(status);
    return E_FAIL;
  }
  if (kind == Kind::kSVG && s.compressed) {
    if (!Gzip(out, bytes)) {
      *error = "zlib: the document could not be compressed";
      return E_FAIL;
    }
  } else {
    bytes->swap(out);
  }
  return S_OK;
}

// Common base of the vector formats: it keeps the settings and their range checks, while Settings
// adds the interfaces of each format. A derived class forwards its properties to s_ and passes s_
// to WriteCairo; EmfExporter uses just the ratio.
template <class... Settings>
class VectorExporter : public Exporter<IExportVectorOptions, Settings...> {
 public:
  HRESULT put_ImageResampleRatio(LONG ratio) override {
    if (ratio < 0 || ratio > 16) return E_INVALIDARG;
    s_.resampleRatio = ratio;
    return S_OK;
  }
  HRESULT get_ImageResampleRatio(LONG* ratio) override { return OutValue(s_.resampleRatio, ratio); }

 protected:
  bool IsVector() const override { return true; }
  // Automatic and Deflate give the same output, since MakeImage acts only on JPEG and otherwise
  // leaves the packing to cairo.
  HRESULT PutCompression(kovoExportImageCompression c) {
    if (c != kovoExportImageCompressionAutomatic && c != kovoExportImageCompressionDeflate &&
        c != kovoExportImageCompressionJPEG)
      return E_INVALIDARG;
    s_.compression = c;
    return S_OK;
  }
  HRESULT PutQuality(LONG q) { return QualityOk(q) ? (s_.quality = q, S_OK) : E_INVALIDARG; }
  VectorSettings s_;
};

class PdfExporter final : public VectorExporter<IExportPDF, IExportPDFImageQuality> {
 public:
  // Reports a constant: the page holds one image and no text, and no font setting is kept in s_.
  HRESULT get_EmbedFonts(VARIANT_BOOL* on) override { return OutBool(true, on); }
  HRESULT put_EmbedFonts(VARIANT_BOOL on) override { return PutTrueOnly(on); }
  HRESULT put_ImageCompression(kovoExportImageCompression c) override { return PutCompression(c); }
  HRESULT get_ImageCompression(kovoExportImageCompression* c) override { return OutValue(s_.compression, c); }
  HRESULT put_IncludeThumbnail(VARIANT_BOOL on) override { return PutValue(s_.thumbnail, on != 0); }
  HRESULT get_IncludeThumbnail(VARIANT_BOOL* on) override { return OutBool(s_.thumbnail, on); }
  HRESULT put_ImageQuality(LONG q) override { return PutQuality(q); }
  HRESULT get_ImageQuality(LONG* q) override { return OutValue(s_.quality, q); }

 protected:
  const char16_t* Extension() const override { return u"pdf"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string* error) override {
    return WriteCairo(Kind::kPDF, d, Dpi(), s_, bytes, error);
  }
};

// Takes the PDF path with compression and thumbnail at their defaults, as it offers no properties
// for them; the creator entry and the extension set it apart.
class AiExporter final : public VectorExporter<IExportAI> {
 public:
  HRESULT put_EmbedFonts(VARIANT_BOOL on) override { return PutTrueOnly(on); }
  HRESULT get_EmbedFonts(VARIANT_BOOL* on) override { return OutBool(true, on); }

 protected:
  const char16_t* Extension() const override { return u"ai"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string* error) override {
    return WriteCairo(Kind::kAI, d, Dpi(), s_, bytes, error);
  }
};

class PsExporter final : public VectorExporter<IExportPS, IExportPSImageQuality> {
 public:
  HRESULT get_LanguageLevel(LONG* level) override { return OutValue(s_.level, level); }
  HRESULT put_LanguageLevel(LONG level) override {
    if (level != 2 && level != 3) return E_INVALIDARG;
    s_.level = level;
    return S_OK;
  }
  HRESULT get_EmbedFonts(VARIANT_BOOL* on) override { return OutBool(true, on); }
  HRESULT put_EmbedFonts(VARIANT_BOOL on) override { return PutTrueOnly(on); }
  HRESULT get_ImageCompression(kovoExportImageCompression* c) override { return OutValue(s_.compression, c); }
  HRESULT get_Encapsulated(VARIANT_BOOL* on) override { return OutBool(s_.encapsulated, on); }
  HRESULT put_ImageCompression(kovoExportImageCompression c) override { return PutCompression(c); }
  HRESULT put_Title(const OLECHAR* title) override {
    // A line break would end the comment line and start a PostScript line of the caller's making.
    std::string t = Utf16ToUtf8(title ? title : u"");
    // Working byte by byte is correct for UTF-8, because bytes of multi-byte characters are 0x80
    // or above. The unsigned cast matters where char is signed: 0xC3 would otherwise be negative
    // and become a space. "A\nB" turns into "A B".
    for (char& c : t)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    s_.title = t;
    return S_OK;
  }
  HRESULT put_Encapsulated(VARIANT_BOOL on) override { return PutValue(s_.encapsulated, on != 0); }
  // Returns the cleaned title, which can differ from the text that was set.
  HRESULT get_Title(BSTR* title) override { return OutText(Utf8ToUtf16(s_.title), title); }
  HRESULT put_ImageQuality(LONG q) override { return PutQuality(q); }
  HRESULT get_ImageQuality(LONG* q) override { return OutValue(s_.quality, q); }

 protected:
  const char16_t* Extension() const override { return u"eps"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string* error) override {
    return WriteCairo(Kind::kEPS, d, Dpi(), s_, bytes, error);
  }
};

class SvgExporter final : public VectorExporter<IExportSVG> {
 public:
  HRESULT get_Compressed(VARIANT_BOOL* on) override { return OutBool(s_.compressed, on); }
  HRESULT put_Compressed(VARIANT_BOOL on) override { return PutValue(s_.compressed, on != 0); }
  HRESULT put_EmbedFonts(VARIANT_BOOL on) override { return PutTrueOnly(on); }
  HRESULT get_EmbedFonts(VARIANT_BOOL* on) override { return OutBool(true, on); }

 protected:
  // Follows the Compressed property, the same flag that makes WriteCairo gzip the document, so
  // name and content agree.
  const char16_t* Extension() const override { return s_.compressed ? u"svgz" : u"svg"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string* error) override {
    return WriteCairo(Kind::kSVG, d, Dpi(), s_, bytes, error);
  }
};

class EmfExporter final : public VectorExporter<> {
 protected:
  const char16_t* Extension() const override { return u"emf"; }
  HRESULT Write(const QzBitmap& d, std::string* bytes, std::string* error) override {
    const int ratio = s_.resampleRatio > 1 ? s_.resampleRatio : 1;
    // At full resolution the drawing's own pixels are passed on without a copy.
    if (ratio == 1)
      return emfbridge::WriteEmf(d.GetPixels(), d.GetWidth(), d.GetHeight(), Dpi(), bytes, error) ? S_OK : E_FAIL;
    // Same size and sampling rules as MakeImage, but the words are copied unchanged, without
    // multiplying by alpha.
    const int w = std::max(1, d.GetWidth() / ratio), h = std::max(1, d.GetHeight() / ratio);
    std::vector<uint32_t> small(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) small[size_t(y) * w + x] = d.GetPixels()[size_t(y) * ratio * d.GetWidth() + size_t(x) * ratio];
    // Dividing the resolution by the ratio keeps the printed size: 1000 pixels at 96 dpi and 250
    // pixels at 24 dpi are both about 10.4 inches.
    return emfbridge::WriteEmf(small.data(), w, h, Dpi() / ratio, bytes, error) ? S_OK : E_FAIL;
  }
};

}  // namespace
}  // namespace exportmodel

QZ_REGISTER_CLASS(exportmodel::PdfExporter, kExportPDFClass, u"kovoOutput.ExportPDF");
QZ_REGISTER_CLASS(exportmodel::AiExporter, kExportAIClass, u"kovoOutput.ExportAI");
QZ_REGISTER_CLASS(exportmodel::PsExporter, kExportPSClass, u"kovoOutput.ExportPS");
QZ_REGISTER_CLASS(exportmodel::SvgExporter, kExportSVGClass, u"kovoOutput.ExportSVG");
QZ_REGISTER_CLASS(exportmodel::EmfExporter, kExportEMFClass, u"kovoOutput.ExportEMF");
