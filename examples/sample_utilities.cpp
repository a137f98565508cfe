// The sample host's utilities: draws a generated 256-pixel tile (a colour ramp with a grid)
// through every real exporter into <cache folder>/exports, each file named by the exporter
// factory, and times each export in the performance log (which writes only when the setting
// "JQDPerfLogFile" names a file).
#include <cstdio>
#include <string>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "tessik/ExporterUtil.h"
#include "tessik/PerformanceLogger.h"

int WriteSampleExports(const std::string& cacheDir);

namespace {

constexpr LONG kTile = 256;

// A ramp of 16 bands across, darker downwards, and a grid line every 64 pixels.
void DrawTile(HDC dc) {
  for (int band = 0; band < 16; ++band)
    for (int row = 0; row < 4; ++row) {
      HBRUSH brush = CreateSolidBrush(RGB(BYTE(band * 16), BYTE(255 - row * 50), BYTE(120 + band * 8)));
      RECT r{band * 16, row * 64, band * 16 + 16, row * 64 + 64};
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    }
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (int k = 0; k <= 4; ++k) {
    RECT h{0, k * 64 - (k == 4), kTile, k * 64 + 1 - (k == 4)}, v{k * 64 - (k == 4), 0, k * 64 + 1 - (k == 4), kTile};
    FillRect(dc, &h, black);
    FillRect(dc, &v, black);
  }
}

}  // namespace

int WriteSampleExports(const std::string& cacheDir) {
  using JQDLogger::PerformanceLogger;
  String folder = String::FromUtf8(cacheDir + "/exports");
  File::CreateDirectories(folder.c_str());
  ExporterUtil exporters;
  const kovoImageFormat formats[] = {kovoImageFormatBMP, kovoImageFormatJPEG, kovoImageFormatTIFF, kovoImageFormatPNG,
                                     kovoImageFormatPNG24, kovoImageFormatGIF, kovoImageFormatEMF, kovoImageFormatEPS,
                                     kovoImageFormatPDF, kovoImageFormatAI, kovoImageFormatSVG, kovoImageFormatSVGZ};
  std::printf("exports in %s:\n", (cacheDir + "/exports").c_str());
  for (kovoImageFormat format : formats) {
    const ULONG timer = PerformanceLogger::StartMeasurement();
    ComPtr<IExport> exporter = exporters.GetExporter(format, true);
    const String ext = ExporterUtil::GetFileExtension(format);
    if (!exporter) {
      std::fprintf(stderr, "no exporter for %s\n", ext.ToUtf8().c_str());
      return 1;
    }
    const String path = ExporterUtil::GenerateFileName(folder, u"tile_", ext);
    RECT bounds{0, 0, kTile, kTile};
    exporter->put_ExportFileName(path.c_str());
    exporter->put_Resolution(96);
    exporter->put_PixelBounds(&bounds);
    HDC dc = nullptr;
    HRESULT hr = exporter->StartExporting(&dc);
    if (SUCCEEDED(hr)) {
      DrawTile(dc);
      hr = exporter->FinishExporting();
    }
    LONGLONG size = 0;
    File::GetLengthEx(path.c_str(), &size);
    PerformanceLogger::Log(timer, u"SampleExport", SUCCEEDED(hr) ? u"OK" : u"Failed", ext.c_str(), nullptr, true);
    if (FAILED(hr)) {
      BString message;
      exporter->get_ErrorMessage(&message);
      std::fprintf(stderr, "%s export failed: %s\n", ext.ToUtf8().c_str(), message.ToString().ToUtf8().c_str());
      return 1;
    }
    std::printf("  %-5s %8lld bytes  %s\n", ext.ToUtf8().c_str(), static_cast<long long>(size), FileSystemPath(path).GetFileName().ToUtf8().c_str());
  }
  PerformanceLogger::Flush();
  if (PerformanceLogger::IsActive()) std::printf("export times are in the performance log\n");
  return 0;
}
