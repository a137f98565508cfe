#pragma once
// Raster objects of the object model, as far as the tile functions use them: a constant raster
// and a raster clipped to a geometry, both computed on demand from function arguments, and the
// pixel blocks they are read into.
//
//   props: put_BandCount(1), putref_CellSize(pnt), putref_Extent(env), put_NoDataValue(-1 as VT_I2),
//          putref_SpatialReference(sr), put_PixelType(PT_SHORT)
//   constant args: put_Constant(1 as VT_I2), putref_RasterInfo(props)
//   raster object: Init(constant function, constant args), get_Raster -> constant raster
//   clip args: put_ClippingType(1), putref_ClippingGeometry(g), putref_Raster(constant), putref_Extent(env)
//   second raster object: Init(clip function, clip args), get_Raster -> clipped raster
//   block = constant->CreatePixelBlock(size (rows, columns)); clipped->Read(origin (0, 0), block)
//
// The grid starts at the extent's upper-left corner; pixel (x, y) covers the cell whose centre
// lies x + 0.5 cells right of and y + 0.5 cells below it. A clip keeps a pixel when its centre
// lies inside the geometry (even-odd over the polygon's rings) and makes it no-data otherwise.
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/ole/Variant.h"

enum rstPixelType : int32_t {
  PT_U1 = 0,
  PT_U2 = 1,
  PT_U4 = 2,
  PT_UCHAR = 3,
  PT_CHAR = 4,
  PT_USHORT = 5,
  PT_SHORT = 6,
  PT_ULONG = 7,
  PT_LONG = 8,
  PT_FLOAT = 9,
  PT_DOUBLE = 10,
  PT_UNKNOWN = 13,
};

// A pair of doubles.
QZ_INTERFACE(IPnt, IUnknown, "{C26C481D-617F-4AA8-8D9E-153F49642529}")
  virtual HRESULT get_X(double* x) = 0;
  virtual HRESULT put_X(double x) = 0;
  virtual HRESULT get_Y(double* y) = 0;
  virtual HRESULT put_Y(double y) = 0;
  virtual HRESULT SetCoords(double x, double y) = 0;
};

QZ_INTERFACE(IRasterProps, IUnknown, "{83DA1E05-3641-415B-A5C4-28087C48D6FB}")
  virtual HRESULT put_BandCount(LONG count) = 0;
  virtual HRESULT get_BandCount(LONG* count) = 0;
  // Cell width (X) and height (Y) in map units.
  virtual HRESULT putref_CellSize(IPnt* size) = 0;
  virtual HRESULT get_CellSize(IPnt** size) = 0;
  virtual HRESULT putref_Extent(IEnvelope* extent) = 0;
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  virtual HRESULT put_NoDataValue(VARIANT value) = 0;
  virtual HRESULT get_NoDataValue(VARIANT* value) = 0;
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  virtual HRESULT put_PixelType(rstPixelType type) = 0;
  virtual HRESULT get_PixelType(rstPixelType* type) = 0;
};

// A block of samples: `bands` bands of width × height samples of one pixel type, stored row by
// row without gaps (sample k = row × width + column starts at byte k × bytes per sample), and one
// validity bit per sample shared by the bands, laid out as BitMask's: bit 0x80 >> (k & 7) of byte
// k >> 3, set for a valid sample. Bit-packed types (PT_U1, PT_U2, PT_U4) take a byte per sample.
QZ_INTERFACE(IPixelBlock, IUnknown, "{7A872C7F-B1E2-4B88-97B4-49808C2230A7}")
  // Columns and rows; 0 before the block is initialised.
  virtual HRESULT get_Width(LONG* width) = 0;
  virtual HRESULT get_Height(LONG* height) = 0;
  // false (the default): no-data pixels read as an empty VARIANT; true: as the no-data value.
  virtual HRESULT put_NoDataAsValue(VARIANT_BOOL asValue) = 0;
  // The value of band `band` at column x, row y, as a VARIANT of the block's pixel type.
  virtual HRESULT GetVal(LONG band, LONG x, LONG y, VARIANT* value) = 0;
  // Row y of band `band` as 16-bit integers (saturated), no-data pixels as the no-data value (0
  // without one); `count` must be the block's width.
  virtual HRESULT QueryRow(LONG band, LONG y, LONG count, SHORT* values) = 0;
  // Gives a block made by class id its bands, width (the first extent), height and pixel type;
  // every sample 0 and invalid. Once only: E_UNEXPECTED for a block that has its size, since
  // sample arrays and masks may lie over its memory. E_INVALIDARG for sizes below 1, more than
  // 64 Mi samples in all, or an unknown type.
  virtual HRESULT Init(LONG bands, LONG width, LONG height, rstPixelType type) = 0;
  virtual HRESULT get_PixelType(rstPixelType* type) = 0;
  virtual HRESULT get_BytesPerSample(LONG* bytes) = 0;
  // The samples of a band as a VARIANT holding a one-dimensional SAFEARRAY (lower bound 0, width ×
  // height elements of VT_UI1, VT_I1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4 or VT_R8) that lies over
  // the block's own memory: writes through it change the block, and clearing the VARIANT frees no
  // sample (the array holds a reference to the block). E_UNEXPECTED before Init.
  virtual HRESULT get_SampleArray(LONG band, VARIANT* samples) = 0;
  // The block's own validity bytes, (width × height + 7) >> 3 of them, valid while the block lives.
  virtual HRESULT get_ValidityBits(BYTE** bits) = 0;
};

