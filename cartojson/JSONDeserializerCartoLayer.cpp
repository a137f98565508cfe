// Common layer properties of layer descriptions, and spatial references as requests name them.
#include "cartojson/CartoJSONAccess.h"
#include "platform/model/json/JSONConverterGeometry.h"
#include "tessik/JSONDeserializerCarto.h"

using namespace cartojson;

void JSONDeserializerCarto::GetRestSpatialReference(ISpatialReference* sr, String& text) {
  if (!sr) return;
  LONG code = 0;
  if (sr->get_FactoryCode(&code) == S_OK && code > 0) {
    // Services name Web Mercator by its older code.
    text = String::Format(u"%ld", code == 3857 ? 102100 : code);
    return;
  }
  ComPtr<ISpatialReferenceDescription> description = ComPtr<ISpatialReferenceDescription>::QueryFrom(sr);
  LONG form = 0;
  if (!description || description->get_DescriptionForm(&form) != S_OK) return;
  ComPtr<IJSONConverterGeometry> converter = New<IJSONConverterGeometry>(CLSID_JSONConverterGeometry);
  ComPtr<IJSONObject> json = NewJSONObject();
  BString written;
  if (converter && json && SUCCEEDED(converter->QueryJSONSpatialReference(sr, json)) &&
      SUCCEEDED(json->ToJSONString(&written)))
    text = written.ToString();
}
