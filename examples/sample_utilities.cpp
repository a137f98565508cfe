// The sample host's utilities: draws a generated 256-pixel tile (a colour ramp with a grid)
// through every real exporter into <cache folder>/exports, each file named by the exporter
// factory, and times each export in the performance log (which writes only when the setting
// "JQDPerfLogFile" names a file). Then it makes a thumbnail of a letter-size page that shows the
// same ramp (the host's own view, as hosts draw their maps) and writes its PNG bytes.
#include <cstdio>
#include <string>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/model/map/PageLayout.h"
#include "tessik/ExporterUtil.h"
#include "tessik/PerformanceLogger.h"
#include "tessik/Thumbnails.h"

int WriteSampleExports(const std::string& cacheDir);

namespace {

constexpr LONG kTile = 256;

// A ramp of 16 bands across, darker downwards, and a grid of 4 by 4 cells, over w x h pixels.
void DrawTile(HDC dc, LONG w = kTile, LONG h = kTile) {
  for (int band = 0; band < 16; ++band)
    for (int row = 0; row < 4; ++row) {
      HBRUSH brush = CreateSolidBrush(RGB(BYTE(band * 16), BYTE(255 - row * 50), BYTE(120 + band * 8)));
      RECT r{band * w / 16, row * h / 4, (band + 1) * w / 16, (row + 1) * h / 4};
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    }
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (int k = 0; k <= 4; ++k) {
    const LONG y = k * h / 4 - (k == 4), x = k * w / 4 - (k == 4);
    RECT across{0, y, w, y + 1}, down{x, 0, x + 1, h};
    FillRect(dc, &across, black);
    FillRect(dc, &down, black);
  }
}

// The host's page view: the model's page layout gives the page and display; the drawing is the
// host's.
class RampPageView final : public ComObject<IActiveView, IPageLayout> {
 public:
  RampPageView() { CreateObject(kPageLayoutClass, &layout_); }
  HRESULT get_Extent(IEnvelope** extent) override { return AsView()->get_Extent(extent); }
  HRESULT put_Extent(IEnvelope* extent) override { return AsView()->put_Extent(extent); }
  HRESULT get_ScreenDisplay(IScreenDisplay** display) override { return AsView()->get_ScreenDisplay(display); }
  HRESULT Refresh() override { return AsView()->Refresh(); }
  HRESULT Output(OLE_HANDLE dc, LONG, RECT* frame, IEnvelope*, ITrackCancel*) override {
    if (!frame) return E_INVALIDARG;
    DrawTile(reinterpret_cast<HDC>(static_cast<uintptr_t>(dc)), frame->right, frame->bottom);
    return S_OK;
  }
  HRESULT get_Page(IPage** page) override { return layout_ ? layout_->get_Page(page) : E_FAIL; }

 private:
  ComPtr<IActiveView> AsView() const { return ComPtr<IActiveView>::QueryFrom(layout_); }
  ComPtr<IPageLayout> layout_;
};

int WriteThumbnail(const String& folder) {
  ComPtr<IActiveView> view = MakeComObject<RampPageView, IActiveView>();
  ComPtr<IPicture> picture = AddThumbnail(view);
  ComPtr<IThumbnailInfo> info = picture ? GetThumbnailInfoFromPicture(picture) : nullptr;
  SAFEARRAY* png = nullptr;
  if (!info || info->get_Image(&png) != S_OK) {
    std::fprintf(stderr, "no thumbnail\n");
    return 1;
  }
  void* bytes = nullptr;
  LONG last = -1;
  SafeArrayGetUBound(png, 1, &last);
  HRESULT hr = SafeArrayAccessData(png, &bytes);
  FileSystemPath path(folder);
  path.AppendFile(u"thumbnail.png");
  if (SUCCEEDED(hr)) {
    hr = File::WriteWhole(path.c_str(), bytes, static_cast<size_t>(last + 1));
    SafeArrayUnaccessData(png);
  }
  SafeArrayDestroy(png);
  if (FAILED(hr)) {
    std::fprintf(stderr, "thumbnail not written (0x%08x)\n", static_cast<unsigned>(hr));
    return 1;
  }
  std::printf("  thumbnail of a letter page: 200 x 133, %ld PNG bytes  thumbnail.png\n", static_cast<long>(last + 1));
  return 0;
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
  return WriteThumbnail(folder);
}
