// Text symbol documents and their fonts.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONDeserializerCarto.h"

using namespace cartojson;

namespace {

// Builds a text symbol from its JSON: font, colour, alignment, an optional background box and an
// optional halo. ToTextSymbol makes one object and fills it through three of its interfaces, so
// settings made through text, formatted and mask land on the same symbol. ToFont makes the font
// from the nested "font" object. The word tables turn JSON words into platform values through
// WordValue, which falls back to a default given by its caller.
const Word kHorizontalAlignments[] = {{u"right", kovoTHARight}, {u"center", kovoTHACenter}, {u"justify", kovoTHAFull}};
// "left" and "baseline" are in neither table: like unknown words, they end in the defaults that
// ToTextSymbol passes to WordValue.
const Word kVerticalAlignments[] = {{u"top", kovoTVATop}, {u"middle", kovoTVACenter}, {u"bottom", kovoTVABottom}};
const Word kWeights[] = {{u"bold", 700}, {u"bolder", 800}, {u"lighter", 300}};
constexpr SHORT kNormalWeight = 400;

// T is deduced from the default, so the type of that argument decides what the table's number is
// cast to. A missing key and an unknown word both give the default.
template <class T>
T WordValue(std::span<const Word> table, IJSONObject* json, const OLECHAR* key, T otherwise) {
  BString word;
  ReadText(json, key, word);
  const Word* w = FindWord(table, word, true);
  return w ? static_cast<T>(w->value) : otherwise;
}

bool TextIs(IJSONObject* json, const OLECHAR* key, const OLECHAR* want) {
  BString word;
  return ReadText(json, key, word) && EqualsNoCase(word.view(), want);
}

}  // namespace

HRESULT JSONDeserializerCarto::ToTextSymbol(IJSONObject* json, ISymbol** out) {
  if (!json || !out) return E_POINTER;
  *out = nullptr;
  ComPtr<ITextSymbol> text = New<ITextSymbol>(CLSID_TextSymbol);
  ComPtr<IFormattedTextSymbol> formatted = text.As<IFormattedTextSymbol>();
  ComPtr<IMask> mask = text.As<IMask>();
  if (!formatted || !mask) return E_FAIL;

  if (ComPtr<IJSONObject> fontJson = ReadObject(json, u"font")) {
    ComPtr<IFontDisp> font;
    // The result is not checked because a font that can't be made does not stop the symbol: font
    // stays null and just the "size" is carried over below.
    ToFont(fontJson, &font);
    double size = 0;
    if (font) {
      text->putref_Font(font);
    } else if (ReadDouble(fontJson, u"size", &size)) {
      text->put_Size(size);
    }
  }

  // Unlike the other symbols, a text needs its colour: without one it is refused, silently.
  ComPtr<IColor> color;
  HRESULT hr = ToIColor(ReadArray(json, u"color"), &color);
  if (FAILED(hr)) return hr;
  text->putref_Color(color);

  text->put_HorizontalAlignment(WordValue(kHorizontalAlignments, json, u"horizontalAlignment", kovoTHALeft));
  text->put_VerticalAlignment(WordValue(kVerticalAlignments, json, u"verticalAlignment", kovoTVABaseline));

  ComPtr<IJSONArray> backgroundColor = ReadArray(json, u"backgroundColor");
  ComPtr<IJSONArray> borderColor = ReadArray(json, u"borderLineColor");
  // Either colour alone is enough to create the box. "borderLineSize" without a colour creates
  // none and is not read.
  if (backgroundColor || borderColor) {
    ComPtr<ICalloutBackground> box = New<ICalloutBackground>(CLSID_CalloutBackground);
    if (!box) return E_FAIL;
    ComPtr<IFillSymbol> fill;
    ComPtr<ILineSymbol> border;
    box->get_Symbol(&fill);
    if (fill) fill->get_Outline(&border);
    if (fill) {
      ComPtr<IColor> c;
      if (FAILED(ReadSymbolColor(json, u"backgroundColor", c))) return E_FAIL;
      fill->putref_Color(c);
    }
    if (border) {
      ComPtr<IColor> c;
      if (FAILED(ReadSymbolColor(json, u"borderLineColor", c))) return E_FAIL;
      border->putref_Color(c);
      double width = 0;
      if (ReadDouble(json, u"borderLineSize", &width)) border->put_Width(width);
      // The border was fetched from the fill, so a border that is not null means the fill is not
      // null either.
      fill->putref_Outline(border);
    }
    formatted->putref_Background(box);
  }

  VARIANT_BOOL flag = VARIANT_FALSE;
  double v = 0;
  // flag and v are reused from key to key; each put runs only if its own read succeeded, so a
  // value left by an earlier key is not applied.
  if (ReadBool(json, u"rightToLeft", &flag)) text->put_RightToLeft(flag);
  if (ReadDouble(json, u"angle", &v)) text->put_Angle(v);
  if (ReadDouble(json, u"xoffset", &v)) formatted->put_XOffset(v);
  if (ReadDouble(json, u"yoffset", &v)) formatted->put_YOffset(v);
  if (ReadBool(json, u"kerning", &flag)) formatted->put_Kerning(flag);

  double haloSize = 0;
  ReadDouble(json, u"haloSize", &haloSize);
  ComPtr<IJSONArray> haloColor = ReadArray(json, u"haloColor");
  // A colour without a "haloSize" still sets the halo style, with size 0; a size without a colour
  // gets the null colour below.
  if (haloSize > 0 || haloColor) {
    mask->put_MaskStyle(kovoMSHalo);
    mask->put_MaskSize(haloSize);
    ComPtr<IColor> c;
    ToIColor(haloColor, &c);  // a refused colour is recorded; the halo then has none
    if (!c) c = NewNullColor();
    ComPtr<ISimpleFillSymbol> halo = New<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
    if (!c || !halo) return E_FAIL;
    halo->putref_Color(c);
    halo->putref_Outline(nullptr);
    mask->putref_MaskSymbol(halo);
  }
  // QueryInterface adds the reference that the caller then owns; the local pointers release their
  // own on return.
  hr = text->QueryInterface(__uuidof(ISymbol), reinterpret_cast<void**>(out));
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

HRESULT JSONDeserializerCarto::ToFont(IJSONObject* json, IFontDisp** out) {
  if (!json || !out) return E_POINTER;
  *out = nullptr;
  BString family;
  ReadText(json, u"family", family);
  LONG size = -1;
  ReadLong(json, u"size", &size);
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof(FONTDESC);
  desc.lpstrName = family.Get();
  // cySize is a CY, a fixed-point number scaled by 10000: size 12 becomes 120000. The marker -1
  // for a missing size becomes 0.
  desc.cySize.int64 = size == -1 ? 0 : static_cast<LONGLONG>(size) * 10000;
  // "normal" is not in kWeights, so it reaches 400 as the default, as does a weight that is
  // missing or not listed.
  desc.sWeight = WordValue(kWeights, json, u"weight", kNormalWeight);
  desc.sCharset = 0;
  desc.fItalic = TextIs(json, u"style", u"italic");
  // "decoration" is compared as one whole word, so a font gets underline or strikethrough from it
  // but not both.
  desc.fUnderline = TextIs(json, u"decoration", u"underline");
  desc.fStrikethrough = TextIs(json, u"decoration", u"line-through");
  return OleCreateFontIndirect(&desc, __uuidof(IFontDisp), reinterpret_cast<void**>(out));
}
