// Symbols: plain holders of their properties with the values of symbol/Defaults.h. The colours,
// outlines and fonts of a new symbol are made through the class registry, so a class whose
// creation fails leaves that part null rather than failing the symbol.
#include "platform/model/symbol/Symbol.h"

#include <algorithm>
#include <vector>

#include "platform/basekit/StrmUtil.h"
#include "platform/win/Utf.h"
#include "platform/com/Containment.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/stream/Stream.h"
#include "platform/model/symbol/Defaults.h"

namespace {

// Runs in member initialisers, which have no HRESULT to return, so the result of CreateObject is
// dropped and an empty pointer is the sign of failure. Code that reads such a member has to allow
// for null.
template <class I>
ComPtr<I> New(REFCLSID clsid) {
  ComPtr<I> p;
  CreateObject(clsid, &p);
  return p;
}

// The layers a multi-layer container C holds (nothing for another object).
template <class C, class L>
void LayersOf(IUnknown* node, std::vector<ComPtr<IUnknown>>& out) {
  // A plain symbol does not answer the container interface C, so count stays 0 and the walk ends
  // at it.
  ComPtr<C> container = ComPtr<C>::QueryFrom(node);
  LONG count = 0;
  if (container) container->get_LayerCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<L> layer;
    // A layer that can't be fetched is passed over. The query for IUnknown matters: COM gives an
    // object one IUnknown pointer whatever interface it was reached by, so objects can be compared
    // by address.
    if (SUCCEEDED(container->get_Layer(i, &layer)) && layer) out.push_back(ComPtr<IUnknown>::QueryFrom(layer));
  }
}

// The layer list of a multi-layer marker or fill.
template <class Base, class Container, class Layer>
class Layered : public Base {
 public:
  HRESULT get_LayerCount(LONG* count) override { return OutCount(layers_, count); }
  HRESULT get_Layer(LONG index, Layer** layer) override { return OutElement(layers_, index, layer); }
  // The check looks down from the new layer for this object. If A already holds B, then
  // B.AddLayer(A) finds B among A's layers and is refused. Adding the same layer twice to one
  // container makes no loop and is accepted, giving two entries for one object.
  HRESULT AddLayer(Layer* layer) override {
    if (!layer) return E_POINTER;
    // A container that held itself would never be freed and never finish drawing.
    if (HoldsObject(layer, this->Canonical(), LayersOf<Container, Layer>)) return E_INVALIDARG;
    layers_.emplace_back(layer);
    return S_OK;
  }

 private:
  // Kept in the order of the AddLayer calls, which is the drawing order from the bottom up. Each
  // entry holds a reference, so a layer lives at least as long as its container.
  std::vector<ComPtr<Layer>> layers_;
};

// Adds the mask properties to Base, which must already list IMask among its interfaces: these
// methods override it and would not compile otherwise.
template <class Base>
class Masked : public Base {
 public:
  HRESULT get_MaskStyle(kovoMaskStyle* style) override { return OutValue(maskStyle_, style); }
  HRESULT put_MaskStyle(kovoMaskStyle style) override { return PutValue(maskStyle_, style); }
  HRESULT get_MaskSize(double* size) override { return OutValue(maskSize_, size); }
  HRESULT put_MaskSize(double size) override { return PutValue(maskSize_, size); }
  HRESULT get_MaskSymbol(IFillSymbol** fill) override { return OutObject(maskFill_, fill); }
  HRESULT putref_MaskSymbol(IFillSymbol* fill) override { return PutValue(maskFill_, fill); }

 private:
  // The three mask values are independent. Choosing the halo style makes neither a size nor a
  // fill, so a caller sets all three to describe a halo.
  kovoMaskStyle maskStyle_ = kovoMSNone;
  double maskSize_ = NewObject::kMaskSize;
  ComPtr<IFillSymbol> maskFill_;
};

// ---- markers ----------------------------------------------------------------------------------

