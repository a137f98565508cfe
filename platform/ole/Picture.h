#pragma once
// The OLE picture: one class for every picture the library hands out or reads. It is made over a
// GDI bitmap (OleCreatePictureIndirect); a later maker from encoded PNG, JPEG, GIF or BMP bytes
// decodes them above this layer and hands the bitmap to the same class.
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/win/Gdi.h"

// GDI handles are small numbers in this platform, so they fit the 32-bit OLE handle.
using OLE_HANDLE = UINT;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;

constexpr UINT PICTYPE_UNINITIALIZED = UINT(-1);
constexpr UINT PICTYPE_NONE = 0;
constexpr UINT PICTYPE_BITMAP = 1;

struct PICTDESC {
  UINT cbSizeofstruct;
  UINT picType;
  union {
    struct {
      HBITMAP hbitmap;
      HPALETTE hpal;
    } bmp;
  };
};
static_assert(sizeof(PICTDESC) == 24, "the picture description is 24 bytes");

QZ_INTERFACE(IPicture, IUnknown, "{7BF80980-BF32-101A-8BBB-00AA00300CAB}")
  virtual HRESULT get_Handle(OLE_HANDLE* handle) = 0;
  virtual HRESULT get_hPal(OLE_HANDLE* palette) = 0;
  virtual HRESULT get_Type(SHORT* type) = 0;
  // Size in hundredths of a millimetre, at 96 pixels per inch.
  virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
  virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
};

// A picture over desc's bitmap, asked for `iid`. With `own` the picture deletes the bitmap when it
// goes. E_INVALIDARG for a size other than 24, a type other than PICTYPE_BITMAP or a handle that
// is not a bitmap; E_NOINTERFACE for an interface the picture lacks (the bitmap stays the caller's).
PLATFORM_API HRESULT OleCreatePictureIndirect(PICTDESC* desc, REFIID iid, BOOL own, void** out);
