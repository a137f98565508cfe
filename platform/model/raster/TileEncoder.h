#pragma once
// The object model's tile encoder: it encodes a block of 32-bit pixels (0xAARRGGBB words) into an
// output stream in the format its render target names. Set-up, in this order:
//
//   encoder->putref_OutputStream(encoded);
//   target: put_PixelSize(rows, columns), put_Resolution(x, y), SetFormat(format entry, 1),
//           put_PixelDepth(24), SetBlockCount(1, 1), put_Interlace(0)
//   encoder->putref_RenderTarget(target); encoder->putref_Options(options);
//   encoder->WritePixels(pixels, width, height, stride); encoder->Finish();
//
// The pixels are read in place when their stream is a memory blob stream.
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/model/stream/Stream.h"

// Encoder options: a channel mask. Bits 24-31 set keep the alpha channel, so 0xFFFFFFFF writes
// every channel; a mask without them writes an opaque image.
QZ_INTERFACE(ITileEncoderOptions, IUnknown, "{47BBE985-B056-4BB9-B9DF-890B761253DC}")
  virtual HRESULT get_ChannelMask(DWORD* mask) = 0;
  virtual HRESULT put_ChannelMask(DWORD mask) = 0;
};

// One output format: its word ("PNG24", "PNG32", "JPEG", "PNG8") and whether it keeps alpha.
QZ_INTERFACE(ITileFormat, IUnknown, "{06BEAE42-26AC-4499-AECF-5326417EBD81}")
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_HasAlpha(VARIANT_BOOL* alpha) = 0;
};

QZ_INTERFACE(ITileFormatList, IUnknown, "{AE411870-B53D-4652-A582-780A0D5A327F}")
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Item(LONG index, ITileFormat** format) = 0;
};

// The format list object. Its list, in order: "PNG24", "PNG32", "JPEG", "PNG8".
QZ_INTERFACE(ITileFormats, IUnknown, "{A574BBC9-F2FE-4418-9A19-686CAD74989D}")
  virtual HRESULT get_List(ITileFormatList** list) = 0;
};

QZ_INTERFACE(ITileRenderTarget, IUnknown, "{E4073EE8-2C41-4445-91BF-1F19143CD77A}")
  virtual HRESULT put_PixelSize(double rows, double columns) = 0;
  virtual HRESULT get_PixelSize(double* rows, double* columns) = 0;
  virtual HRESULT put_Resolution(double x, double y) = 0;
  // The output format; `exclusive` 1 makes it the only one (the target holds one format anyway).
  virtual HRESULT SetFormat(ITileFormat* format, LONG exclusive) = 0;
  virtual HRESULT get_Format(ITileFormat** format) = 0;
  // Colour bits per pixel (24); alpha comes with the format.
  virtual HRESULT put_PixelDepth(LONG bits) = 0;
  // The output split into columns x rows blocks; only 1 x 1 is supported.
  virtual HRESULT SetBlockCount(LONG columns, LONG rows) = 0;
  virtual HRESULT put_Interlace(LONG interlace) = 0;
  virtual HRESULT get_Interlace(LONG* interlace) = 0;
};

QZ_INTERFACE(ITileEncoder, IUnknown, "{B1F76ADD-6115-44C3-BF5A-00096B46E115}")
  virtual HRESULT putref_OutputStream(IStream* output) = 0;
  virtual HRESULT putref_RenderTarget(ITileRenderTarget* target) = 0;
  virtual HRESULT putref_Options(ITileEncoderOptions* options) = 0;
  // Takes the pixels (stride bytes from row to row); their size must be the target's pixel size.
  virtual HRESULT WritePixels(IStream* pixels, LONG width, LONG height, LONG stride) = 0;
  // Encodes what was written and appends it to the output stream.
  virtual HRESULT Finish() = 0;
};

constexpr CLSID CLSID_TileEncoder = MakeGuid("{C7D27984-B349-41A3-8F3E-DF36992EB8A3}");
constexpr CLSID CLSID_TileEncoderOptions = MakeGuid("{2EC3654A-7AAB-47C6-8FC4-8C317C125DF7}");
constexpr CLSID CLSID_TileRenderTarget = MakeGuid("{0E7E5A85-3CE1-4725-8E21-EC104C4FFF86}");
constexpr CLSID CLSID_TileFormats = MakeGuid("{A04DD1E9-7509-4C80-846E-A20027FEE003}");
// ProgIDs: "kovoRaster.TileEncoder", "kovoRaster.TileEncoderOptions", "kovoRaster.TileRenderTarget",
// "kovoRaster.TileFormats".
