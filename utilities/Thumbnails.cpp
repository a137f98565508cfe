/*
 * Makes small pictures of a view and packs pictures as PNG data. One half draws the view into an
 * off-screen bitmap, shrinks it and wraps the result in a picture object. The other half takes a
 * picture's bitmap, brings it to 32 bits, encodes it into a memory stream and copies the bytes
 * into a thumbnail record. The halves share no state, and both report failure as a null pointer.
 */
#include "tessik/Thumbnails.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/basekit/Units.h"
#include "platform/com/ClassRegistry.h"
#include "platform/encodekit/PngIO.h"
#include "platform/model/map/PageLayout.h"
#include "platform/model/stream/Stream.h"
#include "platform/paintkit/QzBitmap.h"
#include "platform/paintkit/ThumbnailFactory.h"
#include "tessik/ImageDataSinks.h"

namespace {

// The drawing is three times the thumbnail in each direction, 600 to 200 and 399 to 133, so
// shrinking keeps the proportions exactly. Change the four sizes together.
constexpr LONG kDrawWidth = 600;
constexpr LONG kDrawHeight = 399;
constexpr LONG kThumbnailWidth = 200;
constexpr LONG kThumbnailHeight = 133;

// GDI handles travel as 32-bit OLE handles through the object model's interfaces.
OLE_HANDLE ToOleHandle(const void* handle) { return static_cast<OLE_HANDLE>(reinterpret_cast<uintptr_t>(handle)); }
HBITMAP ToBitmap(OLE_HANDLE handle) { return reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(handle)); }

// A memory context with a bitmap selected into it: the bitmap is put back out and the context
// deleted however the drawing ends, so neither stays behind.
class MemoryContext {
 public:
  MemoryContext(HWND window, HBITMAP bitmap) {
    HDC screen = GetDC(window);
    // The window's context serves only as a model for the memory context, so it is released at
    // once.
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(window, screen);
    if (!dc_) return;
    SetStretchBltMode(dc_, COLORONCOLOR);
    // SelectObject returns the bitmap it pushed out, or null on failure, so this field both allows
    // the restore and tells Ready whether the selection worked.
    replaced_ = SelectObject(dc_, bitmap);
  }
  ~MemoryContext() {
    Deselect();
    if (dc_) DeleteDC(dc_);
  }
  MemoryContext(const MemoryContext&) = delete;
  MemoryContext& operator=(const MemoryContext&) = delete;

  bool Ready() const { return dc_ && replaced_; }
  HDC Get() const { return dc_; }
  // May be called early and again by the destructor: once the field is null, a second call does
  // nothing.
  void Deselect() {
    if (dc_ && replaced_) SelectObject(dc_, replaced_);
    replaced_ = nullptr;
  }

 private:
  HDC dc_ = nullptr;
  HGDIOBJ replaced_ = nullptr;
};

// Dots per inch to draw the view at; false when the view gives none usable.
bool DrawingResolution(IActiveView* view, IDisplayTransformation* transformation, LONG* dpi) {
  double resolution = 0;
  if (auto layout = ComPtr<IPageLayout>::QueryFrom(view)) {
    ComPtr<IPage> page;
    double width = 0, height = 0;
    kovoUnits units = kovoUnknownUnits;
    if (FAILED(layout->get_Page(&page)) || !page || FAILED(page->QuerySize(&width, &height)) ||
        FAILED(page->get_Units(&units)))
      return false;
    // For a page layout the resolution is the one at which the page's width fills the drawing: a
    // page 8.5 inches wide gives 600 / 8.5 = 70.6, cut to 70. A width of zero gives infinity,
    // which the check below rejects.
    resolution = double(kDrawWidth) / ConvertUnits(width, units, kovoInches);
  } else if (FAILED(transformation->get_Resolution(&resolution))) {
    return false;
  }
  // Cut toward zero; what cuts to 0 or lies beyond a 32-bit number cannot be drawn at.
  if (!std::isfinite(resolution) || !(resolution >= 1) || resolution >= 2147483648.0) return false;
  *dpi = static_cast<LONG>(resolution);
  return true;
}

// The bitmap as 32-bit words, which the PNG coder reads; a 24-bit one is copied into `copy`.
QzBitmap* AsThirtyTwoBits(QzBitmap& source, QzBitmap& copy) {
  if (source.GetBitsPerPixel() == 32) return &source;
  // Depths other than 24 and 32 are refused with null, as is a copy that cannot be created.
  if (source.GetBitsPerPixel() != 24 || !copy.Create(source.GetWidth(), source.GetHeight(), 32)) return nullptr;
  for (LONG y = 0; y < source.GetHeight(); ++y) {
    // Source rows are stepped by their stride in bytes, while rows of the copy are stepped by
    // width in whole pixels.
    const BYTE* from = source.GetBits() + size_t(y) * source.GetStride();
    uint32_t* to = copy.GetPixels() + size_t(y) * copy.GetWidth();
    // Source bytes run blue, green, red, and the top byte is set to opaque: 10 20 30 in hex
    // becomes 0xFF302010.
    for (LONG x = 0; x < source.GetWidth(); ++x, from += 3)
      to[x] = 0xFF000000u | (uint32_t(from[2]) << 16) | (uint32_t(from[1]) << 8) | from[0];
  }
  return &copy;
}

}  // namespace

