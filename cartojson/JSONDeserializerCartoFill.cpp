// Simple fill documents: solid and null fills as simple fills, hatches as line fills, crossing
// hatches as two line fills in a multi-layer fill.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/Messages.h"

using namespace cartojson;
using namespace TessikMessages;

// The style decides which kind of symbol is made, and fill holds it until the last step asks it
// for ISymbol. When a step before that fails, out stays null.
HRESULT JSONDeserializerCarto::ToFillSymbol(IJSONObject* json, ISymbol** out) {
  if (!json || !out) return E_POINTER;
  *out = nullptr;
  BString word;
  kovoSimpleFillStyle style = kovoSFSSolid;
  HRESULT hr = ReadStyleWord(json, word);
  if (FAILED(hr) || FAILED(hr = ToSimpleFillStyle(word, style))) return hr;

  // A hatch in one direction; the crossing hatches are two of them.
  auto hatch = [&](kovoSimpleFillStyle direction, ComPtr<IFillSymbol>& made) {
    ComPtr<ILineFillSymbol> lines = New<ILineFillSymbol>(CLSID_LineFillSymbol);
    if (!lines) return E_FAIL;
    HRESULT r = InitFillSymbol(json, lines);
    if (SUCCEEDED(r)) r = InitLineFillSymbol(json, lines, direction);
    // Set only after both steps succeed, so a failed hatch hands back no half-initialised symbol.
    if (SUCCEEDED(r)) made = lines.Get();
    return r;
  };

  ComPtr<IFillSymbol> fill;
  switch (style) {
    case kovoSFSSolid:
    case kovoSFSNull: {
      ComPtr<ISimpleFillSymbol> simple = New<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
      if (!simple) return E_FAIL;
      simple->put_Style(style);
      if (FAILED(hr = InitFillSymbol(json, simple))) return hr;
      fill = simple.Get();
      break;
    }
    case kovoSFSCross:
    case kovoSFSDiagonalCross: {
      // The upright cross pairs lines at 0 and 90 degrees, the diagonal one lines at 135 and 45.
      // Each layer reads colour and outline from the same json.
      bool upright = style == kovoSFSCross;
      ComPtr<IFillSymbol> first, second;
      if (FAILED(hr = hatch(upright ? kovoSFSHorizontal : kovoSFSForwardDiagonal, first))) return hr;
      if (FAILED(hr = hatch(upright ? kovoSFSVertical : kovoSFSBackwardDiagonal, second))) return hr;
      ComPtr<IMultiLayerFillSymbol> layers = New<IMultiLayerFillSymbol>(CLSID_MultiLayerFillSymbol);
      if (!layers) return E_FAIL;
      layers->AddLayer(first);
      layers->AddLayer(second);
      fill = layers.Get();
      break;
    }
    default:
      // Styles without a case of their own land here; InitLineFillSymbol refuses those that are
      // not a single hatch direction.
      if (FAILED(hr = hatch(style, fill))) return hr;
      break;
  }
  hr = fill->QueryInterface(__uuidof(ISymbol), reinterpret_cast<void**>(out));
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

HRESULT JSONDeserializerCarto::InitFillSymbol(IJSONObject* json, IFillSymbol* fill) {
  if (!json || !fill) return E_POINTER;
  ComPtr<IColor> color;
  if (FAILED(ReadSymbolColor(json, u"color", color))) return E_FAIL;
  // The colour is a null colour object when the document has no array, but a null pointer when the
  // array was refused.
  fill->putref_Color(color);
  ComPtr<IJSONObject> outline = ReadObject(json, u"outline");
  // A missing outline takes away one the symbol may already have, unlike a refused outline, which
  // leaves it in place.
  if (!outline) return fill->putref_Outline(nullptr);
  // A refused outline is recorded by the line reader; the fill keeps the outline it has.
  ComPtr<ISymbol> symbol;
  if (SUCCEEDED(ToLineSymbol(outline, &symbol))) {
    if (ComPtr<ILineSymbol> line = symbol.As<ILineSymbol>()) fill->putref_Outline(line);
  }
  return S_OK;
}

// Sets only the angle, for example 135 for the forward diagonal; colour and outline come from
// InitFillSymbol, which the hatch step calls first. The crossing styles give E_INVALIDARG, as one
// line fill has one angle.
HRESULT JSONDeserializerCarto::InitLineFillSymbol(IJSONObject* json, ILineFillSymbol* fill, kovoSimpleFillStyle style) {
  if (!json || !fill) return E_POINTER;
  switch (style) {
    case kovoSFSHorizontal: return fill->put_Angle(0);
    case kovoSFSVertical: return fill->put_Angle(90);
    case kovoSFSForwardDiagonal: return fill->put_Angle(135);
    case kovoSFSBackwardDiagonal: return fill->put_Angle(45);
    default: return E_INVALIDARG;
  }
}
