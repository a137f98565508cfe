/*
 * Carries one export from start to file for a derived class that supplies the encoding and the
 * extension. StartExporting builds a bitmap and a context over it, the host draws, and
 * FinishExporting has Write turn the bitmap into bytes and stores them. A non-null dc_ marks an
 * export in progress, and EndDrawing takes the object back to idle. The bounds are read at the
 * start, the path and resolution only at the finish.
 */
#pragma once
// What every exporter shares (internal to platform/model/export/): the file name, resolution and
// pixel bounds, the device context over the white 32-bit drawing, and the whole-file write.
#include <cmath>
#include <string>

#include "platform/basekit/File.h"
#include "platform/basekit/String.h"
#include "platform/com/ComObject.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/export/Export.h"
#include "platform/paintkit/QzBitmap.h"

namespace exportmodel {

// Settings checks shared by the exporters.
inline bool QualityOk(LONG q) { return q >= 1 && q <= 100; }
// VARIANT_TRUE is -1, so a bool has to be mapped rather than cast.
inline HRESULT OutBool(bool v, VARIANT_BOOL* out) { return OutValue(VARIANT_BOOL(v ? VARIANT_TRUE : VARIANT_FALSE), out); }
// A setting whose one possible value is true (fonts are always embedded).
inline HRESULT PutTrueOnly(VARIANT_BOOL v) { return v ? S_OK : E_INVALIDARG; }

template <class... Settings>
class Exporter : public ComObject<IExport, Settings...> {
 public:
  HRESULT get_ExportFileName(BSTR* path) override { return OutText(path_.view(), path); }
  HRESULT put_ExportFileName(const OLECHAR* path) override {
    path_ = String(path);
    return S_OK;
  }
  HRESULT get_Resolution(double* dpi) override { return OutValue(dpi_, dpi); }
  HRESULT put_Resolution(double dpi) override {
    // Written as !(dpi > 0) so that NaN, which fails every ordered comparison, is rejected too.
    if (!(dpi > 0) || !std::isfinite(dpi)) return E_INVALIDARG;
    dpi_ = dpi;
    return S_OK;
  }
  HRESULT get_PixelBounds(RECT* bounds) override { return OutValue(bounds_, bounds); }
  HRESULT put_PixelBounds(const RECT* bounds) override {
    if (!bounds) return E_POINTER;
    // Widened before subtracting: edges of -2000000000 and 2000000000 lie 4000000000 apart, more
    // than a signed 32-bit number holds.
    if (!QzBitmap::SizeAllowed(int64_t(bounds->right) - bounds->left, int64_t(bounds->bottom) - bounds->top))
      return E_INVALIDARG;
    bounds_ = *bounds;
    return S_OK;
  }
  HRESULT get_Extension(BSTR* extension) override { return OutText(Extension(), extension); }
  HRESULT get_IsVector(VARIANT_BOOL* vector) override { return OutBool(IsVector(), vector); }
  HRESULT StartExporting(HDC* dc) override {
    if (!dc) return E_POINTER;
    *dc = nullptr;
    if (dc_) return E_UNEXPECTED;
    const LONG w = bounds_.right - bounds_.left, h = bounds_.bottom - bounds_.top;
    // The bounds start out empty, so an export begun before put_PixelBounds ends here.
    if (path_.IsEmpty() || w <= 0 || h <= 0) return E_INVALIDARG;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height makes the rows top-down, so the first row in memory is the top of the
    // picture.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Once Create succeeds, drawing_ owns the bitmap; until then it has to be deleted here.
    if (!bitmap || !drawing_.Create(bitmap, QzBitmap::kOwnHandle)) {
      if (bitmap) DeleteObject(bitmap);
      return E_OUTOFMEMORY;
    }
    dc_ = CreateCompatibleDC(nullptr);
    // The context's initial bitmap is kept so that EndDrawing can select it back.
    replaced_ = SelectObject(dc_, bitmap);
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    *dc = dc_;
    return S_OK;
  }
  HRESULT FinishExporting() override {
    if (!dc_) return E_UNEXPECTED;
    std::string bytes, error;
    HRESULT hr = Write(drawing_, &bytes, &error);
    if (SUCCEEDED(hr)) {
      hr = File::WriteWhole(path_.c_str(), bytes.data(), bytes.size());
      if (FAILED(hr)) error = "the file could not be written";
    } else if (error.empty()) {
      error = "the image could not be encoded";
    }
    error_ = String::FromUtf8(error);
    // Runs after a failure as well, so another attempt needs a new StartExporting and a fresh
    // drawing.
    EndDrawing();
    return hr;
  }
  HRESULT Cleanup() override {
    EndDrawing();
    return S_OK;
  }
  HRESULT get_ErrorMessage(BSTR* message) override { return OutText(error_.view(), message); }

  ~Exporter() override { EndDrawing(); }

 protected:
  // The file's bytes from the drawing (32-bit, opaque white where nothing was drawn).
  virtual HRESULT Write(const QzBitmap& drawing, std::string* bytes, std::string* error) = 0;
  virtual const char16_t* Extension() const = 0;
  virtual bool IsVector() const { return false; }
  double Dpi() const { return dpi_; }

 private:
  // The order matters: a bitmap must not be deleted while selected into a context, so the old one
  // goes back and the context is deleted before drawing_ is destroyed. Clearing dc_ lets Cleanup
  // and the destructor call this again after a finish.
  void EndDrawing() {
    if (dc_) {
      SelectObject(dc_, replaced_);
      DeleteDC(dc_);
      dc_ = nullptr;
    }
    drawing_.Destroy();
  }

  String path_;
  double dpi_ = 96.0;
  RECT bounds_{0, 0, 0, 0};
  HDC dc_ = nullptr;
  HGDIOBJ replaced_ = nullptr;
  QzBitmap drawing_;
  String error_;
};

// The drawing as rows of 0xAARRGGBB words (tight rows), for libraries that take whole images.
inline const uint32_t* PixelsOf(const QzBitmap& b) { return b.GetPixels(); }

}  // namespace exportmodel
