#pragma once
// Symbols of the object model: markers, lines, fills and text. Every symbol answers ISymbol and
// the interface of its role (IMarkerSymbol, ILineSymbol, IFillSymbol, ITextSymbol); a class
// answers at most one of ISimpleMarkerSymbol, ISimpleLineSymbol and ISimpleFillSymbol, so code
// that tries them in turn finds each symbol once.
//
// Objects a symbol holds (colours, fonts, outlines, templates, backgrounds, layers, mask fills) are
// held by reference, not copied: a colour or template changed after it was set shows in the
// symbol. Getters hand out the held object with a new reference (null with S_OK when none is
// held). Numbers are stored as given. What a new symbol holds is listed in symbol/Defaults.h.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/color/Color.h"
#include "platform/model/font/Font.h"
#include "platform/ole/Picture.h"
#include "platform/ole/SafeArray.h"

enum kovoSimpleMarkerStyle : int32_t {
  kovoSMSCircle = 0,
  kovoSMSSquare = 1,
  kovoSMSCross = 2,
  kovoSMSX = 3,
  kovoSMSDiamond = 4,
};

enum kovoSimpleLineStyle : int32_t {
  kovoSLSSolid = 0,
  kovoSLSDash = 1,
  kovoSLSDot = 2,
  kovoSLSDashDot = 3,
  kovoSLSDashDotDot = 4,
  kovoSLSNull = 5,
  kovoSLSInsideFrame = 6,
};

enum kovoSimpleFillStyle : int32_t {
  kovoSFSSolid = 0,
  kovoSFSNull = 1,
  kovoSFSHollow = 1,
  kovoSFSHorizontal = 2,
  kovoSFSVertical = 3,
  kovoSFSForwardDiagonal = 4,
  kovoSFSBackwardDiagonal = 5,
  kovoSFSCross = 6,
  kovoSFSDiagonalCross = 7,
};

enum kovoMaskStyle : int32_t {
  kovoMSNone = 0,
  kovoMSHalo = 1,
};

enum kovoTextHorizontalAlignment : int32_t {
  kovoTHALeft = 0,
  kovoTHACenter = 1,
  kovoTHARight = 2,
  kovoTHAFull = 3,
};

enum kovoTextVerticalAlignment : int32_t {
  kovoTVATop = 0,
  kovoTVACenter = 1,
  kovoTVABaseline = 2,
  kovoTVABottom = 3,
};

struct IFillSymbol;

// Any symbol; renderers and readers hand symbols out as this.
QZ_INTERFACE(ISymbol, IUnknown, "{AD4D4744-9FD9-43AB-95E1-28468D26D0CE}")
};

// ---- markers ----------------------------------------------------------------------------------

QZ_INTERFACE(IMarkerSymbol, IUnknown, "{222AC172-B14E-4030-9755-1C085645462F}")
  virtual HRESULT get_Color(IColor** color) = 0;
  virtual HRESULT putref_Color(IColor* color) = 0;
  virtual HRESULT get_Size(double* size) = 0;
  virtual HRESULT put_Size(double size) = 0;
  virtual HRESULT get_Angle(double* degrees) = 0;
  virtual HRESULT put_Angle(double degrees) = 0;
  virtual HRESULT get_XOffset(double* offset) = 0;
  virtual HRESULT put_XOffset(double offset) = 0;
  virtual HRESULT get_YOffset(double* offset) = 0;
  virtual HRESULT put_YOffset(double offset) = 0;
};

QZ_INTERFACE(ISimpleMarkerSymbol, IMarkerSymbol, "{DBB52713-9502-4539-9A24-491BDA6F2683}")
  virtual HRESULT get_Style(kovoSimpleMarkerStyle* style) = 0;
  virtual HRESULT put_Style(kovoSimpleMarkerStyle style) = 0;
  virtual HRESULT get_Outline(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_Outline(VARIANT_BOOL on) = 0;
  virtual HRESULT get_OutlineColor(IColor** color) = 0;
  virtual HRESULT putref_OutlineColor(IColor* color) = 0;
  virtual HRESULT get_OutlineSize(double* size) = 0;
  virtual HRESULT put_OutlineSize(double size) = 0;
};

// A marker drawn as one character of a font.
QZ_INTERFACE(ICharacterMarkerSymbol, IMarkerSymbol, "{874ECA44-9766-4728-99E5-FCE82B3B0564}")
  virtual HRESULT get_Font(IFontDisp** font) = 0;
  virtual HRESULT putref_Font(IFontDisp* font) = 0;
  virtual HRESULT get_CharacterIndex(LONG* index) = 0;
  virtual HRESULT put_CharacterIndex(LONG index) = 0;
};

