// Colours from [r, g, b, a] arrays.
#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/Messages.h"
#include "tessik/Module.h"

using namespace cartojson;

HRESULT JSONDeserializerCarto::ToIColor(IJSONArray* json, IColor** out, String& message) {
  if (out) *out = nullptr;
  if (!json) return E_INVALIDARG;
  if (!out) return E_POINTER;
  static const OLECHAR* const kLetters[] = {u"r", u"g", u"b", u"a"};
  LONG channels[4] = {0, 0, 0, 255};
  for (LONG i = 0; i < 4; ++i) {
    VARIANT_BOOL found = VARIANT_FALSE;
    HRESULT hr = json->TryGetValueAsLong(i, &channels[i], &found);
    // Taken as unsigned, so every negative value is refused with the 255 bound.
    if (FAILED(hr) || !IsFound(found) || static_cast<ULONG>(channels[i]) > 255) {
      message = String::Format(TessikMessages::IDS_COLOR_INVALID_VALUE, g_hResModule, kLetters[i], channels[i]);
      return E_INVALIDARG;
    }
  }
  ComPtr<IColor> color = New<IColor>(CLSID_RgbColor);
  if (!color) return E_FAIL;
  color->put_RGB(channels[0] + channels[1] * 256 + channels[2] * 65536);
  color->put_Transparency(static_cast<BYTE>(channels[3]));
  *out = color.Detach();
  return S_OK;
}

HRESULT JSONDeserializerCarto::ToIColor(IJSONArray* json, IColor** out) {
  String message;
  HRESULT hr = ToIColor(json, out, message);
  if (!message.IsEmpty()) AddError(std::move(message), true);
  return hr;
}

HRESULT JSONDeserializerCarto::ReadSymbolColor(IJSONObject* json, const OLECHAR* key, ComPtr<IColor>& color) {
  ComPtr<IJSONArray> array = ReadArray(json, key);
  if (!array) {
    color = NewNullColor();
    return color ? S_OK : E_FAIL;
  }
  HRESULT hr = ToIColor(array, &color);
  // A refused array leaves the symbol without a colour object; only a colour that could not be
  // made fails the symbol.
  return FAILED(hr) && hr != E_INVALIDARG ? E_FAIL : S_OK;
}
