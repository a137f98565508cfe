// Simple fills into JSON, and copies of fill documents.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONSerializerCarto.h"

using namespace cartojson;

// Turns a simple fill symbol into a JSON object, and makes a checked copy of a fill document. The
// To method hands WriteNew a callback into the Query method, which adds keys to an object its
// caller supplies; the simple renderer calls that Query method directly. A simple outline is
// passed on to ToJSONSimpleLineJO. The copy goes from JSON to JSON without a symbol: it reads the
// source first and writes the new object in the callback given to CopyNew.
HRESULT JSONSerializerCarto::ToJSONSimpleFillJO(ISimpleFillSymbol* fill, IJSONObject** out) {
  return WriteNew(fill, out, [this](ISimpleFillSymbol* f, IJSONObject* j) { return QueryJSONSimpleFillJO(f, j); });
}

HRESULT JSONSerializerCarto::QueryJSONSimpleFillJO(ISimpleFillSymbol* fill, IJSONObject* json) {
  if (!fill) return S_FALSE;
  if (!json) return E_POINTER;
  // The results of the getters are not checked, so each local starts with a usable value: a style
  // that is never filled in stays solid.
  kovoSimpleFillStyle style = kovoSFSSolid;
  ComPtr<IColor> color;
  ComPtr<ILineSymbol> outline;
  fill->get_Style(&style);
  fill->get_Color(&color);
  fill->get_Outline(&outline);
  json->AddString(u"type", u"kovoSFS");
  json->AddString(u"style", WordOf(kFillStyles, style, u"kovoSFSSolid"));
  AddSymbolColor(json, u"color", color);
  if (!outline) {
    json->AddNull(u"outline");
    return S_OK;
  }
  // Only a simple line has a JSON form here; another outline is written as null.
  ComPtr<IJSONObject> line;
  if (ComPtr<ISimpleLineSymbol> simple = outline.As<ISimpleLineSymbol>()) ToJSONSimpleLineJO(simple, &line);
  json->AddJSONObject(u"outline", line);
  return S_OK;
}

HRESULT JSONSerializerCarto::CopyJSONSimpleFillJO(IJSONObject* json, IJSONObject** out) {
  if (!json) return E_INVALIDARG;
  if (!out) return E_POINTER;
  BString type, style;
  // A document whose header is refused ends here, before CopyNew is asked for an object.
  if (!CopyHeader(json, u"kovoSFS", type, u"style", style)) return E_FAIL;
  ComPtr<IJSONArray> color = ReadArray(json, u"color");
  ComPtr<IJSONObject> outline = ReadObject(json, u"outline");
  return CopyNew(out, [&](IJSONObject* copy) {
    copy->AddString(u"type", type);
    copy->AddString(u"style", style);
    copy->AddJSONArray(u"color", color);
    copy->AddJSONObject(u"outline", outline);
  });
}