// Markers drawn one over the other, first layer at the bottom. Its own colour, size, angle and
// offsets are stored beside the layers'.
QZ_INTERFACE(IMultiLayerMarkerSymbol, IMarkerSymbol, "{B09E01BB-B089-4980-8E75-74E813F65BC1}")
  virtual HRESULT get_LayerCount(LONG* count) = 0;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  virtual HRESULT get_Layer(LONG index, IMarkerSymbol** layer) = 0;
  // E_POINTER for null; E_INVALIDARG for this symbol or a multi-layer marker that holds it.
  virtual HRESULT AddLayer(IMarkerSymbol* layer) = 0;
};

// The halo around a multi-layer marker or a text symbol: a fill drawn mask-size wide around it.
QZ_INTERFACE(IMask, IUnknown, "{E30940FA-093C-40E1-B52A-7F594DB61B67}")
  virtual HRESULT get_MaskStyle(kovoMaskStyle* style) = 0;
  virtual HRESULT put_MaskStyle(kovoMaskStyle style) = 0;
  virtual HRESULT get_MaskSize(double* size) = 0;
  virtual HRESULT put_MaskSize(double size) = 0;
  virtual HRESULT get_MaskSymbol(IFillSymbol** fill) = 0;
  virtual HRESULT putref_MaskSymbol(IFillSymbol* fill) = 0;
};

// ---- lines ------------------------------------------------------------------------------------

QZ_INTERFACE(ILineSymbol, IUnknown, "{9957160D-5151-4AEA-A3B3-A7A3E43FF2A1}")
  virtual HRESULT get_Color(IColor** color) = 0;
  virtual HRESULT putref_Color(IColor* color) = 0;
  virtual HRESULT get_Width(double* width) = 0;
  virtual HRESULT put_Width(double width) = 0;
};

QZ_INTERFACE(ISimpleLineSymbol, ILineSymbol, "{23F447B0-CF70-49EE-9F5E-BC1BE14B804B}")
  virtual HRESULT get_Style(kovoSimpleLineStyle* style) = 0;
  virtual HRESULT put_Style(kovoSimpleLineStyle style) = 0;
};

// A line whose dash pattern comes from its template (ILineProperties); solid without one.
QZ_INTERFACE(ICartographicLineSymbol, ILineSymbol, "{B10FD395-BCD0-4121-9D1A-D14A797EF295}")
};

struct ITemplate;

QZ_INTERFACE(ILineProperties, IUnknown, "{F9C45F20-946B-4A0C-BBD0-B33EA59C14D8}")
  virtual HRESULT get_Template(ITemplate** pattern) = 0;
  virtual HRESULT putref_Template(ITemplate* pattern) = 0;
};

// A dash pattern: (mark, gap) pairs in units of the interval, repeated along the line.
QZ_INTERFACE(ITemplate, IUnknown, "{95E2DB7F-D4EA-4C52-BCEA-EF2A13E64B1F}")
  virtual HRESULT get_Interval(double* interval) = 0;
  virtual HRESULT put_Interval(double interval) = 0;
  virtual HRESULT get_PatternElementCount(LONG* count) = 0;
  virtual HRESULT AddPatternElement(double mark, double gap) = 0;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  virtual HRESULT GetPatternElement(LONG index, double* mark, double* gap) = 0;
  virtual HRESULT ClearPatternElements() = 0;
};

// ---- fills ------------------------------------------------------------------------------------

QZ_INTERFACE(IFillSymbol, IUnknown, "{3DBA5AF0-7C27-4AED-BC4A-7CA59E500643}")
  virtual HRESULT get_Color(IColor** color) = 0;
  virtual HRESULT putref_Color(IColor* color) = 0;
  // Null for no outline.
  virtual HRESULT get_Outline(ILineSymbol** line) = 0;
  virtual HRESULT putref_Outline(ILineSymbol* line) = 0;
};

QZ_INTERFACE(ISimpleFillSymbol, IFillSymbol, "{84698462-4DF6-4898-8409-31B9945758CB}")
  virtual HRESULT get_Style(kovoSimpleFillStyle* style) = 0;
  virtual HRESULT put_Style(kovoSimpleFillStyle style) = 0;
};

// A hatch of parallel lines at an angle (degrees), drawn with the line symbol.
QZ_INTERFACE(ILineFillSymbol, IFillSymbol, "{5D508DEF-5D60-4CB6-8A71-07A849F14FFD}")
  virtual HRESULT get_Angle(double* degrees) = 0;
  virtual HRESULT put_Angle(double degrees) = 0;
  virtual HRESULT get_Separation(double* separation) = 0;
  virtual HRESULT put_Separation(double separation) = 0;
  virtual HRESULT get_LineSymbol(ILineSymbol** line) = 0;
  virtual HRESULT putref_LineSymbol(ILineSymbol* line) = 0;
};

