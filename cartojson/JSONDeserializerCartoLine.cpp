// Simple line documents: solid and null lines as simple lines, dashed ones as cartographic lines
// whose template draws the dashes.
#include <cmath>

#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/Messages.h"

using namespace cartojson;
using namespace TessikMessages;

namespace {

// Builds a line symbol from a simple line document. ToLineSymbol reads the style word and picks
// the symbol class by it, InitLineSymbol puts color and width on either class, and for dashed
// styles InitCartographicLineSymbol then adds a template filled from kPatterns. That order
// matters, because the template's interval is computed from the width already stored on the line.
// Refusals of a style or width are recorded through AddSymbolMessage, whose result goes back to
// the caller.
struct Dash {
  double mark, gap;
};
struct Pattern {
  kovoSimpleLineStyle style;
  std::initializer_list<Dash> dashes;
};
// One row per dashed style, its dashes in drawing order. kovoSLSDashDot is mark 3, gap 2, mark 1,
// gap 2, so it repeats every 8 intervals; at width 2 the interval is 2.4 and the repeat 19.2.
const Pattern kPatterns[] = {
    {kovoSLSDash, {{3, 2}}},
    {kovoSLSDot, {{1, 2}}},
    {kovoSLSDashDot, {{3, 2}, {1, 2}}},
    {kovoSLSDashDotDot, {{6, 2}, {1, 2}, {1, 2}}},
};
// Pattern elements are in units of the interval, which follows the line's width.
constexpr double kIntervalPerWidth = 1.2;

}  // namespace

HRESULT JSONDeserializerCarto::ToLineSymbol(IJSONObject* json, ISymbol** out) {
  if (!json || !out) return E_POINTER;
  *out = nullptr;
  BString word;
  kovoSimpleLineStyle style = kovoSLSSolid;
  HRESULT hr = ReadStyleWord(json, word);
  if (FAILED(hr) || FAILED(hr = ToSimpleLineStyle(word, style))) return hr;

  ComPtr<ILineSymbol> line;
  switch (style) {
    case kovoSLSSolid:
    case kovoSLSNull: {
      ComPtr<ISimpleLineSymbol> simple = New<ISimpleLineSymbol>(CLSID_SimpleLineSymbol);
      if (!simple) return E_FAIL;
      simple->put_Style(style);
      // A null line draws nothing, so its width is never refused.
      if (FAILED(hr = InitLineSymbol(json, simple, style == kovoSLSSolid))) return hr;
      line = simple.Get();
      break;
    }
    // Each style listed here needs a row in kPatterns; one without a row ends in the unsupported
    // style message of InitCartographicLineSymbol.
    case kovoSLSDash:
    case kovoSLSDot:
    case kovoSLSDashDot:
    case kovoSLSDashDotDot: {
      ComPtr<ICartographicLineSymbol> dashed = New<ICartographicLineSymbol>(CLSID_CartographicLineSymbol);
      if (!dashed) return E_FAIL;
      if (FAILED(hr = InitLineSymbol(json, dashed, true))) return hr;
      if (FAILED(hr = InitCartographicLineSymbol(json, dashed, style))) return hr;
      line = dashed.Get();
      break;
    }
    default: return AddSymbolMessage(IDS_SYMBOL_UNSUPPORTED_STYLE, word);
  }
  // The caller gets a reference of its own, since the one held by line is released on return.
  hr = line->QueryInterface(__uuidof(ISymbol), reinterpret_cast<void**>(out));
  return SUCCEEDED(hr) && *out ? S_OK : E_FAIL;
}

HRESULT JSONDeserializerCarto::InitLineSymbol(IJSONObject* json, ILineSymbol* line, bool widthCheck) {
  if (!json || !line) return E_POINTER;
  ComPtr<IColor> color;
  if (FAILED(ReadSymbolColor(json, u"color", color))) return E_FAIL;
  line->putref_Color(color);
  double width = 0;
  ReadDouble(json, u"width", &width);
  // NaN compares false with everything, so width < 0 alone would let it through. An absent width
  // stays 0 and is accepted.
  if (widthCheck && (width < 0 || std::isnan(width)))
    return AddSymbolMessage(IDS_LINE_INVALID_WIDTH, MemberText(json, u"width"));
  line->put_Width(width);
  return S_OK;
}

HRESULT JSONDeserializerCarto::InitCartographicLineSymbol(IJSONObject* json, ICartographicLineSymbol* line,
                                                          kovoSimpleLineStyle style) {
  if (!json || !line) return E_POINTER;
  ComPtr<ILineProperties> properties = ComPtr<ILineProperties>::QueryFrom(line);
  ComPtr<ITemplate> pattern = New<ITemplate>(CLSID_LineTemplate);
  if (!properties || !pattern) return E_FAIL;
  properties->putref_Template(pattern);
  // Read back from the line rather than from the JSON, so InitLineSymbol has to run first; on a
  // line without its width the interval would not match.
  double width = 0;
  line->get_Width(&width);
  pattern->put_Interval(width * kIntervalPerWidth);
  for (const Pattern& p : kPatterns) {
    if (p.style != style) continue;
    for (const Dash& d : p.dashes) pattern->AddPatternElement(d.mark, d.gap);
    return S_OK;
  }
  return AddSymbolMessage(IDS_SYMBOL_UNSUPPORTED_STYLE, MemberText(json, u"style"));
}