template <class... Interfaces>
class Marker : public ComObject<Interfaces..., ISymbol> {
 public:
  // These members override IMarkerSymbol, so one of Interfaces has to derive from it. ISymbol is
  // added here once for all marker classes.
  HRESULT get_Color(IColor** color) override { return OutObject(color_, color); }
  HRESULT putref_Color(IColor* color) override { return PutValue(color_, color); }
  HRESULT get_Size(double* size) override { return OutValue(size_, size); }
  HRESULT put_Size(double size) override { return PutValue(size_, size); }
  HRESULT get_Angle(double* degrees) override { return OutValue(angle_, degrees); }
  HRESULT put_Angle(double degrees) override { return PutValue(angle_, degrees); }
  HRESULT get_XOffset(double* offset) override { return OutValue(xOffset_, offset); }
  HRESULT put_XOffset(double offset) override { return PutValue(xOffset_, offset); }
  HRESULT get_YOffset(double* offset) override { return OutValue(yOffset_, offset); }
  HRESULT put_YOffset(double offset) override { return PutValue(yOffset_, offset); }

 private:
  // Made anew for each marker, so changing the colour object of one new marker does not show in
  // another.
  ComPtr<IColor> color_ = New<IColor>(CLSID_RgbColor);
  double size_ = NewObject::kMarkerSize;
  double angle_ = 0;
  double xOffset_ = 0;
  double yOffset_ = 0;
};

class SimpleMarkerSymbol final : public Marker<ISimpleMarkerSymbol> {
 public:
  HRESULT get_Style(kovoSimpleMarkerStyle* style) override { return OutValue(style_, style); }
  HRESULT put_Style(kovoSimpleMarkerStyle style) override { return PutValue(style_, style); }
  HRESULT get_Outline(VARIANT_BOOL* on) override { return OutBool(outline_, on); }
  HRESULT put_Outline(VARIANT_BOOL on) override { return PutBool(outline_, on); }
  HRESULT get_OutlineColor(IColor** color) override { return OutObject(outlineColor_, color); }
  HRESULT putref_OutlineColor(IColor* color) override { return PutValue(outlineColor_, color); }
  HRESULT get_OutlineSize(double* size) override { return OutValue(outlineSize_, size); }
  HRESULT put_OutlineSize(double size) override { return PutValue(outlineSize_, size); }

 private:
  kovoSimpleMarkerStyle style_ = kovoSMSCircle;
  // Only a switch: the outline's colour and size are held whether it is on or off, and turning it
  // on brings back the values last set.
  bool outline_ = false;
  ComPtr<IColor> outlineColor_ = New<IColor>(CLSID_RgbColor);
  double outlineSize_ = NewObject::kMarkerOutlineSize;
};

class CharacterMarkerSymbol final : public Marker<ICharacterMarkerSymbol> {
 public:
  HRESULT get_Font(IFontDisp** font) override { return OutObject(font_, font); }
  // Unlike putref_Font of the text symbol, this does not read the font's size; the marker's size
  // is set through put_Size alone.
  HRESULT putref_Font(IFontDisp* font) override { return PutValue(font_, font); }
  HRESULT get_CharacterIndex(LONG* index) override { return OutValue(index_, index); }
  HRESULT put_CharacterIndex(LONG index) override { return PutValue(index_, index); }

 private:
  ComPtr<IFontDisp> font_;
  LONG index_ = 0;
};

// The body is empty because each base brings one part: Marker the common properties, Layered the
// layer list and Masked the halo. The second argument of Layered is the interface LayersOf asks
// for, so it must be the one that declares get_LayerCount and get_Layer.
class MultiLayerMarkerSymbol final
    : public Masked<Layered<Marker<IMultiLayerMarkerSymbol, IMask>, IMultiLayerMarkerSymbol, IMarkerSymbol>> {};

// ---- lines ------------------------------------------------------------------------------------

template <class... Interfaces>
class Line : public ComObject<Interfaces..., ISymbol> {
 public:
  HRESULT get_Color(IColor** color) override { return OutObject(color_, color); }
  HRESULT putref_Color(IColor* color) override { return PutValue(color_, color); }
  HRESULT get_Width(double* width) override { return OutValue(width_, width); }
  HRESULT put_Width(double width) override { return PutValue(width_, width); }

 private:
  ComPtr<IColor> color_ = New<IColor>(CLSID_RgbColor);
  double width_ = NewObject::kLineWidth;
};

class SimpleLineSymbol final : public Line<ISimpleLineSymbol> {
 public:
  HRESULT get_Style(kovoSimpleLineStyle* style) override { return OutValue(style_, style); }
  HRESULT put_Style(kovoSimpleLineStyle style) override { return PutValue(style_, style); }

