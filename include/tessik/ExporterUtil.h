#pragma once
// Configured exporters by image format, their file extensions and unique output file names.
//
//   ExporterUtil exporters;
//   ComPtr<IExport> png = exporters.GetExporter(kovoImageFormatPNG24, false);
//   String path = ExporterUtil::GenerateFileName(folder, u"tile_", exporters.GetFileExtension(kovoImageFormatPNG24));
//
// An exporter is created and configured on the first request for its format and cached: later
// requests, and copies of the object, hand out the same exporter. Vector formats (EMF, EPS, PDF,
// AI, SVG, SVGZ) only when the caller allows them. One object serves one thread at a time.
#include "platform/basekit/String.h"
#include "platform/com/ComPtr.h"
#include "platform/model/export/Export.h"
#include "tessik/Export.h"

class TESSIK_API ExporterUtil {
 public:
  static constexpr int kSlots = 12;

  ExporterUtil() = default;
  ExporterUtil(const ExporterUtil& other) = default;
  ExporterUtil& operator=(const ExporterUtil& other) = default;
  ExporterUtil(ExporterUtil&& other) noexcept;
  ExporterUtil& operator=(ExporterUtil&& other) noexcept;
  ~ExporterUtil();

  // Empty for a format without an exporter (or a vector format while `vector` is false) and when
  // creation fails (a later call tries again).
  ComPtr<IExport> GetExporter(kovoImageFormat format, bool vector);
  ComPtr<IExport> GetExporter(IImageType* type, bool vector);
  // Without a dot; "png" for a format outside -1 .. 13.
  static String GetFileExtension(kovoImageFormat format);
  static String GetFileExtension(IImageType* type);
  // A path in `folder` named prefix + 32 hexadecimal digits + "." + extension that names no
  // existing file when chosen. Nothing is created, so the caller creates the file exclusively.
  static String GenerateFileName(const String& folder, const String& prefix, const String& extension);

 private:
  ComPtr<IExport> slots_[kSlots];
};
