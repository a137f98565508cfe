// Common layer properties of layer descriptions, and spatial references as requests name them.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "cartojson/CartoJSONAccess.h"
#include "platform/model/json/JSONConverterGeometry.h"
#include "tessik/JSONDeserializerCarto.h"

using namespace cartojson;

HRESULT JSONDeserializerCarto::InitCommonLayerProperties(IJSONObject* json, ILayer* layer) {
  if (!json || !layer) return E_POINTER;
  VARIANT_BOOL visible = VARIANT_TRUE;
  ReadBool(json, u"visibility", &visible);
  layer->put_Visible(visible);

  // A scale is taken when its read moved off the start value; the layer definition's scales
  // only stand in for top-level ones that are absent.
  constexpr double kNoScale = -DBL_MAX;
  constexpr LONG kNoDefinitionScale = INT_MIN;
  double minScale = kNoScale, maxScale = kNoScale;
  ReadDouble(json, u"minScale", &minScale);
  ReadDouble(json, u"maxScale", &maxScale);
  LONG definedMin = kNoDefinitionScale, definedMax = kNoDefinitionScale;
  if (ComPtr<IJSONObject> definition = ReadObject(json, u"layerDefinition")) {
    ReadLong(definition, u"minScale", &definedMin);
    ReadLong(definition, u"maxScale", &definedMax);
  }
  if (minScale != kNoScale) {
    layer->put_MinimumScale(minScale);
  } else if (definedMin != kNoDefinitionScale) {
    layer->put_MinimumScale(definedMin);
  }
  if (maxScale != kNoScale) {
    layer->put_MaximumScale(maxScale);
  } else if (definedMax != kNoDefinitionScale) {
    layer->put_MaximumScale(definedMax);
  }

  BString title;
  if (ReadText(json, u"title", title) && !title.IsEmpty()) layer->put_Name(title);

  double opacity = 0;
  ComPtr<ILayerEffects> effects = ComPtr<ILayerEffects>::QueryFrom(layer);
  if (effects && ReadDouble(json, u"opacity", &opacity) && !std::isnan(opacity)) {
    // Cut toward zero, as the percent always was (0.9 gives 9); kept within 0 .. 100.
    opacity = std::clamp(opacity, 0.0, 1.0);
    effects->put_Transparency(static_cast<SHORT>(static_cast<LONG>((1.0 - opacity) * 100.0)));
  }
  return S_OK;
}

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