 private:
  kovoSimpleLineStyle style_ = kovoSLSSolid;
};

// The template is reached through ILineProperties, which ICartographicLineSymbol does not derive
// from, so a caller holding the line queries for it on the same object.
class CartographicLineSymbol final : public Line<ICartographicLineSymbol, ILineProperties> {
 public:
  HRESULT get_Template(ITemplate** pattern) override { return OutObject(template_, pattern); }
  HRESULT putref_Template(ITemplate* pattern) override { return PutValue(template_, pattern); }

 private:
  ComPtr<ITemplate> template_;
};

// A part that lines refer to rather than a symbol, so it does not answer ISymbol. One template can
// be set on several lines, and a change to it then shows in all of them.
class LineTemplate final : public ComObject<ITemplate> {
 public:
  HRESULT get_Interval(double* interval) override { return OutValue(interval_, interval); }
  HRESULT put_Interval(double interval) override { return PutValue(interval_, interval); }
  HRESULT get_PatternElementCount(LONG* count) override { return OutCount(elements_, count); }
  // Lengths are kept as given, in units of the interval: with an interval of 2, the element (3, 1)
  // stands for a mark of 6 and a gap of 2. Changing the interval later rescales the whole pattern
  // without touching the elements.
  HRESULT AddPatternElement(double mark, double gap) override {
    elements_.push_back({mark, gap});
    return S_OK;
  }
  HRESULT GetPatternElement(LONG index, double* mark, double* gap) override {
    // Both pointers are checked before either is written, so a failed call leaves the caller's
    // values as they were.
    if (!mark || !gap) return E_POINTER;
    // The sign is tested before the cast, since a negative index would become a huge size_t. With
    // two elements, 0 and 1 pass while -1 and 2 are refused.
    if (index < 0 || static_cast<size_t>(index) >= elements_.size()) return E_INVALIDARG;
    *mark = elements_[static_cast<size_t>(index)].mark;
    *gap = elements_[static_cast<size_t>(index)].gap;
    return S_OK;
  }
  HRESULT ClearPatternElements() override {
    // Drops the elements but keeps the interval, so a new pattern built afterwards uses the same
    // unit.
    elements_.clear();
    return S_OK;
  }

 private:
  struct Element {
    double mark, gap;
  };
  double interval_ = NewObject::kTemplateInterval;
  std::vector<Element> elements_;
};

// ---- fills ------------------------------------------------------------------------------------

template <class... Interfaces>
class Fill : public ComObject<Interfaces..., ISymbol> {
 public:
  HRESULT get_Color(IColor** color) override { return OutObject(color_, color); }
  HRESULT putref_Color(IColor* color) override { return PutValue(color_, color); }
  HRESULT get_Outline(ILineSymbol** line) override { return OutObject(outline_, line); }
  HRESULT putref_Outline(ILineSymbol* line) override { return PutValue(outline_, line); }

 private:
  ComPtr<IColor> color_ = New<IColor>(CLSID_RgbColor);
  // Creating a fill creates a chain of objects: its colour, this line, and the line's own colour.
  // The chain ends there because a simple line holds nothing but a colour; a class in it that
  // created a fill in turn would recurse without end.
  ComPtr<ILineSymbol> outline_ = New<ILineSymbol>(CLSID_SimpleLineSymbol);
};

class SimpleFillSymbol final : public Fill<ISimpleFillSymbol> {
 public:
  HRESULT get_Style(kovoSimpleFillStyle* style) override { return OutValue(style_, style); }
  HRESULT put_Style(kovoSimpleFillStyle style) override { return PutValue(style_, style); }

 private:
  kovoSimpleFillStyle style_ = kovoSFSSolid;
};

class LineFillSymbol final : public Fill<ILineFillSymbol> {
 public:
  HRESULT get_Angle(double* degrees) override { return OutValue(angle_, degrees); }
  HRESULT put_Angle(double degrees) override { return PutValue(angle_, degrees); }
  HRESULT get_Separation(double* separation) override { return OutValue(separation_, separation); }
  HRESULT put_Separation(double separation) override { return PutValue(separation_, separation); }
  HRESULT get_LineSymbol(ILineSymbol** line) override { return OutObject(line_, line); }
  HRESULT putref_LineSymbol(ILineSymbol* line) override { return PutValue(line_, line); }

