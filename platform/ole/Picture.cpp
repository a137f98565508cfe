#include "platform/ole/Picture.h"

#include <cmath>

#include "platform/com/ComObject.h"

namespace {

class Picture final : public ComObject<IPicture> {
 public:
  Picture(HBITMAP bitmap, HPALETTE palette, bool own) : bitmap_(bitmap), palette_(palette), own_(own) {
    BITMAP bm{};
    if (GetObjectW(bitmap, sizeof bm, &bm)) {
      width_ = bm.bmWidth;
      height_ = bm.bmHeight;
    }
  }
  ~Picture() override {
    if (own_) DeleteObject(bitmap_);
  }
  void TakeOwnership() { own_ = true; }
  HRESULT get_Handle(OLE_HANDLE* handle) override { return Out(bitmap_, handle); }
  HRESULT get_hPal(OLE_HANDLE* palette) override { return Out(palette_, palette); }
  HRESULT get_Type(SHORT* type) override {
    if (!type) return E_POINTER;
    *type = SHORT(PICTYPE_BITMAP);
    return S_OK;
  }
  HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) override { return Himetric(width_, width); }
  HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) override { return Himetric(height_, height); }

 private:
  static HRESULT Out(HGDIOBJ h, OLE_HANDLE* out) {
    if (!out) return E_POINTER;
    *out = static_cast<OLE_HANDLE>(reinterpret_cast<uintptr_t>(h));
    return S_OK;
  }
  static HRESULT Himetric(LONG pixels, LONG* out) {
    if (!out) return E_POINTER;
    *out = static_cast<LONG>(std::lround(pixels * 2540.0 / 96.0));
    return S_OK;
  }
  HBITMAP bitmap_;
  HPALETTE palette_;
  bool own_;
  LONG width_ = 0;
  LONG height_ = 0;
};

}  // namespace

HRESULT OleCreatePictureIndirect(PICTDESC* desc, REFIID iid, BOOL own, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!desc || desc->cbSizeofstruct != sizeof(PICTDESC) || desc->picType != PICTYPE_BITMAP ||
      GetObjectType(desc->bmp.hbitmap) != OBJ_BITMAP)
    return E_INVALIDARG;
  ComPtr<Picture> picture = MakeComObject<Picture>(desc->bmp.hbitmap, desc->bmp.hpal, false);
  if (!picture) return E_OUTOFMEMORY;
  HRESULT hr = picture->QueryInterface(iid, out);
  // Ownership passes only once the caller has the picture, so a refused interface leaves the
  // bitmap with the caller.
  if (SUCCEEDED(hr) && own) picture->TakeOwnership();
  return hr;
}
