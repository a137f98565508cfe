// Simple renderers into JSON.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONSerializerCarto.h"

using namespace cartojson;

// Writes a renderer with a single symbol as JSON: the symbol's own document under one key, with
// label and description beside it. The symbol is queried for the marker, line and fill interfaces
// in turn, and the matching Query method fills a separate object that is attached only at the end.
HRESULT JSONSerializerCarto::QueryJSONSimpleRendererJO(ISimpleRenderer* renderer, IJSONObject* json) {
  if (!renderer) return S_FALSE;
  if (!json) return E_POINTER;
  json->AddString(u"type", u"simple");
  ComPtr<ISymbol> symbol;
  renderer->get_Symbol(&symbol);
  ComPtr<IJSONObject> written = NewJSONObject();
  // The type word is already in json when this check or the one on known returns E_FAIL.
  if (!symbol || !written) return E_FAIL;
  bool known = false;
  if (ComPtr<ISimpleMarkerSymbol> marker = symbol.As<ISimpleMarkerSymbol>()) {
    QueryJSONSimpleMarkerJO(marker, written);
    known = true;
  }
  if (ComPtr<ISimpleLineSymbol> line = symbol.As<ISimpleLineSymbol>()) {
    QueryJSONSimpleLineJO(line, written);
    known = true;
  }
  if (ComPtr<ISimpleFillSymbol> fill = symbol.As<ISimpleFillSymbol>()) {
    QueryJSONSimpleFillJO(fill, written);
    known = true;
  }
  // A symbol that answers to none of the three interfaces, such as one that is only a picture
  // marker, has no form here.
  if (!known) return E_FAIL;
  BString label, description;
  renderer->get_Label(&label);
  renderer->get_Description(&description);
  json->AddJSONObject(u"symbol", written);
  // Empty text is written as an empty string, so both keys hold text.
  json->AddString(u"label", label.IsEmpty() ? u"" : label.Get());
  json->AddString(u"description", description.IsEmpty() ? u"" : description.Get());
  return S_OK;
}
