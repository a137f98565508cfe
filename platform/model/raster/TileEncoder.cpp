/*
 * Encodes one block of 32-bit pixels as PNG or JPEG into a caller's stream. The render target
 * carries the pixel size, format and interlacing, the options carry the channel mask, and
 * TileEncoder brings them together. WritePixels checks the layout against the target and only
 * remembers the stream; Finish reads the pixels, picks a coder by the format's name and sends its
 * output through StreamSink. The target's size must be set before WritePixels and its format
 * before Finish, and the pixel stream must stay unchanged between the two calls.
 */
#include "platform/model/raster/TileEncoder.h"

#include <cmath>
#include <memory>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace {

class TileEncoderOptions final : public ComObject<ITileEncoderOptions> {
 public:
  HRESULT get_ChannelMask(DWORD* mask) override { return OutValue(mask_, mask); }
  HRESULT put_ChannelMask(DWORD mask) override { return PutValue(mask_, mask); }

 private:
  DWORD mask_ = 0xFFFFFFFFu;
};

class TileFormat final : public ComObject<ITileFormat> {
 public:
  // Only the pointer is kept, so the name must outlive the entry; the list passes string literals.
  // Finish chooses the coder by this name and does not look at the alpha flag.
  void Init(const char16_t* name, bool alpha) {
    name_ = name;
    alpha_ = alpha;
  }
  HRESULT get_Name(BSTR* name) override { return OutText(name_, name); }
  HRESULT get_HasAlpha(VARIANT_BOOL* alpha) override { return OutBool(alpha_, alpha); }
  const char16_t* Name() const { return name_; }
  bool Alpha() const { return alpha_; }

 private:
  const char16_t* name_ = u"";
  bool alpha_ = false;
};

class TileFormatList final : public ComObject<ITileFormatList> {
 public:
  HRESULT Init() {
    static const struct {
      const char16_t* name;
      bool alpha;
    } kFormats[] = {{u"PNG24", false}, {u"PNG32", true}, {u"JPEG", false}, {u"PNG8", true}};
    // The table's order is the index order callers see: get_Item(1) is PNG32. A new name also
    // needs a branch in TileEncoder::Finish, where an unknown one is written as PNG without alpha.
    for (const auto& f : kFormats) {
      ComPtr<TileFormat> entry = MakeComObject<TileFormat>();
      if (!entry) return E_OUTOFMEMORY;
      entry->Init(f.name, f.alpha);
      items_.push_back(entry);
    }
    return S_OK;
  }
  HRESULT get_Count(LONG* count) override { return OutCount(items_, count); }
  HRESULT get_Item(LONG index, ITileFormat** format) override { return OutElement(items_, index, format); }

 private:
  std::vector<ComPtr<TileFormat>> items_;
};

class TileFormats final : public ComObject<ITileFormats> {
 public:
  HRESULT get_List(ITileFormatList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    // Each call builds a separate list. If Init fails part way, l releases the entries made so far
    // and the caller's pointer stays null.
    ComPtr<TileFormatList> l = MakeComObject<TileFormatList>();
    if (!l) return E_OUTOFMEMORY;
    HRESULT hr = l->Init();
    if (FAILED(hr)) return hr;
    return OutNew(std::move(l), list);
  }
};

class TileRenderTarget final : public ComObject<ITileRenderTarget> {
 public:
  // Rows come first here, while WritePixels takes the width first. A tile 512 wide and 256 high is
  // put_PixelSize(256, 512) and then WritePixels(pixels, 512, 256, 2048).
  HRESULT put_PixelSize(double rows, double columns) override {
    rows_ = rows;
    columns_ = columns;
    return S_OK;
  }
  HRESULT get_PixelSize(double* rows, double* columns) override {
    if (!rows || !columns) return E_POINTER;
    *rows = rows_;
    *columns = columns_;
    return S_OK;
  }
  HRESULT put_Resolution(double x, double y) override {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(x > 0) || !(y > 0)) return E_INVALIDARG;
    return S_OK;
  }
  HRESULT SetFormat(ITileFormat* format, LONG) override {
    if (!format) return E_POINTER;
    format_ = format;
    return S_OK;
  }
  HRESULT get_Format(ITileFormat** format) override { return OutObject(format_, format); }
  // One depth is accepted, so there is nothing to store; SetBlockCount works the same way.
  HRESULT put_PixelDepth(LONG bits) override { return bits == 24 ? S_OK : E_INVALIDARG; }
  HRESULT SetBlockCount(LONG columns, LONG rows) override {
    return columns == 1 && rows == 1 ? S_OK : E_NOTIMPL;
  }
  HRESULT put_Interlace(LONG interlace) override {
    if (interlace != 0 && interlace != 1) return E_INVALIDARG;
    interlace_ = interlace;
    return S_OK;
  }
  HRESULT get_Interlace(LONG* interlace) override { return OutValue(interlace_, interlace); }

 private:
  double rows_ = 0;
  double columns_ = 0;
  ComPtr<ITileFormat> format_;
  LONG interlace_ = 0;
};

// Appends what the coder writes to an IStream.
class StreamSink final : public ImageIODataAccess {
 public:
  explicit StreamSink(IStream* s) : s_(s) {}
  bool Write(const void* bytes, ULONG length) override {
    ULONG written = 0;
    // A stream may accept fewer bytes than offered and still report success, so a short write
    // counts as a failure too.
    return SUCCEEDED(s_->Write(bytes, length, &written)) && written == length;
  }
  bool Flush() override { return true; }