// Fills drawn one over the other, first layer at the bottom.
QZ_INTERFACE(IMultiLayerFillSymbol, IFillSymbol, "{1AD7B32A-185B-4C6C-9008-840F7EFD9F82}")
  virtual HRESULT get_LayerCount(LONG* count) = 0;
  virtual HRESULT get_Layer(LONG index, IFillSymbol** layer) = 0;
  // E_POINTER for null; E_INVALIDARG for this symbol or a multi-layer fill that holds it.
  virtual HRESULT AddLayer(IFillSymbol* layer) = 0;
};

// ---- text -------------------------------------------------------------------------------------

struct ITextBackground;

QZ_INTERFACE(ITextSymbol, IUnknown, "{D73678F3-175E-47F1-A655-F2A96626EF3C}")
  // A font whose size is above 0 also sets the symbol's size (points).
  virtual HRESULT get_Font(IFontDisp** font) = 0;
  virtual HRESULT putref_Font(IFontDisp* font) = 0;
  virtual HRESULT get_Size(double* size) = 0;
  virtual HRESULT put_Size(double size) = 0;
  virtual HRESULT get_Color(IColor** color) = 0;
  virtual HRESULT putref_Color(IColor* color) = 0;
  virtual HRESULT get_HorizontalAlignment(kovoTextHorizontalAlignment* alignment) = 0;
  virtual HRESULT put_HorizontalAlignment(kovoTextHorizontalAlignment alignment) = 0;
  virtual HRESULT get_VerticalAlignment(kovoTextVerticalAlignment* alignment) = 0;
  virtual HRESULT put_VerticalAlignment(kovoTextVerticalAlignment alignment) = 0;
  virtual HRESULT get_Angle(double* degrees) = 0;
  virtual HRESULT put_Angle(double degrees) = 0;
  virtual HRESULT get_RightToLeft(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_RightToLeft(VARIANT_BOOL on) = 0;
};

QZ_INTERFACE(IFormattedTextSymbol, IUnknown, "{B0F8346A-9376-4ABC-AC52-8A44D45146C5}")
  // Null for no background.
  virtual HRESULT get_Background(ITextBackground** background) = 0;
  virtual HRESULT putref_Background(ITextBackground* background) = 0;
  virtual HRESULT get_XOffset(double* offset) = 0;
  virtual HRESULT put_XOffset(double offset) = 0;
  virtual HRESULT get_YOffset(double* offset) = 0;
  virtual HRESULT put_YOffset(double offset) = 0;
  virtual HRESULT get_Kerning(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_Kerning(VARIANT_BOOL on) = 0;
};

// Anything drawn behind a text.
QZ_INTERFACE(ITextBackground, IUnknown, "{30FDCE90-061D-4AD5-A835-1280BB9243EC}")
};

// A box behind the text, drawn with a fill symbol (its outline is the box's border).
QZ_INTERFACE(ICalloutBackground, ITextBackground, "{99DCD143-6929-4DA7-97B8-D361228A1C05}")
  virtual HRESULT get_Symbol(IFillSymbol** fill) = 0;
  virtual HRESULT putref_Symbol(IFillSymbol* fill) = 0;
};

// ---- pictures ---------------------------------------------------------------------------------

// The picture of a picture marker or picture fill symbol. A picture is told by its own bytes
// (PNG, JPEG, GIF or BMP), never by a type a caller names. Setting a picture makes the picture
// size its own (pixels at 96 DPI, in points); a failed set keeps the picture there was.
QZ_INTERFACE(ISymbolPictureUriImpl, IUnknown, "{67D9E55E-8EF3-471B-AB65-09CAD042B891}")
  // Only a data URI "data:<type>;base64,<data>" with canonical base64 of at most
  // kMaxPictureBytes; E_INVALIDARG for any other URI or for bytes that are no picture.
  virtual HRESULT put_PictureUri(BSTR uri) = 0;
  // Width and height in points.
  virtual HRESULT SetPictureSize(double* width, double* height) = 0;
  virtual HRESULT GetPictureSize(double* width, double* height) = 0;
  // The picture from the bytes of a one-dimensional byte array.
  virtual HRESULT SetPictureData(SAFEARRAY* bytes) = 0;
  // The picture's bytes as a new byte array the caller destroys; E_FAIL when there is no picture.
  virtual HRESULT GetPictureData(SAFEARRAY** bytes) = 0;
};

// How the picture was given: 3 for JPEG data, 2 for other data, 0 before any is set.
QZ_INTERFACE(ISymbolPictureType, IUnknown, "{5B3F2A91-1751-4F25-BE32-EA86E6C683D4}")
  virtual HRESULT put_PictureType(LONG type) = 0;
  virtual HRESULT get_PictureType(LONG* type) = 0;
};

