#include "platform/model/export/EmfBridge.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// After the standard headers: libEMF's Windows declarations define min and max as macros.
#include <libEMF/emf.h>
#undef min
#undef max

namespace emfbridge {

bool WriteEmf(const uint32_t* pixels, int width, int height, double dpi, std::string* bytes, std::string* error) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  if (!out) {
    *error = "libEMF: no memory for the metafile";
    return false;
  }
  // The frame is the picture's size in hundredths of a millimetre; logical units are its pixels.
  RECT frame = {0, 0, static_cast<LONG>(std::lround(width * 2540.0 / dpi)),
                static_cast<LONG>(std::lround(height * 2540.0 / dpi))};
  HDC dc = CreateEnhMetaFileWithFILEA(0, out, &frame, "Tessik\0export\0");
  if (!dc) {
    std::fclose(out);
    std::free(buffer);
    *error = "libEMF: the metafile could not start";
    return false;
  }
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, width, height, nullptr);
  SetViewportExtEx(dc, width, height, nullptr);
  SelectObject(dc, GetStockObject(NULL_PEN));
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width;) {
      int end = x + 1;
      while (end < width && (row[end] & 0xFFFFFF) == (row[x] & 0xFFFFFF)) ++end;
      const uint32_t p = row[x];
      HBRUSH brush = CreateSolidBrush(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      HGDIOBJ old = SelectObject(dc, brush);
      // Without a pen a rectangle fills up to, not including, its right and bottom edges.
      Rectangle(dc, x, y, end + 1, y + 2);
      SelectObject(dc, old);
      DeleteObject(brush);
      x = end;
    }
  }
  HENHMETAFILE metafile = CloseEnhMetaFileWithFILE(dc);
  const bool ok = metafile != 0;
  if (metafile) DeleteEnhMetaFile(metafile);
  std::fclose(out);
  if (ok) bytes->assign(buffer, size);
  std::free(buffer);
  if (!ok) *error = "libEMF: the metafile could not be finished";
  return ok;
}

}  // namespace emfbridge
