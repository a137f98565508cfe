// Simple lines into JSON, and copies of line documents.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONSerializerCarto.h"

using namespace cartojson;

// Turns a simple line symbol into a JSON object, and makes a checked copy of a line document. The
// To method wraps the Query method through WriteNew; fill outlines come in by the first, simple
// renderers by the second. Writing keeps the symbol's width as it is, while copying replaces a
// width of 0.
HRESULT JSONSerializerCarto::ToJSONSimpleLineJO(ISimpleLineSymbol* line, IJSONObject** out) {
  return WriteNew(line, out, [this](ISimpleLineSymbol* l, IJSONObject* j) { return QueryJSONSimpleLineJO(l, j); });
}

HRESULT JSONSerializerCarto::QueryJSONSimpleLineJO(ISimpleLineSymbol* line, IJSONObject* json) {
  if (!line) return S_FALSE;
  if (!json) return E_POINTER;
  kovoSimpleLineStyle style = kovoSLSSolid;
  ComPtr<IColor> color;
  double width = 0;
  line->get_Style(&style);
  line->get_Color(&color);
  line->get_Width(&width);
  json->AddString(u"type", u"kovoSLS");
  // The inside-frame style has no JSON form that a reader takes.
  json->AddString(u"style",
                  style == kovoSLSInsideFrame ? u"kovoSLSSolid" : WordOf(kLineStyles, style, u"kovoSLSSolid"));
  AddSymbolColor(json, u"color", color);
  json->AddDouble(u"width", width);
  return S_OK;
}

HRESULT JSONSerializerCarto::CopyJSONSimpleLineJO(IJSONObject* json, IJSONObject** out) {
  if (!json) return E_INVALIDARG;
  if (!out) return E_POINTER;
  BString type, style;
  // Type and style are checked together, and a refusal returns before any other key is read.
  if (!CopyHeader(json, u"kovoSLS", type, u"style", style)) return E_FAIL;
  ComPtr<IJSONArray> color = ReadArray(json, u"color");
  double width = 0;
  ReadDouble(json, u"width", &width);
  return CopyNew(out, [&](IJSONObject* copy) {
    copy->AddString(u"type", type);
    copy->AddString(u"style", style);
    copy->AddJSONArray(u"color", color);
    // A width of 0, which is also what an unfilled value stays at, becomes 1; 2.5 stays 2.5. A
    // line written with width 0 therefore comes out of the copy with width 1.
    copy->AddDouble(u"width", width == 0 ? 1 : width);
  });
}