 private:
  double angle_ = 0;
  double separation_ = NewObject::kLineFillSeparation;
  // A separate object from the outline in Fill, so the hatch and the border can differ in width
  // and colour from the start.
  ComPtr<ILineSymbol> line_ = New<ILineSymbol>(CLSID_SimpleLineSymbol);
};

// Takes any IFillSymbol as a layer, another multi-layer fill included, which is why AddLayer has
// to search through nested layers. The colour and outline from Fill are stored beside the layers
// and are not passed on to them.
class MultiLayerFillSymbol final : public Layered<Fill<IMultiLayerFillSymbol>, IMultiLayerFillSymbol, IFillSymbol> {};

// ---- text -------------------------------------------------------------------------------------

class TextSymbol final : public Masked<ComObject<ITextSymbol, IFormattedTextSymbol, IMask, ISymbol>> {
 public:
  HRESULT get_Font(IFontDisp** font) override { return OutObject(font_, font); }
  // The order of calls matters: a font set after put_Size can replace that size, while put_Size
  // after the font has the last word. A font that does not answer IFont, or has no size above 0,
  // is still stored but leaves the symbol's size alone.
  HRESULT putref_Font(IFontDisp* font) override {
    font_ = font;
    CY size{0};
    // CY is a fixed-point number scaled by 10,000, so a font size of 82500 becomes 8.25 points.
    // The division is done in double to keep the fraction.
    if (ComPtr<IFont> f = ComPtr<IFont>::QueryFrom(font); f && SUCCEEDED(f->get_Size(&size)) && size.int64 > 0)
      size_ = static_cast<double>(size.int64) / 10000.0;
    return S_OK;
  }
  HRESULT get_Size(double* size) override { return OutValue(size_, size); }
  // Changes the symbol's size only. The held font keeps its own, so the two can differ and
  // get_Size is the one that tells the symbol's size.
  HRESULT put_Size(double size) override { return PutValue(size_, size); }
  HRESULT get_Color(IColor** color) override { return OutObject(color_, color); }
  HRESULT putref_Color(IColor* color) override { return PutValue(color_, color); }
  HRESULT get_HorizontalAlignment(kovoTextHorizontalAlignment* a) override { return OutValue(horizontal_, a); }
  HRESULT put_HorizontalAlignment(kovoTextHorizontalAlignment a) override { return PutValue(horizontal_, a); }
  HRESULT get_VerticalAlignment(kovoTextVerticalAlignment* a) override { return OutValue(vertical_, a); }
  HRESULT put_VerticalAlignment(kovoTextVerticalAlignment a) override { return PutValue(vertical_, a); }
  HRESULT get_Angle(double* degrees) override { return OutValue(angle_, degrees); }
  HRESULT put_Angle(double degrees) override { return PutValue(angle_, degrees); }
  HRESULT get_RightToLeft(VARIANT_BOOL* on) override { return OutBool(rightToLeft_, on); }
  HRESULT put_RightToLeft(VARIANT_BOOL on) override { return PutBool(rightToLeft_, on); }

  HRESULT get_Background(ITextBackground** b) override { return OutObject(background_, b); }
  HRESULT putref_Background(ITextBackground* b) override { return PutValue(background_, b); }
  HRESULT get_XOffset(double* offset) override { return OutValue(xOffset_, offset); }
  HRESULT put_XOffset(double offset) override { return PutValue(xOffset_, offset); }
  HRESULT get_YOffset(double* offset) override { return OutValue(yOffset_, offset); }
  HRESULT put_YOffset(double offset) override { return PutValue(yOffset_, offset); }
  HRESULT get_Kerning(VARIANT_BOOL* on) override { return OutBool(kerning_, on); }
  HRESULT put_Kerning(VARIANT_BOOL on) override { return PutBool(kerning_, on); }

