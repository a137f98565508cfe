/*
 * Hands out configured exporter objects by image format, and supplies the file extensions and
 * unique file names that go with them. A format number is mapped to a slot; the first request for
 * a slot creates the COM object, applies its settings and keeps it in slots_, and later requests
 * get that same object back. Raster and vector formats have separate mappings, and the caller's
 * vector flag decides whether the vector one is consulted. Because the objects are shared, a
 * setting that a caller changes on one is still there at the next request for that slot.
 */
#include "tessik/ExporterUtil.h"

#include <utility>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Guid.h"
#include "platform/basekit/Sync.h"
#include "platform/com/ClassRegistry.h"
#include "utilities/ModuleObjects.h"

namespace {

// The values index both kClasses and slots_, so a new slot has to be inserted at the same position
// in the class table. kNone stays last: it marks "no slot" and has no table entry.
enum Slot { kBMP, kJPEG, kTIFF, kPNG8, kPNG24, kEMF, kEPS, kPDF, kAI, kGIF, kSVG, kSVGZ, kNone };

// The caller must rule out kNone first, since the index is not checked. PNG8 and PNG24 share a
// class, as do SVG and SVGZ; separate slots let each keep its own settings.
const CLSID& ClassOf(Slot s) {
  static const CLSID kClasses[] = {kExportBMPClass, kExportJPEGClass, kExportTIFFClass, kExportPNGClass,
                                   kExportPNGClass, kExportEMFClass,  kExportPSClass,   kExportPDFClass,
                                   kExportAIClass,  kExportGIFClass,  kExportSVGClass,  kExportSVGClass};
  return kClasses[s];
}

// The raster slot of a format (any call), else kNone.
Slot RasterSlot(int format) {
  // Several formats can share a slot: 0 and 2 both give kBMP, while -1, 5 and 13 give kPNG24.
  // Formats 6 to 9, 11 and 12 have no raster form and end in kNone.
  switch (format) {
    case -1: return kPNG24;
    case 0: return kBMP;
    case 1: return kJPEG;
    case 2: return kBMP;
    case 3: return kTIFF;
    case 4: return kPNG8;
    case 5: return kPNG24;
    case 10: return kGIF;
    case 13: return kPNG24;
    default: return kNone;
  }
}

Slot VectorSlot(int format) {
  switch (format) {
    case 6: return kEMF;
    case 7: return kEPS;
    case 8: return kPDF;
    case 9: return kAI;
    case 10: return kGIF;
    case 11: return kSVG;
    case 12: return kSVGZ;
    default: return kNone;
  }
}

ComPtr<IExport> Create(Slot s) {
  ComPtr<IUnknown> unknown;
  // A failed creation gives null, which leaves the slot empty, so the next request tries again.
  if (FAILED(QzCreateInstance(ClassOf(s), nullptr, 23, IUnknown::iid, reinterpret_cast<void**>(unknown.GetAddressOf()))) || !unknown)
    return nullptr;
  return unknown.As<IExport>();
}

// Applies one settings step when the exporter offers the interface; skipped otherwise.
template <class I, class F>
void Configure(IExport* exporter, F&& step) {
  // The exporter is null when Create failed; the configure functions are called without checking
  // that themselves.
  if (!exporter) return;
  if (ComPtr<I> settings = ComPtr<IExport>(exporter).As<I>()) step(settings.Get());
}

void ConfigureRaster(Slot s, IExport* e) {
  switch (s) {
    case kJPEG:
      Configure<IExportJPEG>(e, [](IExportJPEG* j) { j->put_Quality(85); });
      break;
    case kTIFF:
      // Deflate: lossless, so a map export keeps its exact colours and edges, and small for the
      // flat areas maps have (the predictor is on by default).
      Configure<IExportTIFF>(e, [](IExportTIFF* t) {
        t->put_CompressionType(kovoTIFFCompressionDeflate);
        t->put_JPEGQuality(85);
      });
      break;
    case kPNG8:
      Configure<IExportColorDepth>(e, [](IExportColorDepth* d) { d->put_BitsPerPixel(8); });
      break;
    case kPNG24:
      Configure<IExportColorDepth>(e, [](IExportColorDepth* d) { d->put_BitsPerPixel(24); });
      break;
    case kGIF:
      Configure<IExportColorDepth>(e, [](IExportColorDepth* d) { d->put_BitsPerPixel(8); });
      // Pixels the host left transparent stay transparent, as in the PNG exports.
      Configure<IExportGIF>(e, [](IExportGIF* g) { g->put_TransparentPixels(VARIANT_TRUE); });
      break;
    default:
      break;
  }
}

void ConfigureVector(Slot s, IExport* e) {
  switch (s) {
    case kEPS:
      Configure<IExportPS>(e, [](IExportPS* p) {
        p->put_ImageCompression(kovoExportImageCompressionAutomatic);
        p->put_Encapsulated(VARIANT_TRUE);
      });
      Configure<IExportPSImageQuality>(e, [](IExportPSImageQuality* q) { q->put_ImageQuality(85); });
      break;
    case kPDF:
      Configure<IExportPDF>(e, [](IExportPDF* p) {
        p->put_EmbedFonts(VARIANT_TRUE);
        p->put_IncludeThumbnail(VARIANT_TRUE);
        p->put_ImageCompression(kovoExportImageCompressionAutomatic);
      });
      Configure<IExportPDFImageQuality>(e, [](IExportPDFImageQuality* q) { q->put_ImageQuality(85); });
      break;
    case kAI:
      Configure<IExportAI>(e, [](IExportAI* a) { a->put_EmbedFonts(VARIANT_TRUE); });
      break;
    case kSVG:
      Configure<IExportSVG>(e, [](IExportSVG* v) { v->put_EmbedFonts(VARIANT_TRUE); });
      break;
    case kSVGZ:
      Configure<IExportSVG>(e, [](IExportSVG* v) {
        v->put_Compressed(VARIANT_TRUE);
        v->put_EmbedFonts(VARIANT_TRUE);
      });
      break;
    default:
      break;
  }
  // Runs after the switch for each vector slot, including EMF, which has no case of its own above.
  Configure<IExportVectorOptions>(e, [](IExportVectorOptions* o) { o->put_ImageResampleRatio(0); });
}

kovoImageFormat FormatOf(IImageType* type) {
  kovoImageFormat format = kovoImageFormatNone;
  if (type) type->get_Format(&format);
  return format;
}

}  // namespace