 private:
  IStream* s_;
};

class TileEncoder final : public ComObject<ITileEncoder> {
 public:
  HRESULT putref_OutputStream(IStream* output) override { return PutValue(output_, output); }
  HRESULT putref_RenderTarget(ITileRenderTarget* target) override { return PutValue(target_, target); }
  HRESULT putref_Options(ITileEncoderOptions* options) override { return PutValue(options_, options); }
  HRESULT WritePixels(IStream* pixels, LONG width, LONG height, LONG stride) override {
    if (!pixels) return E_POINTER;
    if (!target_) return E_UNEXPECTED;
    double rows = 0, columns = 0;
    target_->get_PixelSize(&rows, &columns);
    // Streams count their bytes in 32 bits: a layout beyond that fits none, and Finish would try to
    // take memory for it.
    if (rows != height || columns != width || !QzBitmap::SizeAllowed(width, height) || stride < width * 4 ||
        static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) > kMaxMemoryStreamSize) {
      return E_INVALIDARG;
    }
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    stride_ = stride;
    return S_OK;
  }
  HRESULT Finish() override {
    if (!output_ || !target_ || !pixels_) return E_UNEXPECTED;
    ComPtr<ITileFormat> format;
    target_->get_Format(&format);
    if (!format) return E_UNEXPECTED;
    BSTR nameB = nullptr;
    format->get_Name(&nameB);
    // The name is copied so that the BSTR can be freed at once, before the many returns below.
    std::u16string name = nameB ? nameB : u"";
    SysFreeString(nameB);
    DWORD mask = 0xFFFFFFFFu;
    if (options_) options_->get_ChannelMask(&mask);
    // Any bit of the top byte is enough: 0x01000000 keeps alpha, 0x00FFFFFF does not. Without
    // options the full mask applies.
    const bool keepAlpha = (mask & 0xFF000000u) != 0;

    // The pixels in place when the stream exposes its memory, else a copy read from it.
    const size_t need = static_cast<size_t>(stride_) * height_;
    std::vector<BYTE> copy;
    BYTE* bits = nullptr;
    ComPtr<IMemoryBlobStream> mem = ComPtr<IMemoryBlobStream>::QueryFrom(pixels_);
    BYTE* data = nullptr;
    ULONG size = 0;
    // Memory shorter than the layout is not used in place. Both mem and copy live until the end of
    // the function, which keeps bits valid while the coder saves.
    if (mem && SUCCEEDED(mem->get_Memory(&data, &size)) && size >= need) {
      bits = data;
    } else {
      copy.resize(need);
      ULONG read = 0;
      // Read starts at the stream's current position, so the caller must leave it at the first
      // pixel. WritePixels has limited the byte count to what a ULONG can hold.
      HRESULT hr = pixels_->Read(copy.data(), static_cast<ULONG>(need), &read);
      if (FAILED(hr)) return hr;
      if (read != need) return E_INVALIDARG;
      bits = copy.data();
    }
    QzBitmap bitmap;
    if (!bitmap.CreateOnMemory(bits, width_, height_, stride_, 32)) return E_INVALIDARG;

    std::unique_ptr<ImageIO> coder;
    if (name == u"JPEG") {
      coder = std::make_unique<JpgIO>(-1, 0, 0);
    } else {
      LONG interlace = 0;
      target_->get_Interlace(&interlace);
      auto png = std::make_unique<PngIO>(interlace, kDefaultAlphaThreshold);
      if (name == u"PNG8") {
        png->SetImageMode(8);
      } else {
        png->SetImageMode(24);
        // PNG24 and PNG32 differ only here. PNG32 with a mask of 0x00FFFFFF is written like PNG24;
        // the mask has no effect on PNG8 or JPEG.
        png->SetTrueAlpha(name == u"PNG32" && keepAlpha);
      }
      coder = std::move(png);
    }
    coder->SetSurface(&bitmap);
    coder->SetImageDimensions(width_, height_, 0.0);
    StreamSink sink(output_);
    ImageIOErrorsEnum rc = coder->Save(&sink);
    // Dropped whether or not the save worked, so another Finish returns E_UNEXPECTED until
    // WritePixels is called again. The output, target and options stay for the next tile.
    pixels_ = nullptr;
    return rc == kImageIOSuccess ? S_OK : E_FAIL;
  }

 private:
  ComPtr<IStream> output_;
  ComPtr<ITileRenderTarget> target_;
  ComPtr<ITileEncoderOptions> options_;
  ComPtr<IStream> pixels_;
  LONG width_ = 0, height_ = 0, stride_ = 0;
};

}  // namespace

QZ_REGISTER_CLASS(TileEncoder, CLSID_TileEncoder, u"kovoRaster.TileEncoder");
QZ_REGISTER_CLASS(TileEncoderOptions, CLSID_TileEncoderOptions, u"kovoRaster.TileEncoderOptions");
QZ_REGISTER_CLASS(TileRenderTarget, CLSID_TileRenderTarget, u"kovoRaster.TileRenderTarget");
QZ_REGISTER_CLASS(TileFormats, CLSID_TileFormats, u"kovoRaster.TileFormats");