 private:
  // This initialiser does not go through putref_Font, so the size below is not taken from the
  // font. The two agree because kFontSize, 100000 currency units, is the same 10 points as
  // kTextSize; change one and the other has to follow.
  ComPtr<IFontDisp> font_ = New<IFontDisp>(CLSID_StdFont);
  double size_ = NewObject::kTextSize;
  ComPtr<IColor> color_ = New<IColor>(CLSID_RgbColor);
  kovoTextHorizontalAlignment horizontal_ = kovoTHALeft;
  // Needs its initialiser: the zero value of this enum is the top alignment, not the baseline.
  kovoTextVerticalAlignment vertical_ = kovoTVABaseline;
  double angle_ = 0;
  bool rightToLeft_ = false;
  ComPtr<ITextBackground> background_;
  double xOffset_ = 0;
  double yOffset_ = 0;
  bool kerning_ = false;
};

// ---- pictures ---------------------------------------------------------------------------------

// The bytes a data URI "data:<type>;base64,<data>" carries, in a new memory stream.
HRESULT DecodeDataUri(const OLECHAR* uri, ComPtr<IMemoryBlobStream>& bytes) {
  static constexpr std::u16string_view kScheme = u"data:", kBase64 = u";base64,";
  // A null BSTR is an accepted way to pass an empty string, but a string view can't be built from
  // a null pointer.
  const std::u16string_view text(uri ? uri : u"");
  auto matchAt = [&](size_t at, std::u16string_view word) {
    // The subtraction is unsigned, so at must not pass the end of the text. Both uses keep to
    // that: one passes 0, the other a marker that stops at text.size() at the latest. Case is
    // ignored, so "DATA:" is accepted too.
    return text.size() - at >= word.size() && CompareNoCase(text.substr(at, word.size()), word) == 0;
  };
  if (!matchAt(0, kScheme)) return E_INVALIDARG;
  // Steps over the media type. In "data:image/png;base64,AAAA" the marker starts at 5 and stops at
  // the semicolon at 14; the 8 characters of ";base64," then put the data at 22.
  size_t marker = kScheme.size();
  while (marker < text.size() && text[marker] != u';' && text[marker] != u',') ++marker;
  // A marker that has not moved means the type is missing. As ";base64," must follow at the first
  // semicolon, a URI with a parameter such as ";charset=" before it is refused, and so is one with
  // a plain comma.
  if (marker == kScheme.size() || !matchAt(marker, kBase64)) return E_INVALIDARG;
  // The stream is made only once the form of the URI is accepted, so a malformed one costs no
  // allocation.
  HRESULT hr = CreateMemoryStream(0, &bytes);
  if (FAILED(hr)) return hr;
  // The scheme was found in the text, so uri is not null here. The size limit goes to the decoder,
  // which applies it to the picture's bytes rather than to the length of the text.
  return StrmUtil::DecodeStreamFromBase64(uri + marker + kBase64.size(), bytes.Get(), kMaxPictureBytes);
}

