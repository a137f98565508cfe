#pragma once
// The OLE picture: one class for every picture the library hands out or reads. It is made over a
// GDI bitmap (OleCreatePictureIndirect) or from the encoded bytes of a PNG, JPEG, GIF or BMP file
// (CreatePictureFromBytes). A picture from bytes keeps them as they came: only the header is read
// (format and size, within the image limits), no pixel is decoded and it holds no bitmap, and
// saving it gives the same bytes back. A picture over a bitmap saves itself as a BMP file.
#include <cstddef>

#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/ole/Stream.h"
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
  // E_NOTIMPL for a picture made from encoded bytes: it holds no bitmap.
  virtual HRESULT get_Handle(OLE_HANDLE* handle) = 0;
  virtual HRESULT get_hPal(OLE_HANDLE* palette) = 0;
  virtual HRESULT get_Type(SHORT* type) = 0;
  // Size in hundredths of a millimetre, at 96 pixels per inch.
  virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
  virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
  // Writes the picture's file at the stream's position: the bytes it was made from, or a BMP file
  // of its bitmap. size (may be null) gets the bytes written. The copy flag changes nothing here.
  virtual HRESULT SaveAsFile(IStream* stream, BOOL saveMemCopy, LONG* size) = 0;
};

// A picture over desc's bitmap, asked for `iid`. With `own` the picture deletes the bitmap when it
// goes. E_INVALIDARG for a size other than 24, a type other than PICTYPE_BITMAP or a handle that
// is not a bitmap; E_NOINTERFACE for an interface the picture lacks (the bitmap stays the caller's).
PLATFORM_API HRESULT OleCreatePictureIndirect(PICTDESC* desc, REFIID iid, BOOL own, void** out);

// The encoded formats a picture is made from, told by their own bytes.
enum class PictureFormat { kNone, kPng, kJpeg, kGif, kBmp };

struct PictureHeader {
  PictureFormat format = PictureFormat::kNone;
  LONG width = 0;   // pixels
  LONG height = 0;  // pixels
};

// The most bytes a picture is made from.
constexpr size_t kMaxPictureBytes = size_t(32) << 20;

// Reads the format and the pixel size from the header of encoded bytes, never past `size`. False
// (out untouched) for another format, a header cut short or damaged, or a size beyond the image
// limits (platform/win/ImageLimits.h).
PLATFORM_API bool ReadPictureHeader(const void* data, size_t size, PictureHeader* out);

// A picture holding a copy of the encoded bytes, asked for `iid`. E_INVALIDARG for bytes that
// ReadPictureHeader refuses, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) above kMaxPictureBytes.
PLATFORM_API HRESULT CreatePictureFromBytes(const void* data, size_t size, REFIID iid, void** out);
