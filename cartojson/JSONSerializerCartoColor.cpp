// Colours into [r, g, b, a] arrays.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONSerializerCarto.h"

namespace cartojson {

// Writes a colour as four numbers, red first and alpha last. AppendColor does the unpacking for
// the other functions and needs both pointers to be non-null. Red sits in the low byte: 0x0080FF
// gives 255, 128, 0.
void AppendColor(IColor* color, IJSONArray* array) {
  LONG rgb = 0;
  BYTE alpha = 0;
  color->get_RGB(&rgb);
  color->get_Transparency(&alpha);
  array->AddLong(rgb & 0xFF);
  array->AddLong((rgb >> 8) & 0xFF);
  array->AddLong((rgb >> 16) & 0xFF);
  array->AddLong(alpha);
}

void AddSymbolColor(IJSONObject* json, const OLECHAR* key, IColor* color) {
  VARIANT_BOOL isNull = VARIANT_FALSE;
  if (!color || (SUCCEEDED(color->get_NullColor(&isNull)) && isNull)) {
    json->AddNull(key);
    return;
  }
  ComPtr<IJSONArray> array = NewJSONArray();
  if (array) AppendColor(color, array);
  json->AddJSONArray(key, array);
}

}  // namespace cartojson

using namespace cartojson;

// A null pointer gives S_FALSE and leaves out as it was. Unlike AddSymbolColor, this does not ask
// get_NullColor.
HRESULT JSONSerializerCarto::ToJSONColorJA(IColor* color, IJSONArray** out) {
  if (!out) return E_POINTER;
  if (!color) return S_FALSE;
  ComPtr<IJSONArray> array = NewJSONArray();
  if (array) AppendColor(color, array);
  *out = array.Detach();
  return S_OK;
}

HRESULT JSONSerializerCarto::QueryJSONColorJA(IColor* color, IJSONArray* json) {
  if (!color) return S_FALSE;
  if (!json) return E_POINTER;
  // The numbers are appended, so whatever the array already holds stays in front of them.
  AppendColor(color, json);
  return S_OK;
}