// The picture of a picture symbol, made from encoded bytes, with its size and type.
template <class Base>
class PictureHolder : public Base {
 public:
  HRESULT get_Picture(IPicture** picture) override { return OutObject(picture_, picture); }
  HRESULT put_PictureUri(BSTR uri) override {
    // Stays in scope until Take has returned, because the data pointer comes from this stream.
    ComPtr<IMemoryBlobStream> stream;
    HRESULT hr = DecodeDataUri(uri, stream);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    ULONG size = 0;
    if (FAILED(hr = stream->get_Memory(&data, &size))) return hr;
    return Take(data, size);
  }
  // The values are only read, although they come by pointer. The picture itself is unchanged, and
  // setting another picture overwrites this size, so a custom size has to be set after the
  // picture.
  HRESULT SetPictureSize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    width_ = *width;
    height_ = *height;
    return S_OK;
  }
  HRESULT GetPictureSize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    *width = width_;
    *height = height_;
    return S_OK;
  }
  HRESULT SetPictureData(SAFEARRAY* bytes) override {
    VARTYPE vt = 0;
    if (!bytes) return E_POINTER;
    // Take is given the element count of the first dimension as a byte count. That is right only
    // for one dimension of one-byte elements, so other arrays are refused before their data is
    // touched.
    if (SafeArrayGetDim(bytes) != 1 || FAILED(SafeArrayGetVartype(bytes, &vt)) || vt != VT_UI1) return E_INVALIDARG;
    void* data = nullptr;
    // Locks the array. There is no return between here and SafeArrayUnaccessData, so the lock is
    // released even when Take fails; an early return added in between would leave the array
    // locked.
    HRESULT hr = SafeArrayAccessData(bytes, &data);
    if (FAILED(hr)) return hr;
    hr = Take(data, bytes->rgsabound[0].cElements);
    SafeArrayUnaccessData(bytes);
    return hr;
  }
  HRESULT GetPictureData(SAFEARRAY** bytes) override {
    if (!bytes) return E_POINTER;
    *bytes = nullptr;
    // Passes null for the stream output, so only the byte array is made.
    return picture_ ? SavePictureBytes(picture_.Get(), nullptr, bytes) : E_FAIL;
  }
  // Stored without a look at the picture, and Take does not change it, so whoever sets a picture
  // sets its type as well.
  HRESULT put_PictureType(LONG type) override { return PutValue(type_, type); }
  HRESULT get_PictureType(LONG* type) override { return OutValue(type_, type); }

 private:
  // Shared by the URI and byte array setters. The new picture is built in a local and the members
  // are assigned only after it has succeeded, which is what keeps the old picture and size on
  // failure.
  HRESULT Take(const void* data, size_t size) {
    ComPtr<IPicture> picture;
    HRESULT hr = CreatePictureFromBytes(data, size, __uuidof(IPicture), reinterpret_cast<void**>(picture.GetAddressOf()));
    if (FAILED(hr)) return hr;
    // Start at 0 because the results of the two getters are not checked; a dimension that can't be
    // read then gives a size of 0.
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    picture_ = picture;
    // The picture reports hundredths of a millimetre, 2540 to the inch, and a point is 1/72 inch.
    // A width of 1270 is half an inch and gives 36 points.
    width_ = w / 2540.0 * 72.0;
    height_ = h / 2540.0 * 72.0;
    return S_OK;
  }
  ComPtr<IPicture> picture_;
  double width_ = 0;
  double height_ = 0;
  LONG type_ = 0;
};

// The size from Marker and the picture's width and height are separate values: setting a picture
// changes the latter and leaves get_Size as it was.
class PictureMarkerSymbol final
    : public PictureHolder<Marker<IPictureMarkerSymbol, ISymbolPictureUriImpl, ISymbolPictureType>> {};

class PictureFillSymbol final
    : public PictureHolder<Fill<IPictureFillSymbol, IFillProperties, ISymbolPictureUriImpl, ISymbolPictureType>> {
 public:
  HRESULT get_Angle(double* degrees) override { return OutValue(angle_, degrees); }
  HRESULT put_Angle(double degrees) override { return PutValue(angle_, degrees); }
  HRESULT get_XScale(double* scale) override { return OutValue(xScale_, scale); }
  HRESULT put_XScale(double scale) override { return PutValue(xScale_, scale); }
  HRESULT get_YScale(double* scale) override { return OutValue(yScale_, scale); }
  HRESULT put_YScale(double scale) override { return PutValue(yScale_, scale); }
  HRESULT get_XOffset(double* offset) override { return OutValue(xOffset_, offset); }
  HRESULT put_XOffset(double offset) override { return PutValue(xOffset_, offset); }
  HRESULT get_YOffset(double* offset) override { return OutValue(yOffset_, offset); }
  HRESULT put_YOffset(double offset) override { return PutValue(yOffset_, offset); }

 private:
  double angle_ = 0;
  // A scale of 1 leaves the picture at its own size, so these two can't start at 0 like the angle
  // and offsets.
  double xScale_ = NewObject::kPictureFillScale;
  double yScale_ = NewObject::kPictureFillScale;
  double xOffset_ = 0;
  double yOffset_ = 0;
};

class CalloutBackground final : public ComObject<ICalloutBackground> {
 public:
  HRESULT get_Symbol(IFillSymbol** fill) override { return OutObject(fill_, fill); }
  HRESULT putref_Symbol(IFillSymbol* fill) override { return PutValue(fill_, fill); }

 private:
  // Brings its own outline, so a new callout has a border as well as a fill. Setting null leaves
  // the callout without either.
  ComPtr<IFillSymbol> fill_ = New<IFillSymbol>(CLSID_SimpleFillSymbol);
};

}  // namespace

