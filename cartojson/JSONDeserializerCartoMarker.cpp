// Simple marker documents, with the triangle drawn as a character of the marker font.
#include <cmath>

#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/Messages.h"

using namespace cartojson;
using namespace TessikMessages;

namespace {

constexpr const OLECHAR* kTriangleStyle = u"kovoSMSTriangle";
constexpr const OLECHAR* kMarkerFontName = u"KOVO Default Marker";
constexpr LONG kFilledTriangle = 35;
constexpr LONG kHollowTriangle = 42;
// The font's triangle fills less of its em square than a simple marker of the same size.
constexpr double kTriangleSizeFactor = 1.82;
// Without a fill the halo is the outline itself, drawn on both sides of the glyph's edge.
constexpr double kHollowHaloFactor = 0.5;

bool IsNullColor(IColor* color) {
  VARIANT_BOOL isNull = VARIANT_TRUE;
  return !color || FAILED(color->get_NullColor(&isNull)) || isNull;
}

// Angle and offsets, each only when present and a number. The offsets are read as the writers
// write them, then in the older camel-case spelling.
void SetPlacement(IJSONObject* json, IMarkerSymbol* marker) {
  double v = 0;
  if (ReadDouble(json, u"angle", &v) && !std::isnan(v)) marker->put_Angle(v);
  if (ReadDoubleOf(json, {u"xoffset", u"xOffset"}, &v) && !std::isnan(v)) marker->put_XOffset(v);
  if (ReadDoubleOf(json, {u"yoffset", u"yOffset"}, &v) && !std::isnan(v)) marker->put_YOffset(v);
}

}  // namespace

HRESULT JSONDeserializerCarto::ToSimpleMarkerSymbol(IJSONObject* json, ISymbol** out) {
  if (!json || !out) return E_POINTER;
  *out = nullptr;
  BString word;
  ReadText(json, u"style", word);
  ComPtr<ISymbol> special;
  if (HandleSpecialSymbols(word, json, &special) == S_OK) {
    ComPtr<IMarkerSymbol> marker = special.As<IMarkerSymbol>();
    if (!marker) return E_FAIL;
    return marker->QueryInterface(__uuidof(ISymbol), reinterpret_cast<void**>(out));
  }

  ComPtr<ISimpleMarkerSymbol> marker = New<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  if (!marker) return E_FAIL;
  if (word.IsEmpty()) return AddSymbolMessage(IDS_SYMBOL_MISSING_STYLE);
  kovoSimpleMarkerStyle style = kovoSMSCircle;
  ToSimpleMarkerStyle(word, style);  // an unknown word is recorded and drawn as a circle
  marker->put_Style(style);

  ComPtr<IColor> color;
  if (FAILED(ReadSymbolColor(json, u"color", color))) return E_FAIL;
  marker->putref_Color(color);

  double size = 1;
  ReadDouble(json, u"size", &size);
  if (size > 0) {
    marker->put_Size(size);
  } else {
    AddSymbolMessage(IDS_MARKER_INVALID_SIZE, MemberText(json, u"size"));
  }
  SetPlacement(json, marker);

  if (ComPtr<IJSONObject> outline = ReadObject(json, u"outline")) {
    marker->put_Outline(VARIANT_TRUE);
    ComPtr<IColor> outlineColor;
    if (FAILED(ReadSymbolColor(outline, u"color", outlineColor))) return E_FAIL;
    marker->putref_OutlineColor(outlineColor);
    double width = 1;
    ReadDouble(outline, u"width", &width);
    if (width < 0 || std::isnan(width)) {
      AddSymbolMessage(IDS_LINE_INVALID_WIDTH, MemberText(outline, u"width"));
    } else if (width == 0) {
      marker->put_Outline(VARIANT_FALSE);
      marker->put_OutlineSize(0);
    } else {
      marker->put_OutlineSize(width);
    }
  } else {
    marker->put_Outline(VARIANT_FALSE);
  }
  HRESULT hr = marker->QueryInterface(__uuidof(ISymbol), reinterpret_cast<void**>(out));
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

HRESULT JSONDeserializerCarto::HandleSpecialSymbols(BString& style, IJSONObject* json, ISymbol** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!json || !style || !EqualsNoCase(style.view(), kTriangleStyle)) return S_FALSE;

  bool noFill = true;
  ComPtr<IColor> fillColor;
  if (ComPtr<IJSONArray> array = ReadArray(json, u"color")) {
    HRESULT hr = ToIColor(array, &fillColor);
    if (FAILED(hr) && hr != E_INVALIDARG) return hr;
    if (fillColor) noFill = IsNullColor(fillColor);
  }

  ComPtr<IMultiLayerMarkerSymbol> multi = New<IMultiLayerMarkerSymbol>(CLSID_MultiLayerMarkerSymbol);
  ComPtr<IMask> mask = multi.As<IMask>();
  if (!mask) return E_FAIL;
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(kMarkerFontName), {0}, 400, 0, FALSE, FALSE, FALSE};
  ComPtr<IFontDisp> font;
  HRESULT hr = OleCreateFontIndirect(&desc, __uuidof(IFontDisp), reinterpret_cast<void**>(&font));
  if (FAILED(hr)) return hr;
  ComPtr<ICharacterMarkerSymbol> glyph = New<ICharacterMarkerSymbol>(CLSID_CharacterMarkerSymbol);
  ComPtr<IColor> glyphColor = noFill ? NewNullColor() : fillColor;
  if (!glyph || !glyphColor) return E_FAIL;
  glyph->putref_Font(font);
  glyph->put_CharacterIndex(noFill ? kHollowTriangle : kFilledTriangle);
  glyph->putref_Color(glyphColor);
  if (FAILED(hr = multi->AddLayer(glyph))) return hr;

  double outlineWidth = 0;
  if (ComPtr<IJSONObject> outline = ReadObject(json, u"outline")) {
    ComPtr<IColor> outlineColor;
    if (ComPtr<IJSONArray> array = ReadArray(outline, u"color")) {
      hr = ToIColor(array, &outlineColor);
      if (FAILED(hr) && hr != E_INVALIDARG) return hr;
    }
    if (!IsNullColor(outlineColor)) {
      ComPtr<ISimpleFillSymbol> halo = New<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
      if (!halo) return E_FAIL;
      halo->putref_Outline(nullptr);
      halo->putref_Color(outlineColor);
      halo->put_Style(kovoSFSSolid);
      mask->putref_MaskSymbol(halo);
      double width = 1;
      bool present = ReadDouble(outline, u"width", &width);
      // A negative width would grow the triangle past its size; it counts as absent.
      if (present && (width < 0 || std::isnan(width))) {
        AddSymbolMessage(IDS_LINE_INVALID_WIDTH, MemberText(outline, u"width"));
        present = false;
      }
      if (present) {
        if (noFill) {
          width *= kHollowHaloFactor;
          glyph->putref_Color(outlineColor);
        }
        mask->put_MaskSize(width);
        outlineWidth = width;
      }
      mask->put_MaskStyle(kovoMSHalo);
    }
  }

  double size = 1;
  ReadDouble(json, u"size", &size);
  // The halo takes its width from the size, so what is left must stay above 0.
  if (size > 0 && size - outlineWidth > 0) {
    multi->put_Size((size - outlineWidth) * kTriangleSizeFactor);
  } else {
    AddSymbolMessage(IDS_MARKER_INVALID_SIZE, MemberText(json, u"size"));
  }
  SetPlacement(json, multi);
  return multi->QueryInterface(__uuidof(ISymbol), reinterpret_cast<void**>(out));
}
