// Service field names in a renderer turned into a feature class's own.
#include "cartojson/CartoJSONAccess.h"
#include "platform/stratakit/LabelExpressionHelper.h"
#include "tessik/JSONDeserializerCarto.h"

namespace {

// The class's name of a service field; empty when the helper has none.
String Translate(IFeatureServiceDatasetHelperImpl* helper, const OLECHAR* name) {
  BString translated;
  if (FAILED(helper->TranslateFieldName(name, &translated))) return String();
  return translated.ToString();
}

// The helper a feature class carries, or null when it carries none; E_POINTER when what it
// carries is not a feature service helper.
HRESULT HelperOf(IUnknown* dataset, ComPtr<IFeatureServiceDatasetHelperImpl>& helper) {
  ComPtr<IDatasetHelperOwner> owner = ComPtr<IDatasetHelperOwner>::QueryFrom(dataset);
  ComPtr<IUnknown> held;
  if (owner) owner->get_DatasetHelper(&held);
  if (!held) return S_FALSE;
  helper = ComPtr<IFeatureServiceDatasetHelperImpl>::QueryFrom(held);
  return helper ? S_OK : E_POINTER;
}

}  // namespace

HRESULT JSONDeserializerCarto::FixServiceLayerRendererFields(IFeatureClass* featureClass, IFeatureRenderer* renderer) {
  if (!featureClass || !renderer) return S_OK;
  ComPtr<IFeatureServiceDatasetHelperImpl> helper;
  // A class without a helper is no feature service dataset: its names are its own already.
  HRESULT hr = HelperOf(featureClass, helper);
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  auto rename = [&](const BString& name, auto set) {
    const String translated = Translate(helper, name);
    if (!translated.IsEmpty()) set(translated);
  };

  if (ComPtr<IUniqueValueRenderer> unique = ComPtr<IUniqueValueRenderer>::QueryFrom(renderer)) {
    LONG count = 0;
    unique->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
      BString name;
      unique->get_Field(i, &name);
      rename(name, [&](const String& t) { unique->put_Field(i, t); });
    }
  } else if (ComPtr<IClassBreaksRenderer> breaks = ComPtr<IClassBreaksRenderer>::QueryFrom(renderer)) {
    BString name;
    breaks->get_Field(&name);
    rename(name, [&](const String& t) { breaks->put_Field(t); });
    if (ComPtr<IDataNormalization> normalization = ComPtr<IDataNormalization>::QueryFrom(renderer)) {
      BString divisor;
      normalization->get_NormalizationField(&divisor);
      if (!divisor.IsEmpty()) rename(divisor, [&](const String& t) { normalization->put_NormalizationField(t); });
    }
  }

  if (ComPtr<IRotationRenderer> rotation = ComPtr<IRotationRenderer>::QueryFrom(renderer)) {
    BString x, y, z;
    StringArray arguments;
    String pattern, rebuilt;
    if (SUCCEEDED(rotation->GetRotationExpressions(&x, &y, &z)) &&
        LabelExpressionHelper::ExtractArguments(z.ToString(), arguments, pattern)) {
      for (String& argument : arguments) {
        const String translated = Translate(helper, argument);
        if (!translated.IsEmpty()) argument = translated;
      }
      if (LabelExpressionHelper::InsertArguments(pattern, arguments, rebuilt)) rotation->SetRotationExpressions(x, y, rebuilt);
    }
  }
  return S_OK;
}