QZ_INTERFACE(IPictureMarkerSymbol, IMarkerSymbol, "{E7E72154-2738-403F-AD0A-803826AC4DBA}")
  // Null with S_OK while the symbol has no picture.
  virtual HRESULT get_Picture(IPicture** picture) = 0;
};

// A fill of the picture repeated over the area, turned by the angle and scaled.
QZ_INTERFACE(IPictureFillSymbol, IFillSymbol, "{240FD4B4-E0E6-46FC-B5C5-FC2E0B9C3BD9}")
  virtual HRESULT get_Picture(IPicture** picture) = 0;
  virtual HRESULT get_Angle(double* degrees) = 0;
  virtual HRESULT put_Angle(double degrees) = 0;
  virtual HRESULT get_XScale(double* scale) = 0;
  virtual HRESULT put_XScale(double scale) = 0;
  virtual HRESULT get_YScale(double* scale) = 0;
  virtual HRESULT put_YScale(double scale) = 0;
};

// Where a fill's pattern starts, in points.
QZ_INTERFACE(IFillProperties, IUnknown, "{04B73057-262D-45B2-9D02-18C3AE887FA6}")
  virtual HRESULT get_XOffset(double* offset) = 0;
  virtual HRESULT put_XOffset(double offset) = 0;
  virtual HRESULT get_YOffset(double* offset) = 0;
  virtual HRESULT put_YOffset(double offset) = 0;
};

// The picture's saved bytes (SaveAsFile with save-a-copy) as a new stream at its start and/or a
// new byte array of the length the picture wrote; either output may be null.
PLATFORM_API HRESULT SavePictureBytes(IPicture* picture, IStream** stream, SAFEARRAY** bytes);

// ---- classes ----------------------------------------------------------------------------------
// ProgIDs "kovoDisplay.<name without CLSID_>", e.g. u"kovoDisplay.SimpleMarkerSymbol".

// ISimpleMarkerSymbol, ISymbol.
constexpr CLSID CLSID_SimpleMarkerSymbol = MakeGuid("{A2AB0F70-2590-4FE5-9449-D1F11C5D9190}");
// ICharacterMarkerSymbol, ISymbol. A new one has no font and character index 0.
constexpr CLSID CLSID_CharacterMarkerSymbol = MakeGuid("{32A25115-0A79-4D95-A372-E9CD8CB88873}");
// IMultiLayerMarkerSymbol, IMask, ISymbol. A new one has no layers.
constexpr CLSID CLSID_MultiLayerMarkerSymbol = MakeGuid("{3F512246-8BB5-4B99-ADA8-A993177169CC}");
// ISimpleLineSymbol, ISymbol.
constexpr CLSID CLSID_SimpleLineSymbol = MakeGuid("{80E1AFF0-7C89-4D2A-A1B1-DF227E8DAAAA}");
// ICartographicLineSymbol, ILineProperties, ISymbol. A new one has no template.
constexpr CLSID CLSID_CartographicLineSymbol = MakeGuid("{5601F7CC-FB78-435F-B76B-C95CFAB9ACF3}");
// ITemplate.
constexpr CLSID CLSID_LineTemplate = MakeGuid("{CF037152-F672-448B-8B7C-ACE4A4093778}");
// ISimpleFillSymbol, ISymbol.
constexpr CLSID CLSID_SimpleFillSymbol = MakeGuid("{19998C21-DF2C-4265-BA30-9DD85CBC00F2}");
// ILineFillSymbol, ISymbol.
constexpr CLSID CLSID_LineFillSymbol = MakeGuid("{920EE7A7-FB37-4F3C-998A-8314086BA362}");
// IMultiLayerFillSymbol, ISymbol. A new one has no layers.
constexpr CLSID CLSID_MultiLayerFillSymbol = MakeGuid("{57EEA35F-96AC-4501-A4A5-D637430D328A}");
// ITextSymbol, IFormattedTextSymbol, IMask, ISymbol.
constexpr CLSID CLSID_TextSymbol = MakeGuid("{2CB5CC77-959D-47D8-9D10-E57AACA675A3}");
// ICalloutBackground. A new one holds a new simple fill symbol.
constexpr CLSID CLSID_CalloutBackground = MakeGuid("{9F7EDD6B-E595-48FB-9B80-275003F8204A}");
// IPictureMarkerSymbol, ISymbolPictureUriImpl, ISymbolPictureType, ISymbol. No picture at first.
constexpr CLSID CLSID_PictureMarkerSymbol = MakeGuid("{D74470FC-D25F-45A9-9369-7A01CF2872B9}");
// IPictureFillSymbol, IFillProperties, ISymbolPictureUriImpl, ISymbolPictureType, ISymbol.
constexpr CLSID CLSID_PictureFillSymbol = MakeGuid("{0156577C-BAC2-4EF5-91A2-78C8B48E1B6E}");