QZ_INTERFACE(IRaster, IUnknown, "{1B4ABC22-F414-4ECB-A57E-9A009E5B2F57}")
  // size: X rows, Y columns.
  virtual HRESULT CreatePixelBlock(IPnt* size, IPixelBlock** block) = 0;
  // Fills the block from the pixel at column origin.X, row origin.Y; pixels beyond the raster are
  // no-data.
  virtual HRESULT Read(IPnt* origin, IPixelBlock* block) = 0;
  virtual HRESULT get_RasterInfo(IRasterProps** props) = 0;
};

// The operation of a function raster (the constant and the clip functions).
QZ_INTERFACE(IRasterFunction, IUnknown, "{5D5E5C80-A010-494F-A983-6E335474B90F}")
  virtual HRESULT get_Name(BSTR* name) = 0;
};

QZ_INTERFACE(IConstantFunctionArguments, IUnknown, "{F1A8E472-AF75-4FBE-8940-D73A0BCA49DA}")
  virtual HRESULT put_Constant(VARIANT value) = 0;
  virtual HRESULT get_Constant(VARIANT* value) = 0;
  virtual HRESULT putref_RasterInfo(IRasterProps* props) = 0;
  virtual HRESULT get_RasterInfo(IRasterProps** props) = 0;
};

QZ_INTERFACE(IClipFunctionArguments, IUnknown, "{C0907364-EBC8-4664-84A1-192B272E339A}")
  // 1 keeps what lies inside the geometry (the one type supported).
  virtual HRESULT put_ClippingType(LONG type) = 0;
  virtual HRESULT get_ClippingType(LONG* type) = 0;
  virtual HRESULT putref_ClippingGeometry(IGeometry* geometry) = 0;
  virtual HRESULT get_ClippingGeometry(IGeometry** geometry) = 0;
  virtual HRESULT putref_Raster(IRaster* raster) = 0;
  virtual HRESULT get_Raster(IRaster** raster) = 0;
  virtual HRESULT putref_Extent(IEnvelope* extent) = 0;
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
};

QZ_INTERFACE(IFunctionRaster, IUnknown, "{6C4804B0-469B-4252-A9ED-17F163801518}")
  // E_INVALIDARG when the function and its arguments do not belong together or are incomplete.
  virtual HRESULT Init(IRasterFunction* function, IUnknown* arguments) = 0;
  virtual HRESULT get_Raster(IRaster** raster) = 0;
};

constexpr CLSID CLSID_Pnt = MakeGuid("{26BC13BF-35D6-4770-9B20-A2209C12E867}");
constexpr CLSID CLSID_RasterProps = MakeGuid("{8558F0F3-54C0-4B21-9654-197D0263E0E6}");
constexpr CLSID CLSID_ConstantFunction = MakeGuid("{0BF7C079-EB49-4CE7-82B0-E7D26FF0EE67}");
constexpr CLSID CLSID_ConstantFunctionArguments = MakeGuid("{C9134F65-E585-4EE2-A009-4AB895DC3965}");
constexpr CLSID CLSID_ClipFunction = MakeGuid("{769823A6-3CF0-4CFD-BED5-AA42607471C5}");
constexpr CLSID CLSID_ClipFunctionArguments = MakeGuid("{3535F3EB-9006-416A-A04B-4A840E7DD1AE}");
constexpr CLSID CLSID_FunctionRaster = MakeGuid("{CA7B375A-B9FA-41A0-862B-AC4AFBFA9FC2}");
constexpr CLSID CLSID_PixelBlock = MakeGuid("{2645444D-C6D4-4927-937A-F4AFEB919043}");
// ProgIDs: "kovoRaster.Pnt", "kovoRaster.RasterProps", "kovoRaster.ConstantFunction",
// "kovoRaster.ConstantFunctionArguments", "kovoRaster.ClipFunction", "kovoRaster.ClipFunctionArguments",
// "kovoRaster.FunctionRaster", "kovoRaster.PixelBlock".