ExporterUtil::ExporterUtil(ExporterUtil&& other) noexcept {
  for (int i = 0; i < kSlots; ++i) slots_[i] = std::move(other.slots_[i]);
}

ExporterUtil& ExporterUtil::operator=(ExporterUtil&& other) noexcept {
  if (this != &other)
    for (int i = 0; i < kSlots; ++i) slots_[i] = std::move(other.slots_[i]);
  return *this;
}

ExporterUtil::~ExporterUtil() {
  for (int i = kSlots - 1; i >= 0; --i) slots_[i] = nullptr;
}

ComPtr<IExport> ExporterUtil::GetExporter(kovoImageFormat format, bool vector) {
  ComPtr<IExport> result;
  if (const Slot s = RasterSlot(format); s != kNone) {
    if (!slots_[s]) {
      // Settings are applied only here, at creation; a cached exporter is returned as it stands.
      slots_[s] = Create(s);
      ConfigureRaster(s, slots_[s].Get());
    }
    result = slots_[s];
  }
  // Without the vector flag, formats 6 to 9, 11 and 12 return null here because they found no
  // raster slot. With it, format 1 still returns the JPEG exporter and format 8 goes on to PDF.
  if (!vector || format < 6 || format > 12) return result;
  const Slot s = VectorSlot(format);
  // GIF lies inside the vector range but was already created and set up as a raster exporter
  // above.
  if (s == kGIF) return result;
  if (!slots_[s]) {
    if (s == kEMF) {
      slots_[s] = Create(s);
      ConfigureVector(s, slots_[s].Get());
    } else {
      // The same lock guards GenerateFileName, so creating one of these exporters and choosing a
      // file name wait for each other.
      QzAutoLock lock(ExporterUtilLock);
      slots_[s] = Create(s);
      ConfigureVector(s, slots_[s].Get());
    }
  }
  return slots_[s];
}

ComPtr<IExport> ExporterUtil::GetExporter(IImageType* type, bool vector) { return GetExporter(FormatOf(type), vector); }

String ExporterUtil::GetFileExtension(kovoImageFormat format) {
  static const char16_t* const kExtensions[] = {u"bmp", u"bmp", u"jpg", u"bmp", u"tif", u"png", u"png", u"emf",
                                                u"eps", u"pdf", u"ai",  u"gif", u"svg", u"svgz", u"png"};
  // The table starts at format -1, hence the shift by one: format 3 reads entry 4, "tif". Numbers
  // outside -1 to 13 fall back to "png".
  if (format < -1 || format > 13) return String(u"png");
  return String(kExtensions[format + 1]);
}

String ExporterUtil::GetFileExtension(IImageType* type) { return GetFileExtension(FormatOf(type)); }

String ExporterUtil::GenerateFileName(const String& folder, const String& prefix, const String& extension) {
  QzAutoLock lock(ExporterUtilLock);
  auto name = [&prefix] {
    String digits = NewUuidString();
    digits.Replace(u"-", u"");
    return prefix + digits;
  };
  FileSystemPath path(folder.c_str());
  path.AppendFile(name());
  path.SetExtension(extension.c_str());
  while (File::Exists(path.c_str())) path.SetBaseName(name().c_str());
  return String(path.c_str());
}