ComPtr<IPicture> AddThumbnail(IActiveView* view) {
  if (!view) return nullptr;
  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransformation> transformation;
  if (FAILED(view->get_ScreenDisplay(&display)) || !display ||
      FAILED(display->get_DisplayTransformation(&transformation)) || !transformation)
    return nullptr;
  ComPtr<IEnvelope> bounds;
  // The bounds are optional; without them Output receives null.
  if (auto full = ComPtr<IDisplayTransformationBounds>::QueryFrom(transformation)) full->get_Bounds(&bounds);
  OLE_HANDLE window = 0;
  display->get_hWnd(&window);

  QzBitmap drawing;
  if (!drawing.Create(kDrawWidth, kDrawHeight, 24)) return nullptr;
  ComPtr<IPicture> picture;
  {
    // If no window was obtained the handle is 0, for which GetDC supplies the whole screen's
    // context.
    MemoryContext dc(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), drawing.GetHandle());
    LONG dpi = 0;
    if (!dc.Ready() || !DrawingResolution(view, transformation, &dpi)) return nullptr;
    RECT frame{0, 0, kDrawWidth, kDrawHeight};
    // Whatever the view leaves unpainted shows as white.
    FillRect(dc.Get(), &frame, GetStockObject(WHITE_BRUSH));
    ComPtr<ITrackCancel> cancel;
    if (FAILED(CreateObject(CLSID_CancelTracker, &cancel))) return nullptr;
    cancel->Reset();
    view->Output(ToOleHandle(dc.Get()), dpi, &frame, bounds, cancel);
    // A bitmap can be selected into only one context at a time, so it is taken out before the
    // factory gets it and before it is destroyed.
    dc.Deselect();

    HBITMAP small = ThumbnailFactory(kThumbnailWidth, kThumbnailHeight).Generate(drawing.GetHandle());
    drawing.Destroy();
    if (!small) return nullptr;
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof(PICTDESC);
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = small;
    desc.bmp.hpal = GetCurrentObject(dc.Get(), OBJ_PAL);
    // TRUE makes the picture the owner of the small bitmap. If the call fails ownership stays
    // here, hence the DeleteObject.
    if (FAILED(OleCreatePictureIndirect(&desc, __uuidof(IPicture), TRUE,
                                        reinterpret_cast<void**>(picture.GetAddressOf())))) {
      DeleteObject(small);
      return nullptr;
    }
  }
  return picture;
}

ComPtr<IThumbnailInfo> GetThumbnailInfoFromPicture(IPicture* picture) {
  OLE_HANDLE handle = 0;
  if (!picture || FAILED(picture->get_Handle(&handle))) return nullptr;
  QzBitmap bitmap, copy;
  if (!bitmap.Create(ToBitmap(handle), 0)) return nullptr;
  // The surface points to one of the two local bitmaps, so both must outlive the Save call.
  QzBitmap* surface = AsThirtyTwoBits(bitmap, copy);
  if (!surface) return nullptr;

  PngIO png(0, 128);
  png.SetImageMode(24);
  png.SetSurface(surface);
  png.SetImageDimensions(surface->GetWidth(), surface->GetHeight(), 1.0);
  ComPtr<IMemoryBlobStream> stream;
  if (FAILED(CreateObject(CLSID_MemoryBlobStream, &stream)) || !stream) return nullptr;
  StreamIODataAccess sink(stream);
  if (png.Save(&sink) != kImageIOSuccess) return nullptr;
  BYTE* data = nullptr;
  ULONG size = 0;
  // An empty stream counts as a failure, so no record is made without image bytes.
  if (FAILED(stream->get_Memory(&data, &size)) || size == 0) return nullptr;

  SAFEARRAYBOUND bound{size, 0};
  SAFEARRAY* bytes = SafeArrayCreate(VT_UI1, 1, &bound);
  if (!bytes) return nullptr;
  void* into = nullptr;
  ComPtr<IThumbnailInfo> info;
  if (SUCCEEDED(SafeArrayAccessData(bytes, &into))) {
    std::memcpy(into, data, size);
    // The access lock must be lifted before the array is destroyed, since SafeArrayDestroy refuses
    // a locked array.
    SafeArrayUnaccessData(bytes);
    // A record whose image could not be set is dropped, so the caller gets a filled one or null.
    if (FAILED(CreateObject(kThumbnailInfoClass, &info)) || FAILED(info->put_Image(&bytes))) info.Reset();
  }
  // Reached whether or not the record was made, so the local array is destroyed on each path after
  // its creation.
  SafeArrayDestroy(bytes);
  return info;
}