HRESULT SavePictureBytes(IPicture* picture, IStream** stream, SAFEARRAY** bytes) {
  // Outputs are cleared before anything can fail, so a caller never finds an old pointer in them
  // after an error.
  if (stream) *stream = nullptr;
  if (bytes) *bytes = nullptr;
  if (!picture) return E_POINTER;
  ComPtr<IMemoryBlobStream> saved;
  HRESULT hr = CreateMemoryStream(0, &saved);
  LONG written = 0;
  // Each step runs only if the ones before it succeeded, and the single test further down returns
  // the first error. TRUE asks for a copy to be saved, and written receives the length the picture
  // reports.
  if (SUCCEEDED(hr)) hr = picture->SaveAsFile(saved.Get(), TRUE, &written);
  BYTE* data = nullptr;
  ULONG size = 0;
  if (SUCCEEDED(hr)) hr = saved->get_Memory(&data, &size);
  if (FAILED(hr)) return hr;
  // With 500 bytes in the stream and 480 reported, the array gets 480; a negative report counts as
  // 0. This limit applies to the array alone, as the stream is handed over whole.
  if (bytes) {
    // What the picture says it wrote, never more than the stream holds.
    *bytes = SafeArrayCreateByteVector(data, std::min<ULONG>(size, written < 0 ? 0 : static_cast<ULONG>(written)));
    // The array is made before the stream is handed out, so this return leaves no stream reference
    // for the caller to release.
    if (!*bytes) return E_OUTOFMEMORY;
  }
  if (stream) {
    // Saving leaves the position behind the written bytes, and a reader would find nothing there,
    // so it is set back to the start. Detach then passes the reference to the caller, who releases
    // it.
    LARGE_INTEGER start{};
    saved->Seek(start, STREAM_SEEK_SET, nullptr);
    *stream = ComPtr<IStream>::QueryFrom(saved.Get()).Detach();
  }
  return S_OK;
}

QZ_REGISTER_CLASS(SimpleMarkerSymbol, CLSID_SimpleMarkerSymbol, u"kovoDisplay.SimpleMarkerSymbol");
QZ_REGISTER_CLASS(CharacterMarkerSymbol, CLSID_CharacterMarkerSymbol,
                  u"kovoDisplay.CharacterMarkerSymbol");
QZ_REGISTER_CLASS(MultiLayerMarkerSymbol, CLSID_MultiLayerMarkerSymbol,
                  u"kovoDisplay.MultiLayerMarkerSymbol");
// New relies on this entry for fill outlines and hatch lines; without it those members would be
// null in new symbols.
QZ_REGISTER_CLASS(SimpleLineSymbol, CLSID_SimpleLineSymbol, u"kovoDisplay.SimpleLineSymbol");
QZ_REGISTER_CLASS(CartographicLineSymbol, CLSID_CartographicLineSymbol,
                  u"kovoDisplay.CartographicLineSymbol");
// No line makes a template for itself, so callers create one through this entry and set it with
// putref_Template.
QZ_REGISTER_CLASS(LineTemplate, CLSID_LineTemplate, u"kovoDisplay.LineTemplate");
// A new callout background gets its fill through this entry.
QZ_REGISTER_CLASS(SimpleFillSymbol, CLSID_SimpleFillSymbol, u"kovoDisplay.SimpleFillSymbol");
QZ_REGISTER_CLASS(LineFillSymbol, CLSID_LineFillSymbol, u"kovoDisplay.LineFillSymbol");
QZ_REGISTER_CLASS(MultiLayerFillSymbol, CLSID_MultiLayerFillSymbol, u"kovoDisplay.MultiLayerFillSymbol");
QZ_REGISTER_CLASS(TextSymbol, CLSID_TextSymbol, u"kovoDisplay.TextSymbol");
QZ_REGISTER_CLASS(CalloutBackground, CLSID_CalloutBackground, u"kovoDisplay.CalloutBackground");
QZ_REGISTER_CLASS(PictureMarkerSymbol, CLSID_PictureMarkerSymbol, u"kovoDisplay.PictureMarkerSymbol");
QZ_REGISTER_CLASS(PictureFillSymbol, CLSID_PictureFillSymbol, u"kovoDisplay.PictureFillSymbol");
