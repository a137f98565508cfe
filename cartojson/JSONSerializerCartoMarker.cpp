// Simple markers into JSON, and copies of marker documents.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONSerializerCarto.h"

using namespace cartojson;

// Turns a simple marker symbol into a JSON object, and makes a checked copy of a marker document.
// The To method goes through WriteNew to the Query method, which simple renderers also call
// directly on their own object. The copy reads the header, numbers and outline of the source
// before CopyNew runs the callback that writes them.
HRESULT JSONSerializerCarto::ToJSONSimpleMarkerJO(ISimpleMarkerSymbol* marker, IJSONObject** out) {
  return WriteNew(marker, out,
                  [this](ISimpleMarkerSymbol* m, IJSONObject* j) { return QueryJSONSimpleMarkerJO(m, j); });
}

HRESULT JSONSerializerCarto::QueryJSONSimpleMarkerJO(ISimpleMarkerSymbol* marker, IJSONObject* json) {
  if (!marker) return S_FALSE;
  if (!json) return E_POINTER;
  kovoSimpleMarkerStyle style = kovoSMSCircle;
  ComPtr<IColor> color;
  double size = 0, angle = 0, xOffset = 0, yOffset = 0;
  marker->get_Style(&style);
  marker->get_Color(&color);
  marker->get_Size(&size);
  marker->get_Angle(&angle);
  marker->get_XOffset(&xOffset);
  marker->get_YOffset(&yOffset);
  json->AddString(u"type", u"kovoSMS");
  json->AddString(u"style", WordOf(kMarkerStyles, style, u"kovoSMSCircle"));
  AddSymbolColor(json, u"color", color);
  json->AddDouble(u"size", size);
  json->AddDouble(u"angle", angle);
  json->AddDouble(u"xoffset", xOffset);
  json->AddDouble(u"yoffset", yOffset);
  // A marker has no line symbol for its outline, only a flag with a colour and a size. The flag
  // starts as false, so when it is not filled in the outline is written as null.
  VARIANT_BOOL hasOutline = VARIANT_FALSE;
  marker->get_Outline(&hasOutline);
  if (!hasOutline) {
    json->AddNull(u"outline");
    return S_OK;
  }
  ComPtr<IColor> outlineColor;
  double outlineSize = 0;
  marker->get_OutlineColor(&outlineColor);
  marker->get_OutlineSize(&outlineSize);
  // The outline object gets a colour and a width but no type or style, so it is not a full line
  // document like the outline of a fill. Without an object the key is still added, with a null
  // pointer, and the call returns S_OK.
  ComPtr<IJSONObject> outline = NewJSONObject();
  if (outline) {
    AddSymbolColor(outline, u"color", outlineColor);
    outline->AddDouble(u"width", outlineSize);
  }
  json->AddJSONObject(u"outline", outline);
  return S_OK;
}

HRESULT JSONSerializerCarto::CopyJSONSimpleMarkerJO(IJSONObject* json, IJSONObject** out) {
  if (!json) return E_INVALIDARG;
  if (!out) return E_POINTER;
  BString type, style;
  if (!CopyHeader(json, u"kovoSMS", type, u"style", style)) return E_FAIL;
  ComPtr<IJSONArray> color = ReadArray(json, u"color");
  double size = 0, angle = 0, xOffset = 0, yOffset = 0;
  ReadDouble(json, u"size", &size);
  ReadDouble(json, u"angle", &angle);
  ReadDouble(json, u"xoffset", &xOffset);
  ReadDouble(json, u"yoffset", &yOffset);
  // The outline is taken over as one object; its members are not looked at here.
  ComPtr<IJSONObject> outline = ReadObject(json, u"outline");
  return CopyNew(out, [&](IJSONObject* copy) {
    copy->AddString(u"type", type);
    copy->AddString(u"style", style);
    copy->AddJSONArray(u"color", color);
    // Size 0 becomes 4, the size CreateJSONDefaultSymbolJO gives a point. Angle and offsets keep
    // their 0, which is an ordinary value for them.
    copy->AddDouble(u"size", size == 0 ? 4 : size);
    copy->AddDouble(u"angle", angle);
    copy->AddDouble(u"xoffset", xOffset);
    copy->AddDouble(u"yoffset", yOffset);
    copy->AddJSONObject(u"outline", outline);
  });
}
