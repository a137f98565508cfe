// Copies of text symbol documents (text symbols are read, never written).
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONSerializerCarto.h"

using namespace cartojson;

// Makes a checked copy of a text symbol document, from JSON to JSON. After the header is accepted,
// the known keys are read into locals with preset values, and the callback given to CopyNew writes
// them in a fixed order. Keys not named here do not reach the copy.
HRESULT JSONSerializerCarto::CopyJSONTextSymbolJO(IJSONObject* json, IJSONObject** out) {
  if (!json) return E_INVALIDARG;
  if (!out) return E_POINTER;
  BString type;
  // A text symbol has no style, so the style key is null; type is passed again only to fill the
  // last parameter.
  if (!CopyHeader(json, u"kovoTS", type, nullptr, type)) return E_FAIL;
  ComPtr<IJSONArray> color = ReadArray(json, u"color");
  ComPtr<IJSONArray> background = ReadArray(json, u"backgroundColor");
  ComPtr<IJSONArray> border = ReadArray(json, u"borderLineColor");
  BString vertical, horizontal;
  ReadText(json, u"verticalAlignment", vertical);
  ReadText(json, u"horizontalAlignment", horizontal);
  // Flags start as false and numbers as 0, and these are written when the source does not fill
  // them in.
  VARIANT_BOOL rightToLeft = VARIANT_FALSE, kerning = VARIANT_FALSE;
  double angle = 0, xOffset = 0, yOffset = 0;
  ReadBool(json, u"rightToLeft", &rightToLeft);
  ReadDouble(json, u"angle", &angle);
  ReadDouble(json, u"xoffset", &xOffset);
  ReadDouble(json, u"yoffset", &yOffset);
  ReadBool(json, u"kerning", &kerning);
  // The font is carried over as one object, and its members are not checked here.
  ComPtr<IJSONObject> font = ReadObject(json, u"font");
  return CopyNew(out, [&](IJSONObject* copy) {
    copy->AddString(u"type", type);
    copy->AddJSONArray(u"color", color);
    copy->AddJSONArray(u"backgroundColor", background);
    copy->AddJSONArray(u"borderLineColor", border);
    copy->AddString(u"verticalAlignment", vertical);
    copy->AddString(u"horizontalAlignment", horizontal);
    copy->AddBoolean(u"rightToLeft", rightToLeft);
    copy->AddDouble(u"angle", angle);
    copy->AddDouble(u"xoffset", xOffset);
    copy->AddDouble(u"yoffset", yOffset);
    copy->AddBoolean(u"kerning", kerning);
    copy->AddJSONObject(u"font", font);
  });
}
